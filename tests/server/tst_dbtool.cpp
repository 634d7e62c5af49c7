// The administrator's commands of kmr-dbtool and kmr-appserver on real databases: the schema
// version and its upgrade from the previous release's schema (kept in fixtures/), the server's
// refusal of another version, --set-password only for registered operators, and the help texts.
#include "DbTool.h"
#include "FillData.h"
#include "FirebirdServer.h"
#include "loadclient.h"
#include "ReferenceData.h"
#include "SchemaUpgrade.h"
#include "ServerProcess.h"
#include "TestDatabases.h"
#include "NetConnection.h"
#include "Store.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <QThread>
#include <atomic>
#include <chrono>

namespace {

// Both programs are run as child processes from the build tree through Run, TServerProcess or the
// tool lambda of backupUnderLoad, so they must be built before the tests run. The other checks
// call DbTool, SchemaUpgrade, ReferenceData and FillData in this process.
const QString DbToolProgram = QStringLiteral(KMR_BINARY_DIR "/bin/kmr-dbtool");
const QString AppServer = QStringLiteral(KMR_BINARY_DIR "/bin/kmr-appserver");

// Reads a fixture from the source tree as UTF-8. A file that cannot be opened gives an empty
// string, the same as an empty file, so a caller that depends on the text has to test for that.
QString Fixture(const QString &name)
{
    QFile f(QStringLiteral(KMR_SOURCE_DIR "/tests/server/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// Only builds the settings; no database is created here. The name goes into both paths, so two
// configurations in one directory, such as "v1" and "novo", share neither the database nor the
// credential store.
TServerConfig Config(TTestDatabase::TKind kind, const QTemporaryDir &dir, const QString &name)
{
    TServerConfig c;
    c.DbKind = TTestDatabase::KindName(kind);
    c.DbPath = dir.filePath(name + (kind == TTestDatabase::TKind::SQLite ? QStringLiteral(".db") : QStringLiteral(".fdb")));
    c.CredentialStorePath = dir.filePath(name + QStringLiteral("-cred.db"));
    c.FixedDate = TTestDatabase::DemoDate();
    return c;
}

/** Tables and their columns (name and type) as the Qt driver reads them. */
QStringList Catalogue(const TServerConfig &cfg)
{
    QStringList out;
    {
        // The handle lives in its own block because QSqlDatabase::removeDatabase needs every copy
        // of the connection to be gone first; otherwise Qt warns that the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(cfg.DbKind == QLatin1String("sqlite") ? QStringLiteral("QSQLITE") : QStringLiteral("QIBASE"),
                                                    QStringLiteral("catalogo"));
        db.setDatabaseName(cfg.DbPath);
        if (cfg.DbKind != QLatin1String("sqlite"))
            db.setUserName(QStringLiteral("SYSDBA"));
        if (!db.open())
            return {QStringLiteral("cannot open: ") + db.lastError().text()};
        // Names are upper-cased before sorting, so the case a driver reports cannot change the
        // order or the text. Columns are not sorted: two catalogues are equal only if their
        // columns also come in the same order.
        QStringList tables = db.tables(QSql::Tables);
        for (QString &t : tables)
            t = t.toUpper();
        tables.sort();
        for (const QString &t : tables) {
            const QSqlRecord r = db.record(t);
            for (int i = 0; i < r.count(); ++i)
                out << QStringLiteral("%1.%2 %3").arg(t, r.fieldName(i).toUpper(), QString::fromLatin1(r.field(i).metaType().name()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("catalogo"));
    return out;
}

// Result of one program run. Code stays -1 when Run could not start the program or the program
// crashed, which no test here accepts as an exit code.
struct TRun {
    int Code = -1;
    QString Out, Err;
};

TRun Run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    TRun r;
    if (!p.waitForStarted())
        return r;
    p.write(input);
    // Closing the channel gives the child an end of file on its standard input, so a program that
    // reads until the end does not wait for more. It must come after the write.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The reference files in the source tree. Tests only read them; one that needs changed files works
// on a copy made by CopyShipped.
const QString Shipped = QStringLiteral(KMR_SOURCE_DIR "/database/referencia");

/** The files of `dir`, name -> bytes. */
QMap<QString, QByteArray> Files(const QString &dir)
{
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(dir).entryList(QDir::Files)) {
        // A file that cannot be opened is left out of the map, so it shows up as a missing key
        // when two maps are compared.
        QFile f(QDir(dir).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out.insert(name, f.readAll());
    }
    return out;
}

// QFile::copy does not overwrite, so this returns false if the target already holds a file of the
// same name. Call it on an empty directory, before a test adds its own rows.
bool CopyShipped(const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(Shipped).entryList(QDir::Files))
        if (!QFile::copy(QDir(Shipped).filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

// Runs a query through a store of its own and returns the first column of each row as text; tests
// concatenate columns in SQL when they need more than one. A failed query comes back as a single
// "error: ..." element, so the comparison fails and shows the database's message.
QStringList Column(const TServerConfig &cfg, const QString &sql)
{
    TStore store(cfg);
    QSqlDatabase db = store.Db();
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {QStringLiteral("error: ") + q.lastError().text()};
    QStringList out;
    while (q.next())
        out << TStore::ToText(q.value(0));
    return out;
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table of rows. The tests create their own databases, so none relies on what
// another left behind.
class tst_DbTool : public QObject {
    Q_OBJECT

private slots:
    // One row for each database kind in TTestDatabase::Kinds(), named after the kind. The _data
    // slots of tests that run on every kind forward to it, so a new kind reaches all of them from
    // here.
    void kinds_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        for (auto k : TTestDatabase::Kinds())
            QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
    }

    // A database of the previous release is upgraded in place to the catalogue of a fresh one,
    // keeps its rows, and the upgrade is idempotent; the server refuses it before and names the
    // command.
    void upgradeFromPreviousRelease_data() { kinds_data(); }
    void upgradeFromPreviousRelease()
    {
        QFETCH(TTestDatabase::TKind, kind);
        QTemporaryDir dir;
        const TServerConfig old = Config(kind, dir, QStringLiteral("v1"));
        const QString fixture = Fixture(QStringLiteral("schema-v1.%1.sql").arg(old.DbKind));
        QVERIFY(!fixture.isEmpty());
        // The version 1 tables are filled with the bundled demo.sql, the script used today, so
        // that script has to keep running against the old schema as well. The rows must be there
        // before the upgrade for the count at the end to show that they survived it.
        DbTool::CreateEmptyDatabase(old);
        DbTool::RunScript(old, fixture);
        DbTool::RunScript(old, DbTool::BundledScript(QStringLiteral("demo.sql")));
        QCOMPARE(SchemaUpgrade::DatabaseVersion(old), 1);
        // CheckVersion reports a refusal by throwing. QFAIL leaves the test function, so the check
        // of the message runs only when an exception really came.
        try {
            SchemaUpgrade::CheckVersion(old);
            QFAIL("the server's check accepted a database of version 1");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(SchemaUpgrade::UpgradeCommand(old)), qPrintable(e.Message()));
        }

        // Upgrade returns the version it found, not the one it reached: 1 on the first call, the
        // current version on the second.
        QCOMPARE(SchemaUpgrade::Upgrade(old), 1);
        QCOMPARE(SchemaUpgrade::DatabaseVersion(old), SchemaUpgrade::CurrentVersion());
        SchemaUpgrade::CheckVersion(old);
        QCOMPARE(SchemaUpgrade::Upgrade(old), SchemaUpgrade::CurrentVersion());   // nothing left to do

        const TServerConfig fresh = Config(kind, dir, QStringLiteral("novo"));
        DbTool::CreateDatabase(fresh, true);
        // An upgraded database must match a newly created one in tables, column order, names and
        // types. A column added to the fresh schema in another position than the upgrade puts it
        // fails here.
        QCOMPARE(Catalogue(old), Catalogue(fresh));
        {
            TStore store(old);
            QSqlDatabase db = store.Db();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI")));
            QVERIFY(q.next());
            // The demo data holds 35 requests, the same figure that sqlitePages and
            // fillAddsRequests start from.
            QCOMPARE(q.value(0).toInt(), 35);
        }
    }

    // A new SQLite database has large pages; one made with small ones is rewritten with them by
    // the upgrade (its rows, its WAL and its integrity kept), once.
    void sqlitePages()
    {
        QTemporaryDir dir;
        const TServerConfig cfg = Config(TTestDatabase::TKind::SQLite, dir, QStringLiteral("paginas"));
        DbTool::CreateDatabase(cfg, true);
        // Each call opens a new store, so the answer comes from the database file as it now stands
        // and not from a connection opened before the pages were rewritten.
        auto pragma = [&](const char *sql) {
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            return StoreScalar(db, QString::fromLatin1(sql)).toString();
        };
        QCOMPARE(pragma("PRAGMA page_size").toInt(), SqlitePageBytes);
        {
            // As a database of an earlier release: the default pages.
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            // The order matters. SQLite does not change the page size of a database in WAL mode,
            // so it first goes back to DELETE; page_size then only states the wish, VACUUM
            // rewrites the file with it, and the last step restores WAL.
            for (const char *sql : {"PRAGMA journal_mode = DELETE", "PRAGMA page_size = 4096", "VACUUM", "PRAGMA journal_mode = WAL"})
                QVERIFY2(QSqlQuery(db).exec(QString::fromLatin1(sql)), sql);
        }
        QCOMPARE(pragma("PRAGMA page_size").toInt(), 4096);
        bool converted = false;
        // The schema is already current, so Upgrade returns the current version although it
        // rewrites the file. The page conversion is reported only through the second argument.
        QCOMPARE(SchemaUpgrade::Upgrade(cfg, &converted), SchemaUpgrade::CurrentVersion());
        QVERIFY(converted);
        QCOMPARE(pragma("PRAGMA page_size").toInt(), SqlitePageBytes);
        QCOMPARE(pragma("PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(pragma("PRAGMA integrity_check"), QStringLiteral("ok"));
        QCOMPARE(pragma("SELECT COUNT(*) FROM SOLISUPRI").toInt(), 35);
        // converted still holds true from the first call, so the next check passes only if Upgrade
        // sets it to false itself when there is nothing to convert.
        QCOMPARE(SchemaUpgrade::Upgrade(cfg, &converted), SchemaUpgrade::CurrentVersion());
        QVERIFY(!converted);
    }

    // The shipped example files are the export of the demo database; imported into an empty
    // database (twice: the second run updates) they export the same bytes again.
    void referenceDataRoundTrip_data() { kinds_data(); }
    void referenceDataRoundTrip()
    {
        QFETCH(TTestDatabase::TKind, kind);
        QTemporaryDir dir;
        const TServerConfig demo = Config(kind, dir, QStringLiteral("demo"));
        DbTool::CreateDatabase(demo, true);
        // 133 is the number of rows over all exported files together. A change to the demo data
        // changes it here and in the import below, and the shipped files must then be exported
        // again.
        QCOMPARE(ReferenceData::Export(demo, dir.filePath(QStringLiteral("demo"))), 133);
        const auto shipped = Files(Shipped);
        // QMap keeps its keys sorted, so the expected names are sorted too before the comparison.
        // This catches a file that is shipped but unknown to ReferenceData, or known but not
        // shipped.
        QStringList names = ReferenceData::FileNames();
        names.sort();
        QCOMPARE(shipped.keys(), names);
        QCOMPARE(Files(dir.filePath(QStringLiteral("demo"))), shipped);

        const TServerConfig empty = Config(kind, dir, QStringLiteral("vazio"));
        DbTool::CreateDatabase(empty, false);
        // The first run inserts into empty tables and the second meets its own rows. Both must
        // count 133, so rows that are updated count the same as new ones.
        for (int run = 0; run < 2; ++run) {
            int rows = 0;
            const auto problems = ReferenceData::Import(empty, Shipped, &rows);
            // The message is built even when the check passes, so the conditional keeps first()
            // from being called on an empty list.
            QVERIFY2(problems.isEmpty(), qPrintable(problems.isEmpty() ? QString() : problems.first().ToString()));
            QCOMPARE(rows, 133);
        }
        ReferenceData::Export(empty, dir.filePath(QStringLiteral("de-novo")));
        QCOMPARE(Files(dir.filePath(QStringLiteral("de-novo"))), shipped);
    }

    // Codes are stored as the screens adjust them; decimal commas, grouped thousands, both date
    // forms, quoted fields and punctuated registrations are read.
    void importAdjustsValues()
    {
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        QTemporaryDir dir;
        // Gives false if the file cannot be opened or the bytes are not all accepted, so a failure
        // to prepare the input is not mistaken for an import result.
        auto write = [&](const QString &name, const QByteArray &text) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        // The form with slashes is read day first: 01/02/2025 must be stored as 2025-02-01, not as
        // the second of January.
        QVERIFY(write(QStringLiteral("datas-processamento.csv"), "CDFILIAL;DTPROCESSO\n6;2025-03-15\n7;01/02/2025\n"));
        // Covers several rules at once: columns are found by their header, here in another order
        // than in the shipped file; lines may end in CRLF or LF; blanks around a code are dropped;
        // and a quoted field may hold the separator and doubled quotes.
        QVERIFY(write(QStringLiteral("filiais.csv"), "CDEMPRESA;CDFILIAL;NMFILIAL\r\n 1 ; 6 ;\"Filial \"\"Nova\"\"; Recife\"\r\n1;7;Filial Sete\n"));
        // The byte order mark is a separate literal because C and D are hexadecimal digits:
        // written together, the escape \xBF would swallow the start of CDTIPOSUPRI. The values
        // become type 005, product 0000000009, limit 1234.56 and letter S.
        QVERIFY(write(QStringLiteral("tipos-itens-padrao.csv"), "\xEF\xBB\xBF" "CDTIPOSUPRI;CDPRODUTO;VRLIMITEPROD;IDREEMBVRPROD\n5;9;1.234,56;s\n"));
        // The points and the dash are removed from the registration, which is stored as
        // 11144477735, and the lower-case f becomes F. The supplier code 77 is filled with zeros
        // on the left.
        QVERIFY(write(QStringLiteral("fornecedores.csv"), "CDFORNECED;NRINSJURFORN;NMRAZSOCFORN;NMFANTFORN;IDTPIJURFORN\n"
                                                          "77;111.444.777-35;José da Silva;Zé;f\n"));
        const auto problems = ReferenceData::Import(db.Config(), dir.path());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.isEmpty() ? QString() : problems.first().ToString()));
        const TServerConfig cfg = db.Config();
        // The demo branches end at 0005, so this leaves only the imported ones. Comparing codes as
        // text works because they are stored filled with zeros to a fixed width.
        QCOMPARE(Column(cfg, QStringLiteral("SELECT CDFILIAL || '|' || NMFILIAL || '|' || CDEMPRESA FROM FILIAL WHERE CDFILIAL > '0005' ORDER BY 1")),
                 QStringList({QStringLiteral("0006|Filial \"Nova\"; Recife|01"), QStringLiteral("0007|Filial Sete|01")}));
        QCOMPARE(Column(cfg, QStringLiteral("SELECT DTPROCESSO FROM DATAPROCFILIAL WHERE CDFILIAL > '0005' ORDER BY CDFILIAL")),
                 QStringList({QStringLiteral("2025-03-15"), QStringLiteral("2025-02-01")}));
        QCOMPARE(Column(cfg, QStringLiteral("SELECT VRLIMITEPROD || IDREEMBVRPROD FROM PRODTIPOSUPRI WHERE CDTIPOSUPRI = '005' AND CDPRODUTO = '0000000009'")),
                 QStringList({QStringLiteral("1234.56S")}));
        QCOMPARE(Column(cfg, QStringLiteral("SELECT NRINSJURFORN || IDTPIJURFORN FROM FORNECEDOR WHERE CDFORNECED = '000000000000000000077'")),
                 QStringList({QStringLiteral("11144477735F")}));
    }

    // The lists of rights and standard items are given whole for each owner a file names (a line
    // taken out is a right taken away); others' rows stay. Who may conclude is one whole list.
    void importReplacesListedRows()
    {
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        QTemporaryDir dir;
        auto write = [&](const QString &name, const QByteArray &text) {
            QFile f(dir.filePath(name));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        // ANA ends with exactly 001 and 002 whatever she had before, the second written as a bare
        // 2. BRUNO is not named in the file and keeps his four types.
        QVERIFY(write(QStringLiteral("operadores-tipos.csv"), "CDOPERADOR;CDTIPOSUPRI\nANA;001\nANA;2\n"));
        QVERIFY(write(QStringLiteral("operadores-conclusao.csv"), "CDOPERADOR\nDIEGO\n"));
        // Replaces the items of type 001 only; type 002 keeps its demo rows. The empty limit of
        // product 2 is stored as NULL, which COALESCE shows as "-", while 1400 reads back as
        // 1400.0 because SQLite writes a real number that way.
        QVERIFY(write(QStringLiteral("tipos-itens-padrao.csv"), "CDTIPOSUPRI;CDPRODUTO;VRLIMITEPROD;IDREEMBVRPROD\n001;1;1400;S\n001;2;;N\n"));
        const auto problems = ReferenceData::Import(db.Config(), dir.path());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.isEmpty() ? QString() : problems.first().ToString()));
        const TServerConfig cfg = db.Config();
        QCOMPARE(Column(cfg, QStringLiteral("SELECT CDOPERADOR || ':' || CDTIPOSUPRI FROM OPERTIPOSUPRI WHERE CDOPERADOR IN ('ANA', 'BRUNO') "
                                            "ORDER BY 1")),
                 QStringList({"ANA:001", "ANA:002", "BRUNO:001", "BRUNO:002", "BRUNO:003", "BRUNO:004"}));
        // This list has no owner column, so the file replaces the whole table: after the import
        // DIEGO is the only operator left in it.
        QCOMPARE(Column(cfg, QStringLiteral("SELECT CDOPERADOR FROM OPERCONCLREEMB")), QStringList({"DIEGO"}));
        QCOMPARE(Column(cfg, QStringLiteral("SELECT CDTIPOSUPRI || ':' || CDPRODUTO || ':' || COALESCE(VRLIMITEPROD, '-') || IDREEMBVRPROD "
                                            "FROM PRODTIPOSUPRI WHERE CDTIPOSUPRI IN ('001', '002') ORDER BY 1")),
                 QStringList({"001:0000000001:1400.0S", "001:0000000002:-N", "002:0000000005:200.0S", "002:0000000006:50.01S"}));
    }

    // Each kind of mistake is reported with its file, line, column and reason, and nothing of
    // any file is written (the good new cost centre of every case is not stored either).
    void importRefusesBadRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QString>("expected");   // the start of the first problem, then its reason
        auto add = [](const char *name, const char *file, const QByteArray &text, const char *expected, bool replace = false) {
            QTest::addRow("%s", name) << QString::fromLatin1(file) << text << replace << QString::fromUtf8(expected);
        };
        add("fields", "operadores.csv", "ZECA;Zeca\n", "operadores.csv:8: a linha tem 2 campos e o cabeçalho 3");
        add("required", "operadores.csv", "ZECA;;0001\n", "operadores.csv:8: NMOPERADOR: valor obrigatório");
        add("too long", "centros-custo.csv", "0008;" + QByteArray(41, 'x') + "\n", "centros-custo.csv:7: NMCENTCUST: \"" );
        // The comma is the decimal sign and a point only groups thousands, so 50.01 is refused,
        // while 1.234,56 is accepted in importAdjustsValues.
        add("decimal point", "tipos-itens-padrao.csv", "005;0000000009;50.01;S\n", "tipos-itens-padrao.csv:14: VRLIMITEPROD: \"50.01\" não é um número");
        add("date", "datas-processamento.csv", "0001;31/02/2025\n", "datas-processamento.csv:7: DTPROCESSO: \"31/02/2025\" não é uma data");
        add("letter", "fornecedores.csv", "FOR007;12345678909;X;X;X\n", "fornecedores.csv:8: IDTPIJURFORN: \"X\" não é um dos valores aceitos (F, J)");
        add("registration length", "fornecedores.csv", "FOR007;1234567890;X;X;F\n", "fornecedores.csv:8: NRINSJURFORN: 1234567890 tem 10 dígitos");
        add("registration repeated", "fornecedores.csv", "FOR007;123.456.789-09;X;X;F\n", "fornecedores.csv:8: NRINSJURFORN: \"12345678909\" repetido (já na linha 2)");
        add("key repeated", "centros-custo.csv", "2;Comercial outra vez\n", "centros-custo.csv:7: CDCENTCUST: chave 0002 repetida (já na linha 3)");
        // A reference may be met by a row of the files or by one already in the database; only a
        // code found in neither is an error.
        add("unknown reference", "filiais.csv", "0006;Filial Recife;09\n", "filiais.csv:7: CDEMPRESA: empresa 09 não consta em empresas.csv nem no banco de dados");
        add("unknown operator", "operadores-tipos.csv", "ZECA;001\n", "operadores-tipos.csv:12: CDOPERADOR: operador ZECA não consta");
        add("one row of parameters", "parametros-gerais.csv", "2;0001;0001;0002\n", "parametros-gerais.csv:3: IDPARGERAL: os parâmetros gerais são uma só linha");
        add("unknown column", "empresas.csv", "CDEMPRESA;NMEMPRESA;CNPJ\n01;X;1\n", "empresas.csv:1: CNPJ: coluna desconhecida", true);
        add("missing column", "empresas.csv", "CDEMPRESA\n01\n", "empresas.csv:1: NMEMPRESA: falta a coluna no cabeçalho", true);
        // The error carries the line where the quote opens, not the end of the file where the
        // reader finds out that it was never closed.
        add("open quote", "empresas.csv", "CDEMPRESA;NMEMPRESA\n01;\"Kalvora\n02;X\n", "empresas.csv:2: aspas abertas e não fechadas", true);
        add("not UTF-8", "empresas.csv", "CDEMPRESA;NMEMPRESA\n01;Kalvora Com\xe9rcio\n", "empresas.csv:2: o texto não está em UTF-8", true);
        add("unknown file", "clientes.csv", "CDCLIENTE\n1\n", "clientes.csv: arquivo desconhecido", true);
        // The refusal here comes from the database itself and not from the reading of the files,
        // yet it is reported with file and line like the others, and the test still expects no row
        // to remain.
        add("refused by the database", "produtos.csv", "CDPRODUTO;CDARVPROD;NMPRODUTO;SGUNIDADE\n0000000011;101001;Outro;UN\n",
            "produtos.csv:2: o banco de dados recusou a linha", true);
    }
    void importRefusesBadRows()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(bool, replace);
        QFETCH(QString, expected);
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        QTemporaryDir dir;
        QVERIFY(CopyShipped(dir.path()));
        {
            QFile good(dir.filePath(QStringLiteral("centros-custo.csv")));
            QVERIFY(good.open(QIODevice::Append));
            good.write("0009;Centro novo\n");
        }
        QFile f(dir.filePath(file));
        QVERIFY(f.open(replace ? QIODevice::WriteOnly : QIODevice::Append));
        f.write(text);
        // Closing writes the buffered text to disk; Import and the program below read the file
        // through handles of their own.
        f.close();
        const TServerConfig cfg = db.Config();
        // The names of all cost centres before the import. An equal list afterwards shows that
        // neither the good row 0009 nor a changed name from the files was stored.
        const QStringList before = Column(cfg, QStringLiteral("SELECT NMCENTCUST FROM CENTCUST ORDER BY CDCENTCUST"));
        const auto problems = ReferenceData::Import(cfg, dir.path());
        QVERIFY(!problems.isEmpty());
        QVERIFY2(problems.first().ToString().startsWith(expected), qPrintable(problems.first().ToString()));
        QCOMPARE(Column(cfg, QStringLiteral("SELECT NMCENTCUST FROM CENTCUST ORDER BY CDCENTCUST")), before);

        // The program prints the same report and says nothing was written.
        const TRun r = Run(DbToolProgram, {QStringLiteral("--db"), cfg.DbPath, QStringLiteral("--import"), dir.path()});
        QCOMPARE(r.Code, 1);
        QVERIFY2(r.Err.startsWith(expected), qPrintable(r.Err));
        QVERIFY2(r.Err.contains(QStringLiteral("nada foi gravado")), qPrintable(r.Err));
    }

    // A backup taken while clients save holds every save answered before it started, whole; it
    // restores into a new database, and not over the one the running server holds.
    void backupUnderLoad_data()
    {
        QTest::addColumn<bool>("firebird");
        QTest::addRow("sqlite") << false;
        // The server case is added only where a Firebird server can be used; elsewhere the test
        // runs for SQLite alone and does not fail.
        if (TFirebirdServer::Available())
            QTest::addRow("firebird server") << true;
    }
    void backupUnderLoad()
    {
        QFETCH(bool, firebird);
        using Clock = std::chrono::steady_clock;
        const QString password = QStringLiteral("senha-copia");
        std::unique_ptr<TTestDatabase> sqlite;
        TFirebirdServer fbs;
        TServerConfig cfg;
        QTemporaryDir dir;
        if (firebird) {
            QVERIFY2(fbs.Start(), qPrintable(fbs.ErrorString()));
            cfg = fbs.CreateDatabase(QStringLiteral("carga"), true, password);
            QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fbs.ErrorString()));
        } else {
            sqlite = std::make_unique<TTestDatabase>(TTestDatabase::TKind::SQLite);
            QVERIFY2(sqlite->IsValid(), qPrintable(sqlite->ErrorString()));
            sqlite->SetPasswords(password);
            cfg = sqlite->Config();
        }
        TServerProcess server(cfg, {QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
        server.SetEnv(QStringLiteral("KMR_DB_PASSWORD"), cfg.DbPassword);
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QCOMPARE(TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("ANA"), password)[0], Variant("OK"));
        // The packets of a new request are made once, over a connection that closes with the
        // block, and then shared by all writers, which pass them to Save again and again.
        LoadClient::TNewRequest packets;
        {
            auto c = LoadClient::Connect(server.Port());
            packets = LoadClient::TNewRequest::Make(*c, QStringLiteral("copia"));
        }
        // Guards answered and errors, which the three writers and the main thread use at the same
        // time. Only after the writers have been waited for may they be read without it.
        QMutex mutex;
        QList<QPair<QString, Clock::time_point>> answered;
        QStringList errors;
        std::atomic<bool> stop {false};
        std::vector<std::unique_ptr<QThread>> writers;
        for (int t = 0; t < 3; ++t) {
            // Each writer has a connection of its own and saves until stop is set. It looks at
            // stop only between saves, so one in progress is finished and recorded.
            writers.emplace_back(QThread::create([&] {
                auto c = LoadClient::Connect(server.Port());
                while (!stop) {
                    try {
                        const QString key = LoadClient::Save(*c, packets);
                        QMutexLocker lock(&mutex);
                        // The time is taken after the answer has come and the lock is held. It can
                        // only be late, so a save may drop out of the "before" group but is never
                        // put there wrongly.
                        answered.append({key, Clock::now()});
                    } catch (const Exception &e) {
                        QMutexLocker lock(&mutex);
                        errors << e.Message();
                    }
                }
            }));
            writers.back()->start();
        }
        auto count = [&] { QMutexLocker lock(&mutex); return answered.size(); };
        // The backup must find earlier saves and busy writers; with no save answered before it,
        // the check that such saves are in the copy would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 30, 60000);

        QStringList base = {QStringLiteral("--kind"), cfg.DbKind, QStringLiteral("--user"), cfg.DbUser.isEmpty() ? QStringLiteral("SYSDBA") : cfg.DbUser};
        if (!cfg.DbHost.isEmpty())
            base << QStringLiteral("--host") << cfg.DbHost;
        // Like Run, but hands the database password to the child through its environment, puts the
        // common connection options first and allows up to 300 seconds.
        auto tool = [&](const QString &db, const QStringList &args) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KMR_DB_PASSWORD"), cfg.DbPassword);
            p.setProcessEnvironment(env);
            p.start(DbToolProgram, base + QStringList{QStringLiteral("--db"), db} + args);
            p.waitForFinished(300000);
            return TRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
        };
        const QString file = dir.filePath(QStringLiteral("copia.bak"));
        // Taken before the program is launched, so every save with an earlier time was answered
        // before the backup could begin.
        const Clock::time_point started = Clock::now();
        const TRun backup = tool(cfg.DbPath, {QStringLiteral("--backup"), file});
        QVERIFY2(backup.Code == 0, qPrintable(backup.Err));
        QTRY_VERIFY_WITH_TIMEOUT(count() >= 30 + 10, 60000);   // the saves went on meanwhile and after

        // The server still runs and the writers are still saving, so the restore must refuse this
        // path. The same file is restored to another path further down, which shows that the
        // backup itself was not the reason.
        const TRun overLive = tool(cfg.DbPath, {QStringLiteral("--restore"), file});
        QCOMPARE(overLive.Code, 1);
        const TRun upgradeLive = tool(cfg.DbPath, {QStringLiteral("--upgrade")});   // nor is the schema changed under it
        QCOMPARE(upgradeLive.Code, 1);
        QVERIFY2(upgradeLive.Err.contains(QStringLiteral("em uso")), qPrintable(upgradeLive.Err));
        stop = true;
        // After this wait nobody else touches answered and errors. It must come before the server
        // stops, or the writers would record failed saves.
        for (auto &w : writers)
            QVERIFY(w->wait(120000));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QVERIFY(server.Stop());

        TServerConfig restored = cfg;
        // For Firebird the path lies in the data directory of the test's server, where that server
        // creates its databases; for SQLite a file in the temporary directory is enough.
        restored.DbPath = firebird ? QDir(fbs.Dir()).filePath(QStringLiteral("data/restaurado.fdb")) : dir.filePath(QStringLiteral("restaurado.db"));
        const TRun restore = tool(restored.DbPath, {QStringLiteral("--restore"), file});
        QVERIFY2(restore.Code == 0, qPrintable(restore.Err));
        LoadClient::TStored stored;
        {
            TStore store(restored);
            QSqlDatabase db = store.Db();
            // 18 is the demo's last number in branch 0001, as fillAddsRequests shows with 119 -
            // 101. The demo's own requests must stay out of stored.Keys, since no writer saved
            // them and the last loop would reject them.
            stored = LoadClient::TStored::Read(db, 18);
        }
        QVERIFY2(stored.Incomplete.isEmpty(), qPrintable(stored.Incomplete.join(u' ')));
        QStringList before, all;
        for (const auto &[key, at] : answered) {
            all << key;
            if (at < started)
                before << key;
        }
        // Two bounds are checked: every save answered before the start is in the copy, and the
        // copy holds no save that went unanswered. A save answered while the backup ran may be in
        // it or not.
        for (const QString &key : before)
            QVERIFY2(stored.Keys.contains(key), qPrintable(key));
        for (const QString &key : stored.Keys)
            QVERIFY2(all.contains(key), qPrintable(key));   // nothing the server did not answer
        qInfo("%lld saves answered before the backup started, %lld in the backup, %lld in all",
              qint64(before.size()), qint64(stored.Keys.size()), qint64(all.size()));
    }

    // --fill adds whole requests of the database's own reference data after each branch's last
    // number, over the year before the processing date, with their items and history; the server
    // then numbers a new request after them.
    void fillAddsRequests_data() { kinds_data(); }
    void fillAddsRequests()
    {
        QFETCH(TTestDatabase::TKind, kind);
        TTestDatabase db(kind);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        const TServerConfig cfg = db.Config();
        QCOMPARE(FillData::Fill(cfg, FillData::DatabasePlan(cfg, 503)), 503);
        // The first value of a query as text, or an empty string when it returns no row. A failed
        // query gives its error text, which matches none of the expected figures.
        auto one = [&](const QString &sql) { const QStringList v = Column(cfg, sql); return v.isEmpty() ? QString() : v.first(); };
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI")), QStringLiteral("538"));   // the demo's 35 and the new ones
        // 503 over five branches: 101 in 0001-0003, 100 in 0004-0005, after the demo's last numbers.
        QCOMPARE(Column(cfg, QStringLiteral("SELECT CDFILIAL || ':' || NRULTIMO FROM NUMSOLISUPRI ORDER BY CDFILIAL")),
                 QStringList({"0001:119", "0002:108", "0003:111", "0004:100", "0005:100"}));
        // No branch of the demo goes beyond 18, so a number above 0000000018 marks a request added
        // by the fill in any branch. The queries below use the same condition.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI > '0000000018'")),
                 QStringLiteral("101"));
        // Whole: items of the type's standard products, the total of the items, within the limits.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI S WHERE NRSOLISUPRI > '0000000018' AND NOT EXISTS "
                                    "(SELECT 1 FROM ITSOLISUPRI I WHERE I.CDFILISOLI = S.CDFILISOLI AND I.NRSOLISUPRI = S.NRSOLISUPRI)")),
                 QStringLiteral("0"));
        // Covers the demo's requests as well. The tolerance absorbs rounding of the sums. A
        // request without items gives a NULL sum and is not counted here, which is why the query
        // above looks for missing items separately.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI S WHERE ABS(S.VRAPROVADOSUP - (SELECT SUM(I.VRTOTAL) FROM ITSOLISUPRI I "
                                    "WHERE I.CDFILISOLI = S.CDFILISOLI AND I.NRSOLISUPRI = S.NRSOLISUPRI)) > 0.001")),
                 QStringLiteral("0"));
        // The outer join keeps items that are not standard products of the request's type, and
        // these show up with a NULL product. A NULL limit means that any value is allowed.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM ITSOLISUPRI I JOIN SOLISUPRI S ON S.CDFILISOLI = I.CDFILISOLI AND "
                                    "S.NRSOLISUPRI = I.NRSOLISUPRI LEFT JOIN PRODTIPOSUPRI P ON P.CDTIPOSUPRI = S.CDTIPOSUPRI AND "
                                    "P.CDPRODUTO = I.CDPRODSOLISUP WHERE P.CDPRODUTO IS NULL OR (P.VRLIMITEPROD IS NOT NULL AND "
                                    "I.VRITEMSOLISUP > P.VRLIMITEPROD)")),
                 QStringLiteral("0"));
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI S WHERE NRSOLISUPRI > '0000000018' AND (S.DTSOLISUPRI < '2024-03-15' "
                                    "OR S.DTSOLISUPRI > '2025-03-14')")),
                 QStringLiteral("0"));
        // Each added request needs a history row that leads to the situation it now has; a history
        // that ends elsewhere counts as an error.
        QCOMPARE(one(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI S WHERE NRSOLISUPRI > '0000000018' AND NOT EXISTS "
                                    "(SELECT 1 FROM HISTSOLISUPRI H WHERE H.CDFILISOLI = S.CDFILISOLI AND H.NRSOLISUPRI = S.NRSOLISUPRI "
                                    "AND H.IDSITUNOVA = S.IDSITUSOLISUP)")),
                 QStringLiteral("0"));
        if (kind != TTestDatabase::TKind::SQLite)
            return;
        db.SetPasswords(QStringLiteral("senha-carga"));
        TServerProcess server(cfg);
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QCOMPARE(TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("ANA"), QStringLiteral("senha-carga"))[0],
                 Variant("OK"));
        auto c = LoadClient::Connect(server.Port());
        // The key is the branch, 0001, followed by the number in ten digits. The fill left the
        // branch at 119, so the server must give 120; a fill that did not move NUMSOLISUPRI
        // forward would fail here.
        QCOMPARE(LoadClient::Save(*c, LoadClient::TNewRequest::Make(*c, QStringLiteral("depois"))), QStringLiteral("00010000000120"));
        QVERIFY(server.Stop());
    }

    // A fresh database is of this program's version; one made by a newer program is refused by
    // the upgrade and by the server.
    void newerDatabaseRefused_data() { kinds_data(); }
    void newerDatabaseRefused()
    {
        QFETCH(TTestDatabase::TKind, kind);
        QTemporaryDir dir;
        const TServerConfig cfg = Config(kind, dir, QStringLiteral("nova"));
        DbTool::CreateDatabase(cfg, false);
        QCOMPARE(SchemaUpgrade::DatabaseVersion(cfg), SchemaUpgrade::CurrentVersion());
        const int newer = SchemaUpgrade::CurrentVersion() + 1;
        // Adds a row one above the current version and leaves the existing one in place, so
        // DatabaseVersion has to answer with the newer of the two.
        DbTool::RunScript(cfg, QStringLiteral("INSERT INTO VERSAOESQUEMA (NRVERSAO, DTHRAPLICACAO) VALUES (%1, CURRENT_TIMESTAMP);").arg(newer));
        QCOMPARE(SchemaUpgrade::DatabaseVersion(cfg), newer);
        // The two lambdas have different types, so they are wrapped in std::function to stand in
        // one list. Both calls must refuse with the same phrase.
        for (const auto &call : {std::function<void()>([&] { SchemaUpgrade::Upgrade(cfg); }),
                                 std::function<void()>([&] { SchemaUpgrade::CheckVersion(cfg); })}) {
            try {
                call();
                QFAIL("a newer database was accepted");
            } catch (const Exception &e) {
                QVERIFY2(e.Message().contains(QStringLiteral("mais nova")), qPrintable(e.Message()));
            }
        }
    }

    // The programs themselves: the server does not start on an old database and names the command;
    // kmr-dbtool --upgrade brings it up and the server then starts.
    void programsOnAnOldDatabase()
    {
        QTemporaryDir dir;
        const TServerConfig old = Config(TTestDatabase::TKind::SQLite, dir, QStringLiteral("v1"));
        DbTool::CreateEmptyDatabase(old);
        DbTool::RunScript(old, Fixture(QStringLiteral("schema-v1.sqlite.sql")));
        TServerProcess refused(old);
        QVERIFY(!refused.Start());
        // The whole command must appear in the server's message, path included, so that the
        // administrator can copy it as it stands.
        const QString command = QStringLiteral("kmr-dbtool --upgrade --kind sqlite --db ") + old.DbPath;
        QVERIFY2(refused.ErrorString().contains(command), qPrintable(refused.ErrorString()));

        // The database named by the server's own settings file.
        const QString ini = dir.filePath(QStringLiteral("kmr-appserver.conf"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[database]\nkind = sqlite\npath = " + old.DbPath.toUtf8() + "\n");
        }
        // Neither --db nor --kind is given, so the program can find the database only through the
        // settings file.
        const TRun up = Run(DbToolProgram, {QStringLiteral("--config"), ini, QStringLiteral("--upgrade")});
        QCOMPARE(up.Code, 0);
        QVERIFY2(up.Out.contains(QStringLiteral("da versão 1 para a versão %1").arg(SchemaUpgrade::CurrentVersion())), qPrintable(up.Out));
        TServerProcess server(old);
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QVERIFY(server.Stop());
    }

    // --set-password gives a password only to an operator the database has.
    void setPasswordNeedsARegisteredOperator_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("registered") << "ANA" << true;
        // Blanks around the code are dropped before the operator is looked up, whereas case
        // counts: "ana" is not ANA.
        QTest::addRow("registered, blanks around") << "  BRUNO " << true;
        QTest::addRow("unknown") << "ZECA" << false;
        QTest::addRow("case differs") << "ana" << false;
        QTest::addRow("empty") << "" << false;
    }
    void setPasswordNeedsARegisteredOperator()
    {
        QFETCH(QString, op);
        QFETCH(bool, accepted);
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        const TServerConfig cfg = db.Config();
        // The password goes in as a line on standard input. With --set-password the program ends
        // by itself, so Run gets an exit code and not a server that keeps running.
        const TRun r = Run(AppServer, {QStringLiteral("--db-path"), cfg.DbPath, QStringLiteral("--credentials"), cfg.CredentialStorePath,
                                       QStringLiteral("--set-password"), op},
                           "uma senha qualquer\n");
        QCOMPARE(r.Code, accepted ? 0 : 1);
        if (!accepted)
            QVERIFY2(r.Err.contains(QStringLiteral("cadastrado")) || r.Err.contains(QStringLiteral("informe")), qPrintable(r.Err));
        // The server uses the same database and credential store, so the login shows what was
        // really stored: a refused --set-password must also leave an operator who cannot log in.
        TServerProcess server(cfg);
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), op.trimmed(), QStringLiteral("uma senha qualquer"));
        QCOMPARE(login[0].ToString() == QLatin1String("OK"), accepted);
        if (accepted)   // the name comes from the register
            QCOMPARE(login[2].ToString(), op.trimmed() == QLatin1String("ANA") ? QStringLiteral("Ana Souza") : QStringLiteral("Bruno Lima"));
        QVERIFY(server.Stop());
    }

    // Every option of both programs says what it does, in Portuguese.
    void helpDescribesEveryOption_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addRow("kmr-appserver") << AppServer;
        QTest::addRow("kmr-dbtool") << DbToolProgram;
    }
    void helpDescribesEveryOption()
    {
        QFETCH(QString, program);
        const TRun r = Run(program, {QStringLiteral("--help")});
        QCOMPARE(r.Code, 0);
        QVERIFY2(r.Out.contains(QStringLiteral("Opções:")), qPrintable(r.Out));
        QVERIFY(!r.Out.contains(QStringLiteral("main.cpp")));
        int options = 0;
        for (const QString &line : r.Out.split(u'\n')) {
            // Only lines that begin an option are examined; headings and the wrapped continuation
            // of a description are passed over.
            if (!line.startsWith(QLatin1String("  -")))
                continue;
            ++options;
            // "  --name <VALOR>    description": the description starts on the option's own line.
            static const QRegularExpression described(QStringLiteral("^  (-\\w, )?--[\\w-]+( <[^>]+>)?\\s{2,}\\S"));
            // A line such as "  --db <VALOR>  text" passes; an option followed by nothing, or by a
            // single blank before its text, does not.
            QVERIFY2(described.match(line).hasMatch(), qPrintable(line));
        }
        // Without this count a help text whose options are laid out differently would match no
        // line, and the loop would pass without having checked anything.
        QVERIFY(options > 3);
    }
};

// The tests need an event loop but no windows, so the main function creates a QCoreApplication.
// The moc file is included after it because the Q_OBJECT class is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(tst_DbTool)
#include "tst_dbtool.moc"
