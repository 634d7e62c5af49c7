// The lookup query on a real SQLite file and an embedded Firebird file with the project's schema:
// statement choice per database, parameters (an empty text is null), persistent fields, errors,
// read-only access, fresh reads on reopen, and the functions the Oracle texts need on SQLite.
#include "ADOIBQuery.h"
#include "DBGeral.h"
#include "DataSource.h"
#include "SysUtils.h"
#include "suitedb.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cmath>

using Kalvora::TDBKind;
// Registers the enum with Qt's meta-type system, which is what lets a test data table hold a
// TDBKind column and QFETCH read it back.
Q_DECLARE_METATYPE(TDBKind)

namespace {

// Catalogue texts, exactly as the screens hold them.
const QString kFilialSql = QStringLiteral(
    "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = NVL(:P_CDFILIAL, CDFILIAL) ORDER BY CDFILIAL");
// Handed to the query next to the others but not executed in these tests, because they open only
// SQLite and Firebird connections. It is there so that a wrong choice of text would show up as a
// failed lookup.
const QString kFilialMssql = QStringLiteral(
    "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ISNULL(:P_CDFILIAL, CDFILIAL) ORDER BY CDFILIAL");
// The parameter goes in through the selectable procedure PARAM, joined under the alias FILI, and
// comes back as the column FILI.PARAM. With a null parameter the condition compares CDFILIAL with
// itself and lists every branch; with '0002' it leaves that one row.
const QString kFilialIb = QStringLiteral(
    "SELECT CDFILIAL, NMFILIAL FROM FILIAL, PARAM(:P_CDFILIAL) FILI WHERE CDFILIAL = NVLSTR(FILI.PARAM, CDFILIAL) "
    "ORDER BY CDFILIAL");

// This general text has no condition on IDTIPOSUPRI, while the three dialect texts below keep only
// 'R'. If SQLite ran it instead of the Oracle text, operator ANA's type 002 (kind 'A') would pass
// and supplyTypeLookup would no longer get just 001.
const QString kTipoSql = QStringLiteral(
    "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE "
    "(T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.CDTIPOSUPRI = NVL(:P_CDTIPOSUPRI, "
    "T.CDTIPOSUPRI)) ORDER BY CDTIPOSUPRI");
// The Oracle text orders by the qualified column (as the other dialects do): an unqualified
// "ORDER BY CDTIPOSUPRI" over T and O is ambiguous for SQLite, which runs this text.
const QString kTipoOracle = QStringLiteral(
    "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE "
    "(T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND ( T.IDTIPOSUPRI = 'R') AND "
    "(T.CDTIPOSUPRI = NVL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI");
const QString kTipoMssql = QStringLiteral(
    "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE "
    "(T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.IDTIPOSUPRI = 'R') AND "
    "(T.CDTIPOSUPRI = ISNULL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI");
// P_CDTIPOSUPRI comes first here and P_CDOPERADOR second, the reverse of the other texts. Values
// therefore have to reach the statement by name; binding them in the order of the parameter list
// would swap operator and type.
const QString kTipoIb = QStringLiteral(
    "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O, "
    "PARAM(:P_CDTIPOSUPRI) TIPO WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND "
    "(T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVLSTR(TIPO.PARAM, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI");

// P_CDFORNECED is compared with NRINSJURFORN, not with CDFORNECED. A lookup has to pass a number
// such as 12345678909; the code FOR002 would find nothing. A supplier with a null NRINSJURFORN is
// left out even when the parameter is null, because null = null is not true in SQL.
const QString kFornecedorSql = QStringLiteral(
    "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR WHERE NRINSJURFORN = "
    "NVL(:P_CDFORNECED, NRINSJURFORN) ORDER BY NMRAZSOCFORN");
const QString kFornecedorIb = QStringLiteral(
    "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR, PARAM(:P_CDFORNECED) P1 "
    "WHERE NRINSJURFORN = NVLSTR(P1.PARAM, NRINSJURFORN) ORDER BY NMRAZSOCFORN");

// NVL turns a missing limit into 0 in all three value columns, which the InterBase text does not
// do. There is no ORDER BY, so a test must find its row by product code and not by position.
const QString kInsereItensOracle = QStringLiteral(
    "SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, "
    "CAST('1' AS INTEGER) AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS "
    "VRLIMITESOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRITEMSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS "
    "VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = "
    "PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)");
/** The InterBase text with the cast of the screens (%1: DOUBLE PRECISION, or FLOAT as first written). */
QString insereItensIb(const QString &castType)
{
    // A single arg call replaces every %1, so the quantity and the three values get the same type.
    return QStringLiteral(
               "SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, "
               "PRO.NMPRODUTO, CAST(1 AS %1) AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, CAST(PTS.VRLIMITEPROD AS %1) AS "
               "VRLIMITESOLISUP, CAST(PTS.VRLIMITEPROD AS %1) AS VRITEMSOLISUP, CAST(PTS.VRLIMITEPROD AS %1) AS "
               "VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = "
               "PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)")
        .arg(castType);
}

// The rows run in this order and the tests depend on their details. Branches and suppliers are
// inserted out of order so that only ORDER BY can sort them; type 002 is linked to ANA but is not
// 'R', type 003 is 'R' but not linked; the second product has no limit. Tests also count three
// branches and one company, so a new row in FILIAL or EMPRESA changes their expected numbers.
const char *const kFixture[] = {
    "INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('0010', 'SUL', '01')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('0001', 'CENTRO', '01')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('0002', 'NORTE', '01')",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDFILIAL) VALUES ('ANA', 'Ana Souza', '0001')",
    "INSERT INTO TIPOSUPRI (CDTIPOSUPRI, NMTIPOSUPRI, IDTIPOSUPRI, IDACERTOSUPRI) VALUES ('001', 'Viagem', 'R', 'S')",
    "INSERT INTO TIPOSUPRI (CDTIPOSUPRI, NMTIPOSUPRI, IDTIPOSUPRI, IDACERTOSUPRI) VALUES ('002', 'Adiantamento', 'A', 'N')",
    "INSERT INTO TIPOSUPRI (CDTIPOSUPRI, NMTIPOSUPRI, IDTIPOSUPRI, IDACERTOSUPRI) VALUES ('003', 'Despesas', 'R', NULL)",
    "INSERT INTO OPERTIPOSUPRI (CDOPERADOR, CDTIPOSUPRI) VALUES ('ANA', '001')",
    "INSERT INTO OPERTIPOSUPRI (CDOPERADOR, CDTIPOSUPRI) VALUES ('ANA', '002')",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES ('0000000001', '01.001', 'Combustível', 'L')",
    "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE) VALUES ('0000000002', '01.002', 'Pedágio', 'UN')",
    "INSERT INTO PRODTIPOSUPRI (CDTIPOSUPRI, CDPRODUTO, VRLIMITEPROD, IDREEMBVRPROD) VALUES ('001', '0000000001', 50.01, 'S')",
    "INSERT INTO PRODTIPOSUPRI (CDTIPOSUPRI, CDPRODUTO, VRLIMITEPROD, IDREEMBVRPROD) VALUES ('001', '0000000002', NULL, 'N')",
    "INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN) "
    "VALUES ('FOR002', '12345678909', 'Bruno Lima', 'Bruno', 'F')",
    "INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN) "
    "VALUES ('FOR001', '12345678000195', 'Alfa Comércio Ltda', 'Alfa', 'J')",
};

// Walks the whole result and joins one field with commas, for example "0001,0002,0010". It starts
// with First, so it can be called again for another field, and it leaves the query at the end of
// the rows. No rows and one row with an empty value both give an empty text.
QString column(TADOIBQuery &q, const QString &field)
{
    QStringList out;
    for (q.First(); !q.GetEOF(); q.Next())
        out << q.FieldByName(field)->AsString();
    return out.join(QLatin1Char(','));
}

} // namespace

// Most tests run once per database kind against shared databases built in initTestCase and read
// through shared read-only connections. A test that adds rows builds a database of its own with
// makeDb, so that the row counts the others expect stay valid whatever the order of execution.
class tst_ADOIBQuery : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // m_firebird stays null when embedded Firebird cannot be used, and that null is what makes the
    // Firebird rows skip. m_sqlite is required: initTestCase fails without it.
    std::unique_ptr<SuiteDb::TTestDb> m_sqlite, m_firebird;
    // Filled by the availability check and printed as the reason by each QSKIP on the shared
    // Firebird database.
    QString m_firebirdWhy;
    // Declared after the databases and the temporary directory, so that even plain destruction
    // closes the readers first and removes the files last.
    std::unique_ptr<TDBConnection> m_sqliteReader, m_firebirdReader;

    /** A fresh database of `kind` with the fixture rows (nullptr + skip reason for a missing Firebird). */
    std::unique_ptr<SuiteDb::TTestDb> makeDb(TDBKind kind, const QString &name, QString *why)
    {
        // The same name may be used for both kinds, since Create adds .db or .fdb to it.
        auto db = SuiteDb::Create(kind, m_dir.path(), name, why);
        if (!db)
            return nullptr;
        // A database that could not be created comes back as an object with Error set, not as
        // null. Passing it on keeps the two cases apart: null means skip the test, a filled Error
        // means fail it.
        if (!db->Error.isEmpty())
            return db;
        for (const char *sql : kFixture) {
            // Exec leaves the driver's text and the statement in Error, so stopping at the first
            // failure makes the caller report the row that broke and not a later consequence of
            // it.
            if (!db->Exec(QString::fromUtf8(sql)))
                break;
        }
        return db;
    }

    /** The shared database and its reader for the row's kind; skips when Firebird is absent. */
    bool shared(TDBKind kind, SuiteDb::TTestDb *&db, TDBConnection *&reader)
    {
        // The pointers are borrowed; the test object keeps ownership. Every kind but InterBase
        // maps to SQLite, so only those two kinds make sense here.
        db = kind == TDBKind::InterBase ? m_firebird.get() : m_sqlite.get();
        reader = kind == TDBKind::InterBase ? m_firebirdReader.get() : m_sqliteReader.get();
        // Both pointers are null when this is false, because the Firebird reader is only made
        // together with its database. Callers must skip before they use either.
        return db != nullptr;
    }

    // Adds one row per database for tests whose only column is the kind. The caller has to add the
    // "kind" column first, and a table with more columns cannot use this helper, since the row
    // would lack their values.
    static void addPerDatabase(const char *name)
    {
        QTest::addRow("sqlite: %s", name) << TDBKind::SQLite;
        QTest::addRow("firebird: %s", name) << TDBKind::InterBase;
    }

    // An empty argument becomes an empty list, not a list holding one empty line, so that the
    // query sees that text as absent and falls back to another one.
    static void setTexts(TADOIBQuery &q, const QString &sql, const QString &oracle, const QString &mssql, const QString &ib)
    {
        q.SQL = sql.isEmpty() ? QStringList() : QStringList{sql};
        q.SQL_ORACLE = oracle.isEmpty() ? QStringList() : QStringList{oracle};
        q.SQL_MSSQL = mssql.isEmpty() ? QStringList() : QStringList{mssql};
        q.SQL_IB = ib.isEmpty() ? QStringList() : QStringList{ib};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SuiteDb::PrepareFirebird(m_dir.path());
        // No place for a skip reason is passed, because a SQLite database that is missing or
        // broken fails the whole suite.
        m_sqlite = makeDb(TDBKind::SQLite, QStringLiteral("shared"), nullptr);
        QVERIFY(m_sqlite);
        QVERIFY2(m_sqlite->Error.isEmpty(), qPrintable(m_sqlite->Error));
        m_firebird = makeDb(TDBKind::InterBase, QStringLiteral("shared"), &m_firebirdWhy);
        // A missing Firebird is tolerated, but one that is available and cannot take the schema or
        // the fixture rows is an error.
        if (m_firebird)
            QVERIFY2(m_firebird->Error.isEmpty(), qPrintable(m_firebird->Error));
        // Setting the parameters does not connect; a connection opens when a query or a test first
        // needs it. A wrong reader setting therefore shows up in the first lookup and not here.
        m_sqliteReader = std::make_unique<TDBConnection>(nullptr, QStringLiteral("sqliteReader"));
        m_sqliteReader->SetParams(m_sqlite->ReaderParams());
        if (m_firebird) {
            m_firebirdReader = std::make_unique<TDBConnection>(nullptr, QStringLiteral("firebirdReader"));
            m_firebirdReader->SetParams(m_firebird->ReaderParams());
        }
    }

    void cleanupTestCase()
    {
        // The readers go before the databases they read, and both before the temporary directory
        // deletes the files.
        m_sqliteReader.reset();
        m_firebirdReader.reset();
        m_sqlite.reset();
        m_firebird.reset();
    }

    // ---- parameters from the statement texts ----

    void parameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("ib");
        QTest::addColumn<QStringList>("names");
        // The expected order is that of the general text, where P_CDOPERADOR appears first,
        // although the InterBase text names the two the other way round.
        QTest::addRow("catalogue qryTipo, all texts") << kTipoSql << kTipoIb
                                                      << QStringList{"P_CDOPERADOR", "P_CDTIPOSUPRI"};
        // Names match without regard to case, and the spelling met first is kept: ":P_A" followed
        // by ":p_a" gives the single name P_A.
        QTest::addRow("a name used twice is one parameter")
            << "SELECT 1 FROM T WHERE A = :P_A OR B = :p_a" << QString() << QStringList{"P_A"};
        QTest::addRow("a colon inside a literal is text") << "SELECT '10:30' FROM T WHERE A = :P" << QString()
                                                          << QStringList{"P"};
        // In "A::TEXT" the second colon is followed by a name, so a scan that looked at single
        // colons would report a parameter called TEXT.
        QTest::addRow("double colon is no parameter") << "SELECT A::TEXT FROM T" << QString() << QStringList();
        QTest::addRow("comments are skipped") << "SELECT 1 -- :X\n FROM T /* :Y */ WHERE A = :Z" << QString()
                                              << QStringList{"Z"};
        QTest::addRow("quoted names are skipped") << "SELECT \":Q\" FROM T" << QString() << QStringList();
        // Parameters are gathered over the dialect texts as well, whichever of them would run, so
        // a screen can set P_IB without knowing the database kind.
        QTest::addRow("a parameter only of the InterBase text counts")
            << "SELECT 1 FROM T" << "SELECT 1 FROM T, PARAM(:P_IB) X" << QStringList{"P_IB"};
    }

    void parameters()
    {
        QFETCH(QString, sql);
        QFETCH(QString, ib);
        QFETCH(QStringList, names);
        // No connection is set: the parameters come from the texts alone and must be available
        // before any database is.
        TADOIBQuery q;
        setTexts(q, sql, QString(), QString(), ib);
        QStringList got;
        for (TADOIBParam *p : q.Params())
            got << p->Name();
        QCOMPARE(got, names);
        // Looks each name up in lower case and expects the original spelling back, which shows
        // that the search ignores case but does not alter the name.
        for (const QString &n : names)
            QCOMPARE(q.ParamByName(n.toLower())->Name(), n);
        // An unknown name raises an exception instead of returning null, so a caller may use the
        // result without a check.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.ParamByName(QStringLiteral("P_NONE")));
    }

    void parameterValueSurvivesTextChange()
    {
        TADOIBQuery q;
        q.SQL = QStringList{QStringLiteral("SELECT 1 FROM T WHERE A = :P_A")};
        q.ParamByName(QStringLiteral("P_A"))->SetAsString(QStringLiteral("0001"));
        // Replacing the text builds the parameter list again. P_A occurs in both texts and must
        // keep "0001", while P_B is new and starts as null.
        q.SQL = QStringList{QStringLiteral("SELECT 2 FROM T WHERE A = :P_A AND B = :P_B")};
        QCOMPARE(q.ParamByName(QStringLiteral("P_A"))->AsString(), QStringLiteral("0001"));
        QVERIFY(q.ParamByName(QStringLiteral("P_B"))->IsNull());
    }

    // ---- which text runs ----

    void statementChoice_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<bool>("hasGeneral");
        QTest::addColumn<bool>("hasOracle");
        QTest::addColumn<bool>("hasMssql");
        QTest::addColumn<bool>("hasIb");
        QTest::addColumn<QString>("expected");
        QTest::addRow("Oracle runs its own text") << TDBKind::Oracle << true << true << true << true << "ORACLE";
        // Only the kind's own text is removed while the other dialects stay filled. The fallback
        // must be the general text and not some other dialect, hence "SQL" and not "MSSQL" or
        // "IB".
        QTest::addRow("Oracle without its text runs the general one") << TDBKind::Oracle << true << false << true << true << "SQL";
        QTest::addRow("SQL Server runs its own text") << TDBKind::MSSQL << true << true << true << true << "MSSQL";
        QTest::addRow("SQL Server without its text runs the general one") << TDBKind::MSSQL << true << true << false << true << "SQL";
        QTest::addRow("InterBase runs its own text") << TDBKind::InterBase << true << true << true << true << "IB";
        QTest::addRow("InterBase without its text runs the general one") << TDBKind::InterBase << true << true << true << false << "SQL";
        // SQLite has no text property of its own. It takes the Oracle text first and then the
        // general one, which is why the SQLite reader has to know functions such as NVL and
        // TO_NUMBER.
        QTest::addRow("SQLite runs the Oracle text") << TDBKind::SQLite << true << true << true << true << "ORACLE";
        QTest::addRow("SQLite without the Oracle text runs the general one") << TDBKind::SQLite << true << false << true << true << "SQL";
        QTest::addRow("no general text (qryFiliPadrao), SQL Server") << TDBKind::MSSQL << false << true << true << true << "MSSQL";
    }

    void statementChoice()
    {
        QFETCH(TDBKind, kind);
        QFETCH(bool, hasGeneral);
        QFETCH(bool, hasOracle);
        QFETCH(bool, hasMssql);
        QFETCH(bool, hasIb);
        QFETCH(QString, expected);
        // A connection of that kind that is never opened: Oracle and SQL Server cannot run here.
        TDBConnection conn;
        TDBConnectionParams p;
        p.Kind = kind;
        p.DatabaseName = QStringLiteral("unused");
        conn.SetParams(p);
        TADOIBQuery q;
        // The two setters are the two ways to attach a query. InterBase goes through SetDatabase
        // here, while the lookup tests pass a Firebird reader to SetConnection, so both ways are
        // covered for that kind.
        if (kind == TDBKind::InterBase)
            q.SetDatabase(&conn);
        else
            q.SetConnection(&conn);
        // Each text carries its own tag as a literal, for example SELECT 'IB' AS T, so the chosen
        // statement itself tells which property it came from.
        const auto text = [](const char *tag) { return QStringLiteral("SELECT '%1' AS T").arg(QLatin1String(tag)); };
        setTexts(q, hasGeneral ? text("SQL") : QString(), hasOracle ? text("ORACLE") : QString(),
                 hasMssql ? text("MSSQL") : QString(), hasIb ? text("IB") : QString());
        QCOMPARE(q.DatabaseKind(), kind);
        QCOMPARE(q.ChosenStatement(), text(expected.toLatin1().constData()));
        // Choosing a text must depend on the configured kind alone. If it opened the connection,
        // the Oracle and SQL Server rows could not run at all.
        QVERIFY(!conn.Connected());
    }

    // ---- lookups on the real databases ----

    void branchLookup_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("names");
        for (TDBKind k : {TDBKind::SQLite, TDBKind::InterBase}) {
            const char *db = k == TDBKind::SQLite ? "sqlite" : "firebird";
            QTest::addRow("%s: a code that exists yields its row", db) << k << "0002" << "0002" << "NORTE";
            // An empty code reaches the statement as null, so each row's CDFILIAL is compared with
            // itself and all three match. The fixture inserts 0010 first, so the sorted list
            // proves the ORDER BY.
            QTest::addRow("%s: empty lists every branch in code order", db) << k << "" << "0001,0002,0010" << "CENTRO,NORTE,SUL";
            QTest::addRow("%s: an unknown code yields nothing", db) << k << "9999" << "" << "";
            // Codes are compared as text: "2" is neither padded to "0002" nor treated as a number.
            // A caller that accepts short input has to pad it before the lookup.
            QTest::addRow("%s: the code is compared as given", db) << k << "2" << "" << "";
        }
    }

    void branchLookup()
    {
        QFETCH(TDBKind, kind);
        QFETCH(QString, code);
        QFETCH(QString, codes);
        QFETCH(QString, names);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q(nullptr, QStringLiteral("qryFilial"));
        q.SetConnection(reader);
        // The Oracle text is left out, so SQLite falls back to the general one and still needs
        // NVL, while Firebird runs the InterBase text.
        setTexts(q, kFilialSql, QString(), kFilialMssql, kFilialIb);
        q.AddStringField(QStringLiteral("CDFILIAL"), 4, QStringLiteral("Código"));
        q.AddStringField(QStringLiteral("NMFILIAL"), 30, QStringLiteral("Nome"));
        // Closing a query that was never opened must be harmless, so that the sequence close, set
        // parameter, open works for the first lookup as for later ones.
        q.Close();
        q.ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(code);
        q.Open();
        QVERIFY(q.Active());
        QCOMPARE(q.IsEmpty(), codes.isEmpty());
        QCOMPARE(column(q, QStringLiteral("CDFILIAL")), codes);
        QCOMPARE(column(q, QStringLiteral("NMFILIAL")), names);
    }

    void supplyTypeLookup_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("codes");
        for (TDBKind k : {TDBKind::SQLite, TDBKind::InterBase}) {
            const char *db = k == TDBKind::SQLite ? "sqlite" : "firebird";
            // ANA is linked to 001 and 002, but 002 has IDTIPOSUPRI 'A', so the condition on 'R'
            // leaves only 001.
            QTest::addRow("%s: empty lists the operator's reimbursement types", db) << k << "" << "001";
            QTest::addRow("%s: a linked reimbursement type", db) << k << "001" << "001";
            QTest::addRow("%s: a linked type that is no reimbursement", db) << k << "002" << "";
            // Type 003 is a reimbursement type and exists, so only the join with OPERTIPOSUPRI can
            // keep it out.
            QTest::addRow("%s: a type not linked to the operator", db) << k << "003" << "";
        }
    }

    void supplyTypeLookup()
    {
        QFETCH(TDBKind, kind);
        QFETCH(QString, code);
        QFETCH(QString, codes);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q(nullptr, QStringLiteral("qryTipo"));
        q.SetConnection(reader);
        setTexts(q, kTipoSql, kTipoOracle, kTipoMssql, kTipoIb);
        q.AddStringField(QStringLiteral("CDTIPOSUPRI"), 3, QStringLiteral("Código"));
        q.AddStringField(QStringLiteral("NMTIPOSUPRI"), 50, QStringLiteral("Nome"));
        q.AddStringField(QStringLiteral("IDTIPOSUPRI"), 1, QString(), false);
        q.AddStringField(QStringLiteral("IDACERTOSUPRI"), 1, QString(), false);
        q.ParamByName(QStringLiteral("P_CDOPERADOR"))->SetAsString(QStringLiteral("ANA"));
        q.ParamByName(QStringLiteral("P_CDTIPOSUPRI"))->SetAsString(code);
        q.Open();
        QCOMPARE(column(q, QStringLiteral("CDTIPOSUPRI")), codes);
    }

    void standardItems_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<bool>("nullLimitIsZero");
        // The two databases differ on purpose for the product without a limit: 0 from the Oracle
        // text, null from the InterBase one. Code that reads the field has to cope with both.
        QTest::addRow("sqlite: Oracle text, NVL gives 0 for no limit") << TDBKind::SQLite << true;
        QTest::addRow("firebird: InterBase text keeps no limit as null") << TDBKind::InterBase << false;
    }

    void standardItems()
    {
        QFETCH(TDBKind, kind);
        QFETCH(bool, nullLimitIsZero);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q(nullptr, QStringLiteral("qryInsereItens"));
        q.SetConnection(reader);
        // There is no general text here, so each database depends entirely on its own dialect's
        // text.
        setTexts(q, QString(), kInsereItensOracle, QString(), insereItensIb(QStringLiteral("DOUBLE PRECISION")));
        q.AddStringField(QStringLiteral("CDFILISOLI"), 1, QString(), true, true);
        q.AddStringField(QStringLiteral("NRSOLISUPRI"), 1, QString(), true, true);
        q.AddStringField(QStringLiteral("CDPRODSOLISUP"), 10);
        q.AddStringField(QStringLiteral("CDARVPROD"), 20);
        q.AddStringField(QStringLiteral("NMPRODUTO"), 50);
        q.AddStringField(QStringLiteral("NMFORNSOLISUP"), 1, QString(), true, true);
        q.AddFloatField(QStringLiteral("VRLIMITESOLISUP"));
        q.AddFloatField(QStringLiteral("VRITEMSOLISUP"));
        q.AddFloatField(QStringLiteral("VRTOTAL"));
        q.AddStringField(QStringLiteral("IDREEMBVRPROD"), 1);
        q.AddStringField(QStringLiteral("SGUNIDADE"), 10);
        q.AddFloatField(QStringLiteral("QTPRODSOLISUP"));
        q.ParamByName(QStringLiteral("P_CDTIPOSUPRI"))->SetValue(Variant(QStringLiteral("001")));
        q.Open();
        QCOMPARE(q.RecordCount(), 2);
        // The statement has no ORDER BY, so the row is located by its product code; Locate also
        // moves the current row that the FieldByName calls below read.
        QVERIFY(q.Query->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000001"))));
        QCOMPARE(q.FieldByName(QStringLiteral("NMPRODUTO"))->AsString(), QStringLiteral("Combustível"));
        // The quantity is an integer in the Oracle text and a double in the InterBase text, yet a
        // float field must give 1.0 for both.
        QCOMPARE(q.FieldByName(QStringLiteral("QTPRODSOLISUP"))->AsFloat(), 1.0);
        for (const char *f : {"VRLIMITESOLISUP", "VRITEMSOLISUP", "VRTOTAL"})
            QCOMPARE(q.FieldByName(QLatin1String(f))->AsFloat(), 50.01);
        // The single blank must arrive untrimmed, since an empty text would be a different value.
        QCOMPARE(q.FieldByName(QStringLiteral("CDFILISOLI"))->AsString(), QStringLiteral(" "));
        QVERIFY(q.Query->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000002"))));
        TField *limit = q.FieldByName(QStringLiteral("VRLIMITESOLISUP"));
        // A null field also reads as 0.0 through AsFloat, so only IsNull tells a missing limit
        // from a limit of zero.
        QCOMPARE(limit->IsNull(), !nullLimitIsZero);
        QCOMPARE(limit->AsFloat(), 0.0);
    }

    void firebirdCastPrecision_data()
    {
        QTest::addColumn<QString>("castType");
        QTest::addColumn<bool>("exact");
        QTest::addRow("DOUBLE PRECISION keeps 50.01") << "DOUBLE PRECISION" << true;
        QTest::addRow("FLOAT is single precision") << "FLOAT" << false;
    }

    void firebirdCastPrecision()
    {
        QFETCH(QString, castType);
        QFETCH(bool, exact);
        if (!m_firebird)
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q;
        q.SetConnection(m_firebirdReader.get());
        // Only the InterBase text is set, as this test runs on Firebird alone and varies nothing
        // but the type in the casts.
        q.SQL_IB = QStringList{insereItensIb(castType)};
        q.AddStringField(QStringLiteral("CDPRODSOLISUP"), 10);
        q.AddFloatField(QStringLiteral("VRLIMITESOLISUP"));
        q.ParamByName(QStringLiteral("P_CDTIPOSUPRI"))->SetAsString(QStringLiteral("001"));
        q.Open();
        QVERIFY(q.Query->Locate(QStringLiteral("CDPRODSOLISUP"), Variant(QStringLiteral("0000000001"))));
        const double v = q.FieldByName(QStringLiteral("VRLIMITESOLISUP"))->AsFloat();
        // Compares with == because QCOMPARE on doubles allows a small relative tolerance, and the
        // point here is whether the value is exactly the double 50.01.
        QCOMPARE(v == 50.01, exact);
        // Single precision stores the nearest float to 50.01, about 50.0099983, and widening it to
        // double does not bring the lost digits back.
        if (!exact)
            QCOMPARE(v, double(50.01f));
    }

    // ---- an empty text parameter is null ----

    void emptyParameterIsNull_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("reached");
        for (TDBKind k : {TDBKind::SQLite, TDBKind::InterBase}) {
            const char *db = k == TDBKind::SQLite ? "sqlite" : "firebird";
            // The text '<null>' is what COALESCE returns for a null parameter. An empty text that
            // arrived as such would give an empty result instead.
            QTest::addRow("%s: empty text", db) << k << Variant(QString()) << "<null>";
            QTest::addRow("%s: a blank is a text", db) << k << Variant(QStringLiteral(" ")) << " ";
            QTest::addRow("%s: a code", db) << k << Variant(QStringLiteral("0001")) << "0001";
            QTest::addRow("%s: null variant", db) << k << Variant::Null() << "<null>";
            QTest::addRow("%s: integer variant as text", db) << k << Variant(7) << "7";
            // The number is turned into text with a dot whatever the regional settings are, so the
            // database can read it back as a number.
            QTest::addRow("%s: float variant with a dot", db) << k << Variant(50.01) << "50.01";
            QTest::addRow("%s: date variant as ISO text", db) << k << Variant(EncodeDate(2025, 3, 14)) << "2025-03-14";
        }
    }

    void emptyParameterIsNull()
    {
        QFETCH(TDBKind, kind);
        QFETCH(Variant, value);
        QFETCH(QString, reached);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q;
        q.SetConnection(reader);
        // COALESCE makes null visible as a text, and the CAST gives the parameter a type, which
        // Firebird cannot work out from a bare parameter in a select list.
        q.SQL = QStringList{QStringLiteral("SELECT COALESCE(CAST(:P AS VARCHAR(20)), '<null>') AS R")};
        // Firebird requires a FROM clause; RDB$DATABASE is its system table with exactly one row,
        // so the result has one row as on SQLite.
        q.SQL_IB = QStringList{QStringLiteral("SELECT COALESCE(CAST(:P AS VARCHAR(20)), '<null>') AS R FROM RDB$DATABASE")};
        q.AddStringField(QStringLiteral("R"), 20);
        q.ParamByName(QStringLiteral("P"))->SetValue(value);
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("R"))->AsString(), reached);
    }

    // ---- persistent fields and the inner dataset ----

    void persistentFields_data()
    {
        QTest::addColumn<TDBKind>("kind");
        addPerDatabase("supplier lookup fields");
    }

    void persistentFields()
    {
        QFETCH(TDBKind, kind);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q(nullptr, QStringLiteral("qryFornecedor"));
        q.SetConnection(reader);
        setTexts(q, kFornecedorSql, kFornecedorSql, QString(), kFornecedorIb);
        // The screen's order, which is not the statement's column order.
        q.AddStringField(QStringLiteral("NRINSJURFORN"), 20, QStringLiteral("Inscrição"));
        q.AddStringField(QStringLiteral("NMFANTFORN"), 40, QStringLiteral("Nome Fantasia"));
        q.AddStringField(QStringLiteral("NMRAZSOCFORN"), 40, QStringLiteral("Razão Social"));
        q.AddStringField(QStringLiteral("IDTPIJURFORN"), 1, QString(), false);
        q.AddStringField(QStringLiteral("CDFORNECED"), 21, QString(), false);
        TDataSource dts(nullptr, QStringLiteral("dtsFornecedor"));
        // The data source is attached to the inner dataset, before the first open. It has to
        // follow the open and close calls made on the outer query, which the State checks below
        // confirm.
        dts.SetDataSet(q.Query);

        q.ParamByName(QStringLiteral("P_CDFORNECED"))->SetAsString(QString());
        q.Open();
        QCOMPARE(dts.State(), TDataSetState::dsBrowse);
        QStringList names, labels, visibleLabels;
        QList<int> widths;
        for (TField *f : dts.DataSet()->Fields()) {
            names << f->FieldName();
            // A field added with an empty label falls back to its field name, so IDTPIJURFORN and
            // CDFORNECED appear under their own names in the expected list.
            labels << f->DisplayLabel();
            widths << f->DisplayWidth();
            if (f->Visible())
                visibleLabels << f->DisplayLabel();
        }
        // The fields keep the order in which they were added. The statement starts with
        // CDFORNECED, which is last here, so columns must be matched by name and not by position.
        QCOMPARE(names, (QStringList{"NRINSJURFORN", "NMFANTFORN", "NMRAZSOCFORN", "IDTPIJURFORN", "CDFORNECED"}));
        QCOMPARE(labels, (QStringList{"Inscrição", "Nome Fantasia", "Razão Social", "IDTPIJURFORN", "CDFORNECED"}));
        QCOMPARE(visibleLabels, (QStringList{"Inscrição", "Nome Fantasia", "Razão Social"}));
        QCOMPARE(widths, (QList<int>{20, 40, 40, 1, 21}));
        // The statement sorts by NMRAZSOCFORN, so Alfa comes before Bruno although the fixture
        // inserts Bruno first.
        QCOMPARE(column(q, QStringLiteral("NMRAZSOCFORN")), QStringLiteral("Alfa Comércio Ltda,Bruno Lima"));
        QCOMPARE(column(q, QStringLiteral("CDFORNECED")), QStringLiteral("FOR001,FOR002"));

        q.Close();
        QCOMPARE(dts.State(), TDataSetState::dsInactive);
        QCOMPARE(q.Fields().size(), 5);   // persistent fields stay
        // Changing the parameter while the query is closed takes effect at the next open. The
        // value is Bruno's NRINSJURFORN, the column this parameter is compared with.
        q.ParamByName(QStringLiteral("P_CDFORNECED"))->SetAsString(QStringLiteral("12345678909"));
        q.Open();
        QCOMPARE(q.RecordCount(), 1);
        QCOMPARE(q.FieldByName(QStringLiteral("IDTPIJURFORN"))->AsString(), QStringLiteral("F"));
        QCOMPARE(q.FieldByName(QStringLiteral("NMFANTFORN"))->AsString(), QStringLiteral("Bruno"));
    }

    void fieldsFromResult_data()
    {
        QTest::addColumn<TDBKind>("kind");
        addPerDatabase("no persistent fields");
    }

    void fieldsFromResult()
    {
        QFETCH(TDBKind, kind);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q;
        q.SetConnection(reader);
        q.SQL = QStringList{QStringLiteral("SELECT CDPRODUTO, VRLIMITEPROD FROM PRODTIPOSUPRI WHERE CDTIPOSUPRI = '001' "
                                           "ORDER BY CDPRODUTO")};
        q.Open();
        QCOMPARE(q.Fields().size(), 2);
        QCOMPARE(q.Fields()[0]->FieldName(), QStringLiteral("CDPRODUTO"));
        // Without persistent fields the type comes from the result's column, so the numeric limit
        // must be recognised as a float and not as text.
        QCOMPARE(q.Fields()[1]->DataType(), TFieldType::ftFloat);
        QCOMPARE(q.FieldByName(QStringLiteral("VRLIMITEPROD"))->AsFloat(), 50.01);
        // Made for this result only: the next statement brings its own.
        q.Close();
        // Fields made from a result disappear on close, whereas persistent ones stay. A TField
        // pointer taken from such a query must not be kept beyond Close.
        QCOMPARE(q.Fields().size(), 0);
        q.SQL = QStringList{QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'")};
        q.Open();
        QCOMPARE(q.Fields().size(), 1);
        QCOMPARE(q.FieldByName(QStringLiteral("NMFILIAL"))->AsString(), QStringLiteral("CENTRO"));
    }

    // ---- failures ----

    void errorsLeaveTheQueryClosed_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("extraField");
        QTest::addColumn<QString>("inMessage");
        for (TDBKind k : {TDBKind::SQLite, TDBKind::InterBase}) {
            const char *db = k == TDBKind::SQLite ? "sqlite" : "firebird";
            QTest::addRow("%s: unknown table, driver's text", db)
                << k << "SELECT CDFILIAL, NMFILIAL FROM NOFILIAL" << "" << "NOFILIAL";
            // The persistent field NMOUTRO has no column in the statement, so the open has to fail
            // with that name in the message instead of leaving the field empty.
            QTest::addRow("%s: persistent field missing from the result", db)
                << k << "SELECT CDFILIAL, NMFILIAL FROM FILIAL" << "NMOUTRO" << "NMOUTRO";
            QTest::addRow("%s: a statement that writes is refused", db)
                << k << "DELETE FROM FILIAL" << "" << "SELECT";
            // The text starts with a valid SELECT, so looking at its first word is not enough; the
            // second statement after the semicolon has to be noticed before anything runs.
            QTest::addRow("%s: a second statement is refused", db)
                << k << "SELECT CDFILIAL, NMFILIAL FROM FILIAL; DELETE FROM FILIAL" << "" << "SELECT";
        }
        // NMFILIAL holds names such as 'CENTRO', so the function fails while the rows are read and
        // not when the statement is prepared. There is no Firebird row because TO_NUMBER is
        // provided for SQLite.
        QTest::addRow("sqlite: TO_NUMBER of a text that holds no number")
            << TDBKind::SQLite << "SELECT CDFILIAL, TO_NUMBER(NMFILIAL) AS NMFILIAL FROM FILIAL" << "" << "TO_NUMBER";
    }

    void errorsLeaveTheQueryClosed()
    {
        QFETCH(TDBKind, kind);
        QFETCH(QString, sql);
        QFETCH(QString, extraField);
        QFETCH(QString, inMessage);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        TADOIBQuery q(nullptr, QStringLiteral("qryFilial"));
        q.SetConnection(reader);
        q.AddStringField(QStringLiteral("CDFILIAL"), 4);
        q.AddStringField(QStringLiteral("NMFILIAL"), 30);
        // The extra field is persistent, so each statement must supply its column. The good
        // statement below does so with an alias, NMFILIAL AS NMOUTRO, and the bad one that follows
        // does not.
        TField *extra = extraField.isEmpty() ? nullptr : q.AddStringField(extraField, 10);
        // Open once with good rows, so that a failed reopen cannot leave them showing.
        q.SQL = QStringList{QStringLiteral("SELECT CDFILIAL, NMFILIAL, NMFILIAL AS %1 FROM FILIAL")
                                .arg(extraField.isEmpty() ? QStringLiteral("X") : extraField)};
        q.Open();
        QCOMPARE(q.RecordCount(), 3);
        q.Close();

        // No dialect text is set yet, so both databases run this general text.
        q.SQL = QStringList{sql};
        try {
            q.Open();
            QFAIL("Open should have failed");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(inMessage, Qt::CaseInsensitive), qPrintable(e.Message()));
        }
        QVERIFY(!q.Active());
        // The inner dataset must be closed as well, because grids and data sources look at it and
        // not at the outer query.
        QVERIFY(!q.Query->Active());

        // Nothing was written, and the query works again with a sound statement.
        QSqlQuery count(db->Writer());
        // Counts through the writable connection, independently of the query under test, so a
        // delete that got through would be seen.
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) && count.next());
        QCOMPARE(count.value(0).toInt(), 3);
        // Deleting the field takes it out of the query. Otherwise the next open would fail again,
        // because the branch statement has no NMOUTRO column. When there was no extra field this
        // deletes null, which does nothing.
        delete extra;
        q.SQL = QStringList{kFilialSql};
        q.SQL_IB = QStringList{kFilialIb};
        // P_CDFILIAL was never given a value and is null, so all three branches come back.
        q.Open();
        QCOMPARE(q.RecordCount(), 3);
    }

    void readOnlyConnection_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<QString>("refusal");
        QTest::addRow("sqlite: opened read-only") << TDBKind::SQLite << "readonly";
        QTest::addRow("firebird: reader without write rights") << TDBKind::InterBase << "no permission";
    }

    void readOnlyConnection()
    {
        QFETCH(TDBKind, kind);
        QFETCH(QString, refusal);
        SuiteDb::TTestDb *db;
        TDBConnection *reader;
        if (!shared(kind, db, reader))
            QSKIP(qPrintable(m_firebirdWhy));
        QSqlDatabase conn = reader->Database();
        {
            // Uses a plain QSqlQuery on the reader's connection, because TADOIBQuery refuses
            // anything but a SELECT by itself and would hide whether the connection also forbids
            // writing.
            QSqlQuery ins(conn);
            QVERIFY(!ins.exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('99', 'Intrusa')")));
            // The refusal has to come from the expected cause; an insert that failed on a bad
            // column or a missing table would otherwise pass as read-only.
            QVERIFY2(ins.lastError().text().contains(refusal, Qt::CaseInsensitive), qPrintable(ins.lastError().text()));
        }
        QSqlQuery count(db->Writer());
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM EMPRESA")) && count.next());
        QCOMPARE(count.value(0).toInt(), 1);
    }

    void connectionFailures_data()
    {
        QTest::addColumn<TDBKind>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("inMessage");
        // SQLite by default creates a file that does not exist, which would turn a mistyped path
        // into an empty database. The open must fail, name the file, and leave nothing behind.
        QTest::addRow("sqlite: missing file is not created") << TDBKind::SQLite << "missing.db" << "missing.db";
        QTest::addRow("firebird: missing file") << TDBKind::InterBase << "missing.fdb" << "missing.fdb";
        // With no path there is no file to name, so the message has to name the setting that is
        // missing.
        QTest::addRow("sqlite: no database configured") << TDBKind::SQLite << "" << "KMR_DB_NAME";
    }

    void connectionFailures()
    {
        QFETCH(TDBKind, kind);
        QFETCH(QString, file);
        QFETCH(QString, inMessage);
        if (kind == TDBKind::InterBase && !m_firebird)
            QSKIP(qPrintable(m_firebirdWhy));
        // An empty name stays empty: joined to the temporary directory it would become a path, and
        // the case without a configured database would not be tested.
        const QString path = file.isEmpty() ? QString() : m_dir.filePath(file);
        // A connection of its own, so that the failed open cannot disturb the shared readers.
        TDBConnection conn;
        TDBConnectionParams p;
        p.Kind = kind;
        p.DatabaseName = path;
        conn.SetParams(p);
        TADOIBQuery q;
        q.SetConnection(&conn);
        q.SQL = QStringList{kFilialSql};
        q.SQL_IB = QStringList{kFilialIb};
        try {
            q.Open();
            QFAIL("Open should have failed");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(inMessage), qPrintable(e.Message()));
        }
        QVERIFY(!q.Active());
        // A failed open must leave the connection closed too, so that the next attempt starts from
        // the beginning.
        QVERIFY(!conn.Connected());
        if (!path.isEmpty())
            QVERIFY(!QFileInfo::exists(path));
    }

    // ---- reopening reads afresh ----

    void reopenSeesCommittedRows_data()
    {
        QTest::addColumn<TDBKind>("kind");
        addPerDatabase("a branch added by the server after the first open");
    }

    void reopenSeesCommittedRows()
    {
        QFETCH(TDBKind, kind);
        QString why;
        // This test adds branches, so it works on its own database. The number of the kind in the
        // name gives each data row its own file.
        auto db = makeDb(kind, QStringLiteral("reopen%1").arg(int(kind)), &why);
        if (!db)
            QSKIP(qPrintable(why));
        QVERIFY2(db->Error.isEmpty(), qPrintable(db->Error));
        // Declared after the database and before the query, so that on leaving the test, even
        // early, the query goes first, then the reader, then the database.
        TDBConnection reader;
        reader.SetParams(db->ReaderParams());
        TADOIBQuery q(nullptr, QStringLiteral("qryFilial"));
        q.SetConnection(&reader);
        setTexts(q, kFilialSql, QString(), kFilialMssql, kFilialIb);
        q.ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(QString());
        for (int round = 0; round < 2; ++round) {   // the second round reuses what the first prepared
            q.Close();
            q.Open();
            // Round 0 sees the three fixture rows and round 1 sees four, the branch '100' added in
            // round 0 included. The open after the loop finds five, with '101'.
            QCOMPARE(q.RecordCount(), 3 + round);
            QVERIFY_SQL(*db, QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('%1', 'NOVA', '01')")
                                 .arg(100 + round));
            QCOMPARE(q.RecordCount(), 3 + round);   // an open query keeps what it read
        }
        q.Close();
        q.Open();
        QCOMPARE(q.RecordCount(), 5);
        // A connection that closes closes its queries.
        reader.Close();
        // The query was open with five rows until the connection closed, so it must not go on
        // showing rows from a connection that no longer exists.
        QVERIFY(!q.Active());
    }

    void transactionKeepsOneSnapshot_data()
    {
        QTest::addColumn<TDBKind>("kind");
        addPerDatabase("reads inside one transaction");
    }

    void transactionKeepsOneSnapshot()
    {
        QFETCH(TDBKind, kind);
        QString why;
        auto db = makeDb(kind, QStringLiteral("snapshot%1").arg(int(kind)), &why);
        if (!db)
            QSKIP(qPrintable(why));
        QVERIFY2(db->Error.isEmpty(), qPrintable(db->Error));
        TDBConnection reader;
        reader.SetParams(db->ReaderParams());
        TDBTransaction tr;
        tr.SetDefaultDatabase(&reader);
        TADOIBQuery q;
        q.SetConnection(&reader);
        q.SetTransaction(&tr);
        setTexts(q, kFilialSql, QString(), kFilialMssql, kFilialIb);
        tr.StartTransaction();
        QVERIFY(tr.InTransaction());
        // This open comes before the insert, so the transaction has already read the three rows
        // when the fourth is committed.
        q.Open();
        QCOMPARE(q.RecordCount(), 3);
        // The insert must succeed while the reader's transaction is still open: a long read may
        // not block the server's writes.
        QVERIFY_SQL(*db, QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('0200', 'NOVA', '01')"));
        q.Close();
        q.Open();
        QCOMPARE(q.RecordCount(), 3);   // the same snapshot while the transaction lasts
        // Ending the transaction gives up the snapshot, but the open query keeps its rows; only
        // the close and open that follow bring in the fourth branch.
        tr.Commit();
        QVERIFY(!tr.InTransaction());
        q.Close();
        q.Open();
        QCOMPARE(q.RecordCount(), 4);
    }

    // ---- the functions of the Oracle texts on SQLite ----

    void sqliteFunctions_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::addRow("NVL of null gives the second") << "NVL(NULL, 'b')" << "text" << "b";
        QTest::addRow("NVL of a value gives it") << "NVL('a', 'b')" << "text" << "a";
        // Oracle itself treats an empty text as null, SQLite does not. Lookups with an empty code
        // still fall back to the column because the query turns an empty parameter into null
        // before NVL sees it.
        QTest::addRow("NVL keeps an empty text (only null falls back)") << "NVL('', 'b')" << "text" << "";
        QTest::addRow("NVL of a null number") << "NVL(NULL, 0)" << "integer" << "0";
        // Whole digits give an integer, while a decimal point or an exponent gives a real, so
        // '1e3' comes back as 1000.0 and not 1000.
        QTest::addRow("TO_NUMBER of digits") << "TO_NUMBER('12')" << "integer" << "12";
        QTest::addRow("TO_NUMBER with blanks and decimals") << "TO_NUMBER(' 2.5 ')" << "real" << "2.5";
        QTest::addRow("TO_NUMBER with exponent") << "TO_NUMBER('1e3')" << "real" << "1000.0";
        QTest::addRow("TO_NUMBER of a number") << "TO_NUMBER(50.01)" << "real" << "50.01";
        QTest::addRow("TO_NUMBER of null") << "TO_NUMBER(NULL)" << "null" << "";
        // An empty text counts as no number and gives null, where a text that holds something
        // else, such as 'abc', is an error.
        QTest::addRow("TO_NUMBER of an empty text is null") << "TO_NUMBER('')" << "null" << "";
    }

    void sqliteFunctions()
    {
        QFETCH(QString, expr);
        QFETCH(QString, type);
        QFETCH(QString, value);
        TADOIBQuery q;
        q.SetConnection(m_sqliteReader.get());
        // Both %1 are replaced by the expression itself, not by a bound parameter, so its literals
        // keep their SQL types. TYPEOF is read next to the value because a null also reads as an
        // empty text, and only the type tells the two apart.
        q.SQL = QStringList{QStringLiteral("SELECT TYPEOF(%1) AS T, CAST(%1 AS TEXT) AS V").arg(expr)};
        q.AddStringField(QStringLiteral("T"), 10);
        q.AddStringField(QStringLiteral("V"), 20);
        q.Open();
        QCOMPARE(q.FieldByName(QStringLiteral("T"))->AsString(), type);
        QCOMPARE(q.FieldByName(QStringLiteral("V"))->AsString(), value);
    }

    void sqliteToNumberRefusesText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("letters") << "abc";
        // The comma is refused whatever the regional settings are. Reading it as 1 or as 15 would
        // change an amount without notice.
        QTest::addRow("regional comma") << "1,5";
        QTest::addRow("two points") << "1.2.3";
    }

    void sqliteToNumberRefusesText()
    {
        QFETCH(QString, text);
        TADOIBQuery q;
        q.SetConnection(m_sqliteReader.get());
        q.SQL = QStringList{QStringLiteral("SELECT TO_NUMBER(:P) AS V")};
        q.ParamByName(QStringLiteral("P"))->SetAsString(text);
        // The error must surface from Open itself and not as a 0 or as the leading digits of the
        // text, which is what SQLite's own CAST would give for "1.2.3" or "abc".
        QVERIFY_THROWS_EXCEPTION(Exception, q.Open());
        QVERIFY(!q.Active());
    }

    // ---- the general data module ----

    void generalDataModuleIsTheDefault()
    {
        TdtmDBGeral dm(m_sqlite->Config());
        // Set before the query is made. The query gets no connection or transaction of its own in
        // this test, so the ones it reports below can only come from this module.
        dtmDBGeral = &dm;
        TADOIBQuery q(nullptr, QStringLiteral("qryFilial"));
        setTexts(q, kFilialSql, QString(), kFilialMssql, kFilialIb);
        QCOMPARE(q.ActiveConnection(), dm.adcGeral);
        QCOMPARE(q.Transaction(), dm.ibtGeral);
        // With a SQLite configuration the module works through adcGeral, and dtbGeral stays
        // without parameters.
        QVERIFY(!dm.dtbGeral->Configured());
        q.ParamByName(QStringLiteral("P_CDFILIAL"))->SetAsString(QStringLiteral("0010"));
        q.Open();
        QCOMPARE(column(q, QStringLiteral("NMFILIAL")), QStringLiteral("SUL"));
        dtmDBGeral = nullptr;
    }
};

// The tests need no window, so a plain core application is enough and the suite runs without a
// display.
QTEST_GUILESS_MAIN(tst_ADOIBQuery)
#include "tst_adoibquery.moc"
