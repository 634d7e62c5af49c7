// The administrator's commands of kmr-dbtool and kmr-appserver on real databases: the schema
// version and its upgrade from the previous release's schema (kept in fixtures/), the server's
// refusal of another version, --set-password only for registered operators, and the help texts.
#include "DbTool.h"
#include "SchemaUpgrade.h"
#include "ServerProcess.h"
#include "TestDatabases.h"
#include "NetConnection.h"
#include "Store.h"
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString DbTool_ = QStringLiteral(KMR_BINARY_DIR "/bin/kmr-dbtool");
const QString AppServer = QStringLiteral(KMR_BINARY_DIR "/bin/kmr-appserver");

QString Fixture(const QString &name)
{
    QFile f(QStringLiteral(KMR_SOURCE_DIR "/tests/server/fixtures/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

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
        QSqlDatabase db = QSqlDatabase::addDatabase(cfg.DbKind == QLatin1String("sqlite") ? QStringLiteral("QSQLITE") : QStringLiteral("QIBASE"),
                                                    QStringLiteral("catalogo"));
        db.setDatabaseName(cfg.DbPath);
        if (cfg.DbKind != QLatin1String("sqlite"))
            db.setUserName(QStringLiteral("SYSDBA"));
        if (!db.open())
            return {QStringLiteral("cannot open: ") + db.lastError().text()};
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
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class tst_DbTool : public QObject {
    Q_OBJECT

private slots:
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
        DbTool::CreateEmptyDatabase(old);
        DbTool::RunScript(old, fixture);
        DbTool::RunScript(old, DbTool::BundledScript(QStringLiteral("demo.sql")));
        QCOMPARE(SchemaUpgrade::DatabaseVersion(old), 1);
        try {
            SchemaUpgrade::CheckVersion(old);
            QFAIL("the server's check accepted a database of version 1");
        } catch (const Exception &e) {
            QVERIFY2(e.Message().contains(SchemaUpgrade::UpgradeCommand(old)), qPrintable(e.Message()));
        }

        QCOMPARE(SchemaUpgrade::Upgrade(old), 1);
        QCOMPARE(SchemaUpgrade::DatabaseVersion(old), SchemaUpgrade::CurrentVersion());
        SchemaUpgrade::CheckVersion(old);
        QCOMPARE(SchemaUpgrade::Upgrade(old), SchemaUpgrade::CurrentVersion());   // nothing left to do

        const TServerConfig fresh = Config(kind, dir, QStringLiteral("novo"));
        DbTool::CreateDatabase(fresh, true);
        QCOMPARE(Catalogue(old), Catalogue(fresh));
        {
            TStore store(old);
            QSqlDatabase db = store.Db();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 35);
        }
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
        DbTool::RunScript(cfg, QStringLiteral("INSERT INTO VERSAOESQUEMA (NRVERSAO, DTHRAPLICACAO) VALUES (%1, CURRENT_TIMESTAMP);").arg(newer));
        QCOMPARE(SchemaUpgrade::DatabaseVersion(cfg), newer);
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
        const QString command = QStringLiteral("kmr-dbtool --upgrade --kind sqlite --db ") + old.DbPath;
        QVERIFY2(refused.ErrorString().contains(command), qPrintable(refused.ErrorString()));

        const TRun up = Run(DbTool_, {QStringLiteral("--upgrade"), QStringLiteral("--kind"), QStringLiteral("sqlite"),
                                      QStringLiteral("--db"), old.DbPath});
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
        const TRun r = Run(AppServer, {QStringLiteral("--db-path"), cfg.DbPath, QStringLiteral("--credentials"), cfg.CredentialStorePath,
                                       QStringLiteral("--set-password"), op},
                           "uma senha qualquer\n");
        QCOMPARE(r.Code, accepted ? 0 : 1);
        if (!accepted)
            QVERIFY2(r.Err.contains(QStringLiteral("cadastrado")) || r.Err.contains(QStringLiteral("informe")), qPrintable(r.Err));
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
        QTest::addRow("kmr-dbtool") << DbTool_;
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
            if (!line.startsWith(QLatin1String("  -")))
                continue;
            ++options;
            // "  --name <VALOR>    description": the description starts on the option's own line.
            static const QRegularExpression described(QStringLiteral("^  (-\\w, )?--[\\w-]+( <[^>]+>)?\\s{2,}\\S"));
            QVERIFY2(described.match(line).hasMatch(), qPrintable(line));
        }
        QVERIFY(options > 3);
    }
};

QTEST_GUILESS_MAIN(tst_DbTool)
#include "tst_dbtool.moc"
