// Sessions and step-up grants kept in the database: two registries on one database stand for two
// application servers, on SQLite and on Firebird. A session made by one is found by the other, a
// log-out or an expiry on one ends it on both, a grant approves one save in the whole group, and
// the tables never hold a token. A workstation goes on through a restart of its server.
#include "NetConnection.h"
#include "Printers.h"
#include "RpcSessions.h"
#include "SessionStore.h"
#include "Store.h"
#include "SysUtils.h"
#include "TestDatabases.h"
#include "TestServer.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest/QtTest>
#include <atomic>

namespace {

/** One "server": its own store (connections, write turn) and registry on the shared database. */
struct TServerSide {
    std::shared_ptr<TStore> Store;
    std::shared_ptr<TSessionStore> Sessions;
    TSessionRegistry Registry;

    TServerSide(const TServerConfig &cfg, int idleSeconds, int maxSeconds)
        : Store(std::make_shared<TStore>(cfg)), Sessions(std::make_shared<TSessionStore>(Store))
    {
        Registry.SetLifetimes(idleSeconds, maxSeconds);
        Registry.SetStore(Sessions);
    }
};

struct TGroup {
    TTestDatabase Db;
    std::unique_ptr<TServerSide> A, B;

    TGroup(TTestDatabase::TKind kind, int idleSeconds = 0, int maxSeconds = 0) : Db(kind, false)
    {
        if (!Db.IsValid())
            return;
        A = std::make_unique<TServerSide>(Db.Config(), idleSeconds, maxSeconds);
        B = std::make_unique<TServerSide>(Db.Config(), idleSeconds, maxSeconds);
    }
};

void KindRows()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (auto k : TTestDatabase::Kinds())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

/** Every value of every row of `table`, as text. */
QStringList Values(const TTestDatabase &db, const QString &table)
{
    QStringList out;
    {
        QSqlDatabase c = db.OpenOwner(QStringLiteral("valores"));
        QSqlQuery q(c);
        q.exec(QStringLiteral("SELECT * FROM ") + table);
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i).toString().trimmed();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("valores"));
    return out;
}

}  // namespace

class TestSessaoBanco : public QObject {
    Q_OBJECT

private slots:
    void sessionServedByEveryServer_data() { KindRows(); }
    void sessionServedByEveryServer()
    {
        QFETCH(TTestDatabase::TKind, kind);
        TGroup g(kind);
        QVERIFY2(g.Db.IsValid(), qPrintable(g.Db.ErrorString()));
        const auto made = g.A->Registry.Create(QStringLiteral("ANA"), QStringLiteral("Ana Souza"));
        const QString hex = QString::fromLatin1(made->Token().toHex());

        const auto found = g.B->Registry.FindText(hex);
        QVERIFY(found);
        QCOMPARE(found->Operator(), QStringLiteral("ANA"));
        QCOMPARE(found->OperatorName(), QStringLiteral("Ana Souza"));
        QCOMPARE(found->Created(), made->Created());
        QVERIFY(!g.B->Registry.FindText(QString(64, u'0')));

        // Only the hash is kept: neither the token nor its raw bytes in any column.
        const QStringList stored = Values(g.Db, QStringLiteral("SESSAO"));
        QVERIFY(stored.contains(TSessionStore::Hash(made->Token())));
        for (const QString &v : stored)
            QVERIFY2(!v.contains(hex, Qt::CaseInsensitive), qPrintable(v));

        // A log-out on B ends it on B at once, and on A within the time a cached session is trusted.
        g.B->Registry.Remove(made->Token());
        QVERIFY(!g.B->Registry.FindText(hex));
        QThread::msleep(TSessionRegistry::RecheckMs + 100);
        QVERIFY(!g.A->Registry.FindText(hex));
        QVERIFY(Values(g.Db, QStringLiteral("SESSAO")).isEmpty());
    }

    void grantApprovesOneSaveInTheGroup_data() { KindRows(); }
    void grantApprovesOneSaveInTheGroup()
    {
        QFETCH(TTestDatabase::TKind, kind);
        TGroup g(kind);
        QVERIFY2(g.Db.IsValid(), qPrintable(g.Db.ErrorString()));
        const auto onA = g.A->Registry.Create(QStringLiteral("ANA"), QStringLiteral("Ana Souza"));
        const auto onB = g.B->Registry.Find(onA->Token());
        QVERIFY(onB);
        QVERIFY(onB->TakeGrant(QStringLiteral("ANA")));   // the session's own operator always
        QVERIFY(!onB->HasGrant(QStringLiteral("BRUNO")));

        onA->Grant(QStringLiteral(" BRUNO "), 60);
        QVERIFY(onB->HasGrant(QStringLiteral("BRUNO")));
        QVERIFY(!onB->HasGrant(QStringLiteral("CARLA")));
        QVERIFY(onB->TakeGrant(QStringLiteral("BRUNO")));
        QVERIFY(!onA->TakeGrant(QStringLiteral("BRUNO")));
        QVERIFY(!onA->HasGrant(QStringLiteral("BRUNO")));

        onA->Grant(QStringLiteral("BRUNO"), 0);   // run out at once
        QVERIFY(!onB->HasGrant(QStringLiteral("BRUNO")));
        QVERIFY(!onB->TakeGrant(QStringLiteral("BRUNO")));

        // Saves on both servers at once, naming the same approver: one of them gets the grant.
        for (int round = 0; round < 3; ++round) {
            onA->Grant(QStringLiteral("BRUNO"), 60);
            std::atomic<int> taken{0};
            QList<QThread *> threads;
            for (int i = 0; i < 8; ++i) {
                TSession *s = (i % 2 ? onA : onB).get();
                threads << QThread::create([s, &taken] {
                    if (s->TakeGrant(QStringLiteral("BRUNO")))
                        ++taken;
                });
                threads.last()->start();
            }
            for (QThread *t : threads) {
                QVERIFY(t->wait(60000));
                delete t;
            }
            QCOMPARE(taken.load(), 1);
        }
        // A session's grants go with it.
        onA->Grant(QStringLiteral("CARLA"), 60);
        g.A->Registry.Remove(onA->Token());
        QVERIFY(Values(g.Db, QStringLiteral("SESSAOAUTORIZ")).isEmpty());
    }

    void lifetimesHoldAcrossServers_data() { KindRows(); }
    void lifetimesHoldAcrossServers()
    {
        QFETCH(TTestDatabase::TKind, kind);
        {
            // Idle 2 s: used on B only, the session stays alive on A, whose copy saw no use.
            TGroup g(kind, 2, 0);
            QVERIFY2(g.Db.IsValid(), qPrintable(g.Db.ErrorString()));
            const auto s = g.A->Registry.Create(QStringLiteral("ANA"), QString());
            for (int i = 0; i < 6; ++i) {
                QThread::msleep(500);
                QVERIFY2(g.B->Registry.Find(s->Token()), qPrintable(QString::number(i)));
            }
            QVERIFY(g.A->Registry.Find(s->Token()));
            // Then unused on both for longer than the idle time.
            QThread::msleep(2300);
            QVERIFY(!g.B->Registry.Find(s->Token()));
            QVERIFY(!g.A->Registry.Find(s->Token()));
        }
        {
            // Absolute 2 s: in use all along on both, it ends 2 s after the log-in everywhere.
            TGroup g(kind, 0, 2);
            QVERIFY2(g.Db.IsValid(), qPrintable(g.Db.ErrorString()));
            const auto s = g.A->Registry.Create(QStringLiteral("ANA"), QString());
            QVERIFY(g.B->Registry.Find(s->Token()));
            QThread::msleep(1000);
            QVERIFY(g.A->Registry.Find(s->Token()));
            QVERIFY(g.B->Registry.Find(s->Token()));
            QThread::msleep(1200);
            QVERIFY(!g.B->Registry.Find(s->Token()));
            QVERIFY(!g.A->Registry.Find(s->Token()));
        }
    }

    // The workstation logs in once: its next call after the server process stopped and started
    // again goes out on a new connection with the same token, which the new process finds in the
    // database. Kept in memory only (shared_sessions = false), the session ends with the process.
    void workstationGoesOnAfterRestart_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        QTest::addColumn<bool>("shared");
        for (auto k : TTestDatabase::Kinds()) {
            QTest::addRow("%s-no-banco", qPrintable(TTestDatabase::KindName(k))) << k << true;
            QTest::addRow("%s-na-memoria", qPrintable(TTestDatabase::KindName(k))) << k << false;
        }
    }
    void workstationGoesOnAfterRestart()
    {
        QFETCH(TTestDatabase::TKind, kind);
        QFETCH(bool, shared);
        const QString password = QStringLiteral("senha-de-teste");
        KmrTest::TTestServer server(kind);
        if (!shared)
            server.Config.SharedSessions = false;   // else the server's default
        QVERIFY2(server.StartProcess(password), qPrintable(server.ErrorString()));
        const Variant login = TNetConnection::Login(server.Host(), server.Port(), QStringLiteral("ANA"), password, 30000);
        QCOMPARE(login[0].ToString(), QStringLiteral("OK"));
        TNetConnection net;
        net.SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        net.SetHost(server.Host());
        net.SetPort(server.Port());
        net.SetTimeout(30000);
        QCOMPARE(net.Call(QStringLiteral("GetData"), {}).VarType(), TVarType::varDate);

        const quint16 port = server.Port();
        QVERIFY2(server.Restart(true), qPrintable(server.ErrorString()));
        QCOMPARE(server.Port(), port);
        QString refused;
        try {
            QCOMPARE(net.Call(QStringLiteral("GetData"), {}).VarType(), TVarType::varDate);
        } catch (const Exception &e) {
            refused = e.Message();
        }
        if (shared)
            QVERIFY2(refused.isEmpty(), qPrintable(refused));
        else
            QVERIFY2(refused.contains(QStringLiteral("Sessão inválida ou expirada")), qPrintable(refused));
        TNetConnection::SetSessionToken(QString());
    }

    // The screens' reader user, who reads the reference tables, reads neither the password hashes
    // nor the attempts nor the sessions the servers keep in a Firebird database.
    void readerSeesNoCredentials()
    {
        if (!TTestDatabase::Kinds().contains(TTestDatabase::TKind::Firebird))
            QSKIP("Firebird databases cannot be made here");
        TTestDatabase db(TTestDatabase::TKind::Firebird, true);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        {
            QSqlDatabase reader = db.OpenReader(QStringLiteral("leitor"));
            QVERIFY2(reader.isOpen(), qPrintable(reader.lastError().text()));
            QSqlQuery q(reader);
            QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")), qPrintable(q.lastError().text()));
            for (const char *table : {"CREDOPERADOR", "FALHALOGIN", "SESSAO", "SESSAOAUTORIZ"}) {
                QSqlQuery t(reader);
                QVERIFY2(!t.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), table);
                QVERIFY2(t.lastError().text().contains(QStringLiteral("no permission"), Qt::CaseInsensitive), qPrintable(t.lastError().text()));
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("leitor"));
    }

    void endedSessionsArePurged_data() { KindRows(); }
    void endedSessionsArePurged()
    {
        QFETCH(TTestDatabase::TKind, kind);
        TGroup g(kind, 1, 0);
        QVERIFY2(g.Db.IsValid(), qPrintable(g.Db.ErrorString()));
        const auto old = g.A->Registry.Create(QStringLiteral("ANA"), QString());
        old->Grant(QStringLiteral("BRUNO"), 600);
        QThread::msleep(1300);
        // B's first log-in clears the rows of sessions that ended, whoever made them.
        const auto fresh = g.B->Registry.Create(QStringLiteral("BRUNO"), QString());
        const QStringList rows = Values(g.Db, QStringLiteral("SESSAO"));
        QVERIFY(!rows.contains(TSessionStore::Hash(old->Token())));
        QVERIFY(rows.contains(TSessionStore::Hash(fresh->Token())));
        QVERIFY(Values(g.Db, QStringLiteral("SESSAOAUTORIZ")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSessaoBanco)
#include "tst_sessaobanco.moc"
