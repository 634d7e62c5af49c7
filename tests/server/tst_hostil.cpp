// Hostile and broken clients against the application server: idle and slow connections, many
// addresses holding connections without a session, floods of refused peers, partial and oversized
// frames before a log-in, large partial frames after it, floods of malformed frames and of failing
// calls, a log that cannot be written, TLS handshakes of one host, parallel password guessing,
// sessions past their lifetime, descriptors running out, and the credential store's file mode.
// Other clients must stay served throughout.
//   short (scripts/test): 3 addresses hold connections;  KMR_FULL=1: also 10 and 50
#include "ConnectionLimits.h"
#include "LogLimiter.h"
#include "RpcAnswers.h"
#include "Store.h"
#include "CredentialStore.h"
#include "NetConnection.h"
#include "ServerProcess.h"
#include "SessionService.h"
#include "TestCertificates.h"
#include "TestDatabases.h"
#include "TlsChannel.h"
#include "rpcfixture.h"
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest/QtTest>
#include <atomic>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The whole refusal text of a session that is over. sessionsExpire compares it exactly on a
// connection already open, and only as the ending of the error on a new connection, where other
// text may come before it.
const QString Invalid = QStringLiteral("Sessão inválida ou expirada. Faça o login novamente.");

// An unset variable, or one that is not an integer, reads as 0 and gives the short run. Any other
// integer adds the larger address counts.
bool Full()
{
    return qEnvironmentVariableIntValue("KMR_FULL") != 0;
}

/** The answer received on `s` (the server may have closed it since), read within `waitMs`. */
std::optional<Rpc::TRpcAnswer> AnswerRead(QTcpSocket &s, int waitMs)
{
    // The reader lives for one call only, and whatever was read along with the first frame goes
    // with it. A caller that expects several answers on one socket keeps its own reader, as
    // malformedFloodIsLoggedBriefly does.
    Rpc::TFrameReader reader;
    QByteArray payload;
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The wait is held between 1 and 50 ms. With waitMs 5000, 4980 ms in, it is 20 ms; 5003 ms
        // in, the difference is -3 and it becomes 1. The lower bound matters because Qt takes -1
        // as a wait without end.
        s.waitForReadyRead(int(qBound(qint64(1), qint64(waitMs) - t.elapsed(), qint64(50))));
        reader.Append(s.readAll());
        // Looked for before the deadline and the socket's state, so an answer that came just
        // before the server closed still counts.
        if (reader.Next(payload))
            return Rpc::DecodeAnswer(payload);
        // A closed socket ends the loop only once its remaining bytes have been taken. With a
        // small waitMs, such as the 5 or 1 some tests pass, this function is a short poll and
        // nullopt merely means nothing has come yet.
        if (t.elapsed() >= waitMs || (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0))
            return std::nullopt;
    }
}

/** Resident memory of process `pid`, in bytes (from /proc). */
qint64 ResidentBytes(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives this value in kB. From "VmRSS:     2048 kB" the text after the first six
    // characters is trimmed and cut at the space, leaving 2048, which becomes 2097152 bytes.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

/** A module object whose work fails in the database, as a full disk or a broken rule would. */
class TFailingStore : public TRpcObject {
public:
    QString ObjectName() const override { return QStringLiteral("Teste.Banco"); }
    // "Cheio" fails with the same detail each time, while any other method name puts its first
    // argument in the detail. So repeated calls of "Grava" give texts that differ only in a
    // number, and a log that merely compared whole texts would not see them as one failure.
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &) override
    {
        // The exceptions are thrown inside Judged, not past it. The tests below read the failure
        // as element 0 of an ordinary answer, not as an error of the call.
        return RpcAnswers::Judged(*this, method, [&]() -> Variant {
            if (method == QLatin1String("Cheio"))
                throw EStoreError(QStringLiteral("Falha ao gravar."), QStringLiteral("database or disk is full"));
            throw EStoreError(QStringLiteral("Falha ao gravar."),
                              QStringLiteral("UNIQUE constraint failed: ITEM.NRITEM (linha %1)").arg(args.value(0).ToInt()));
        });
    }
};

/** The lines of the log file `path` that contain `text`. */
int LinesWith(const QString &path, const QString &text)
{
    // -1 stands for a log that could not be opened, so that it cannot pass for a log with no
    // matching line, which gives 0.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromUtf8(f.readAll()).split(u'\n').filter(text).size());
}

/** A fixture whose server is built from settings the test changed. */
std::unique_ptr<TServerFixture> Fixture(const std::function<void(TServerConfig &)> &tune)
{
    auto fx = std::make_unique<TServerFixture>();
    // The settings are changed before the server is constructed from them. The server made here is
    // a new object, so Probe has to be registered with it. It is returned not yet started, which
    // lets a test register more objects before Start.
    tune(fx->Config);
    fx->Server = std::make_unique<TRpcServer>(fx->Config);
    fx->Server->Register(fx->Probe);
    return fx;
}

// Carries no token of its own: SetSessionToken is static, so a test sets the token for its clients
// before their first call. The 10 s timeout can be shortened by the caller, as the holders' test
// does.
std::unique_ptr<TNetConnection> Client(quint16 port)
{
    auto net = std::make_unique<TNetConnection>();
    net->SetServerName(QStringLiteral("Teste.Sonda"));
    net->SetPort(port);
    net->SetTimeout(10000);
    return net;
}

/** A raw socket from `from` (a loopback address) to the server. */
std::unique_ptr<QTcpSocket> Raw(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
{
    auto s = std::make_unique<QTcpSocket>();
    s->bind(QHostAddress(from), 0);
    s->connectToHost(QHostAddress::LocalHost, port);
    s->waitForConnected(5000);
    return s;
}

// Gives the first frame of a connection, length header included, ready to be written to a raw
// socket. The default object is the fixture's probe; tests against the real server process name
// one of that server's objects instead, and an empty token makes a greeting without a session.
QByteArray HelloFrame(const QString &token, const QString &object = QStringLiteral("Teste.Sonda"))
{
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = object;
    hello.Token = token;
    return Rpc::EncodeRequestFrame(hello);
}

// Four bytes, most significant first, that count only the payload after them: Header(100) is 00 00
// 00 64. The length is whatever the test wants to claim and need not match what is sent.
QByteArray Header(quint32 length)
{
    QByteArray h(4, '\0');
    qToBigEndian(length, h.data());
    return h;
}

/** Seconds until the server closes `s` (the test reads whatever comes); -1 if it does not within `limitMs`. */
double SecondsUntilClosed(QTcpSocket &s, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < limitMs) {
        // The wait lets the socket take in data and notice the close, as no event loop runs here.
        // The data is read and dropped, so a refusal text waiting on the socket is lost to a later
        // AnswerRead.
        s.waitForReadyRead(100);
        s.readAll();
    }
    // A socket already closed on entry gives about 0, which is why callers test for >= 0 and not
    // for > 0.
    return s.state() == QAbstractSocket::ConnectedState ? -1.0 : t.elapsed() / 1000.0;
}

// What the server writes to its log, counted while a test runs.
QMutex g_logMutex;
// The server's threads log while the test's thread reads and resets these counters, so both are
// touched only with g_logMutex held.
qint64 g_logBytes = 0;
int g_logLines = 0;
QtMessageHandler g_previous = nullptr;

// Messages are counted and not passed on, which keeps a flood out of the test's own output. A
// fatal one still goes to the previous handler, since its text would otherwise be lost as the
// process ends; the lock is released before that call.
void CountingHandler(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    {
        QMutexLocker lock(&g_logMutex);
        // Counts the bytes as written in UTF-8 plus the line break: "Olá" has three characters but
        // gives 4 + 1 = 5.
        g_logBytes += text.toUtf8().size() + 1;
        ++g_logLines;
    }
    if (type == QtFatalMsg && g_previous)
        g_previous(type, ctx, text);
}

}  // namespace

// Each test builds its own server, so limits, sessions and counters of one do not reach the next.
// The client's token is static and does outlast a test, so each test that uses it sets it anew.
// Most servers run inside this process; the tests on memory and on descriptors start a separate
// one, because they measure or limit the whole process.
class TestHostil : public QObject {
    Q_OBJECT

private slots:
    void idleAndSlowPeersLockNobodyOut()
    {
        // The three kinds of peer come from different addresses and fit together: at most 4 of the
        // 40 idle ones, 1 slow one and 3 clients make 8 of 16 places. The idle ones beyond 4 are
        // refused by the limit per address, the others end at the 1 s deadline.
        auto fx = Fixture([](TServerConfig &c) {
            c.MaxConnections = 16;
            c.MaxConnectionsPerPeer = 4;
            c.LoginSeconds = 1;
        });
        QVERIFY(fx->Start());
        TNetConnection::SetSessionToken(fx->NewSession(QStringLiteral("OP1")));
        // One machine opens 40 connections: some say nothing, some send a byte now and then.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 40; ++i)
            idle.push_back(Raw(fx->Port(), QStringLiteral("127.0.0.2")));
        auto slow = Raw(fx->Port(), QStringLiteral("127.0.0.3"));
        QElapsedTimer t;
        t.start();
        // Every real client is served meanwhile (three connections of this machine's own).
        std::vector<std::unique_ptr<TNetConnection>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(Client(fx->Port()));
            QCOMPARE(ErrorOf([&] { clients.back()->Call(QStringLiteral("Operador"), {}); }), QString());
        }
        while (t.elapsed() < 1500) {
            // The length is given because a zero byte would end a C string and nothing would be
            // sent. A byte about every 300 ms for 1.5 s keeps the sender active past the log-in
            // deadline of 1 s.
            slow->write("\x00", 1);
            slow->waitForBytesWritten(100);
            QTest::qWait(300);
        }
        // The slow sender never completes its log-in: it is closed at its deadline.
        QVERIFY(SecondsUntilClosed(*slow, 3000) >= 0);
        // Each socket is given its own 3 s, but those refused earlier report their close at once,
        // so the loop is short when the server behaves.
        int closed = 0;
        for (auto &s : idle)
            closed += SecondsUntilClosed(*s, 3000) >= 0 ? 1 : 0;
        QCOMPARE(closed, 40);
        // By now more than the log-in deadline has passed, so a second call shows that the
        // deadline does not cut off clients that did log in.
        for (auto &c : clients)
            QCOMPARE(c->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        qInfo("40 idle connections of one address and one slow sender: 3 clients served, all 41 closed by the server");
    }

    void onePeerCannotTakeEverySlot()
    {
        // Only 5 connections are opened against 32 places, so the refusal of the fourth can come
        // only from the limit of 3 per address.
        auto fx = Fixture([](TServerConfig &c) {
            c.MaxConnections = 32;
            c.MaxConnectionsPerPeer = 3;
        });
        QVERIFY(fx->Start());
        const QByteArray hello = HelloFrame(fx->NewSession(QStringLiteral("OP1")));
        std::vector<std::unique_ptr<QTcpSocket>> mine;
        for (int i = 0; i < 3; ++i) {
            mine.push_back(Raw(fx->Port(), QStringLiteral("127.0.0.4")));
            mine.back()->write(hello);
            const auto a = ReadAnswer(*mine.back());
            QVERIFY(a && a->Ok);
        }
        auto fourth = Raw(fx->Port(), QStringLiteral("127.0.0.4"));
        fourth->write(hello);
        const auto refused = ReadAnswer(*fourth);
        QVERIFY(refused && !refused->Ok);
        QCOMPARE(refused->Error, QStringLiteral("O servidor de aplicação atingiu o limite de 3 conexões simultâneas deste endereço "
                                                "(127.0.0.4). Tente novamente mais tarde."));
        // Greets with the same token as the refused peer and differs from it only in its address,
        // which shows that the limit goes by address and not by session.
        auto other = Raw(fx->Port(), QStringLiteral("127.0.0.5"));
        other->write(hello);
        const auto served = ReadAnswer(*other);
        QVERIFY(served && served->Ok);
    }

    void holdersOfPendingConnectionsLockNobodyOut_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("reconnect");
        // The header announces 100 bytes and only 10 follow, so the server is left waiting for the
        // other 90.
        const QByteArray begun = Header(100) + QByteArray(10, '\x01');
        QList<int> counts {3};
        if (Full())
            counts << 10 << 50;
        for (int n : counts) {
            QTest::addRow("%d addresses x 60 silent", n) << n << QByteArray() << false;
            QTest::addRow("%d addresses x 60 with a frame begun", n) << n << begun << false;
            QTest::addRow("%d addresses x 60 with a TLS greeting begun", n) << n << QByteArray("\x16", 1) << false;
            QTest::addRow("%d addresses x 60 silent, reconnecting as dropped", n) << n << QByteArray() << true;
        }
    }
    // Holds 60 connections without a log-in from each address and lets them age. Five clients must
    // then be served one after another, in some rows while a thread keeps opening more. At the end
    // the held sockets are read to see which were dropped and whether they were told.
    void holdersOfPendingConnectionsLockNobodyOut()
    {
        QFETCH(int, addresses);
        QFETCH(QByteArray, sent);
        QFETCH(bool, reconnect);
        // The server runs in this process, so both ends of each connection take a descriptor here:
        // 50 addresses with 60 connections each need 6000, well above the usual soft limit of
        // 1024.
        ConnectionLimits::RaiseDescriptorLimit();
        // The defaults, except that deadlines would free nothing while the test runs.
        auto fx = Fixture([](TServerConfig &c) { c.LoginSeconds = 120; });
        QVERIFY(fx->Start());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < 60; ++i) {
                held.push_back(Raw(fx->Port(), QStringLiteral("127.0.1.%1").arg(a + 1)));
                if (!sent.isEmpty())
                    held.back()->write(sent);
            }
        }
        // Pushes out what Qt still keeps in its own buffers, as no event loop has run since the
        // writes. With nothing to send it returns at once.
        for (auto &s : held)
            s->waitForBytesWritten(100);
        // Lets the newest held connection pass the age PendingEvictAfterMs, with 200 ms to spare,
        // before the first new client asks for a place.
        QTest::qWait(ConnectionLimits::PendingEvictAfterMs + 200);
        // The holders may open a new connection for each one dropped, as fast as they can, from a
        // thread of their own (plain sockets, for as long as the new clients come).
        std::atomic<bool> churning {reconnect};
        std::atomic<int> reopened {0};
        // The thread is created in each case but started only for the reconnecting rows. Its
        // function uses this test's locals by reference, so it must have ended before they go out
        // of scope.
        std::unique_ptr<QThread> churn(QThread::create([&] {
            std::vector<int> fds;
            std::vector<int> from;
            auto open = [&](int a) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in local {};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = htonl(0x7f000100u + quint32(a + 1));
                sockaddr_in server {};
                server.sin_family = AF_INET;
                server.sin_port = htons(fx->Port());
                server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
                    || ::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
                    ::close(fd);
                    return -1;
                }
                return fd;
            };
            while (churning) {
                // Each connection of theirs the server closed is opened again.
                for (size_t i = 0; i < fds.size(); ++i) {
                    char b[256];
                    // Does not block: 0 means the server closed the connection, EAGAIN that it is
                    // open with nothing to read. A refusal text gives n > 0 and is dropped, and
                    // the close is seen on a later pass. Where an open failed the entry is -1,
                    // recv fails with EBADF, and the open is tried again.
                    const ssize_t n = ::recv(fds[i], b, sizeof b, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        ::close(fds[i]);
                        fds[i] = open(from[i]);
                        ++reopened;
                    }
                }
                // Fills up to 20 connections per address, dealt out in turn: with 3 addresses the
                // owners run 0, 1, 2, 0 and so on up to 60. Both vectors grow together so that
                // from[i] stays the owner of fds[i]; later replacements are made in place.
                while (fds.size() < size_t(addresses) * 20) {   // and some more of its own
                    from.push_back(int(fds.size()) % addresses);
                    fds.push_back(open(from.back()));
                    ++reopened;
                }
                QThread::msleep(1);
            }
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        }));
        // The thread's first connections are given time to age as well, so the new clients meet
        // holders both old and fresh.
        if (reconnect) {
            churn->start();
            QTest::qWait(ConnectionLimits::PendingEvictAfterMs + 200);
        }
        // New clients, one after another, each served within 2 s (and keeping its connection).
        TNetConnection::SetSessionToken(fx->NewSession(QStringLiteral("OP1")));
        std::vector<std::unique_ptr<TNetConnection>> clients;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            clients.push_back(Client(fx->Port()));
            TNetConnection *net = clients.back().get();
            net->SetTimeout(2000);
            // The inner QCOMPARE checks the answer and the outer one that no exception came. A
            // failing inner check leaves only the lambda, but Qt still marks the test as failed.
            QCOMPARE(ErrorOf([&] { QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1")); }), QString());
            QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        }
        // The flag goes first and the wait follows, so the thread closes its sockets and ends.
        // Only then is its counter final; it includes the thread's first connections, not just the
        // replaced ones.
        churning = false;
        if (reconnect) {
            churn->wait();
            qInfo("the holders opened %d more connections meanwhile", reopened.load());
        }
        // A connection dropped for a newcomer read why.
        int dropped = 0, told = 0;
        for (auto &s : held) {
            // A socket still connected and without an answer after 5 ms is one the server kept.
            // One with an answer counts as dropped even if its close has not been noticed yet.
            const auto a = AnswerRead(*s, 5);
            if (s->state() == QAbstractSocket::ConnectedState && !a)
                continue;
            ++dropped;
            if (a && !a->Ok && a->Error.contains(QLatin1String("Tente novamente mais tarde")))
                ++told;
        }
        qInfo("%d addresses x 60 held connections: 5 new clients served, %d held ones dropped, %d of them told why",
              addresses, dropped, told);
        // At least one held connection per new client must have given way. The next check then
        // asks that not one of those dropped was closed without the message.
        QVERIFY(dropped >= 5);
        QCOMPARE(told, dropped);
    }

    void everyRefusedPeerReadsWhy()
    {
        auto fx = Fixture([](TServerConfig &c) {
            c.MaxConnectionsPerPeer = 2;
            c.LoginSeconds = 120;
        });
        QVERIFY(fx->Start());
        // The token is a valid one, so a refusal can only be about the number of connections. The
        // two kept sockets send nothing and still use up the limit of 2.
        const QByteArray hello = HelloFrame(fx->NewSession(QStringLiteral("OP1")));
        std::vector<std::unique_ptr<QTcpSocket>> kept, refused;
        for (int i = 0; i < 2; ++i)
            kept.push_back(Raw(fx->Port(), QStringLiteral("127.0.0.7")));
        // Far more refused peers at once than are kept open for their answer.
        for (int i = 0; i < 200; ++i) {
            refused.push_back(Raw(fx->Port(), QStringLiteral("127.0.0.7")));
            refused.back()->write(hello);
        }
        int told = 0;
        QStringList others;
        for (auto &s : refused) {
            // Reading starts only after the 200 are open, so the server has had to deal with them
            // as one burst. An answer of another kind, or none, goes into the list that must stay
            // empty.
            const auto a = AnswerRead(*s, 5000);
            if (a && !a->Ok && a->Error.contains(QStringLiteral("conexões simultâneas deste endereço")))
                ++told;
            else
                others << (a ? a->Error : QStringLiteral("(nada)"));
        }
        qInfo("200 refused at once: %d read the refusal", told);
        QVERIFY2(others.isEmpty(), qPrintable(others.mid(0, 5).join(u'\n')));
    }

    void tlsHandshakesOfOnePeerAreBounded()
    {
        TTestCertificates certs;
        QVERIFY2(certs.IsValid(), qPrintable(certs.ErrorString()));
        auto fx = Fixture([&](TServerConfig &c) {
            c.TlsCertificateFile = certs.Server.Cert;
            c.TlsKeyFile = certs.Server.Key;
            // The count of connections per address is set to 0 here, so that the refusals of the
            // flood are those of the limit on handshakes, whose message is checked at the end.
            c.MaxConnectionsPerPeer = 0;
        });
        QVERIFY(fx->Start());
        const QByteArray hello = HelloFrame(fx->NewSession(QStringLiteral("OP1")));
        // Returns before the handshake is made. The greeting written here waits in the socket
        // until the connection is encrypted, and the work is done later, whenever the test runs
        // the event loop.
        auto tls = [&](const QString &from) {
            auto s = std::make_unique<QSslSocket>();
            s->setPeerVerifyMode(QSslSocket::VerifyNone);
            s->bind(QHostAddress(from), 0);
            s->connectToHostEncrypted(QStringLiteral("127.0.0.1"), fx->Port());
            s->write(hello);
            return s;
        };
        // One host opens 200 TLS connections at once.
        const quint64 before = ServerTls::CompletedHandshakes();
        QElapsedTimer t;
        t.start();
        std::vector<std::unique_ptr<QSslSocket>> flood;
        for (int i = 0; i < 200; ++i)
            flood.push_back(tls(QStringLiteral("127.0.0.9")));
        // Another host is served meanwhile.
        auto other = tls(QStringLiteral("127.0.0.10"));
        QElapsedTimer o;
        o.start();
        // This wait runs the event loop, so the 200 connections of the flood move on at the same
        // time and really compete with this one.
        QTRY_VERIFY_WITH_TIMEOUT(other->bytesAvailable() > 0, 2000);
        const auto otherAnswer = AnswerRead(*other, 100);
        QVERIFY(otherAnswer && otherAnswer->Ok);
        qInfo("another host served in %lld ms", o.elapsed());
        int served = 0, told = 0, closed = 0;
        QElapsedTimer w;
        w.start();
        std::vector<int> outcome(flood.size(), 0);   // 0 = not yet, 1 served, 2 told, 3 closed
        Rpc::TRpcAnswer last;
        while (w.elapsed() < 15000 && served + told + closed < int(flood.size())) {
            QTest::qWait(100);
            for (size_t i = 0; i < flood.size(); ++i) {
                // Waiting bytes are looked at before the state, so a connection that was told why
                // and then closed counts as told. Only one that is unconnected with nothing to
                // read counts as closed, and outcome makes sure each is counted once.
                if (outcome[i] != 0 || flood[i]->bytesAvailable() == 0) {
                    if (outcome[i] == 0 && flood[i]->state() == QAbstractSocket::UnconnectedState) {
                        outcome[i] = 3;
                        ++closed;
                    }
                    continue;
                }
                const auto a = AnswerRead(*flood[i], 1);
                if (!a)
                    continue;
                if (a->Ok) {
                    outcome[i] = 1;
                    ++served;
                } else {
                    outcome[i] = 2;
                    ++told;
                    last = *a;
                }
            }
        }
        const double seconds = t.elapsed() / 1000.0;
        const quint64 handshakes = ServerTls::CompletedHandshakes() - before;
        qInfo("200 TLS connections of one host in %.1f s: %d served, %d told why, %d closed; %llu handshakes made",
              seconds, served, told, closed, handshakes);
        QCOMPARE(served + told + closed, int(flood.size()));
        const TServerConfig defaults;
        // Allows a first burst of twice the rate, then the rate for each second of the run, plus
        // one for rounding. With a rate of 10 and a run of 3 s that is 20 + 30 + 1 = 51. The test
        // left the rate alone, so a fresh config gives the value in force.
        QVERIFY2(served <= 2 * defaults.TlsHandshakesPerPeerSecond + defaults.TlsHandshakesPerPeerSecond * seconds + 1,
                 qPrintable(QString::number(served)));
        QVERIFY(told > 0);
        // The server made no handshake but those of the connections it served or told why (and the other host's).
        QVERIFY2(handshakes <= quint64(served + told + 1), qPrintable(QString::number(handshakes)));
        QVERIFY2(last.Error.contains(QStringLiteral("conexões cifradas demais deste endereço (127.0.0.9)")), qPrintable(last.Error));
    }

    void largeFramesNeedASession_data()
    {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<int>("declared");
        QTest::addRow("no session, 63 MiB declared") << false << 63 * 1024 * 1024;
        // 65 KiB is 66560 bytes, just over the 65536 allowed without a session. The last row is
        // far above that limit too, but has a session and must be let through.
        QTest::addRow("no session, 65 KiB declared") << false << 65 * 1024;
        QTest::addRow("with a session, 1 MiB") << true << 1024 * 1024;
    }
    void largeFramesNeedASession()
    {
        QFETCH(bool, withSession);
        QFETCH(int, declared);
        TServerFixture fx;
        QVERIFY(fx.Start());
        auto s = Raw(fx.Port());
        if (withSession) {
            s->write(HelloFrame(fx.NewSession(QStringLiteral("OP1"))));
            QVERIFY(ReadAnswer(*s)->Ok);
        }
        // The frame's head and a first part of it; the rest never comes unless it is wanted.
        s->write(Header(quint32(declared)));
        // At most 200 KiB are sent at first. Of the 63 MiB frame that is only a start, so the
        // refusal must rest on the length in the header; the 65 KiB frame is sent whole.
        s->write(QByteArray(qMin(declared, 200 * 1024), '\x01'));
        if (withSession) {
            s->write(QByteArray(declared - qMin(declared, 200 * 1024), '\x01'));
            const auto a = ReadAnswer(*s);   // a malformed frame, answered, the connection goes on
            QVERIFY(a && !a->Ok);
            QVERIFY(s->state() == QAbstractSocket::ConnectedState);
            return;
        }
        QElapsedTimer t;
        t.start();
        // No more data is sent, so a server that waited for the whole 63 MiB frame would not
        // answer and the 5 s would run out.
        const auto a = ReadAnswer(*s, 5000);
        QVERIFY2(a.has_value(), "no answer: the server is still buffering the frame");
        QCOMPARE(a->Error, QStringLiteral("Quadro de %1 bytes excede o limite de 65536 bytes de uma conexão sem sessão. Faça o login no sistema.")
                               .arg(declared));
        QVERIFY(SecondsUntilClosed(*s, 5000) >= 0);
        qInfo("frame of %d bytes without a session: refused and closed after %lld ms", declared, t.elapsed());
    }

    void partialFramesAfterLogInAreBounded_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<qint64>("bound");   // what the server's defaults allow to be received at once
        QTest::addColumn<bool>("inParts");   // a request of that length in 4 MiB parts instead of one frame
        const TServerConfig defaults;
        // With one session, the 64 connections meet the limit per session. With eight, the data is
        // spread over the sessions and the total for the server is what must hold.
        QTest::addRow("64 connections of one session") << 1 << defaults.PartialFramesPerSession << false;
        QTest::addRow("8 sessions x 8 connections") << 8 << defaults.PartialFramesTotal << false;
        QTest::addRow("64 connections of one session, in parts") << 1 << defaults.PartialFramesPerSession << true;
    }
    void partialFramesAfterLogInAreBounded()
    {
        QFETCH(int, sessions);
        QFETCH(qint64, bound);
        QFETCH(bool, inParts);
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(QStringLiteral("senha-7"));
        // A process of its own, so that its resident memory can be read without the sockets and
        // buffers of this test in it.
        TServerProcess server(db.Config());
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QStringList tokens;
        for (int i = 0; i < sessions; ++i) {
            const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("ANA"),
                                                        QStringLiteral("senha-7"));
            QCOMPARE(login[0], Variant("OK"));
            tokens << login[1].ToString();
        }
        QTest::qWait(300);
        const qint64 base = ResidentBytes(server.Pid());
        QVERIFY(base > 0);
        // 64 connections, each with a session, each sending 60 MiB of a 64 MiB frame (or of a
        // request of 64 MiB in parts: 15 of its 16 part frames).
        constexpr qint64 declared = 64LL * 1024 * 1024;
        // Length header, 26 bytes of head, then the data. The head is 8 fixed bytes, the total
        // length in 8 bytes at offset 8, 6 more fixed bytes and the part's length in 4. With parts
        // of 4 MiB the frame is 4 + 26 + 4194304 = 4194334 bytes.
        QByteArray part;   // one part frame, the same for every part of the request
        if (inParts) {
            QByteArray head("\xA2\x65total\x1B", 8);
            head.resize(16);
            qToBigEndian(quint64(declared), head.data() + 8);
            head += QByteArray("\x64part\x5A", 6);
            head.resize(head.size() + 4);
            qToBigEndian(quint32(Rpc::DefaultPartBytes), head.data() + head.size() - 4);
            part = Header(quint32(head.size() + Rpc::DefaultPartBytes)) + head + QByteArray(Rpc::DefaultPartBytes, '\x01');
        }
        // Each connection stops short of the end, so nothing is ever complete and the server has
        // to hold or refuse it. Fifteen part frames are 62915010 bytes, only 450 more than the 60
        // MiB of the plain frame.
        const qint64 sentEach = inParts ? 15 * part.size() : 60LL * 1024 * 1024;
        std::vector<std::unique_ptr<QTcpSocket>> conns;
        for (int i = 0; i < 64; ++i) {
            conns.push_back(Raw(server.Port(), QStringLiteral("127.0.2.%1").arg(i % sessions + 1)));
            conns.back()->write(HelloFrame(tokens[i % sessions], QStringLiteral("KMR02000.rdmReembSupri")));
            const auto a = ReadAnswer(*conns.back());
            QVERIFY(a && a->Ok);
            if (!inParts) {
                conns.back()->write(Header(quint32(declared)));
                // The header must have left Qt's buffer before the loop below writes to the
                // descriptor directly, or the data would reach the server ahead of it.
                QVERIFY(conns.back()->waitForBytesWritten(1000));
            }
        }
        // Sent straight through the descriptors, from one buffer, as fast as the server takes them.
        const QByteArray chunk(1024 * 1024, '\x01');
        std::vector<qint64> sent(conns.size(), 0);
        std::vector<bool> over(conns.size(), false);
        QElapsedTimer t;
        t.start();
        int busy = int(conns.size());
        // Each round offers data once to each connection that is neither finished nor refused. The
        // loop ends when none is left, or after 60 s if the server simply stops reading from some.
        while (busy > 0 && t.elapsed() < 60000) {
            busy = 0;
            bool progressed = false;
            for (size_t i = 0; i < conns.size(); ++i) {
                if (over[i] || sent[i] >= sentEach)
                    continue;
                ++busy;
                // The parts' frames one after the other, from where the last send stopped.
                const char *from = inParts ? part.constData() + sent[i] % part.size() : chunk.constData();
                // One send must not run past the end of the part frame, because the next one
                // starts again at its first byte. With 4194000 bytes sent of a 4194334 byte frame,
                // 334 remain.
                const qint64 most = inParts ? qMin<qint64>(chunk.size(), part.size() - sent[i] % part.size()) : chunk.size();
                // MSG_DONTWAIT keeps one connection the server is not reading from holding up the
                // other 63. MSG_NOSIGNAL turns a write to a closed connection into an error, where
                // SIGPIPE would end the test.
                const ssize_t n = ::send(int(conns[i]->socketDescriptor()), from,
                                         size_t(qMin<qint64>(most, sentEach - sent[i])), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    sent[i] += n;
                    progressed = true;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    over[i] = true;   // refused and closed by the server
                }
            }
            if (!progressed)
                QThread::msleep(2);
        }
        // Gives the server time to take in what is still in the kernel's buffers before its memory
        // is read.
        QTest::qWait(500);
        const qint64 rss = ResidentBytes(server.Pid());
        int whole = 0;
        for (size_t i = 0; i < conns.size(); ++i)
            whole += sent[i] >= sentEach ? 1 : 0;
        qInfo("%d session(s), 64 connections x 60 MiB of a 64 MiB %s: %d sent it all; server %lld MiB before, %lld MiB after (bound %lld MiB)",
              sessions, inParts ? "request in parts" : "frame", whole, base >> 20, rss >> 20, bound >> 20);
        // Besides the bound, each connection's socket buffer (1 MiB) and its thread.
        QVERIFY2(rss < base + bound + 64LL * 2 * 1024 * 1024, qPrintable(QString::number(rss >> 20)));
        // The refused ones read why.
        int told = 0;
        for (auto &s : conns) {
            const auto a = AnswerRead(*s, 20);
            if (a && !a->Ok && a->Error.contains(QStringLiteral("dados demais")))
                ++told;
        }
        QVERIFY(told > 0);
        QVERIFY(server.Running());
        conns.clear();
        // The room comes back: a client of the same session is served, large frame included.
        TNetConnection::SetSessionToken(tokens[0]);
        auto net = std::make_unique<TNetConnection>();
        net->SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        net->SetPort(server.Port());
        // Tried again until it succeeds, as the server gives back the room only once it has
        // noticed that the 64 connections are closed.
        QTRY_VERIFY_WITH_TIMEOUT(ErrorOf([&] { net->Call(QStringLiteral("GetData"), {}); }).isEmpty(), 10000);
        QVERIFY(server.Stop());
    }

    void deadlines_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("silent without a session") << "login";
        QTest::addRow("frame begun and never finished") << "frame";
        QTest::addRow("idle with a session") << "idle";
    }
    void deadlines()
    {
        QFETCH(QString, kind);
        auto fx = Fixture([](TServerConfig &c) {
            c.LoginSeconds = 1;
            c.FrameSeconds = 1;
            c.IdleSeconds = 2;
        });
        QVERIFY(fx->Start());
        const QString token = fx->NewSession(QStringLiteral("OP1"));
        auto s = Raw(fx->Port());
        // Applies to the log-in and the frame rows. Only the idle row waits for the 2 s of
        // IdleSeconds, and only the log-in row skips the greeting, so each row meets one deadline.
        double expected = 1;
        if (kind != QLatin1String("login")) {
            s->write(HelloFrame(token));
            QVERIFY(ReadAnswer(*s)->Ok);
        }
        if (kind == QLatin1String("frame"))
            s->write(Header(100) + "abc");
        if (kind == QLatin1String("idle"))
            expected = 2;
        const double after = SecondsUntilClosed(*s, 6000);
        QVERIFY2(after >= 0, "the server kept the connection open");
        // The clock here starts after the last bytes were sent, a little later than the server's,
        // hence the 0.3 s below. For 1 s the close must come between 0.7 and 3 s, for 2 s between
        // 1.7 and 4 s.
        QVERIFY2(after >= expected - 0.3 && after < expected + 2.0, qPrintable(QString::number(after)));
        qInfo("%s: closed after %.2f s", qPrintable(kind), after);
        // A client whose idle connection was closed connects again on its next call.
        TNetConnection::SetSessionToken(token);
        auto net = Client(fx->Port());
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        // In the idle row this is 2.5 s, past the 2 s limit, so the next call finds its connection
        // closed and must open another. In the other rows it is 1.5 s, beyond the log-in and frame
        // deadlines, which must not touch an idle client with a session.
        QTest::qWait(int(expected * 1000) + 500);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    void malformedFloodIsLoggedBriefly()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        constexpr int frames = 100000;
        QByteArray flood;
        flood.reserve(frames * 5);
        // Each frame is 5 bytes, a header announcing one byte and that byte, so the flood is
        // 500000 bytes. The lengths are right and only the content is bad, so the server can find
        // the start of each next frame.
        for (int i = 0; i < frames; ++i)
            flood += Header(1) + '\xff';
        {
            QMutexLocker lock(&g_logMutex);
            g_logBytes = 0;
            g_logLines = 0;
        }
        g_previous = qInstallMessageHandler(CountingHandler);
        auto s = Raw(fx.Port());
        s->write(flood);
        int answers = 0;
        // Kept for the whole loop, since one read may bring many answers and end in the middle of
        // another.
        Rpc::TFrameReader reader;
        QElapsedTimer t;
        t.start();
        while (answers < frames && t.elapsed() < 60000 && s->state() == QAbstractSocket::ConnectedState) {
            s->waitForReadyRead(200);
            reader.Append(s->readAll());
            QByteArray payload;
            while (reader.Next(payload))
                ++answers;
        }
        // Put back before the first check, because a failing check returns from the function and
        // would leave the counting handler in place for the tests that follow.
        qInstallMessageHandler(g_previous);
        QCOMPARE(answers, frames);   // every frame answered with its error
        qint64 bytes = 0;
        int lines = 0;
        {
            QMutexLocker lock(&g_logMutex);
            bytes = g_logBytes;
            lines = g_logLines;
        }
        qInfo("%d malformed frames in %lld ms: %d log lines, %lld bytes of log", frames, t.elapsed(), lines, bytes);
        // 16 KiB for 100000 frames is about 0.16 bytes a frame, so a log line for each of them is
        // ruled out many times over.
        QVERIFY2(bytes < 16 * 1024, qPrintable(QString::number(bytes)));
        // Served still.
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        QCOMPARE(Client(fx.Port())->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    void failingCallsAreLoggedBriefly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("server.log"));
        QFile log(path);
        QVERIFY(log.open(QIODevice::WriteOnly));
        // The log gets the bare descriptor of this file, so the QFile has to stay open until
        // Restore.
        ServerLog::Install(log.handle());
        TServerFixture fx;
        fx.Server->Register(std::make_shared<TFailingStore>());
        QVERIFY(fx.Start());
        // Each use sets the token and opens a new connection, so the calls belong to that session.
        // The loop number goes to the server as the argument that makes the texts of "Grava" and
        // "Outra" differ.
        auto call = [&](const QString &token, const QString &method, int calls) {
            TNetConnection::SetSessionToken(token);
            TNetConnection net;
            net.SetServerName(QStringLiteral("Teste.Banco"));
            net.SetPort(fx.Port());
            for (int i = 0; i < calls; ++i)
                QCOMPARE(net.Call(method, {Variant(i)})[0], Variant("Falha ao gravar."));
        };
        QElapsedTimer t;
        t.start();
        // One session repeating a failing call (each line with another number).
        const QString first = fx.NewSession(QStringLiteral("OP1"));
        call(first, QStringLiteral("Grava"), 2000);
        const qint64 seconds = t.elapsed() / 1000;
        // Another session's failure, and another kind of the first session, are logged still.
        call(fx.NewSession(QStringLiteral("OP2")), QStringLiteral("Grava"), 1);
        call(first, QStringLiteral("Outra"), 1);
        // A full disk, whichever session meets it: said once.
        for (int s = 0; s < 20; ++s)
            call(fx.NewSession(QStringLiteral("OP%1").arg(s + 3)), QStringLiteral("Cheio"), 20);
        // The log is taken back before the file is read and before the first check that could
        // leave the function.
        ServerLog::Restore();
        const int grava = LinesWith(path, QStringLiteral("Teste.Banco.Grava failed"));
        const int outra = LinesWith(path, QStringLiteral("Teste.Banco.Outra failed"));
        const int full = LinesWith(path, QStringLiteral("disk is full"));
        qInfo("2000 failing calls of one session in %lld s: %d lines; another session's and kind's: %d; "
              "400 calls on a full disk: %d line(s); %lld bytes of log",
              seconds, grava - 1, outra, full, QFileInfo(path).size());
        // The one line of the second session is taken off first. Then five lines are allowed at
        // the start, one more for each full 10 s and one to spare: 25 s allow 5 + 2 + 1 = 8 lines
        // for the 2000 calls.
        QVERIFY2(grava - 1 <= 5 + seconds / 10 + 1, qPrintable(QString::number(grava)));
        QVERIFY(grava >= 2);   // the other session's line is there
        QCOMPARE(outra, 1);
        QCOMPARE(full, 1);
    }

    void aLogThatCannotBeWrittenIsSaidOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("server.log"));
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full here");
        // /dev/full fails each write for lack of space. The copy gives the log a descriptor number
        // of its own, which can later be pointed at another file while the log goes on using the
        // same number.
        const int fd = ::dup(full.handle());
        ServerLog::Install(fd);
        TServerFixture fx;
        fx.Server->Register(std::make_shared<TFailingStore>());
        QVERIFY(fx.Start());
        auto fail = [&](int sessions) {
            // A new session for each failure, because repeats within one session are held back, as
            // failingCallsAreLoggedBriefly shows, and would not each try to write a line.
            for (int s = 0; s < sessions; ++s) {
                TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP%1").arg(s)));
                TNetConnection net;
                net.SetServerName(QStringLiteral("Teste.Banco"));
                net.SetPort(fx.Port());
                QCOMPARE(net.Call(QStringLiteral("Grava"), {Variant(s)})[0], Variant("Falha ao gravar."));
            }
        };
        fail(10);   // onto a full disk
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Makes the log's descriptor refer to the real file without the log being told, as when a
        // full disk has room again. It must succeed in finding out through its next write.
        QVERIFY(::dup2(file.handle(), fd) == fd);   // room again
        fail(1);
        ServerLog::Restore();
        ::close(fd);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
        qInfo("after a full log: %s", qPrintable(lines.join(QStringLiteral(" | "))));
        QCOMPARE(lines.filter(QStringLiteral("the log is written again")).size(), 1);
        // The note has to come first in the file, ahead of the failure that brought it about. The
        // pattern takes 10 to 19 lost lines: the ten failures and a few others the server may have
        // logged meanwhile.
        QVERIFY(lines.first().contains(QRegularExpression(QStringLiteral("written again; 1\\d lines were lost .*No space left"))));
        // Only the eleventh failure is in the file. The ten before it are counted as lost and not
        // written later.
        QCOMPARE(lines.filter(QStringLiteral("Teste.Banco.Grava failed")).size(), 1);
    }

    void parallelWrongPasswordsStopAtTheLock()
    {
        QTemporaryDir dir;
        auto store = std::make_shared<TCredentialStore>();
        QVERIFY(store->Open(dir.filePath(QStringLiteral("cred.db"))));
        store->SetPassword(QStringLiteral("ANA"), QStringLiteral("Ana Souza"), QStringLiteral("a senha certa"));
        // As many workers as attempts, so that the 40 checks can run side by side and do not queue
        // behind each other, which would hide a race in counting the failures.
        auto fx = Fixture([](TServerConfig &c) { c.WorkerThreads = 40; });
        fx->Server->Register(std::make_shared<TSessionService>(fx->Server->Sessions(), store, fx->Config));
        QVERIFY(fx->Start());
        const quint16 port = fx->Port();
        constexpr int attempts = 40;
        std::atomic<int> invalid {0}, locked {0}, other {0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < attempts; ++i) {
            // The index is copied because it changes while the threads are made. The counters are
            // shared by reference, which holds because the test waits for the threads before it
            // ends.
            threads.emplace_back(QThread::create([&, i] {
                try {
                    const Variant a = TNetConnection::Login(QStringLiteral("127.0.0.1"), port, QStringLiteral("ANA"),
                                                            QStringLiteral("palpite %1").arg(i));
                    const QString text = a[0].ToString();
                    // A refused log-in comes back as text in element 0, not as an exception.
                    // Exceptions and unknown texts go to other, which must stay 0.
                    if (text == TSessionService::InvalidText())
                        ++invalid;
                    else if (text.startsWith(QLatin1String("Operador temporariamente bloqueado")))
                        ++locked;
                    else
                        ++other;
                } catch (const Exception &) {
                    ++other;
                }
            }));
        }
        for (auto &t : threads)
            t->start();
        for (auto &t : threads)
            QVERIFY(t->wait(120000));
        qInfo("%d parallel wrong passwords: %d checked, %d refused by the lock", attempts, invalid.load(), locked.load());
        QCOMPARE(other.load(), 0);
        // The number must be exact although the attempts overlap: if a failure were counted only
        // after a slow check, more guesses would get through before the lock. If MaxFailures were
        // 5, the other 35 would have to meet the lock.
        QCOMPARE(invalid.load(), TSessionService::MaxFailures);
        QCOMPARE(locked.load(), attempts - TSessionService::MaxFailures);
    }

    void sessionsExpire_data()
    {
        QTest::addColumn<int>("useEveryMs");
        QTest::addColumn<int>("endsAfterMs");
        // Waiting 1.6 s between calls exceeds the idle time of 1 s, so the second call is the one
        // refused. In the next row a call about each 250 ms keeps the session from going idle, and
        // only the absolute time of 3 s can end it.
        QTest::addRow("idle longer than the idle time") << 1600 << 1500;
        QTest::addRow("in use past the absolute time") << 250 << 3000;
    }
    void sessionsExpire()
    {
        QFETCH(int, useEveryMs);
        QFETCH(int, endsAfterMs);
        auto fx = Fixture([](TServerConfig &c) {
            c.SessionIdleSeconds = 1;
            c.SessionMaxSeconds = 3;
        });
        QVERIFY(fx->Start());
        TNetConnection::SetSessionToken(fx->NewSession(QStringLiteral("OP1")));
        auto net = Client(fx->Port());
        QElapsedTimer t;
        t.start();
        QString refusal;
        // Waits only after a call that succeeded, so the time read below is that of the refusal
        // itself. The 6 s limit ends the loop if the session does not expire, and the comparison
        // then fails on an empty text.
        while (refusal.isEmpty() && t.elapsed() < 6000) {
            refusal = ErrorOf([&] { net->Call(QStringLiteral("Operador"), {}); });
            if (refusal.isEmpty())
                QTest::qWait(useEveryMs);
        }
        QCOMPARE(refusal, Invalid);
        // The session may end up to 100 ms early or 1.5 s late: between 1.4 and 3 s for the idle
        // row, between 2.9 and 4.5 s for the other.
        QVERIFY2(t.elapsed() >= endsAfterMs - 100 && t.elapsed() < endsAfterMs + 1500, qPrintable(QString::number(t.elapsed())));
        // A new connection with the old token is refused as well; the registry forgot it.
        auto again = Client(fx->Port());
        QVERIFY(ErrorOf([&] { again->Call(QStringLiteral("Operador"), {}); }).endsWith(Invalid));
    }

    void descriptorsNeverRunOut()
    {
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        db.SetPasswords(QStringLiteral("senha-7"));
        // A process limited to 300 descriptors, hard limit included, as on a host with a low one.
        TServerProcess server(db.Config());
        // Set before Start, since the process has to begin its life with the limit for the server
        // to work out its own from it.
        server.SetDescriptorLimit(300);
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const Variant login = TNetConnection::Login(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("ANA"), QStringLiteral("senha-7"));
        QCOMPARE(login[0], Variant("OK"));
        // 200 logged-in clients making one read each and keeping their connections, then a flood of
        // connections without a log-in.
        int served = 0, refused = 0;
        QStringList others;
        std::vector<std::unique_ptr<TNetConnection>> clients;
        for (int i = 0; i < 200; ++i) {
            auto c = std::make_unique<TNetConnection>();
            c->SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
            c->SetPort(server.Port());
            c->SetTimeout(15000);
            // A client must be either served or refused with the limit's message. Any other error,
            // such as a broken connection, goes into the list that must stay empty.
            const QString error = ErrorOf([&] { c->Call(QStringLiteral("GetData"), {}); });
            if (error.isEmpty())
                ++served;
            else if (error.contains(QLatin1String("atingiu o limite")))
                ++refused;
            else
                others << error;
            // Kept whether served or refused, so that no place becomes free during the loop and
            // the number served is the number the server can hold at once.
            clients.push_back(std::move(c));
        }
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int i = 0; i < 300; ++i)
            flood.push_back(Raw(server.Port(), QStringLiteral("127.0.0.6")));
        // A greeting with an empty token, so these peers have no session. The wait after the loop
        // lets Qt send them and the server react before it is checked.
        for (auto &s : flood)
            s->write(HelloFrame(QString()));
        QTest::qWait(500);
        qInfo("descriptor limit 300: %d clients served, %d refused with the limit's message, then 300 connections without a log-in",
              served, refused);
        QVERIFY2(server.Running(), server.Log().right(2000).constData());
        QVERIFY2(others.isEmpty(), qPrintable(others.join(u'\n')));
        // Must match exactly: fewer would mean places left unused, more would eat into the
        // descriptors ConnectionsFor keeps back from connections.
        QCOMPARE(served, ConnectionLimits::ConnectionsFor(300));
        QVERIFY(!server.Log().contains("Too many open files"));
        // Once the others are gone, a client is served again.
        flood.clear();
        clients.clear();
        auto net = std::make_unique<TNetConnection>();
        net->SetServerName(QStringLiteral("KMR02000.rdmReembSupri"));
        net->SetPort(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(ErrorOf([&] { net->Call(QStringLiteral("GetData"), {}); }).isEmpty(), 10000);
        QVERIFY(server.Stop());
    }

    void credentialStoreIsBornOwnerOnly()
    {
        // A trial run on a harmless command. It gives something other than 0 both when strace is
        // not installed and when the system forbids tracing, and the test is then skipped.
        if (QProcess::execute(QStringLiteral("strace"), {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")}) != 0)
            QSKIP("strace cannot trace here");
        QTemporaryDir dir;
        const QString cred = dir.filePath(QStringLiteral("cred.db")), trace = dir.filePath(QStringLiteral("trace"));
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=open,openat,creat"),
                                               QStringLiteral("-o"), trace, QStringLiteral(KMR_BINARY_DIR "/bin/kmr-dbtool"),
                                               QStringLiteral("--db"), dir.filePath(QStringLiteral("kmr.db")), QStringLiteral("--demo"),
                                               QStringLiteral("--credentials"), cred});
        QVERIFY(tool.waitForFinished(120000));
        QCOMPARE(tool.exitCode(), 0);
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The first open that may create each file of the store (the store, its journals) asks for 0600.
        QHash<QString, QString> firstMode;
        // Captures the path, the flags and, if there is one, the octal mode. From openat(AT_FDCWD,
        // "/tmp/x/cred.db", O_RDWR|O_CREAT, 0600) it takes the path, O_RDWR|O_CREAT and 0600.
        // Without a mode the third capture is empty and fails the check below.
        static const QRegularExpression open(QStringLiteral("open(?:at)?\\((?:AT_FDCWD, )?\"([^\"]+)\", ([^,)]+)(?:, (0\\d+))?\\)"));
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QRegularExpressionMatch m = open.match(QString::fromUtf8(line));
            if (!m.hasMatch() || !m.captured(1).startsWith(cred) || !m.captured(2).contains(QLatin1String("O_CREAT")))
                continue;
            // Only the first such open decides, because the mode has an effect only when the file
            // is created. A file made too open and narrowed later is caught here, though its final
            // permissions would look right.
            if (!firstMode.contains(m.captured(1)))
                firstMode.insert(m.captured(1), m.captured(3));
        }
        // Without this, a trace in which no line matched would leave the loop below with nothing
        // to check and the test would pass.
        QVERIFY(firstMode.contains(cred));
        for (auto it = firstMode.cbegin(); it != firstMode.cend(); ++it)
            QVERIFY2(it.value() == QLatin1String("0600"), qPrintable(it.key() + QStringLiteral(" created with ") + it.value()));
        // In Qt's flags 0x0070 is the group and 0x0007 the others, so the mask leaves out the
        // owner's bits and asks that nobody else has any right to the finished file.
        QCOMPARE(int(QFile::permissions(cred) & 0x0077), 0);
    }
};

// Starts the tests with a core application and no GUI. The application object is needed for the
// event loop that qWait and the QTRY macros run.
QTEST_GUILESS_MAIN(TestHostil)
#include "tst_hostil.moc"
