// Two kmr-appserver processes on one Firebird server process, 20 workstations (threads with their
// own connections and sessions, each with the two servers in its list, half of them starting on
// each), one server killed with SIGKILL in the middle: every workstation carries on through the
// other with the session it had, reads are answered throughout, and every save is in the database
// exactly once: one cut by the kill is sent again under its name and answered by the other server,
// one whose writers collided (busy) is sent again too, so the workstations are told of neither.
//   short (scripts/test): 3 s of load on each side of the kill;  KMR_FULL=1: 15 s
// The Firebird server process itself killed under the saves of both; the operators' credentials
// and failed log-ins shared through the database.
#include "FirebirdServer.h"
#include "ServerList.h"
#include "ServerProcess.h"
#include "SessionService.h"
#include "Store.h"
#include "loadclient.h"
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QtTest/QtTest>
#include <atomic>

using namespace LoadClient;

namespace {

const QString kPassword = QStringLiteral("senha-multi");

/** What one workstation did. */
struct TClientLog {
    int Index = 0;
    QStringList Answered;        // observations of the saves answered "OK"
    QStringList Unknown;         // saves cut without an answer (reported as not known)
    QStringList Busy;            // saves answered "busy": the two servers' writers collided too often
    QStringList Errors;          // anything else that failed
    int Reads = 0;
    int SavesAfterKill = 0;
    quint16 FirstPort = 0, LastPort = 0;
    qint64 GapMs = 0;            // longest time without an answer around the kill
};

}  // namespace

class TestMultiServidor : public QObject {
    Q_OBJECT

private slots:
    void oneServerKilled()
    {
        QString why;
        if (!TFirebirdServer::Available(&why))
            QSKIP(qPrintable(why));
        const int clients = 20;
        const int phaseMs = Full() ? 15000 : 3000;
        TFirebirdServer fb;
        QVERIFY2(fb.Start(), qPrintable(fb.ErrorString()));
        const TServerConfig cfg = fb.CreateDatabase(QStringLiteral("multi"), true, kPassword);
        QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fb.ErrorString()));

        // Two servers, sessions in the database (on by themselves with a Firebird server host).
        std::unique_ptr<TServerProcess> servers[2];
        for (auto &s : servers) {
            s = std::make_unique<TServerProcess>(cfg, QStringList{QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
            s->SetEnv(QStringLiteral("KMR_DB_PASSWORD"), fb.Password());
            QVERIFY2(s->Start(), qPrintable(s->ErrorString()));
        }
        const TServerAddress a{QStringLiteral("127.0.0.1"), servers[0]->Port()}, b{QStringLiteral("127.0.0.1"), servers[1]->Port()};

        std::atomic<bool> killed{false}, stop{false};
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> killedAt{0};
        std::vector<TClientLog> logs(clients);
        std::atomic<int> loggedIn{0};   // logged in and answered once (or failed to log in)
        QSemaphore loginTurn(4);
        std::vector<std::unique_ptr<QThread>> threads;
        // A check that fails leaves the function: the workstations stop before what they use goes.
        const auto joinAll = qScopeGuard([&] {
            stop = true;
            for (auto &t : threads)
                t->wait(120000);
        });
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                TClientLog &log = logs[size_t(i)];
                log.Index = i;
                auto list = std::make_shared<TServerList>(i % 2 ? QList<TServerAddress>{b, a} : QList<TServerAddress>{a, b});
                QString token;
                try {
                    // At most four log-ins at once: attempts of one code side by side count as
                    // failures until they succeed, and five of them lock it.
                    QSemaphoreReleaser turn;
                    loginTurn.acquire();
                    turn = QSemaphoreReleaser(loginTurn);
                    TNetConnection login;
                    login.SetServerName(QStringLiteral("Kalvora.Sessao"));
                    login.SetServers(list);
                    const Variant ans = login.Call(QStringLiteral("Login"), {QStringLiteral("ANA"), kPassword});
                    if (!ans.IsArray() || ans[0].ToString() != QLatin1String("OK"))
                        throw Exception(QStringLiteral("log-in refused: ") + ans.DebugString());
                    token = ans[1].ToString();
                } catch (const Exception &e) {
                    log.Errors << e.Message();
                    ++loggedIn;   // counted, so that the test goes on and reports it
                    return;
                }
                TNetConnection c;
                c.SetServerName(Object);
                c.SetServers(list);
                c.SetToken(token);   // its own session, never logged in again
                c.SetTimeout(20000);
                qint64 lastAnswer = clock.elapsed();
                for (int n = 0; !stop.load(); ++n) {
                    const bool after = killed.load();
                    const QString obs = QStringLiteral("multi %1 %2").arg(i).arg(n);
                    try {
                        const TNewRequest packets = TNewRequest::Make(c, obs);   // two reads
                        log.Reads += 2;
                        Save(c, packets);
                        log.Answered << obs;
                        if (after)
                            ++log.SavesAfterKill;
                    } catch (const Exception &e) {
                        if (e.Message().contains(QStringLiteral("não se sabe se a operação"))
                            || e.Message().startsWith(QStringLiteral("Não foi possível confirmar a gravação")))
                            log.Unknown << obs;
                        else if (e.Message().startsWith(QStringLiteral("O banco de dados está ocupado")))
                            log.Busy << obs;
                        else
                            log.Errors << e.Message();
                    }
                    if (n == 0)
                        ++loggedIn;   // logged in and answered once
                    const qint64 now = clock.elapsed();
                    log.GapMs = qMax(log.GapMs, now - lastAnswer);
                    lastAnswer = now;
                    if (log.FirstPort == 0)
                        log.FirstPort = c.Port();
                    log.LastPort = c.Port();
                    QThread::msleep(50);
                }
            }));
            threads.back()->start();
        }
        // The load begins once every workstation has logged in and been answered once.
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn.load() == clients, 120000);
        const qint64 started = clock.elapsed();
        QTest::qWait(phaseMs);
        killedAt = clock.elapsed();
        servers[0]->Kill();
        killed = true;
        QTest::qWait(phaseMs);
        stop = true;
        for (auto &t : threads)
            QVERIFY(t->wait(120000));
        const double seconds = (clock.elapsed() - started) / 1000.0;

        // What the database holds, read through the Firebird server.
        QHash<QString, int> stored;
        int sessions = 0;
        QStringList incomplete;
        {
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            TStoreQuery q = StoreExec(db, QStringLiteral("SELECT S.DSOBSSOLISUP, (SELECT COUNT(*) FROM ITSOLISUPRI I WHERE I.CDFILISOLI = S.CDFILISOLI "
                                                       "AND I.NRSOLISUPRI = S.NRSOLISUPRI) FROM SOLISUPRI S"));
            while (q.next()) {
                const QString obs = TStore::ToText(q.value(0));
                if (!obs.startsWith(QLatin1String("multi ")))
                    continue;
                ++stored[obs];
                if (q.value(1).toInt() != 2)
                    incomplete << obs;
            }
            sessions = StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SESSAO")).toInt();
        }
        QVERIFY2(servers[1]->Stop(), servers[1]->Log().right(3000).constData());

        int answered = 0, busy = 0, unknown = 0, unknownStored = 0, reads = 0, moved = 0, onKilled = 0;
        qint64 gap = 0;
        QStringList problems;
        for (const TClientLog &log : logs) {
            answered += int(log.Answered.size());
            unknown += int(log.Unknown.size());
            busy += int(log.Busy.size());
            for (const QString &obs : log.Busy)
                if (stored.contains(obs))
                    problems << QStringLiteral("save '%1' answered busy is stored").arg(obs);
            reads += log.Reads;
            gap = qMax(gap, log.GapMs);
            if (log.FirstPort == a.Port) {
                ++onKilled;
                if (log.LastPort == b.Port)
                    ++moved;
            }
            for (const QString &obs : log.Answered)
                if (stored.value(obs) != 1)
                    problems << QStringLiteral("answered save '%1' stored %2 times").arg(obs).arg(stored.value(obs));
            for (const QString &obs : log.Unknown) {
                unknownStored += stored.value(obs);
                if (stored.value(obs) > 1)
                    problems << QStringLiteral("cut save '%1' stored %2 times").arg(obs).arg(stored.value(obs));
            }
            for (const QString &e : log.Errors)
                problems << QStringLiteral("client %1: %2").arg(log.Index).arg(e);
            if (log.SavesAfterKill == 0)
                problems << QStringLiteral("client %1 saved nothing after the kill").arg(log.Index);
            if (log.LastPort != b.Port)
                problems << QStringLiteral("client %1 ended on port %2").arg(log.Index).arg(log.LastPort);
        }
        int storedTotal = 0;
        for (int n : std::as_const(stored))
            storedTotal += n;
        qInfo("two servers on one Firebird server, %d clients, %.1f s, server 1 killed at %.1f s: %d saves answered "
              "(%d stored, each once), %d saves answered busy (none stored), %d reads, %d saves cut by the kill (%d of them stored), %d of %d clients on the killed "
              "server moved to the other with their sessions, longest wait for an answer %lld ms, %d sessions in the database",
              clients, seconds, (killedAt.load() - started) / 1000.0, answered, storedTotal, busy, reads, unknown, unknownStored, moved, onKilled,
              gap, sessions);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(u'\n')));
        QVERIFY2(incomplete.isEmpty(), qPrintable(incomplete.mid(0, 10).join(u' ')));
        QCOMPARE(storedTotal, answered + unknownStored);
        // A save cut by the kill, or answered busy, is sent again under its name until a server
        // answers it: the operator is told of neither.
        QCOMPARE(unknown, 0);
        QCOMPARE(busy, 0);
        QVERIFY(onKilled > 0);
        QCOMPARE(moved, onKilled);
        QCOMPARE(sessions, clients);   // one log-in each, none made again
    }

    // The Firebird server process itself killed with SIGKILL in the middle of the saves of two
    // application servers, and started again a second later: both servers take their connections
    // up again by themselves (no restart), every save answered "OK" is stored exactly once, the
    // saves cut by the crash were answered as failures (a failure's save is stored at most once),
    // every workstation saves again after the return, and gfix finds the database sound.
    //   short: one kill, 2 s of load around it;  KMR_FULL=1: five kills, 5 s apart
    void firebirdServerKilled()
    {
        QString why;
        if (!TFirebirdServer::Available(&why))
            QSKIP(qPrintable(why));
        const int clients = 8;
        const int kills = Full() ? 5 : 1;
        const int phaseMs = Full() ? 5000 : 2000;
        TFirebirdServer fb;
        QVERIFY2(fb.Start(), qPrintable(fb.ErrorString()));
        const TServerConfig cfg = fb.CreateDatabase(QStringLiteral("queda"), true, kPassword);
        QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fb.ErrorString()));
        std::unique_ptr<TServerProcess> servers[2];
        for (auto &s : servers) {
            s = std::make_unique<TServerProcess>(cfg, QStringList{QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
            s->SetEnv(QStringLiteral("KMR_DB_PASSWORD"), fb.Password());
            QVERIFY2(s->Start(), qPrintable(s->ErrorString()));
        }

        struct TLog {
            QStringList Answered, Failed, Errors;
            std::atomic<int> SavedAfterReturn{0};
        };
        std::vector<TLog> logs(clients);
        std::atomic<bool> stop{false}, down{false};
        std::atomic<int> ready{0};
        std::atomic<int> returns{0};   // how many times the database server came back
        std::vector<std::unique_ptr<QThread>> threads;
        const auto joinAll = qScopeGuard([&] {
            stop = true;
            for (auto &t : threads)
                t->wait(120000);
        });
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back(QThread::create([&, i] {
                TLog &log = logs[size_t(i)];
                const quint16 port = servers[i % 2]->Port();
                QString token;
                try {
                    TNetConnection login;
                    login.SetServerName(QStringLiteral("Kalvora.Sessao"));
                    login.SetPort(port);
                    QThread::msleep(300 * quint64(i / 2));   // log-ins one after another: side by side they count as failures
                    const Variant ans = login.Call(QStringLiteral("Login"), {QStringLiteral("ANA"), kPassword});
                    if (!ans.IsArray() || ans[0].ToString() != QLatin1String("OK"))
                        throw Exception(QStringLiteral("log-in refused: ") + ans.DebugString());
                    token = ans[1].ToString();
                } catch (const Exception &e) {
                    log.Errors << e.Message();
                    ++ready;
                    return;
                }
                TNetConnection c;
                c.SetServerName(Object);
                c.SetPort(port);
                c.SetToken(token);
                c.SetTimeout(30000);
                for (int n = 0; !stop.load(); ++n) {
                    const int back = returns.load();
                    const QString obs = QStringLiteral("queda %1 %2").arg(i).arg(n);
                    try {
                        Save(c, TNewRequest::Make(c, obs));
                        log.Answered << obs;
                        if (back == kills && !down.load())
                            ++log.SavedAfterReturn;
                    } catch (const Exception &e) {
                        log.Failed << obs;   // the database away: answered as a failure
                    }
                    if (n == 0)
                        ++ready;
                    QThread::msleep(20);
                }
            }));
            threads.back()->start();
        }
        QTRY_VERIFY_WITH_TIMEOUT(ready.load() == clients, 120000);
        for (int k = 0; k < kills; ++k) {
            QTest::qWait(phaseMs);
            down = true;
            fb.Kill();
            QTest::qWait(1000);
            QVERIFY2(fb.Relaunch(), qPrintable(fb.ErrorString()));
            down = false;
            ++returns;
        }
        // Every workstation saves again once the database server is back (its server reconnected).
        QDeadlineTimer back(60000);
        auto allSaved = [&] {
            for (const TLog &l : logs)
                if (l.SavedAfterReturn.load() < 3)
                    return false;
            return true;
        };
        while (!allSaved() && !back.hasExpired())
            QTest::qWait(100);
        QTest::qWait(phaseMs / 2);
        stop = true;
        for (auto &t : threads)
            QVERIFY(t->wait(120000));

        QHash<QString, int> stored;
        {
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            TStoreQuery q = StoreExec(db, QStringLiteral("SELECT DSOBSSOLISUP FROM SOLISUPRI"));
            while (q.next())
                ++stored[TStore::ToText(q.value(0))];
        }
        for (auto &s : servers)
            QVERIFY2(s->Stop(), s->Log().right(3000).constData());
        QStringList problems;
        int answered = 0, failed = 0, failedStored = 0;
        for (int i = 0; i < clients; ++i) {
            const TLog &l = logs[size_t(i)];
            answered += int(l.Answered.size());
            failed += int(l.Failed.size());
            for (const QString &obs : l.Answered)
                if (stored.value(obs) != 1)
                    problems << QStringLiteral("answered save '%1' stored %2 times").arg(obs).arg(stored.value(obs));
            for (const QString &obs : l.Failed) {
                failedStored += stored.value(obs);
                if (stored.value(obs) > 1)
                    problems << QStringLiteral("failed save '%1' stored %2 times").arg(obs).arg(stored.value(obs));
            }
            for (const QString &e : l.Errors)
                problems << QStringLiteral("client %1: %2").arg(i).arg(e);
            if (l.SavedAfterReturn.load() == 0)
                problems << QStringLiteral("client %1 (server %2) saved nothing after the database server came back").arg(i).arg(i % 2 + 1);
        }
        const QString check = fb.Validate(cfg.DbPath);
        qInfo("the Firebird server killed %d time(s) under the saves of two application servers, %d clients: %d saves answered "
              "(each stored once), %d answered as failures while it was away (%d of them stored), gfix %s",
              kills, clients, answered, failed, failedStored, check.isEmpty() ? "clean" : qPrintable(check));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(u'\n')));
        QVERIFY2(check.isEmpty(), qPrintable(check));
        QVERIFY(failed > 0);   // the kill did land among the saves
    }

    // The operators' credentials live in the database the servers share: the entries of the first
    // server's file go in at its start, a password set once (through the settings of another server,
    // whose own file knows no one) serves both, and the failed attempts made on either add up to
    // one lock. The database holds Argon2id hashes, never a password.
    void credentialsSharedByTheGroup()
    {
        QString why;
        if (!TFirebirdServer::Available(&why))
            QSKIP(qPrintable(why));
        TFirebirdServer fb;
        QVERIFY2(fb.Start(), qPrintable(fb.ErrorString()));
        const TServerConfig cfg = fb.CreateDatabase(QStringLiteral("senhas"), true, kPassword);
        QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fb.ErrorString()));
        TServerConfig cfgB = cfg;
        cfgB.CredentialStorePath = fb.Dir() + QStringLiteral("/outro-servidor.db");   // absent: B has no file

        std::unique_ptr<TServerProcess> servers[2];
        for (int i = 0; i < 2; ++i) {
            servers[i] = std::make_unique<TServerProcess>(i == 0 ? cfg : cfgB);
            servers[i]->SetEnv(QStringLiteral("KMR_DB_PASSWORD"), fb.Password());
            QVERIFY2(servers[i]->Start(), qPrintable(servers[i]->ErrorString()));
        }
        auto login = [&](int server, const QString &op, const QString &password) {
            const Variant a = TNetConnection::Login(QStringLiteral("127.0.0.1"), servers[server]->Port(), op, password, 30000);
            return a.IsArray() && a.ArrayLength() > 0 ? a[0].ToString() : a.DebugString();
        };
        const QString ok = QStringLiteral("OK"), invalid = QStringLiteral("Operador ou senha inválidos.");
        QCOMPARE(login(1, QStringLiteral("ANA"), kPassword), ok);   // from A's file, through the database

        // --set-password with B's settings writes where both read.
        const QString fresh = QStringLiteral("senha-nova-do-grupo");
        {
            QProcess set;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KMR_DB_PASSWORD"), fb.Password());
            set.setProcessEnvironment(env);
            set.start(TServerProcess::Program(),
                      {QStringLiteral("--db-kind"), QStringLiteral("firebird"), QStringLiteral("--db-host"), cfgB.DbHost, QStringLiteral("--db-path"),
                       cfgB.DbPath, QStringLiteral("--db-user"), cfgB.DbUser, QStringLiteral("--credentials"), cfgB.CredentialStorePath,
                       QStringLiteral("--set-password"), QStringLiteral("ANA")});
            QVERIFY(set.waitForStarted(30000));
            set.write((fresh + u'\n').toUtf8());
            set.closeWriteChannel();
            QVERIFY(set.waitForFinished(60000));
            QVERIFY2(set.exitCode() == 0, set.readAllStandardError().constData());
        }
        QVERIFY(!QFile::exists(cfgB.CredentialStorePath));
        QCOMPARE(login(0, QStringLiteral("ANA"), fresh), ok);
        QCOMPARE(login(1, QStringLiteral("ANA"), fresh), ok);
        QCOMPARE(login(0, QStringLiteral("ANA"), kPassword), invalid);

        // Five wrong attempts, alternately on each server, lock the code on both.
        for (int i = 0; i < TSessionService::MaxFailures; ++i)
            QCOMPARE(login(i % 2, QStringLiteral("BRUNO"), QStringLiteral("errada")), invalid);
        for (int s = 0; s < 2; ++s) {
            const QString locked = login(s, QStringLiteral("BRUNO"), kPassword);
            QVERIFY2(locked.startsWith(QStringLiteral("Operador temporariamente bloqueado")), qPrintable(locked));
        }
        // Another code is not touched by it, and a correct password clears its own count.
        QCOMPARE(login(1, QStringLiteral("ANA"), fresh), ok);

        {
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            TStoreQuery q = StoreExec(db, QStringLiteral("SELECT CDOPERADOR, DSHASH FROM CREDOPERADOR"));
            int rows = 0;
            while (q.next()) {
                ++rows;
                const QString hash = q.value(1).toString();
                QVERIFY2(hash.startsWith(QStringLiteral("$argon2id$")), qPrintable(hash));
                QVERIFY(!hash.contains(fresh) && !hash.contains(kPassword));
            }
            QVERIFY(rows > 1);
            QCOMPARE(StoreScalar(db, QStringLiteral("SELECT NRFALHAS FROM FALHALOGIN WHERE CDOPERADOR = 'BRUNO'")).toInt(),
                     TSessionService::MaxFailures);
            QVERIFY(!StoreScalar(db, QStringLiteral("SELECT 1 FROM FALHALOGIN WHERE CDOPERADOR = 'ANA'")).isValid());
        }
        for (auto &s : servers)
            QVERIFY2(s->Stop(), s->Log().right(3000).constData());
    }
};

QTEST_GUILESS_MAIN(TestMultiServidor)
#include "tst_multiservidor.moc"
