// TLS between workstation and application server: a session over TLS end to end, what a machine on
// the way reads, the workstation's refusal of a server whose certificate does not pass, a
// plain-text client before a TLS server, the rule that only loopback goes without TLS, and the key
// file's permissions.
#include "ReembSupriHarness.h"
#include "rpcfixture.h"
#include "TestCertificates.h"
#include "TestDialogs.h"
#include "TestServer.h"
#include "TlsClient.h"
#include "TlsSettings.h"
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
#include <thread>
#include <unistd.h>

namespace {

const QString kObject = QStringLiteral("KMR02000.rdmReembSupri");

/** The application server on a demo database in this process, with the TLS settings given. */
struct TTlsServer {
    KmrTest::TTestServer Test;
    bool Listening = false;

    explicit TTlsServer(const TTestCertificates::TPair &pair, int maxConnections = 256)
    {
        Test.Config.TlsCertificateFile = pair.Cert;
        Test.Config.TlsKeyFile = pair.Key;
        Test.Config.MaxConnections = maxConnections;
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

        KmrTest::TTestDialogs dialogs;
        TNetConnection net;
        net.SetServerName(kObject);
        net.SetPort(s.Port());
        net.SetThrowException(false);
        net.Open();
        QVERIFY(!net.Connected());
        QCOMPARE(dialogs.Texts(), QStringList{NotTrusted(s.Port(), why)});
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
