// The suite database of both dialects: the screens' lookup statements run unchanged on the
// schema (the general and Oracle texts on SQLite, the InterBase texts on Firebird) through the
// screens' read-only access, which cannot read or write what only the server may; and the tool
// that creates databases.
#include "CredentialStore.h"
#include "DbTool.h"
#include "SysUtils.h"
#include "TestDatabases.h"
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

using TParams = QList<QPair<QString, QVariant>>;

// A null that still carries the string type. NVL and NVLSTR then fall back to the column itself,
// so the condition becomes CDFILIAL = CDFILIAL and holds for each row with a code: qryFilial
// returns all 5 branches instead of one.
const QVariant kMissing = QVariant(QMetaType(QMetaType::QString));   // an empty optional code

// Holds one read-only connection for the length of a scope. The connection name is fixed, so two
// readers must not be alive at the same time, and a QSqlQuery on Db has to be declared after the
// reader so that it is destroyed first.
struct TReader {
    explicit TReader(const TTestDatabase &db) : Name(QStringLiteral("reader")), Db(db.OpenReader(Name))
    {
        // SQLite has no NVL or TO_NUMBER of its own, and functions added to it belong to a single
        // connection, so each new reader needs them registered before a lookup text is prepared.
        TTestDatabase::RegisterOracleFunctions(Db);
    }
    ~TReader()
    {
        // The order matters: Qt expects no QSqlDatabase handle to a connection to remain when
        // removeDatabase is called. Assigning an empty QSqlDatabase drops the member's handle,
        // which would otherwise live until after the destructor body.
        Db.close();
        Db = QSqlDatabase();
        QSqlDatabase::removeDatabase(Name);
    }
    // Must stay declared before Db: members are initialised in declaration order, and Db is opened
    // with this name.
    QString Name;
    QSqlDatabase Db;
};

} // namespace

// Each test builds its own TTestDatabase, so a row that damages or replaces the data cannot affect
// the next one. The _data methods repeat their rows for each kind of database the suite offers.
// Lookups and forbidden statements go through TReader, while results that must be seen with full
// rights are read through an owner connection.
class tst_Database : public QObject {
    Q_OBJECT
private slots:
    void lookupStatements_data();
    void lookupStatements();
    void readerCannotWrite_data();
    void readerCannotWrite();
    void splitScript();
    void createRefusesExisting_data();
    void createRefusesExisting();
    void generatedPasswords();
};

// Builds one row for each pair of database kind and query. Both dialects share the parameters, row
// count and first row, so the two texts of a query must give the same answer on the same data.
void tst_Database::lookupStatements_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<TParams>("params");
    QTest::addColumn<int>("rows");
    // A "?" here means the first row is not compared: the query has no ORDER BY, or, for
    // qryInsereItens, the two texts sort in opposite directions.
    QTest::addColumn<QString>("firstRow");   // the first row's columns joined by '|'

    // qryTipo's Oracle text ends in "ORDER BY CDTIPOSUPRI", which SQLite refuses as ambiguous
    // (both tables have the column); on SQLite it runs with the order qualified as below.
    struct TQuery { const char *Name; const char *Sqlite; const char *Firebird; TParams Params; int Rows; const char *First; };
    // The counts and first rows are tied to the suite's data and must change with it. In the
    // Firebird texts PARAM turns the optional code into a source joined to the table, and NVLSTR
    // does the work of NVL. In qryProduto the second parameter is a switch: 'T' makes the OR true
    // for each row, so the code is ignored and all 9 products of the group come back.
    const QList<TQuery> queries = {
        {"qryFilial, one code",
         "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = NVL(:P_CDFILIAL, CDFILIAL) ORDER BY CDFILIAL",
         "SELECT CDFILIAL, NMFILIAL FROM FILIAL, PARAM(:P_CDFILIAL) FILI WHERE CDFILIAL = NVLSTR(FILI.PARAM, CDFILIAL) ORDER BY CDFILIAL",
         {{":P_CDFILIAL", "0003"}}, 1, "0003|Filial Rio de Janeiro"},
        {"qryFilial, every branch",
         "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = NVL(:P_CDFILIAL, CDFILIAL) ORDER BY CDFILIAL",
         "SELECT CDFILIAL, NMFILIAL FROM FILIAL, PARAM(:P_CDFILIAL) FILI WHERE CDFILIAL = NVLSTR(FILI.PARAM, CDFILIAL) ORDER BY CDFILIAL",
         {{":P_CDFILIAL", kMissing}}, 5, "0001|Matriz São Paulo"},
        {"qryCentCust",
         "SELECT CDCENTCUST, NMCENTCUST FROM CENTCUST WHERE CDCENTCUST = NVL(:P_CDCENTCUST, CDCENTCUST) ORDER BY CDCENTCUST",
         "SELECT CDCENTCUST, NMCENTCUST FROM CENTCUST, PARAM(:P_CDCENTCUST) CUST WHERE CDCENTCUST = NVLSTR(CUST.PARAM, CDCENTCUST) ORDER BY CDCENTCUST",
         {{":P_CDCENTCUST", kMissing}}, 4, "0001|Administrativo"},
        {"qryTipo, types of the operator",
         "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND ( T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI",
         "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O, PARAM(:P_CDTIPOSUPRI) TIPO WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVLSTR(TIPO.PARAM, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI",
         {{":P_CDOPERADOR", "ANA"}, {":P_CDTIPOSUPRI", kMissing}}, 2, "001|Reembolso de viagem|R|S"},
        {"qryTipo, a type that is not a reimbursement",
         "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND ( T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVL(:P_CDTIPOSUPRI, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI",
         "SELECT T.CDTIPOSUPRI, T.NMTIPOSUPRI, T.IDTIPOSUPRI, T.IDACERTOSUPRI FROM TIPOSUPRI T, OPERTIPOSUPRI O, PARAM(:P_CDTIPOSUPRI) TIPO WHERE (T.CDTIPOSUPRI = O.CDTIPOSUPRI) AND (O.CDOPERADOR = :P_CDOPERADOR) AND (T.IDTIPOSUPRI = 'R') AND (T.CDTIPOSUPRI = NVLSTR(TIPO.PARAM, T.CDTIPOSUPRI)) ORDER BY T.CDTIPOSUPRI",
         {{":P_CDOPERADOR", "ANA"}, {":P_CDTIPOSUPRI", "004"}}, 0, ""},
        {"qryOperador, managers of a supplier",
         "SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = NVL(:P_CDOPERADOR, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR",
         "SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI, PARAM(:P_CDOPERADOR) OPERA WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = NVLSTR(OPERA.PARAM, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR",
         {{":P_CDOPERADOR", kMissing}, {":P_CDFORNECED", "FOR003"}}, 2, "BRUNO|Bruno Lima"},
        {"qryOperador, supplier without managers",
         "SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = NVL(:P_CDOPERADOR, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR",
         "SELECT OPERADOR.CDOPERADOR, OPERADOR.NMOPERADOR FROM OPERADOR, OPERAPROVSUPRI, PARAM(:P_CDOPERADOR) OPERA WHERE OPERADOR.CDOPERADOR = OPERAPROVSUPRI.CDGERENTEAPROV AND OPERADOR.CDOPERADOR = NVLSTR(OPERA.PARAM, OPERADOR.CDOPERADOR) AND OPERAPROVSUPRI.CDFORNECED = :P_CDFORNECED ORDER BY OPERADOR.CDOPERADOR",
         {{":P_CDOPERADOR", kMissing}, {":P_CDFORNECED", "FOR006"}}, 0, ""},
        {"qryFornecedor, by registration number",
         "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR WHERE NRINSJURFORN = NVL(:P_CDFORNECED, NRINSJURFORN) ORDER BY NMRAZSOCFORN",
         "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR, PARAM(:P_CDFORNECED) P1 WHERE NRINSJURFORN = NVLSTR(P1.PARAM, NRINSJURFORN) ORDER BY NMRAZSOCFORN",
         {{":P_CDFORNECED", "11222333000181"}}, 1, "FOR003|11222333000181|Transportes Rápidos Ltda|Rápidos|J"},
        {"qryProduto, one code",
         "SELECT P.CDPRODUTO, P.NMPRODUTO, P.CDARVPROD, P.SGUNIDADE FROM PRODUTO P, PRSUBGRPROD R, PARGERALKMR G WHERE (P.CDPRODUTO = R.CDPRODUTO) AND (R.CDGRUPPROD = G.CDGRUPPRODDESP) AND (R.CDSUBGRPROD = G.CDSUBGRPRODDESP) AND (P.CDARVPROD = :P_CDPRODUTO OR :P_TCDPRODUTO = 'T') ORDER BY P.CDPRODUTO",
         "SELECT P.CDPRODUTO, P.NMPRODUTO, P.CDARVPROD, P.SGUNIDADE FROM PRODUTO P, PRSUBGRPROD R, PARGERALKMR G WHERE (P.CDPRODUTO = R.CDPRODUTO) AND (R.CDGRUPPROD = G.CDGRUPPRODDESP) AND (R.CDSUBGRPROD = G.CDSUBGRPRODDESP) AND (P.CDARVPROD = :P_CDPRODUTO OR :P_TCDPRODUTO = 'T') ORDER BY P.CDPRODUTO",
         {{":P_CDPRODUTO", "101003"}, {":P_TCDPRODUTO", ""}}, 1, "0000000003|Alimentação|101003|UN"},
        {"qryProduto, the whole group",
         "SELECT P.CDPRODUTO, P.NMPRODUTO, P.CDARVPROD, P.SGUNIDADE FROM PRODUTO P, PRSUBGRPROD R, PARGERALKMR G WHERE (P.CDPRODUTO = R.CDPRODUTO) AND (R.CDGRUPPROD = G.CDGRUPPRODDESP) AND (R.CDSUBGRPROD = G.CDSUBGRPRODDESP) AND (P.CDARVPROD = :P_CDPRODUTO OR :P_TCDPRODUTO = 'T') ORDER BY P.CDPRODUTO",
         "SELECT P.CDPRODUTO, P.NMPRODUTO, P.CDARVPROD, P.SGUNIDADE FROM PRODUTO P, PRSUBGRPROD R, PARGERALKMR G WHERE (P.CDPRODUTO = R.CDPRODUTO) AND (R.CDGRUPPROD = G.CDGRUPPRODDESP) AND (R.CDSUBGRPROD = G.CDSUBGRPRODDESP) AND (P.CDARVPROD = :P_CDPRODUTO OR :P_TCDPRODUTO = 'T') ORDER BY P.CDPRODUTO",
         {{":P_CDPRODUTO", ""}, {":P_TCDPRODUTO", "T"}}, 9, "0000000001|Passagem aérea|101001|UN"},
        {"qryFiliPadrao", "SELECT CDFILSOLISUP FROM PARGERALKMR", "SELECT CDFILSOLISUP FROM PARGERALKMR", {}, 1, "0001"},
        // Oracle text on SQLite (a null limit gives 0) and the InterBase text cast to DOUBLE
        // PRECISION (a null limit stays null; 50.01 stays exact).
        {"qryInsereItens",
         "SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, CAST('1' AS INTEGER) AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRLIMITESOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRITEMSOLISUP, TO_NUMBER(NVL(PTS.VRLIMITEPROD, 0)) AS VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI) ORDER BY PTS.CDPRODUTO",
         "SELECT ' ' AS CDFILISOLI, ' ' AS NRSOLISUPRI, PTS.CDPRODUTO AS CDPRODSOLISUP, PRO.CDARVPROD, PRO.NMPRODUTO, CAST(1 AS DOUBLE PRECISION) AS QTPRODSOLISUP, ' ' AS NMFORNSOLISUP, CAST(PTS.VRLIMITEPROD AS DOUBLE PRECISION) AS VRLIMITESOLISUP, CAST(PTS.VRLIMITEPROD AS DOUBLE PRECISION) AS VRITEMSOLISUP, CAST(PTS.VRLIMITEPROD AS DOUBLE PRECISION) AS VRTOTAL, PTS.IDREEMBVRPROD, PRO.SGUNIDADE FROM PRODTIPOSUPRI PTS, PRODUTO PRO WHERE (PTS.CDPRODUTO = PRO.CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI) ORDER BY PTS.CDPRODUTO DESC",
         {{":P_CDTIPOSUPRI", "002"}}, 2, "?"},
        {"qryIdReembProd",
         "SELECT PTS.IDREEMBVRPROD FROM PRODTIPOSUPRI PTS WHERE (PTS.CDPRODUTO = :P_CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)",
         "SELECT PTS.IDREEMBVRPROD FROM PRODTIPOSUPRI PTS WHERE (PTS.CDPRODUTO = :P_CDPRODUTO) AND (PTS.CDTIPOSUPRI = :P_CDTIPOSUPRI)",
         {{":P_CDPRODUTO", "0000000001"}, {":P_CDTIPOSUPRI", "001"}}, 1, "S"},
        {"filter: qryTipoSup", "SELECT CDTIPOSUPRI, NMTIPOSUPRI FROM TIPOSUPRI WHERE IDTIPOSUPRI = 'R'",
         "SELECT CDTIPOSUPRI, NMTIPOSUPRI FROM TIPOSUPRI WHERE IDTIPOSUPRI = 'R'", {}, 4, "?"},
        {"filter: qryFornBenef", "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR ORDER BY NMRAZSOCFORN",
         "SELECT CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, NMFANTFORN, IDTPIJURFORN FROM FORNECEDOR ORDER BY NMRAZSOCFORN", {}, 6,
         "FOR001|12345678909|Ana Souza|Ana Souza|F"},
        {"filter: qryOperador", "SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR", "SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR", {}, 6, "?"},
        {"branch processing date", "SELECT DTPROCESSO FROM DATAPROCFILIAL WHERE CDFILIAL = '0001'",
         "SELECT DTPROCESSO FROM DATAPROCFILIAL WHERE CDFILIAL = '0001'", {}, 1, "2025-03-14"},
        {"chart of accounts", "SELECT CDCONTA, IDANALITICA FROM PLANOCONTA WHERE CDEMPRESA = '02' AND CDCONTA = '3.1'",
         "SELECT CDCONTA, IDANALITICA FROM PLANOCONTA WHERE CDEMPRESA = '02' AND CDCONTA = '3.1'", {}, 1, "3.1|N"},
    };
    for (auto k : TTestDatabase::Kinds()) {
        for (const TQuery &q : queries) {
            const QString sql = QString::fromUtf8(k == TTestDatabase::TKind::SQLite ? q.Sqlite : q.Firebird);
            // The values must be streamed in the order and with the types of the columns added
            // above, because QFETCH reads them back by name and exact type.
            QTest::addRow("%s: %s", qPrintable(TTestDatabase::KindName(k)), q.Name) << k << sql << q.Params << q.Rows << QString::fromUtf8(q.First);
        }
    }
}

// Runs one statement through the reader exactly as listed, then checks the number of rows, the
// first row as text and, for qryInsereItens, the numeric values as well.
void tst_Database::lookupStatements()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, sql);
    QFETCH(TParams, params);
    QFETCH(int, rows);
    QFETCH(QString, firstRow);
    TTestDatabase db(kind);
    QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
    TReader reader(db);
    QVERIFY2(reader.Db.isOpen(), qPrintable(reader.Db.lastError().text()));
    QSqlQuery q(reader.Db);
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    // Binding by name keeps the list independent of where the placeholders stand. The Firebird
    // text of qryTipo uses :P_CDTIPOSUPRI before :P_CDOPERADOR, the SQLite text the other way
    // round, and one list serves both.
    for (const auto &[name, value] : params)
        q.bindValue(name, value);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // Rows are counted by walking the result, since the SQLite driver cannot report a result's
    // size.
    int n = 0;
    QString first;
    QList<QVariant> firstValues;
    while (q.next()) {
        // True for the first row only, while n still counts each row. The raw values are kept
        // beside the joined text because the numeric checks below need them unrounded.
        if (n++ == 0) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i) {
                firstValues << q.value(i);
                // A value that arrives as a QDate is written in ISO form, so the processing date
                // gives 2025-03-14 and matches the expected text whether the driver returns a date
                // or a string.
                cols << (q.value(i).typeId() == QMetaType::QDate ? q.value(i).toDate().toString(Qt::ISODate) : q.value(i).toString());
            }
            first = cols.join(u'|');
        }
    }
    // Compared before the first row, so a wrong number of rows is reported as such.
    QCOMPARE(n, rows);
    if (firstRow != QLatin1String("?") && rows > 0)
        QCOMPARE(first, firstRow);
    // The alias occurs only in qryInsereItens, so this block runs for that query alone.
    if (sql.contains(QLatin1String("VRLIMITESOLISUP"))) {
        // Type 002: Correios (limit 50.01) and Material de escritório (200).
        const int limit = 7;
        // Counting from zero, VRLIMITESOLISUP is the eighth column, and QTPRODSOLISUP, checked
        // below, is index 5. Adding or moving a column in the query shifts both.
        const double v = firstValues.value(limit).toDouble();
        // Either limit is accepted because the SQLite text sorts by product ascending and the
        // Firebird text descending, so each starts at a different end of the two rows. The
        // comparison is exact on purpose: a limit that lost precision on the way would not equal
        // 50.01, and 17 digits in the message make the difference visible.
        QVERIFY2(v == 50.01 || v == 200.0, qPrintable(QString::number(v, 'g', 17)));
        QCOMPARE(firstValues.value(5).toDouble(), 1.0);
    }
}

// Three writes are tried on both kinds. The reads are tried on Firebird only, where rights are
// granted table by table; SQLite has no such grants.
void tst_Database::readerCannotWrite_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("sql");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        // The test checks only that execution fails, so each statement must be valid in itself: a
        // misspelt table or column would be refused too, without proving anything about rights.
        QTest::addRow("%s: insert a branch", n.data()) << k << "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('0009', 'X', '01')";
        QTest::addRow("%s: change a request", n.data()) << k << "UPDATE SOLISUPRI SET IDSITUSOLISUP = 'C'";
        QTest::addRow("%s: remove managers", n.data()) << k << "DELETE FROM OPERAPROVSUPRI";
        if (k == TTestDatabase::TKind::Firebird) {
            // Only the server reads requests, entries, payables, options and rights.
            QTest::addRow("%s: read requests", n.data()) << k << "SELECT * FROM SOLISUPRI";
            QTest::addRow("%s: read options", n.data()) << k << "SELECT * FROM OPCOESTELA";
            QTest::addRow("%s: read entries", n.data()) << k << "SELECT * FROM LANCCONT";
            QTest::addRow("%s: read conclusion rights", n.data()) << k << "SELECT * FROM OPERCONCLREEMB";
        }
    }
}

// A refused statement is not enough: after the attempt the tables are read again with the owner's
// rights, to see that nothing changed.
void tst_Database::readerCannotWrite()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, sql);
    TTestDatabase db(kind);
    QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
    {
        // The inner scope closes the reader and its query before the owner connection opens.
        TReader reader(db);
        QVERIFY(reader.Db.isOpen());
        QSqlQuery q(reader.Db);
        QVERIFY(!q.exec(sql));
    }
    QSqlDatabase owner = db.OpenOwner(QStringLiteral("owner"));
    {
        // The query lives in its own scope so that it is gone before the owner connection is
        // closed and removed.
        QSqlQuery q(owner);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERAPROVSUPRI")) && q.next());
        // The DELETE has no WHERE, so had it gone through this count would be 0.
        QCOMPARE(q.value(0).toInt(), 6);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE IDSITUSOLISUP = 'C'")) && q.next());
        // The UPDATE has no WHERE either: had it worked, each request would have status 'C' and
        // the count would be the size of the whole table.
        QCOMPARE(q.value(0).toInt(), 7);
    }
    owner.close();
    owner = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("owner"));
}

// Covers the cases where cutting at each semicolon would go wrong: one inside a comment, and those
// in a procedure body while SET TERM has made ^ the terminator.
void tst_Database::splitScript()
{
    const QString script = QStringLiteral(
        "-- comment; with a semicolon\n"
        "CREATE TABLE A (X INTEGER);\n"
        "INSERT INTO A VALUES (1);\n"
        "SET TERM ^ ;\n"
        "CREATE PROCEDURE P RETURNS (R INTEGER)\nAS\nBEGIN\n  R = 1;\n  SUSPEND;\nEND^\n"
        "SET TERM ; ^\n"
        "GRANT EXECUTE ON PROCEDURE P TO PUBLIC;\n");
    const QStringList s = DbTool::SplitScript(script);
    // The four are the table, the insert, the procedure and the grant. The comment and both SET
    // TERM lines give no statement of their own.
    QCOMPARE(s.size(), 4);
    QCOMPARE(s[0], QStringLiteral("CREATE TABLE A (X INTEGER)"));
    QVERIFY(s[2].startsWith(QLatin1String("CREATE PROCEDURE P")));
    // Semicolons and line breaks inside the body must survive, as they belong to the procedure.
    QVERIFY(s[2].contains(QLatin1String("R = 1;\n  SUSPEND;")));
    // The ^ that ends the procedure is removed, just as the semicolon is from the others.
    QVERIFY(s[2].endsWith(QLatin1String("END")));
    QCOMPARE(s[3], QStringLiteral("GRANT EXECUTE ON PROCEDURE P TO PUBLIC"));
}

void tst_Database::createRefusesExisting_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (auto k : TTestDatabase::Kinds())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

// Building TTestDatabase has already created the database, so the first CreateDatabase must refuse
// it and the second, told to replace, must succeed.
void tst_Database::createRefusesExisting()
{
    QFETCH(TTestDatabase::TKind, kind);
    TTestDatabase db(kind);
    QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
    QString message;
    try {
        DbTool::CreateDatabase(db.Config(), true);
    } catch (const Exception &e) {
        // If nothing is thrown the message stays empty and the comparison below fails, so no
        // separate check for the exception is needed.
        message = e.Message();
    }
    QCOMPARE(message, QStringLiteral("O banco de dados %1 já existe.").arg(db.Path()));
    // Replaced: a fresh schema without the demo data.
    DbTool::CreateDatabase(db.Config(), false, true);
    QSqlDatabase owner = db.OpenOwner(QStringLiteral("owner"));
    {
        QSqlQuery q(owner);
        QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) && q.next(), qPrintable(q.lastError().text()));
        // The lookups find 5 branches in the suite's data; none here shows that the old contents
        // are gone, while the query itself shows that the table was created again.
        QCOMPARE(q.value(0).toInt(), 0);
    }
    owner.close();
    owner = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("owner"));
}

// Provisions a new credential file beside the database, then opens it through TCredentialStore, so
// the returned passwords are checked against what was stored and not against the list itself.
void tst_Database::generatedPasswords()
{
    TTestDatabase db(TTestDatabase::TKind::SQLite);
    QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
    const QString path = db.Dir() + QStringLiteral("/gerado.db");
    const auto list = DbTool::ProvisionCredentials(db.Config(), path, QString());
    // One pair of operator and password for each of the 6 operators that the qryOperador filter
    // lists.
    QCOMPARE(list.size(), 6);
    QSet<QString> distinct;
    TCredentialStore store;
    QVERIFY(store.Open(path));
    for (const auto &[op, pw] : list) {
        QCOMPARE(pw.size(), 14);
        // The set drops duplicates, so a final size of 6 proves that no two operators received the
        // same password.
        distinct.insert(pw);
        QVERIFY(store.Verify(op, pw));
    }
    QCOMPARE(distinct.size(), 6);
    // The store also answers with the operator's name, and the accent checks that the text keeps
    // its encoding on the way.
    QCOMPARE(store.OperatorName(QStringLiteral("FABIO")), QStringLiteral("Fábio Nunes"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_Database)
#include "tst_database.moc"
