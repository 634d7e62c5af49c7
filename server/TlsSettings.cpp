#include "TlsSettings.h"
#include "RpcCodec.h"
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QtDebug>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace ServerTls {

namespace {

constexpr int FirstBytesWaitMs = 30000;   // a client speaks first: ClientHello, or our hello frame
constexpr int SecondByteWaitMs = 1000;
constexpr int RefusalReadMs = 2000;       // time given to a refused plain-text client to read why

bool ReadFile(const QString &path, const char *what, QByteArray &data, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("não foi possível ler o %1 %2: %3").arg(QLatin1String(what), path, f.errorString());
        return false;
    }
    data = f.readAll();
    return true;
}

/** Only the owner may read (or write) the private key: group and others have no access at all. */
bool KeyFileIsPrivate(const QString &path, QString &error)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        error = QStringLiteral("não foi possível ler a chave privada TLS %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = QStringLiteral("a chave privada TLS %1 pode ser lida por outros usuários além do dono (permissões %2); "
                               "deixe-a só para o dono: chmod 600 %1")
                    .arg(path, QString::number(st.st_mode & 0777, 8));
        return false;
    }
    return true;
}

/** The checked certificate chain and key, made into the server's TLS context. */
std::shared_ptr<TContext> Load(const TServerConfig &config, QString &subject, QDateTime &expiry, QString &error)
{
    if (config.TlsCertificateFile.isEmpty() || config.TlsKeyFile.isEmpty()) {
        error = QStringLiteral("TLS exige o certificado e a chave privada do servidor ([tls] certificate e [tls] key)");
        return nullptr;
    }
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("esta instalação do Qt não tem suporte a TLS (o backend OpenSSL precisa da biblioteca libssl3)");
        return nullptr;
    }
    QByteArray certData, keyData;
    if (!ReadFile(config.TlsCertificateFile, "certificado TLS", certData, error))
        return nullptr;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certData, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        error = QStringLiteral("o arquivo %1 não contém um certificado PEM").arg(config.TlsCertificateFile);
        return nullptr;
    }
    if (!KeyFileIsPrivate(config.TlsKeyFile, error) || !ReadFile(config.TlsKeyFile, "arquivo da chave privada TLS", keyData, error))
        return nullptr;
    QSslKey key;
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        key = QSslKey(keyData, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        keyData.fill('\0');
        error = QStringLiteral("o arquivo %1 não contém uma chave privada PEM sem senha (RSA ou EC)").arg(config.TlsKeyFile);
        return nullptr;
    }
    if (key.algorithm() != chain.first().publicKey().algorithm()) {
        keyData.fill('\0');
        error = QStringLiteral("a chave privada %1 não é a do certificado %2").arg(config.TlsKeyFile, config.TlsCertificateFile);
        return nullptr;
    }
    key.clear();
    // OpenSSL checks as well that the key is the certificate's own, not merely of the same kind.
    std::shared_ptr<TContext> context = TContext::Create(certData, keyData, config.TlsCertificateFile, config.TlsKeyFile, error);
    keyData.fill('\0');
    if (!context)
        return nullptr;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (chain.first().expiryDate() < now)
        qWarning("tls: the server certificate %s expired on %s: workstations will refuse it",
                 qPrintable(config.TlsCertificateFile), qPrintable(chain.first().expiryDate().toString(Qt::ISODate)));
    else if (chain.first().effectiveDate() > now)
        qWarning("tls: the server certificate %s is valid only from %s", qPrintable(config.TlsCertificateFile),
                 qPrintable(chain.first().effectiveDate().toString(Qt::ISODate)));
    subject = chain.first().subjectDisplayName();
    expiry = chain.first().expiryDate();
    return context;
}

bool IsLoopback(const QHostAddress &address)
{
    return address.isLoopback();
}

} // namespace

bool Configured(const TServerConfig &config)
{
    return !config.TlsCertificateFile.isEmpty() || !config.TlsKeyFile.isEmpty();
}

bool Prepare(const TServerConfig &config, std::shared_ptr<TContext> &tls, QString &error)
{
    tls.reset();
    if (Configured(config)) {
        QString subject;
        QDateTime expiry;
        tls = Load(config, subject, expiry, error);
        if (tls)
            qInfo("tls: every connection is TLS 1.2 or later; certificate %s (%s), valid until %s", qPrintable(config.TlsCertificateFile),
                  qPrintable(subject), qPrintable(expiry.toString(Qt::ISODate)));
        return tls != nullptr;
    }
    if (IsLoopback(config.ListenAddress))
        return true;
    if (!config.AllowPlainRemote) {
        error = QStringLiteral("recusado escutar em %1 sem TLS: as senhas e as sessões dos operadores passariam em texto claro "
                               "pela rede. Configure [tls] certificate e [tls] key, ou, só se a rede for protegida de outra forma, "
                               "[server] allow_plain_remote = true")
                    .arg(config.ListenAddress.toString());
        return false;
    }
    qWarning("tls: WARNING: listening on %s WITHOUT TLS (allow_plain_remote): operators' passwords and session tokens "
             "travel in plain text",
             qPrintable(config.ListenAddress.toString()));
    return true;
}

bool LooksLikeTls(const QByteArray &bytes)
{
    // A frame of ours starts with its length: 0x16 0x03... would announce some 369 MB, beyond any limit.
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x16 && quint8(bytes[1]) == 0x03;
}

void RefuseTlsClient(QTcpSocket &socket, const QString &peer)
{
    qWarning("tls: connection from %s refused: the client tried TLS, but this server runs without TLS "
             "(no [tls] certificate and key in its settings)",
             qPrintable(peer));
    socket.readAll();
    // An alert record outside encryption: fatal (2), handshake_failure (40).
    static const char alert[] = {0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
    socket.write(alert, sizeof alert);
    socket.disconnectFromHost();   // once the alert is out
}

QString PlainClientRefusedText()
{
    return QStringLiteral("O servidor de aplicação exige conexão cifrada (TLS). Configure na estação a autoridade certificadora "
                          "([server] ca_file) ou a impressão digital do certificado do servidor ([server] fingerprint).");
}

bool Admit(QTcpSocket &socket, qintptr descriptor, const QString &peer)
{
    // Peeked, not read: the handshake must see the ClientHello from its first byte.
    QByteArray first(2, '\0');
    const QDeadlineTimer deadline(FirstBytesWaitMs);
    std::optional<QDeadlineTimer> secondByte;
    ssize_t n = 0;
    for (;;) {
        pollfd p {int(descriptor), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;   // silent past the wait
        n = ::recv(int(descriptor), first.data(), size_t(first.size()), MSG_PEEK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;   // closed (or shut by the server's stop)
        if (n >= first.size() || quint8(first[0]) != 0x16)
            break;
        // One byte so far, as a ClientHello would begin: a moment for the second.
        if (!secondByte)
            secondByte.emplace(SecondByteWaitMs);
        if (secondByte->hasExpired() || deadline.hasExpired())
            break;
        ::poll(nullptr, 0, 5);
    }
    if (LooksLikeTls(first.left(n)))
        return true;
    qWarning("tls: plain-text connection from %s refused: this server speaks TLS only", qPrintable(peer));
    // What the client sent is read first and everything it still sends until it closes: a close
    // with unread input would reset the connection and could lose the answer.
    const QDeadlineTimer reading(RefusalReadMs);
    auto left = [&] { return int(qMax<qint64>(1, reading.remainingTime())); };
    socket.waitForReadyRead(qMin(100, left()));
    socket.readAll();
    socket.write(Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(PlainClientRefusedText())));
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(left())) {
    }
    while (socket.state() == QAbstractSocket::ConnectedState && !reading.hasExpired()) {
        socket.waitForReadyRead(left());
        socket.readAll();
    }
    return false;
}

} // namespace ServerTls
