// TLS between workstation and application server: a session over TLS end to end, what a machine on
// the way reads, the workstation's refusal of a server whose certificate does not pass, a
// plain-text client before a TLS server, the rule that only loopback goes without TLS, and the key
// file's permissions. With OpenSSL's own client: sessions resumed across connections, key updates,
// and broken records, which end one connection and no other.
#include "ConnectNotices.h"
#include "ReembSupriHarness.h"
#include "rpcfixture.h"
#include "TestCertificates.h"
#include "TestServer.h"
#include "TlsClient.h"
#include "TlsSettings.h"
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSslSocket>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <atomic>
#include <cerrno>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kObject = QStringLiteral("KMR02000.rdmReembSupri");

/** The application server on a demo database in this process, with the TLS settings given. */
struct TTlsServer {
    KmrTest::TTestServer Test;
    bool Listening = false;

    explicit TTlsServer(const TTestCertificates::TPair &pair, int maxConnections = 256, int maxFrameBytes = 0)
    {
        Test.Config.TlsCertificateFile = pair.Cert;
        Test.Config.TlsKeyFile = pair.Key;
        Test.Config.MaxConnections = maxConnections;
        if (maxFrameBytes > 0)
            Test.Config.MaxFrameBytes = maxFrameBytes;
        Listening = Test.Start(THarness::Password());
    }
    quint16 Port() const { return Test.Port(); }
    QString Error() const { return Test.ErrorString(); }
};

TTlsClientSettings ByAuthority(const QString &caFile)
{
    TTlsClientSettings s;
    s.Enabled = true;
    s.CaFile = caFile;
    return s;
}

TTlsClientSettings ByPin(const QByteArray &fingerprint)
{
    TTlsClientSettings s;
    s.Enabled = true;
    s.Fingerprint = fingerprint;
    return s;
}

/** The workstation's settings for the length of a test. */
struct TClientTls {
    explicit TClientTls(const TTlsClientSettings &s) { TlsClient::SetSettings(s); }
    ~TClientTls()
    {
        TlsClient::SetSettings({});
        TNetConnection::SetSessionToken(QString());
    }
};

QString Login(const QString &host, quint16 port, const QString &op = QStringLiteral("ANA"))
{
    const Variant a = TNetConnection::Login(host, port, op, THarness::Password(), 10000);
    return a.IsArray() && a.ArrayLength() > 0 ? a[0].ToString() : a.DebugString();
}

QString NotTrusted(quint16 port, const QString &why)
{
    return QStringLiteral("Certificado do servidor de aplicação 127.0.0.1:%1 não confere: %2. A conexão foi recusada.").arg(port).arg(why);
}

/** A relay on a loopback port in front of the server that keeps a copy of every byte either way:
 *  what a machine on the way would read. Serves one connection at a time until destroyed. */
class TWireTap {
public:
    explicit TWireTap(quint16 upstream) : m_upstream(upstream)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_listen, 4) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TWireTap()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    quint16 Port() const { return m_port; }
    QByteArray Seen()
    {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }

private:
    void Run()
    {
        while (!m_stop) {
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_upstream);
            if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                Relay(client, server);
            ::close(server);
            ::close(client);
        }
    }
    void Relay(int client, int server)
    {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buf[16384];
        while (!m_stop && ::poll(fds, 2, 200) >= 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                {
                    QMutexLocker lock(&m_mutex);
                    m_seen.append(buf, n);
                }
                if (::send(fds[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    quint16 m_upstream;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
    QMutex m_mutex;
    QByteArray m_seen;
};

/** A TLS client on OpenSSL itself, blocking, over a loopback socket: what the workstation's Qt does
 *  not let a test do (resume a session, ask for a key update, send a broken record). */
class TRawTls {
public:
    explicit TRawTls(int version = 0) : m_ctx(SSL_CTX_new(TLS_client_method()))
    {
        if (version) {
            SSL_CTX_set_min_proto_version(m_ctx, version);
            SSL_CTX_set_max_proto_version(m_ctx, version);
        }
        // The server's certificate is the workstation's business (tested above); here, its records.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
        SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_set_msg_callback(m_ctx, &TRawTls::Message);
    }
    ~TRawTls()
    {
        Close();
        SSL_CTX_free(m_ctx);
    }

    /** Connects and completes the handshake, offering `resume` (a session of an earlier connection). */
    bool Connect(quint16 port, SSL_SESSION *resume = nullptr)
    {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const timeval wait {10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        SSL_set_msg_callback_arg(m_ssl, this);
        if (resume)
            SSL_set_session(m_ssl, resume);
        ERR_clear_error();
        return SSL_connect(m_ssl) == 1;
    }
    void Close()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);   // a session closed without close_notify would not be resumable
            SSL_free(m_ssl);
        }
        m_ssl = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    /** A hello without a session, and the server's answer: the connection's round trip. */
    bool Hello()
    {
        Rpc::TRpcRequest req;
        req.Kind = Rpc::TRpcKind::Hello;
        req.Object = kObject;
        const QByteArray frame = Rpc::EncodeRequestFrame(req);
        if (SSL_write(m_ssl, frame.constData(), int(frame.size())) != int(frame.size()))
            return false;
        const auto answer = Answer();
        return answer && answer->Ok && answer->Result.ToBool();
    }
    std::optional<Rpc::TRpcAnswer> Answer()
    {
        Rpc::TFrameReader reader;
        QByteArray payload;
        char buf[16384];
        while (!reader.Next(payload)) {
            const int n = SSL_read(m_ssl, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            reader.Append(QByteArray(buf, n));
        }
        return Rpc::DecodeAnswer(payload);
    }
    /** Bytes straight onto the socket, past the TLS layer. */
    bool SendRaw(const QByteArray &bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    void EndOutput() { ::shutdown(m_fd, SHUT_WR); }
    /** The server closed the connection (end of stream, or a reset) before the receive timeout. */
    bool ServerClosed()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n == 0)
                return true;
            if (n < 0)
                return errno == ECONNRESET;
        }
    }
    bool RequestKeyUpdate() { return SSL_key_update(m_ssl, SSL_KEY_UPDATE_REQUESTED) == 1; }

    SSL_SESSION *Session() const { return SSL_get1_session(m_ssl); }
    bool Resumed() const { return SSL_session_reused(m_ssl) == 1; }
    QString Version() const { return QString::fromLatin1(SSL_get_version(m_ssl)); }
    int KeyUpdatesReceived = 0;

private:
    static void Message(int write, int, int type, const void *buf, size_t len, SSL *, void *arg)
    {
        if (!write && type == SSL3_RT_HANDSHAKE && len > 0 && static_cast<const quint8 *>(buf)[0] == SSL3_MT_KEY_UPDATE && arg)
            ++static_cast<TRawTls *>(arg)->KeyUpdatesReceived;
    }

    SSL_CTX *m_ctx;
    SSL *m_ssl = nullptr;
    int m_fd = -1;
};

/** A session kept between connections. */
struct TKeptSession {
    SSL_SESSION *Session = nullptr;
    ~TKeptSession() { SSL_SESSION_free(Session); }
};

/** The probe object's server (the bytes it is asked for, as they are asked), plain or TLS. */
struct TProbeServer : TServerFixture {
    TProbeServer(const TTestCertificates::TPair *tls, int maxFrameBytes) : TServerFixture(maxFrameBytes)
    {
        if (tls) {
            Config.TlsCertificateFile = tls->Cert;
            Config.TlsKeyFile = tls->Key;
            Server = std::make_unique<TRpcServer>(Config);
            Server->Register(Probe);
        }
    }
};

}  // namespace

Q_DECLARE_METATYPE(TTlsClientSettings)

class tst_Tls : public QObject {
    Q_OBJECT

    TTestCertificates m_certs;

private slots:
    void initTestCase()
    {
        QVERIFY2(QSslSocket::supportsSsl(), "Qt has no TLS backend here (libssl3 missing?)");
        QVERIFY2(m_certs.IsValid(), qPrintable(m_certs.ErrorString()));
        QVERIFY(QFile::copy(m_certs.Server.Cert, CertAsKey()));
    }

    QString CertAsKey() const { return m_certs.Dir() + QStringLiteral("/certificado-como-chave.pem"); }

    void sessionOverTls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<TTlsClientSettings>("tls");
        QTest::newRow("autoridade, 127.0.0.1") << QStringLiteral("127.0.0.1") << ByAuthority(m_certs.CaFile());
        QTest::newRow("autoridade, localhost") << QStringLiteral("localhost") << ByAuthority(m_certs.CaFile());
        QTest::newRow("impressão digital") << QStringLiteral("127.0.0.1") << ByPin(TTestCertificates::Fingerprint(m_certs.Server.Cert));
        TTlsClientSettings both = ByAuthority(m_certs.CaFile());
        both.Fingerprint = TTestCertificates::Fingerprint(m_certs.Server.Cert);
        QTest::newRow("autoridade e impressão digital") << QStringLiteral("127.0.0.1") << both;
    }

    // Log-in, the request list, a save and the list again, all over TLS.
    void sessionOverTls()
    {
        QFETCH(QString, host);
        QFETCH(TTlsClientSettings, tls);
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TClientTls client(tls);

        QCOMPARE(Login(host, s.Port()), QStringLiteral("OK"));
        TNetConnection net;
        net.SetServerName(kObject);
        net.SetHost(host);
        net.SetPort(s.Port());
        net.SetTimeout(30000);
        VariantArray filter = NoFilter();
        QList<TNetArg> args;
        for (Variant &v : filter)
            args << ByRef(v);
        TDataPacket list = Packet(net.Call(QStringLiteral("GetReembSupri"), args));
        QVERIFY(list.Rows.size() > 0);
        const int row = RowOf(list, QStringLiteral("0001"), QStringLiteral("0000000001"));
        QVERIFY(row >= 0);

        Edit(list, row, {{"DSOBSSOLISUP", "Gravado por conexão cifrada"}});
        const Variant saved = net.Call(QStringLiteral("SetUpdReemb"), {list.ToVariant(), "0001", "0000000001"});
        QCOMPARE(Status0(saved), QStringLiteral("OK"));

        VariantArray again = NoFilter();
        QList<TNetArg> againArgs;
        for (Variant &v : again)
            againArgs << ByRef(v);
        const TDataPacket back = Packet(net.Call(QStringLiteral("GetReembSupri"), againArgs));
        QCOMPARE(Value(back, RowOf(back, "0001", "0000000001"), "DSOBSSOLISUP").ToString(), QStringLiteral("Gravado por conexão cifrada"));
    }

    void wire_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("TLS") << true;
        QTest::newRow("texto claro (a referência do que se vê)") << false;
    }

    // What travels between workstation and server: over TLS neither the password nor the session
    // token can be read on the way; in plain text both can.
    void wire()
    {
        QFETCH(bool, tls);
        TTlsServer s(tls ? m_certs.Server : TTestCertificates::TPair{});
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TWireTap tap(s.Port());
        QVERIFY(tap.Port() != 0);
        TClientTls client(tls ? ByAuthority(m_certs.CaFile()) : TTlsClientSettings{});
        QCOMPARE(Login(QStringLiteral("127.0.0.1"), tap.Port()), QStringLiteral("OK"));
        const QByteArray token = TNetConnection::SessionToken().toLatin1();
        QCOMPARE(token.size(), 64);
        TNetConnection net;
        net.SetServerName(kObject);
        net.SetPort(tap.Port());
        net.Open();   // presents the token
        QTRY_VERIFY(tap.Seen().contains(tls ? QByteArray("\x17\x03\x03") : token));   // the hello went through
        const QByteArray seen = tap.Seen();
        QCOMPARE(seen.contains(THarness::Password().toUtf8()), !tls);
        QCOMPARE(seen.contains(token), !tls);
        QCOMPARE(seen.contains("Kalvora.Sessao"), !tls);
    }

    void refusedServer_data()
    {
        QTest::addColumn<int>("served");   // which certificate the server shows
        QTest::addColumn<TTlsClientSettings>("tls");
        QTest::addColumn<QString>("why");
        const TTlsClientSettings company = ByAuthority(m_certs.CaFile());
        QTest::newRow("outra autoridade") << 0 << company
                                          << QStringLiteral("não foi emitido pela autoridade certificadora configurada (%1)").arg(m_certs.CaFile());
        QTest::newRow("vencido") << 1 << company << QStringLiteral("está vencido desde 01/02/2020");
        // Without an authority file the system's authorities are asked, and the company's is not one of them.
        QTest::newRow("autoridades do sistema") << 0 << ByAuthority(QString())
                                                << QStringLiteral("não foi emitido por uma autoridade certificadora reconhecida");
        QTest::newRow("outro host") << 2 << company << QStringLiteral("foi emitido para outro.exemplo.com.br, não para 127.0.0.1");
        const QByteArray pinned = TTestCertificates::Fingerprint(m_certs.Server.Cert);
        const QByteArray otherPrint = TTestCertificates::Fingerprint(m_certs.OtherCa.Cert);
        QTest::newRow("impressão digital de outro certificado")
            << 0 << ByPin(pinned)
            << QStringLiteral("sua impressão digital SHA-256 (%1) não é a configurada").arg(TlsClient::FormatFingerprint(otherPrint));
        QTest::newRow("impressão digital de um certificado vencido")
            << 1 << ByPin(TTestCertificates::Fingerprint(m_certs.Expired.Cert)) << QStringLiteral("está vencido desde 01/02/2020");
    }

    // The password never leaves the workstation: the log-in itself is refused, and so are the
    // other connections.
    void refusedServer()
    {
        QFETCH(int, served);
        QFETCH(TTlsClientSettings, tls);
        QFETCH(QString, why);
        const TTestCertificates::TPair pairs[] = {m_certs.OtherCa, m_certs.Expired, m_certs.OtherHost};
        TTlsServer s(pairs[served]);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TClientTls client(tls);

        QCOMPARE(ErrorOf([&] { Login(QStringLiteral("127.0.0.1"), s.Port()); }), NotTrusted(s.Port(), why));
        QVERIFY(TNetConnection::SessionToken().isEmpty());

        KmrTest::TConnectNotices notices;
        TNetConnection net;
        net.SetServerName(kObject);
        net.SetPort(s.Port());
        net.SetThrowException(false);
        net.Open();
        QVERIFY(!net.Connected());
        QCOMPARE(notices.Texts, QStringList{NotTrusted(s.Port(), why)});
    }

    void plainClientRefused_data()
    {
        QTest::addColumn<QByteArray>("first");   // empty: the workstation's own connection
        QTest::newRow("estação sem TLS") << QByteArray();
        QTest::newRow("outro protocolo") << QByteArray("GET / HTTP/1.0\r\n\r\n");
        QTest::newRow("um só byte") << QByteArray("\x16");
    }

    // Answered in plain text with why, and the server goes on serving TLS clients.
    void plainClientRefused()
    {
        QFETCH(QByteArray, first);
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        if (first.isEmpty()) {
            QCOMPARE(ErrorOf([&] { Login(QStringLiteral("127.0.0.1"), s.Port()); }),
                     QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: %2")
                         .arg(s.Port())
                         .arg(ServerTls::PlainClientRefusedText()));
        } else {
            QTcpSocket raw;
            raw.connectToHost(QHostAddress::LocalHost, s.Port());
            QVERIFY(raw.waitForConnected(5000));
            raw.write(first);
            QVERIFY(raw.waitForBytesWritten(5000));
            const auto answer = ReadAnswer(raw);
            QVERIFY(answer.has_value());
            QCOMPARE(answer->Error, ServerTls::PlainClientRefusedText());
            QVERIFY(WaitClosed(raw));
        }
        TClientTls client(ByAuthority(m_certs.CaFile()));
        QCOMPARE(Login(QStringLiteral("127.0.0.1"), s.Port()), QStringLiteral("OK"));
    }

    // A workstation set for TLS before a plain-text server says the negotiation failed, at once: the
    // server logs that the client tried TLS, answers the ClientHello with a TLS alert and closes,
    // instead of taking it for an oversized frame; plain-text workstations are served as before.
    void tlsClientOnPlainServer()
    {
        THarness plain(TTestDatabase::TKind::SQLite);
        QVERIFY(plain.IsValid());
        const QRegularExpression logged(QStringLiteral(
            "^tls: connection from 127\\.0\\.0\\.1:\\d+ refused: the client tried TLS, but this server runs without TLS"));
        QTest::ignoreMessage(QtWarningMsg, logged);
        {
            TClientTls client(ByAuthority(m_certs.CaFile()));
            const QString error = ErrorOf([&] { Login(QStringLiteral("127.0.0.1"), plain.Port()); });
            QVERIFY2(error.startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: a negociação TLS falhou")
                                          .arg(plain.Port())),
                     qPrintable(error));
        }

        // What a client in its handshake reads: one fatal handshake_failure alert, then the close.
        QTest::ignoreMessage(QtWarningMsg, logged);
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, plain.Port());
        QVERIFY(raw.waitForConnected(5000));
        raw.write(QByteArray("\x16\x03\x01\x00\x04\x01\x00\x00\x00", 9));
        QVERIFY(raw.waitForBytesWritten(5000));
        QByteArray got;
        while (raw.state() == QAbstractSocket::ConnectedState && raw.waitForReadyRead(10000))
            got += raw.readAll();
        got += raw.readAll();
        QCOMPARE(got.toHex(' '), QByteArray("\x15\x03\x03\x00\x02\x02\x28", 7).toHex(' '));
        QVERIFY(WaitClosed(raw));

        QCOMPARE(Login(QStringLiteral("127.0.0.1"), plain.Port()), QStringLiteral("OK"));
    }

    // Beyond the connection limit a TLS client still reads why.
    void limitRefusalOverTls()
    {
        TTlsServer s(m_certs.Server, 1);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TClientTls client(ByAuthority(m_certs.CaFile()));
        QCOMPARE(Login(QStringLiteral("127.0.0.1"), s.Port()), QStringLiteral("OK"));
        TNetConnection first, second;
        for (TNetConnection *n : {&first, &second}) {
            n->SetServerName(kObject);
            n->SetPort(s.Port());
        }
        // The log-in's connection frees its slot once the server has seen it close.
        QTRY_COMPARE_WITH_TIMEOUT(ErrorOf([&] { first.Call(QStringLiteral("GetData"), {}); }), QString(), 10000);
        QCOMPARE(ErrorOf([&] { second.Call(QStringLiteral("GetData"), {}); }),
                 QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: O servidor de aplicação atingiu o "
                                "limite de 1 conexões simultâneas. Tente novamente mais tarde.")
                     .arg(s.Port()));
    }

    void largeAnswerInParts_data()
    {
        QTest::addColumn<bool>("probe");   // the probe's bytes; otherwise the request list of the demo
        QTest::addColumn<int>("size");     // bytes asked of the probe
        QTest::addColumn<int>("frame");    // the servers' frame limit
        QTest::newRow("24 MB em quadros de 1 MB") << true << 24 * 1024 * 1024 << 1024 * 1024;
        QTest::newRow("um quadro de 9 MB") << true << 9 * 1024 * 1024 << 16 * 1024 * 1024;
        QTest::newRow("lista de solicitações em quadros de 1 KB") << false << 0 << 1024;
    }

    // A long answer in parts, over TLS, arrives byte for byte as the plain-text server sends it.
    void largeAnswerInParts()
    {
        QFETCH(bool, probe);
        QFETCH(int, size);
        QFETCH(int, frame);
        QByteArray got[2];
        for (int tls = 0; tls < 2; ++tls) {
            TClientTls client(tls ? ByAuthority(m_certs.CaFile()) : TTlsClientSettings{});
            if (probe) {
                TProbeServer fx(tls ? &m_certs.Server : nullptr, frame);
                QVERIFY(fx.Start());
                TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
                TNetConnection net;
                net.SetServerName(QStringLiteral("Teste.Sonda"));
                net.SetPort(fx.Port());
                net.SetTimeout(60000);
                got[tls] = net.Call(QStringLiteral("Grande"), {size}).ToBytes();
                QCOMPARE(got[tls].size(), size);
                QCOMPARE(net.Call(QStringLiteral("Operador"), {}), Variant("OP1"));   // in step after it
            } else {
                TTlsServer s(tls ? m_certs.Server : TTestCertificates::TPair{}, 256, frame);
                QVERIFY2(s.Listening, qPrintable(s.Error()));
                QCOMPARE(Login(QStringLiteral("127.0.0.1"), s.Port()), QStringLiteral("OK"));
                TNetConnection net;
                net.SetServerName(kObject);
                net.SetPort(s.Port());
                VariantArray filter = NoFilter();
                QList<TNetArg> args;
                for (Variant &v : filter)
                    args << ByRef(v);
                const Variant list = net.Call(QStringLiteral("GetReembSupri"), args);
                QVERIFY(Packet(list).Rows.size() > 0);
                got[tls] = Rpc::EncodeVariant(list);
                QVERIFY2(got[tls].size() > 4 * frame, QByteArray::number(got[tls].size()));   // it did go in parts
            }
        }
        QVERIFY(got[0] == got[1]);
    }

    // A request longer than a part (a receipt's file) goes in parts over TLS as in plain text,
    // and the server gathers it byte for byte.
    void largeRequestInParts()
    {
        QByteArray sent(9 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 131 % 251);
        for (int tls = 0; tls < 2; ++tls) {
            TClientTls client(tls ? ByAuthority(m_certs.CaFile()) : TTlsClientSettings{});
            TProbeServer fx(tls ? &m_certs.Server : nullptr, 16 * 1024 * 1024);
            QVERIFY(fx.Start());
            TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
            TNetConnection net;
            net.SetServerName(QStringLiteral("Teste.Sonda"));
            net.SetPort(fx.Port());
            net.SetTimeout(60000);
            const Variant echo = net.Call(QStringLiteral("Eco"), {Variant(sent)});
            QVERIFY2(echo.IsArray() && echo[0].ToBytes() == sent, tls ? "over TLS" : "in plain text");
            QCOMPARE(net.Call(QStringLiteral("Operador"), {}), Variant("OP1"));   // in step after it
        }
    }

    void sessionResumed_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("TLS 1.3") << TLS1_3_VERSION;
        QTest::newRow("TLS 1.2") << TLS1_2_VERSION;
    }

    // A client that comes back with the session of its earlier connection resumes it, with no
    // full handshake; a server started again, with new ticket keys, makes a full one instead.
    void sessionResumed()
    {
        QFETCH(int, version);
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TRawTls client(version);
        TKeptSession kept;
        QVERIFY(client.Connect(s.Port()));
        QVERIFY(!client.Resumed());
        QVERIFY(client.Hello());   // a TLS 1.3 ticket comes after the handshake: read by now
        kept.Session = client.Session();
        QVERIFY(kept.Session);
        const quint64 before = ServerTls::ResumedHandshakes();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(client.Connect(s.Port(), kept.Session));
            QVERIFY2(client.Resumed(), qPrintable(QStringLiteral("connection %1, %2").arg(i + 2).arg(client.Version())));
            QVERIFY(client.Hello());
            // A TLS 1.3 client spends a ticket once: it goes on with the one this connection brought.
            SSL_SESSION_free(kept.Session);
            kept.Session = client.Session();
        }
        QCOMPARE(ServerTls::ResumedHandshakes() - before, quint64(3));   // as the server counts them

        QVERIFY(s.Test.Restart());
        QVERIFY(client.Connect(s.Port(), kept.Session));
        QVERIFY(!client.Resumed());
        QVERIFY(client.Hello());
    }

    // The workstation comes back with the ticket of its earlier connection to the same server,
    // checked the same way; other trust settings, or a server started again, make a full handshake.
    void workstationResumesItsSession()
    {
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TClientTls client(ByAuthority(m_certs.CaFile()));
        QCOMPARE(Login(QStringLiteral("127.0.0.1"), s.Port()), QStringLiteral("OK"));
        auto call = [&](const QString &host = QStringLiteral("127.0.0.1")) {
            TNetConnection net;
            net.SetServerName(kObject);
            net.SetHost(host);
            net.SetPort(s.Port());
            net.SetTimeout(30000);
            return net.Call(QStringLiteral("GetData"), {}).VarType() == TVarType::varDate;
        };
        quint64 before = ServerTls::ResumedHandshakes();
        for (int i = 0; i < 3; ++i)
            QVERIFY(call());
        QCOMPARE(ServerTls::ResumedHandshakes() - before, quint64(3));
        // The same server by another name is checked by that name: a session of its own.
        before = ServerTls::ResumedHandshakes();
        QVERIFY(call(QStringLiteral("localhost")));
        QCOMPARE(ServerTls::ResumedHandshakes() - before, quint64(0));

        // A pin added to the settings is another trust: its first connection checks everything.
        TTlsClientSettings both = ByAuthority(m_certs.CaFile());
        both.Fingerprint = TTestCertificates::Fingerprint(m_certs.Server.Cert);
        TlsClient::SetSettings(both);
        before = ServerTls::ResumedHandshakes();
        QVERIFY(call());
        QCOMPARE(ServerTls::ResumedHandshakes() - before, quint64(0));
        QVERIFY(call());
        QCOMPARE(ServerTls::ResumedHandshakes() - before, quint64(1));

        QVERIFY(s.Test.Restart());
        const quint64 completed = ServerTls::CompletedHandshakes();
        before = ServerTls::ResumedHandshakes();
        QCOMPARE(Login(QStringLiteral("127.0.0.1"), s.Port()), QStringLiteral("OK"));
        QVERIFY(ServerTls::CompletedHandshakes() > completed);
        QCOMPARE(ServerTls::ResumedHandshakes() - before, quint64(0));
    }

    // The same seen by OpenSSL's command-line client, the operator's way to check it.
    void sessionResumedByOpensslTool()
    {
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        const QString session = m_certs.Dir() + QStringLiteral("/sessao.pem");
        QString outputs[2];
        for (int i = 0; i < 2; ++i) {
            QProcess tool;
            tool.setProcessChannelMode(QProcess::MergedChannels);
            tool.start(QStringLiteral("openssl"), {"s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(s.Port()), "-CAfile",
                                                   m_certs.CaFile(), i == 0 ? "-sess_out" : "-sess_in", session});
            QVERIFY(tool.waitForStarted(10000));
            // Until the handshake is reported and, the first time, the ticket is kept; then the
            // end of its input closes the connection.
            const auto done = [&] {
                outputs[i] += QString::fromLocal8Bit(tool.readAll());
                return outputs[i].contains(QRegularExpression(QStringLiteral("(New|Reused), TLSv"))) && (i > 0 || QFileInfo(session).size() > 0);
            };
            QTRY_VERIFY_WITH_TIMEOUT(done(), 10000);
            tool.closeWriteChannel();
            QVERIFY(tool.waitForFinished(10000));
            outputs[i] += QString::fromLocal8Bit(tool.readAll());
        }
        QVERIFY2(outputs[0].contains(QStringLiteral("New, TLSv1.3")), qPrintable(outputs[0]));
        QVERIFY2(outputs[1].contains(QStringLiteral("Reused, TLSv1.3")), qPrintable(outputs[1]));
    }

    // A key update the client asks for is answered with the server's own, and the calls go on.
    void keyUpdate()
    {
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TRawTls client(TLS1_3_VERSION);
        QVERIFY(client.Connect(s.Port()));
        QVERIFY(client.Hello());
        for (int i = 1; i <= 2; ++i) {
            QVERIFY(client.RequestKeyUpdate());
            QVERIFY(client.Hello());
            QCOMPARE(client.KeyUpdatesReceived, i);
        }
    }

    void brokenRecord_data()
    {
        QTest::addColumn<bool>("handshake");    // the client completes the handshake first
        QTest::addColumn<QByteArray>("bytes");  // then sends these past TLS
        QTest::addColumn<bool>("endOutput");    // and closes its side
        QTest::addColumn<QString>("logged");    // the server's log line; empty = none
        const QString closed = QStringLiteral("^tls: connection from 127\\.0\\.0\\.1:\\d+ closed: .+");
        QByteArray forged("\x17\x03\x03\x00\x20", 5);
        forged += QByteArray(32, '\x5a');
        QTest::newRow("registro adulterado") << true << forged << false << closed;
        QTest::newRow("registro longo demais") << true << QByteArray("\x17\x03\x03\xff\xff", 5) + QByteArray(64, 'x') << false << closed;
        QTest::newRow("tipo de registro desconhecido") << true << QByteArray("\x63\x03\x03\x00\x03" "abc", 8) << false << closed;
        QTest::newRow("registro truncado e fim") << true << QByteArray("\x17\x03\x03\x01\x00", 5) + QByteArray(10, 'x') << true
                                                 << QString();
        QTest::newRow("ClientHello malformado")
            << false << QByteArray("\x16\x03\x01\x00\x04\x01\x00\x00\x00", 9) << false
            << QStringLiteral("^tls: negotiation with 127\\.0\\.0\\.1:\\d+ failed: .+");
    }

    // The server logs, closes that connection and goes on serving the others.
    void brokenRecord()
    {
        QFETCH(bool, handshake);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, endOutput);
        QFETCH(QString, logged);
        TTlsServer s(m_certs.Server);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        TClientTls tls(ByAuthority(m_certs.CaFile()));
        QCOMPARE(Login(QStringLiteral("127.0.0.1"), s.Port()), QStringLiteral("OK"));
        TNetConnection other;   // open before, used after
        other.SetServerName(kObject);
        other.SetPort(s.Port());
        QCOMPARE(ErrorOf([&] { other.Call(QStringLiteral("GetData"), {}); }), QString());

        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        if (handshake) {
            TRawTls client;
            QVERIFY(client.Connect(s.Port()));
            QVERIFY(client.Hello());
            QVERIFY(client.SendRaw(bytes));
            if (endOutput)
                client.EndOutput();
            QVERIFY(client.ServerClosed());
        } else {
            QTcpSocket raw;
            raw.connectToHost(QHostAddress::LocalHost, s.Port());
            QVERIFY(raw.waitForConnected(5000));
            raw.write(bytes);
            QVERIFY(raw.waitForBytesWritten(5000));
            QVERIFY(WaitClosed(raw));
        }

        QCOMPARE(ErrorOf([&] { other.Call(QStringLiteral("GetData"), {}); }), QString());
        TRawTls next;
        QVERIFY(next.Connect(s.Port()));
        QVERIFY(next.Hello());
    }

    // Clients refused before any frame (plain text, silent, gone at once) give their slot back.
    void refusedClientsFreeTheirSlot()
    {
        TTlsServer s(m_certs.Server, 1);
        QVERIFY2(s.Listening, qPrintable(s.Error()));
        for (int i = 0; i < 3; ++i) {
            QTcpSocket raw;
            raw.connectToHost(QHostAddress::LocalHost, s.Port());
            QVERIFY(raw.waitForConnected(5000));
            if (i == 0) {
                raw.write("GET / HTTP/1.0\r\n\r\n");
                QVERIFY(raw.waitForBytesWritten(5000));
                QVERIFY(WaitClosed(raw));
            } else {
                raw.abort();
            }
        }
        TClientTls client(ByAuthority(m_certs.CaFile()));
        // One log-in per try: each takes the only slot until the server sees it closed, so a
        // check that logged in again to compare (as QTRY_COMPARE does) could be refused by its own
        // previous try.
        QString outcome;
        const QDeadlineTimer until(10000);
        do {
            QString result;
            const QString error = ErrorOf([&] { result = Login(QStringLiteral("127.0.0.1"), s.Port()); });
            outcome = error.isEmpty() ? result : error;
            if (outcome == QLatin1String("OK"))
                break;
            QTest::qWait(50);
        } while (!until.hasExpired());
        QCOMPARE(outcome, QStringLiteral("OK"));
    }

    void settingsRefused_data()
    {
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("keyMode");   // octal permissions given to the key file
        QTest::addColumn<QString>("error");   // a part of the refusal; empty = accepted
        const QString cert = m_certs.Server.Cert, key = m_certs.Server.Key;
        QTest::newRow("0600") << cert << key << 0600 << QString();
        QTest::newRow("0400") << cert << key << 0400 << QString();
        const QString loose = QStringLiteral("a chave privada TLS %1 pode ser lida por outros usuários além do dono").arg(key);
        QTest::newRow("0644") << cert << key << 0644 << loose;
        QTest::newRow("0640") << cert << key << 0640 << loose;
        QTest::newRow("0604") << cert << key << 0604 << loose;
        QTest::newRow("0620") << cert << key << 0620 << loose;
        QTest::newRow("sem chave") << cert << QString() << 0600 << QStringLiteral("TLS exige o certificado e a chave privada");
        QTest::newRow("chave ausente") << cert << m_certs.Dir() + QStringLiteral("/nada.key") << 0600
                                       << QStringLiteral("não foi possível ler a chave privada TLS");
        QTest::newRow("certificado não PEM") << key << key << 0600 << QStringLiteral("não contém um certificado PEM");
        QTest::newRow("chave não PEM") << cert << CertAsKey() << 0600 << QStringLiteral("não contém uma chave privada PEM");
        QTest::newRow("chave de outro certificado")
            << cert << m_certs.OtherCa.Key << 0600 << QStringLiteral("a chave privada %1 não é a do certificado %2").arg(m_certs.OtherCa.Key, cert);
    }

    void settingsRefused()
    {
        QFETCH(QString, cert);
        QFETCH(QString, key);
        QFETCH(int, keyMode);
        QFETCH(QString, error);
        const QString &expected = error;
        const QFile::Permissions before = QFile::permissions(m_certs.Server.Key);
        if (QFile::exists(key))
            QVERIFY(::chmod(QFile::encodeName(key).constData(), mode_t(keyMode)) == 0);
        TServerConfig cfg;
        cfg.TlsCertificateFile = cert;
        cfg.TlsKeyFile = key;
        TRpcServer server(cfg);
        const bool listening = server.Listen();
        const QString message = server.ErrorString();
        QFile::setPermissions(m_certs.Server.Key, before);
        if (expected.isEmpty()) {
            QVERIFY2(listening, qPrintable(message));
        } else {
            QVERIFY(!listening);
            QVERIFY2(message.contains(expected), qPrintable(message));
        }
    }

    void plainTextOnlyOnLoopback_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("todas as interfaces") << QStringLiteral("0.0.0.0");
        QTest::newRow("IPv6, todas") << QStringLiteral("::");
        QTest::newRow("endereço da rede") << QStringLiteral("192.0.2.10");
    }

    // Refused before binding anything; allowed only when a setting says so, with a warning.
    void plainTextOnlyOnLoopback()
    {
        QFETCH(QString, address);
        TServerConfig cfg;
        cfg.ListenAddress = QHostAddress(address);
        TRpcServer server(cfg);
        QVERIFY(!server.Listen());
        QVERIFY2(server.ErrorString().startsWith(QStringLiteral("recusado escutar em %1 sem TLS").arg(cfg.ListenAddress.toString())),
                 qPrintable(server.ErrorString()));

        cfg.AllowPlainRemote = true;
        std::shared_ptr<ServerTls::TContext> tls;
        QString error;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("listening on .* WITHOUT TLS")));
        QVERIFY(ServerTls::Prepare(cfg, tls, error));
        QVERIFY(!tls);
    }

    // The program itself: it does not start, and says why.
    void serverProgramRefusesPlainRemote()
    {
        TTestDatabase db(TTestDatabase::TKind::SQLite);
        QVERIFY(db.IsValid());
        const TServerConfig cfg = db.Config();
        QProcess server;
        server.start(QStringLiteral(KMR_BINARY_DIR "/bin/kmr-appserver"),
                     {"--listen", "0.0.0.0", "--port", "0", "--db-kind", "sqlite", "--db-path", cfg.DbPath, "--credentials",
                      cfg.CredentialStorePath});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(server.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("recusado escutar em 0.0.0.0 sem TLS")), qPrintable(err));
        QVERIFY(server.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_Tls)
#include "tst_tls.moc"
