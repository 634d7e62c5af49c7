// Saves done once however often they are sent: a save named by its workstation and sent again
// with the same name is answered as the first time and writes nothing; a save answered busy is
// sent again until the database is free; and the real
// kmr-appserver killed (SIGKILL, placed by its test setting KMR_TEST_KILL_AFTER_SAVE) right after
// a save's commit and before its answer, again and again, with one server (SQLite) and with two
// (on a Firebird server): every workstation goes on without being told anything, and every save
// is stored exactly once.
//   short (scripts/test): 3 kills;  KMR_FULL=1: 20
#include "FirebirdServer.h"
#include "ServerList.h"
#include "ServerProcess.h"
#include "Store.h"
#include "loadclient.h"
#include "rpcfixture.h"
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QThread>
#include <QtTest/QtTest>
#include <atomic>

using namespace LoadClient;

namespace {

// Set on each test database as its operators' password, and used again by Token to log in; the two
// must agree, or every login here gives an empty token.
const QString kPassword = QStringLiteral("senha-unica");
// An environment setting of the server process. Its value is the number of the save after whose
// commit the server kills itself: "1" stops it at the first one.
const QString kKillSetting = QStringLiteral("KMR_TEST_KILL_AFTER_SAVE");

/** The token of a new session of `op`. */
QString Token(quint16 port, const QString &op)
{
    // Logs in without a standing connection. The token is the second element of an answer that
    // starts with "OK"; whatever else comes back gives an empty string, so a refused login shows
    // up at the caller's next step instead of throwing here.
    const Variant ans = TNetConnection::Login(QStringLiteral("127.0.0.1"), port, op, kPassword);
    return ans.IsArray() && ans[0].ToString() == QLatin1String("OK") ? ans[1].ToString() : QString();
}

/** A connection that names its saves itself, as a workstation does, over the raw protocol. */
struct TNamingClient {
    QTcpSocket Socket;

    // Hello has to be the first frame, since it carries the session's token. The result is false
    // when the connection takes over 10 s, when no answer comes, or when the server refuses the
    // token.
    bool Open(quint16 port, const QString &token)
    {
        Socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!Socket.waitForConnected(10000))
            return false;
        Rpc::TRpcRequest hello;
        hello.Kind = Rpc::TRpcKind::Hello;
        hello.Object = Object;
        hello.Token = token;
        Socket.write(Rpc::EncodeRequestFrame(hello));
        const auto ans = ReadAnswer(Socket);
        return ans && ans->Ok;
    }
    // Sends one request and blocks for its answer, so calls on one socket go strictly one after
    // another. An empty `id` leaves the save unnamed. A missing answer is turned into a Failure,
    // so callers can test Ok without a case of their own for a dead connection.
    Rpc::TRpcAnswer Call(const QString &method, const VariantArray &args, const QString &id)
    {
        Rpc::TRpcRequest req;
        req.Object = Object;
        req.Method = method;
        req.Args = args;
        req.CallId = id;
        Socket.write(Rpc::EncodeRequestFrame(req));
        const auto ans = ReadAnswer(Socket);
        return ans ? *ans : Rpc::TRpcAnswer::Failure(QStringLiteral("(no answer)"));
    }
};

/** How many requests hold `observation`, and how many named saves the database keeps. */
int StoredWith(const TServerConfig &cfg, const QString &observation)
{
    // Reads the database directly, not through the server, so the count also works once the server
    // is dead, as noServerBackUnconfirmed needs.
    TStore store(cfg);
    QSqlDatabase db = store.Db();
    return StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE DSOBSSOLISUP = ?"), {observation}).toInt();
}

/** What one workstation did. */
struct TWorkstation {
    QStringList Answered;      // observations of the saves answered "OK"
    QStringList Unconfirmed;   // saves no server confirmed (the operator is told to check)
    QStringList Errors;        // anything else a save was answered
    int ReadsFailed = 0;       // the packets' reads while no server was up (not saves)
};

}  // namespace

// Each test that talks to a server starts one of its own on a new database, for each data row too,
// so counts of stored requests and names start from a known state and the tests do not depend on
// their order.
class TestGravacaoUnica : public QObject {
    Q_OBJECT

private slots:
    void namesAndBusyOnTheWire()
    {
        // The optional fields travel and come back; frames without them stay what they were.
        Rpc::TRpcRequest call;
        call.Object = Object;
        call.Method = QStringLiteral("SetExclReemb");
        call.Args = {Variant(QStringLiteral("0001"))};
        const QByteArray plain = Rpc::EncodeRequestFrame(call);
        // The decoders take the body alone, so the frame's header is cut off first. A call encoded
        // without a name must decode to an empty CallId, the value that stands for "unnamed".
        QVERIFY(Rpc::DecodeRequest(plain.mid(Rpc::FrameHeaderBytes)).CallId.isEmpty());
        call.CallId = QStringLiteral("0123456789abcdef0123456789abcdef");
        QCOMPARE(Rpc::DecodeRequest(Rpc::EncodeRequestFrame(call).mid(Rpc::FrameHeaderBytes)).CallId, call.CallId);
        Rpc::TRpcRequest hello;
        hello.Kind = Rpc::TRpcKind::Hello;
        hello.Object = Object;
        QCOMPARE(Rpc::EncodeRequestFrame(hello), [&] { hello.CallId = call.CallId; return Rpc::EncodeRequestFrame(hello); }());

        // Busy and Ok are separate fields: a good answer and a failed one must both carry the flag
        // and keep their own Ok.
        for (bool ok : {true, false}) {
            Rpc::TRpcAnswer ans = ok ? Rpc::TRpcAnswer() : Rpc::TRpcAnswer::Failure(QStringLiteral("ocupado"));
            ans.Result = VarArrayOf({QStringLiteral("ocupado")});
            // The word "ocupado" is in the result, and for the failure in the error text as well,
            // yet Busy decodes as false: it comes from its own field and is never inferred from
            // the wording.
            QVERIFY(!Rpc::DecodeAnswer(Rpc::EncodeAnswerFrame(ans).mid(Rpc::FrameHeaderBytes)).Busy);
            ans.Busy = true;
            const Rpc::TRpcAnswer back = Rpc::DecodeAnswer(Rpc::EncodeAnswerFrame(ans).mid(Rpc::FrameHeaderBytes));
            QVERIFY(back.Busy);
            QCOMPARE(back.Ok, ok);
        }
    }

    void sameNameSameSave_data()
    {
        QTest::addColumn<QString>("firstId");
        QTest::addColumn<QString>("secondOp");
        QTest::addColumn<QString>("secondId");
        // The rows expected with the test's observation after both sends: 1 when the second is
        // recognised as a repeat, 2 when it is a save of its own.
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("sameAnswer");
        const QString x = QStringLiteral("0123456789abcdef0123456789abcdef"), y = QStringLiteral("fedcba9876543210fedcba9876543210");
        QTest::newRow("repeated by its workstation") << x << "ANA" << x << 1 << true;
        // The operator is part of a save's identity: BRUNO sending the name ANA has used must get
        // his own request stored, not her answer.
        QTest::newRow("another operator, the same name") << x << "BRUNO" << x << 2 << false;
        QTest::newRow("a new name: a new save") << x << "ANA" << y << 2 << false;
        // Two empty names are not the same name. If they were compared like the others, the second
        // unnamed save would be swallowed as a repeat of the first.
        QTest::newRow("no name (an older workstation)") << QString() << "ANA" << QString() << 2 << false;
    }
    void sameNameSameSave()
    {
        QFETCH(QString, firstId);
        QFETCH(QString, secondOp);
        QFETCH(QString, secondId);
        QFETCH(int, stored);
        QFETCH(bool, sameAnswer);
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        TServerProcess server(db.Config());
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const QString obs = QStringLiteral("nome %1").arg(QTest::currentDataTag());

        // Every send logs in again, builds its packets again and opens a new socket. The repeat
        // thus arrives in another session on another connection, and only the operator and the
        // name can tie it to the first save.
        auto send = [&](const QString &op, const QString &id) {
            const QString token = Token(server.Port(), op);
            auto c = Connect(server.Port());
            c->SetToken(token);
            const TNewRequest packets = TNewRequest::Make(*c, obs, op);
            // The packets are read over an ordinary connection, but the save goes through the raw
            // client, because there the test chooses the name, or leaves it out.
            TNamingClient raw;
            if (!raw.Open(server.Port(), token))
                return Rpc::TRpcAnswer::Failure(QStringLiteral("(no connection)"));
            return raw.Call(QStringLiteral("SetIncReemb"), {packets.Request, packets.Items}, id);
        };
        const Rpc::TRpcAnswer first = send(QStringLiteral("ANA"), firstId);
        const Rpc::TRpcAnswer second = send(secondOp, secondId);
        QVERIFY2(first.Ok && first.Result.IsArray() && first.Result[0] == Variant("OK"), qPrintable(first.Error + first.Result.DebugString()));
        QVERIFY2(second.Ok && second.Result.IsArray() && second.Result[0] == Variant("OK"), qPrintable(second.Error + second.Result.DebugString()));
        // Both answers say "OK", so the second element tells them apart: a repeat must return the
        // first save's value, while a separate save must return a different one.
        QCOMPARE(second.Result[1] == first.Result[1], sameAnswer);
        QCOMPARE(StoredWith(db.Config(), obs), stored);
    }

    void malformedNameRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("too short") << QStringLiteral("abc");
        // The letter `a` also occurs in the names accepted above, so here the length alone is at
        // fault.
        QTest::newRow("too long") << QString(65, u'a');
        QTest::newRow("quote and space") << QStringLiteral("0123456789abcdef' OR '1");
    }
    void malformedNameRefused()
    {
        QFETCH(QString, id);
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        TServerProcess server(db.Config());
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        TNamingClient raw;
        QVERIFY(raw.Open(server.Port(), Token(server.Port(), QStringLiteral("ANA"))));
        const Rpc::TRpcAnswer ans = raw.Call(QStringLiteral("SetExclReemb"), {QStringLiteral("0001"), QStringLiteral("0000000001")}, id);
        QVERIFY(!ans.Ok);
        // The exact text matters: the database is new and the request in the arguments may not
        // exist, so a bare failure could come from the delete itself. This message shows that the
        // name was what the server refused.
        QCOMPARE(ans.Error, QStringLiteral("Identificador de gravação inválido."));
    }

    void busySaveSentAgain()
    {
        // Another writer holds the SQLite file past the server's busy timeout: the save is
        // answered busy, nothing is written, and the workstation sends it again under its name
        // until the file is free, without telling the operator anything.
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        TServerProcess server(db.Config());
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const QString token = Token(server.Port(), QStringLiteral("ANA"));
        const QString obs = QStringLiteral("ocupado uma vez");
        // The packets are read on a connection that is closed before the file is locked, so that
        // the save is the only thing the lock can hold up.
        TNewRequest packets;
        {
            auto c = Connect(server.Port());
            c->SetToken(token);
            packets = TNewRequest::Make(*c, obs);
        }

        QSqlDatabase other = db.OpenOwner(QStringLiteral("outro-gravador"));
        // Qt wants a connection closed and its last handle dropped before removeDatabase, or it
        // warns that the connection is still in use. The query `lock` is declared after this guard
        // and so is destroyed before it runs.
        const auto closeOther = qScopeGuard([&] {
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("outro-gravador"));
        });
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take it only at
        // the first write and hold up nobody.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));
        QString answer;
        QElapsedTimer clock;
        clock.start();
        // The save blocks until the file is free, and this thread is the one that must free it,
        // hence the second thread. Its 60 s timeout has to outlast the 17 s lock, or the
        // workstation would give up first. `answer` is read only after wait(), so it needs no
        // lock.
        std::unique_ptr<QThread> saver(QThread::create([&] {
            auto c = Connect(server.Port(), 60000);
            c->SetToken(token);
            try {
                answer = Save(*c, packets);
            } catch (const Exception &e) {
                answer = e.Message();
            }
        }));
        saver->start();
        QTest::qWait(17000);   // beyond the server's 15 s busy timeout
        // Still running after 17 s means that Save has neither returned nor thrown: the busy
        // answer stayed inside the connection.
        QVERIFY(saver->isRunning());
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(saver->wait(60000));
        QVERIFY2(answer.startsWith(QLatin1String("0001")), qPrintable(answer));
        QVERIFY(clock.elapsed() >= 17000);
        QCOMPARE(StoredWith(db.Config(), obs), 1);
    }

    void noServerBackUnconfirmed()
    {
        // The server dies right after the commit and does not come back: the workstation repeats
        // the save for its timeout and then says it could not be confirmed (it was stored, once).
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        TServerProcess server(db.Config());
        // Has to come before Start, as a process gets its environment when it is launched. The
        // reads that build the packets do not count towards the kill; only the save does.
        server.SetEnv(kKillSetting, QStringLiteral("1"));
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        // The short timeout bounds how long the save is repeated to a server that will not return,
        // and so how long the test takes.
        auto c = Connect(server.Port(), 2000);
        c->SetToken(Token(server.Port(), QStringLiteral("ANA")));
        const QString obs = QStringLiteral("sem confirmação");
        const TNewRequest packets = TNewRequest::Make(*c, obs);
        QElapsedTimer clock;
        clock.start();
        const QString error = ErrorOf([&] { Save(*c, packets); });
        QVERIFY2(error.startsWith(QStringLiteral("Não foi possível confirmar a gravação (SetIncReemb)")), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("confira antes de repeti-la")));
        QVERIFY(clock.elapsed() >= 2000);   // repeated for the connection's timeout first
        // The process's end may be noticed a little after the client has given up, so this polls
        // with the event loop running. QProcess reports a death by SIGKILL as CrashExit, which
        // sets it apart from a server that stopped by itself.
        QTRY_VERIFY(!server.Running());
        QCOMPARE(server.Process().exitStatus(), QProcess::CrashExit);
        // The operator was told the save is unconfirmed, yet it is there: the commit came before
        // the kill, and the repeats never reached a server.
        QCOMPARE(StoredWith(db.Config(), obs), 1);
    }

    void oldNamesPurged()
    {
        // A server's first save purges the names older than two days and keeps the others.
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(kPassword);
        {
            TStore store(db.Config());
            store.Write([&](QSqlDatabase &w) {
                // Three days and one day lie on either side of the two-day limit. StampParam
                // writes the stamps in the form the store itself uses, so that the purge compares
                // like with like.
                for (const auto &[id, days] : {std::pair{"velha-de-tres-dias", -3}, std::pair{"recente-de-um-dia", -1}})
                    StoreExec(w, QStringLiteral("INSERT INTO CHAMADAGRAVADA (DSIDCHAMADA, CDOPERADOR, DTHRCHAMADA, BLRESPOSTA) VALUES (?, 'ANA', ?, ?)"),
                              {QString::fromLatin1(id), store.StampParam(QDateTime::currentDateTime().addDays(days)), QByteArray("x")});
            });
        }
        TServerProcess server(db.Config());
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        TNetConnection c;
        c.SetServerName(QStringLiteral("Kalvora.Opcoes"));
        c.SetHost(QStringLiteral("127.0.0.1"));
        c.SetPort(server.Port());
        c.SetToken(Token(server.Port(), QStringLiteral("ANA")));
        // A save of another object, to show that naming and purging are not tied to requests. It
        // is the server's first save, the one that purges.
        QCOMPARE(c.Call(QStringLiteral("Grava"), {QStringLiteral("KMR02000"), QStringLiteral("colunas=1")})[0], Variant("OK"));
        TStore store(db.Config());
        QSqlDatabase r = store.Db();
        TStoreQuery q = StoreExec(r, QStringLiteral("SELECT DSIDCHAMADA FROM CHAMADAGRAVADA ORDER BY DSIDCHAMADA"));
        QStringList kept;
        while (q.next())
            kept << q.value(0).toString();
        QCOMPARE(kept.size(), 2);   // the recent one and the save just made, under the workstation's name
        QVERIFY(kept.contains(QStringLiteral("recente-de-um-dia")));
        QVERIFY(!kept.contains(QStringLiteral("velha-de-tres-dias")));
    }

    void killedBetweenCommitAndAnswer_data()
    {
        QTest::addColumn<int>("servers");
        QTest::newRow("one server, sqlite") << 1;
        QTest::newRow("two servers, firebird server") << 2;
    }
    void killedBetweenCommitAndAnswer()
    {
        QFETCH(int, servers);
        // With two servers there are four workstations, so that each server is the first address
        // of two of them.
        const int kills = Full() ? 20 : 3, workstations = servers == 1 ? 2 : 4;
        std::unique_ptr<TTestDatabase> sqlite;
        std::unique_ptr<TFirebirdServer> fb;
        TServerConfig cfg;
        if (servers == 1) {
            sqlite = std::make_unique<TTestDatabase>(TTestDatabase::TKind::SQLite);
            QVERIFY2(sqlite->IsValid(), qPrintable(sqlite->ErrorString()));
            sqlite->SetPasswords(kPassword);
            cfg = sqlite->Config();
            cfg.SharedSessions = true;   // the workstations' sessions outlive the server's restarts
        } else {
            QString why;
            if (!TFirebirdServer::Available(&why))
                QSKIP(qPrintable(why));
            fb = std::make_unique<TFirebirdServer>();
            QVERIFY2(fb->Start(), qPrintable(fb->ErrorString()));
            cfg = fb->CreateDatabase(QStringLiteral("unica"), true, kPassword);
            QVERIFY2(!cfg.DbPath.isEmpty(), qPrintable(fb->ErrorString()));
        }

        // Each server kills itself after its 1st to 4th save; a killed one comes back on its port.
        std::vector<std::unique_ptr<TServerProcess>> procs(static_cast<size_t>(servers));
        std::vector<quint16> ports(static_cast<size_t>(servers), 0);
        // Starts server `i`, anew or in place of a killed one. It returns the error text, empty on
        // success, because QVERIFY returns void and cannot be used in a lambda that returns a
        // value.
        auto start = [&](int i, bool armed) {
            TServerConfig c = cfg;
            // Port 0 the first time lets the server get a free port, which is recorded below. A
            // restart asks for that same port, so the address lists the workstations already hold
            // stay right.
            c.Port = ports[size_t(i)];
            auto p = std::make_unique<TServerProcess>(c, QStringList{QStringLiteral("--max-connections-per-peer"), QStringLiteral("0")});
            if (fb)
                p->SetEnv(QStringLiteral("KMR_DB_PASSWORD"), fb->Password());
            // bounded(4) gives 0 to 3, so the kill comes after the 1st to 4th save of this run of
            // the server. Without the setting the server is not armed.
            if (armed)
                p->SetEnv(kKillSetting, QString::number(1 + QRandomGenerator::global()->bounded(4)));
            if (!p->Start())
                return QStringLiteral("server %1: %2").arg(i).arg(p->ErrorString());
            ports[size_t(i)] = p->Port();
            procs[size_t(i)] = std::move(p);
            return QString();
        };
        for (int i = 0; i < servers; ++i) {
            const QString failed = start(i, true);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        QList<TServerAddress> addresses;
        for (quint16 p : ports)
            addresses << TServerAddress{QStringLiteral("127.0.0.1"), p};

        std::atomic<bool> stop{false};
        // Sized once and never resized: each thread keeps a reference to its own entry and is the
        // only one to write it, and the totals are read after the threads have ended. That is why
        // there is no lock.
        std::vector<TWorkstation> logs(static_cast<size_t>(workstations));
        std::vector<std::unique_ptr<QThread>> threads;
        // A failed QVERIFY returns from the test at once. The guard then stops the workers and
        // waits up to two minutes for each; being declared after `stop`, `logs` and `threads`, it
        // runs before they are destroyed.
        const auto joinAll = qScopeGuard([&] {
            stop = true;
            for (auto &t : threads)
                t->wait(120000);
        });
        QStringList tokens;
        // All logins are done before the first workstation starts. No save has been sent yet, so
        // no armed server can have killed itself in between.
        for (int w = 0; w < workstations; ++w) {
            tokens << Token(ports[size_t(w % servers)], QStringLiteral("ANA"));
            QVERIFY(!tokens.last().isEmpty());
        }
        for (int w = 0; w < workstations; ++w) {
            threads.emplace_back(QThread::create([&, w] {
                TWorkstation &log = logs[size_t(w)];
                QList<TServerAddress> mine = addresses;
                // Puts server w % servers first in the list: with two servers, workstations 0 and
                // 2 begin with server 0, and 1 and 3 with server 1.
                std::rotate(mine.begin(), mine.begin() + (w % servers), mine.end());
                TNetConnection c;
                c.SetServerName(Object);
                c.SetServers(std::make_shared<TServerList>(mine));
                c.SetToken(tokens[w]);
                c.SetTimeout(20000);
                for (int n = 0; !stop.load(); ++n) {
                    // Workstation and counter make each observation unique, so a count of 2 in the
                    // database can only mean one save stored twice. A failed read also uses up a
                    // number, so gaps are normal.
                    const QString obs = QStringLiteral("unica %1 %2").arg(w).arg(n);
                    TNewRequest packets;
                    try {
                        packets = TNewRequest::Make(c, obs);
                    } catch (const Exception &) {
                        ++log.ReadsFailed;   // a read while the server restarts: not a save
                        QThread::msleep(50);
                        continue;
                    }
                    try {
                        Save(c, packets);
                        // Reached only when Save returns without throwing; a save answered after
                        // several repeats counts once, like any other.
                        log.Answered << obs;
                    } catch (const Exception &e) {
                        if (e.Message().startsWith(QStringLiteral("Não foi possível confirmar a gravação")))
                            log.Unconfirmed << obs;
                        else
                            log.Errors << obs + QStringLiteral(": ") + e.Message();
                    }
                }
            }));
            threads.back()->start();
        }

        // Every kill is seen and the killed server started again at once.
        int killed = 0, armedLeft = kills - servers;
        QElapsedTimer clock;
        clock.start();
        qint64 lastKill = 0;
        while (killed < kills) {
            QVERIFY2(clock.elapsed() - lastKill < 60000, "no save for a minute");
            // Runs the event loop, through which QProcess learns that a server has died.
            QTest::qWait(10);
            for (int i = 0; i < servers && killed < kills; ++i) {
                if (procs[size_t(i)]->Running())
                    continue;
                // A server that exited by itself would also be "not running", but must not be
                // counted as a kill.
                QCOMPARE(procs[size_t(i)]->Process().exitStatus(), QProcess::CrashExit);
                ++killed;
                lastKill = clock.elapsed();
                const QString failed = start(i, armedLeft-- > 0);
                QVERIFY2(failed.isEmpty(), qPrintable(failed));
            }
        }
        // A little more load on servers that are no longer armed, then the workstations stop.
        QTest::qWait(500);
        stop = true;
        // The workstations end before the servers are stopped, so the last save of each still gets
        // its answer.
        for (auto &t : threads)
            QVERIFY(t->wait(120000));
        const qint64 ms = clock.elapsed();
        for (auto &p : procs)
            if (p->Running())
                QVERIFY2(p->Stop(), p->Log().right(3000).constData());

        QHash<QString, int> stored;
        int named = 0;
        {
            TStore store(cfg);
            QSqlDatabase db = store.Db();
            TStoreQuery q = StoreExec(db, QStringLiteral("SELECT DSOBSSOLISUP FROM SOLISUPRI"));
            while (q.next()) {
                const QString obs = TStore::ToText(q.value(0));
                // Leaves out requests the database may hold from elsewhere, so only this test's
                // saves are counted.
                if (obs.startsWith(QLatin1String("unica ")))
                    ++stored[obs];
            }
            named = StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM CHAMADAGRAVADA")).toInt();
        }
        QStringList problems;
        int answered = 0, unconfirmed = 0, readsFailed = 0;
        for (const TWorkstation &log : logs) {
            answered += int(log.Answered.size());
            unconfirmed += int(log.Unconfirmed.size());
            readsFailed += log.ReadsFailed;
            for (const QString &obs : log.Answered)
                if (stored.value(obs) != 1)
                    problems << QStringLiteral("answered save '%1' stored %2 times").arg(obs).arg(stored.value(obs));
            // Unlike in noServerBackUnconfirmed, a server always comes back within the timeout
            // here, so a save left unconfirmed is a problem even if it was stored once.
            for (const QString &obs : log.Unconfirmed)
                problems << QStringLiteral("save '%1' not confirmed (stored %2 times)").arg(obs).arg(stored.value(obs));
            problems << log.Errors;
        }
        int storedTotal = 0;
        for (int n : std::as_const(stored))
            storedTotal += n;
        qInfo("%d server(s), %d workstations, %d kills between a save's commit and its answer in %.1f s: %d saves answered, "
              "%d stored (each once), %d not confirmed, %d named saves kept, %d reads refused while a server restarted",
              servers, workstations, killed, ms / 1000.0, answered, storedTotal, unconfirmed, named, readsFailed);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.mid(0, 10).join(u'\n')));
        // The loop above checks the answered saves one by one; the equal totals also rule out
        // stored saves that no workstation had answered.
        QCOMPARE(storedTotal, answered);
        // One name is kept for each save: a repeat must not add a second, and a save must not be
        // committed without its own.
        QCOMPARE(named, answered);
        // Each kill follows the commit of a save that its workstation then repeats and gets
        // answered, so there must be at least as many answers as kills.
        QVERIFY(answered >= kills);
    }
};

QTEST_GUILESS_MAIN(TestGravacaoUnica)
#include "tst_gravacaounica.moc"
