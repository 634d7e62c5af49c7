/*
 * Opens encrypted sockets to a server and blocks the caller until the handshake and the checks on
 * the certificate are over. Connect builds its configuration from the settings its caller passes,
 * adds the parsed authorities and a ticket of an earlier session, waits for the handshake and then
 * does by hand the checks that Qt was not asked to do. It hands back either a usable socket or a
 * Portuguese message made by the reason helpers. The settings, the parsed authority file and the
 * tickets are shared by the whole process, each behind its own mutex.
 */
#include "TlsClient.h"
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>
#include <memory>

namespace TlsClient {

namespace {

QMutex g_mutex;
TTlsClientSettings g_settings;

/** The authority file as last read: parsing certificates is the dearest part of opening a
 *  connection on the workstation's side, so the file is read again only when it changes. */
struct TAuthorities {
    QString Path;
    QDateTime Modified;
    // No real file has this size, so a record never filled cannot match in Authorities.
    qint64 Size = -1;
    QList<QSslCertificate> Certificates;
};
QMutex g_authoritiesMutex;
TAuthorities g_authorities;

/** The last session ticket of each server, by the trust it was checked with: a reconnection
 *  resumes that session instead of a full handshake. Kept in memory only (it holds the session's
 *  secret), and only for a server that passed every check. */
QMutex g_ticketsMutex;
QHash<QString, QByteArray> g_tickets;

// The trust settings are part of the key, so a session checked under one authority or pin is not
// resumed under another. Host srv, port 8443, no authority file and no pin give "srv:8443"
// followed by two line feeds.
QString TicketKey(const QString &host, quint16 port, const TTlsClientSettings &settings)
{
    return QStringLiteral("%1:%2\n%3\n%4").arg(host).arg(port).arg(settings.CaFile, QString::fromLatin1(settings.Fingerprint.toHex()));
}

// An empty ticket is ignored, so it does not wipe out a usable one stored earlier; any other
// replaces the stored one.
void KeepTicket(const QString &key, const QByteArray &ticket)
{
    if (ticket.isEmpty())
        return;
    QMutexLocker lock(&g_ticketsMutex);
    g_tickets.insert(key, ticket);
}

void ForgetTicket(const QString &key)
{
    QMutexLocker lock(&g_ticketsMutex);
    g_tickets.remove(key);
}

/** The certificates of `path`, empty with `error` when it cannot be read or holds none. */
QList<QSslCertificate> Authorities(const QString &path, QString &error)
{
    const QFileInfo info(path);
    // Held through reading and parsing, so threads that connect together parse the file once and
    // the others find the result.
    QMutexLocker lock(&g_authoritiesMutex);
    if (info.exists() && g_authorities.Path == path && g_authorities.Modified == info.lastModified() && g_authorities.Size == info.size())
        return g_authorities.Certificates;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("não foi possível ler a autoridade certificadora %1: %2").arg(path, f.errorString());
        return {};
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        error = QStringLiteral("o arquivo %1 não contém um certificado PEM de autoridade certificadora").arg(path);
        return {};
    }
    // Only one file is remembered: another path replaces it. The failures above return before
    // this, leaving the earlier entry in place.
    g_authorities = {path, info.lastModified(), info.size(), certificates};
    return certificates;
}

// The day is taken in UTC, so the message shows the same date in whatever time zone the
// workstation runs.
QString Day(const QDateTime &t)
{
    return t.toUTC().date().toString(QStringLiteral("dd/MM/yyyy"));
}

/** The names a certificate was issued for: its DNS and IP alternative names, else its common name. */
QString NamesOf(const QSslCertificate &cert)
{
    QStringList names;
    const auto alt = cert.subjectAlternativeNames();
    for (auto it = alt.cbegin(); it != alt.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry)
            names << it.value();
    }
    // The common name counts only when no DNS or IP entry was found; a certificate whose
    // alternative names are all e-mail addresses also ends up here.
    if (names.isEmpty())
        names = cert.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QStringLiteral("(sem nome)") : names.join(QStringLiteral(", "));
}

// Connect reports only the values in its own ordered list, so a value added here must be added
// there too, or its errors drop out of the message.
enum class TReason { Untrusted, Expired, NotYetValid, OtherHost, Revoked, Other };

// Folds Qt's detailed errors into what the operator needs to know. A missing local issuer and an
// unverifiable first certificate, for example, both become Untrusted and so give one sentence
// instead of two.
TReason ReasonOf(QSslError::SslError e)
{
    switch (e) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
    case QSslError::CertificateSignatureFailed:
    case QSslError::UnableToDecryptCertificateSignature:
    case QSslError::UnableToDecodeIssuerPublicKey:
    case QSslError::InvalidCaCertificate:
    case QSslError::SubjectIssuerMismatch:
    case QSslError::AuthorityIssuerSerialNumberMismatch:
    case QSslError::PathLengthExceeded:
    case QSslError::InvalidPurpose:
        return TReason::Untrusted;
    case QSslError::CertificateExpired: return TReason::Expired;
    case QSslError::CertificateNotYetValid: return TReason::NotYetValid;
    case QSslError::HostNameMismatch: return TReason::OtherHost;
    case QSslError::CertificateRevoked: return TReason::Revoked;
    default: return TReason::Other;
    }
}

// Returns a clause without a subject, which NotTrusted places after "não confere:". Other leaves
// the switch and uses Qt's own text.
QString ReasonText(TReason reason, const QSslError &error, const QSslCertificate &cert, const QString &host,
                   const TTlsClientSettings &settings)
{
    switch (reason) {
    case TReason::Untrusted:
        return settings.CaFile.isEmpty()
                   ? QStringLiteral("não foi emitido por uma autoridade certificadora reconhecida")
                   : QStringLiteral("não foi emitido pela autoridade certificadora configurada (%1)").arg(settings.CaFile);
    case TReason::Expired: return QStringLiteral("está vencido desde %1").arg(Day(cert.expiryDate()));
    case TReason::NotYetValid: return QStringLiteral("só vale a partir de %1").arg(Day(cert.effectiveDate()));
    case TReason::OtherHost: return QStringLiteral("foi emitido para %1, não para %2").arg(NamesOf(cert), host);
    case TReason::Revoked: return QStringLiteral("foi revogado");
    case TReason::Other: break;
    }
    return error.errorString();
}

QString NotTrusted(const QString &host, quint16 port, const QStringList &reasons)
{
    return QStringLiteral("Certificado do servidor de aplicação %1:%2 não confere: %3. A conexão foi recusada.")
        .arg(host).arg(port).arg(reasons.join(QStringLiteral("; ")));
}

} // namespace

void SetSettings(const TTlsClientSettings &settings)
{
    QMutexLocker lock(&g_mutex);
    g_settings = settings;
}

// Returns a copy made under the lock, so a later SetSettings does not change what a caller is
// already working with.
TTlsClientSettings Settings()
{
    QMutexLocker lock(&g_mutex);
    return g_settings;
}

bool ParseFingerprint(const QString &text, QByteArray &sha256)
{
    QString t = text.trimmed();
    const qsizetype eq = t.lastIndexOf(QLatin1Char('='));
    // Keeps what follows the last '=', which drops a label before it. The 32 pairs with 31 colons
    // are 95 characters and become 64 once the colons go.
    if (eq >= 0)
        t = t.mid(eq + 1).trimmed();
    t.remove(QLatin1Char(':'));
    if (t.size() != 64)
        return false;
    for (QChar c : std::as_const(t)) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    sha256 = QByteArray::fromHex(t.toLatin1());
    // isDigit also accepts digits of other scripts; they do not survive toLatin1 and fromHex skips
    // them, so the result comes out short and is refused here. The output has been overwritten by
    // then, so use it only when true is returned.
    return sha256.size() == 32;
}

QString FormatFingerprint(const QByteArray &sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QSslSocket *Connect(const QString &host, quint16 port, const TTlsClientSettings &settings, int timeoutMs,
                    QObject *parent, const QString &prefix, QString &failure)
{
    failure.clear();
    if (!QSslSocket::supportsSsl()) {
        failure = prefix + QStringLiteral("esta instalação do Qt não tem suporte a TLS (o backend OpenSSL precisa da biblioteca libssl3)");
        return nullptr;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    if (!settings.CaFile.isEmpty()) {
        QString error;
        const QList<QSslCertificate> authorities = Authorities(settings.CaFile, error);
        // An unreadable file or one without certificates ends the attempt before a socket exists;
        // it never falls back to the system's authorities.
        if (authorities.isEmpty()) {
            failure = prefix + error;
            return nullptr;
        }
        config.setCaCertificates(authorities);   // the company's authority only, not the system's
    }
    // A pin alone names the one certificate trusted: no authority is asked, its dates still count.
    const bool pinOnly = settings.CaFile.isEmpty() && !settings.Fingerprint.isEmpty();
    // VerifyPeer makes the handshake itself fail on a bad certificate. QueryPeer asks for the
    // certificate but lets the handshake finish, so the date and fingerprint checks further down
    // are the ones that decide. With both an authority and a pin, VerifyPeer applies and the pin
    // is checked on top.
    config.setPeerVerifyMode(pinOnly ? QSslSocket::QueryPeer : QSslSocket::VerifyPeer);

    const QString ticketKey = TicketKey(host, port, settings);
    // Qt leaves session persistence disabled by default, and sessionTicket() would then stay empty
    // with nothing to resume.
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    {
        // The block frees the mutex before the handshake: KeepTicket and ForgetTicket lock it
        // again later, and it is not recursive.
        QMutexLocker lock(&g_ticketsMutex);
        const auto ticket = g_tickets.constFind(ticketKey);
        if (ticket != g_tickets.constEnd())
            config.setSessionTicket(*ticket);
    }

    auto *socket = new QSslSocket(parent);
    socket->setSslConfiguration(config);
    // A TLS 1.3 ticket comes after the handshake, maybe before the checks below are done: it is
    // kept for the next connection only once the server passed them.
    auto trusted = std::make_shared<bool>(false);
    // The handler lives as long as the socket, beyond this function, hence the shared flag.
    // Tickets that arrive while the caller uses the connection still replace the stored one.
    QObject::connect(socket, &QSslSocket::newSessionTicketReceived, socket, [socket, trusted, ticketKey] {
        if (*trusted)
            KeepTicket(ticketKey, socket->sslConfiguration().sessionTicket());
    });
    // Every refusal after the socket is created goes through here, so the socket is freed and the
    // stored ticket dropped; the next attempt then starts with a full handshake.
    auto fail = [&](const QString &text) -> QSslSocket * {
        failure = text;
        ForgetTicket(ticketKey);
        socket->abort();
        delete socket;
        return nullptr;
    };
    socket->connectToHostEncrypted(host, port);
    if (!socket->waitForEncrypted(timeoutMs)) {
        const QList<QSslError> errors = socket->sslHandshakeErrors();
        if (!errors.isEmpty()) {
            // Each reason once, the most telling first.
            QStringList reasons;
            // The outer loop sets the order of the message: errors reported as expired, then
            // self-signed, come out as untrusted first and expired second. The inner loop stops at
            // the first match, except for Other, where each error may have a different text.
            for (TReason r : {TReason::Untrusted, TReason::Expired, TReason::NotYetValid, TReason::OtherHost, TReason::Revoked, TReason::Other}) {
                for (const QSslError &e : errors) {
                    if (ReasonOf(e.error()) != r)
                        continue;
                    // Some errors carry no certificate; the server's own then supplies the dates
                    // and names.
                    const QSslCertificate cert = e.certificate().isNull() ? socket->peerCertificate() : e.certificate();
                    const QString text = ReasonText(r, e, cert, host, settings);
                    if (!reasons.contains(text))
                        reasons << text;
                    if (r != TReason::Other)
                        break;
                }
            }
            return fail(NotTrusted(host, port, reasons));
        }
        switch (socket->error()) {
        case QAbstractSocket::SocketTimeoutError:
            return fail(prefix + QStringLiteral("tempo esgotado"));
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::RemoteHostClosedError:
            return fail(prefix + QStringLiteral("a negociação TLS falhou (o servidor não atende com conexão cifrada?): %1").arg(socket->errorString()));
        default:
            return fail(prefix + socket->errorString());
        }
    }
    const QSslCertificate cert = socket->peerCertificate();
    if (pinOnly) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (cert.expiryDate() < now)
            return fail(NotTrusted(host, port, {QStringLiteral("está vencido desde %1").arg(Day(cert.expiryDate()))}));
        if (cert.effectiveDate() > now)
            return fail(NotTrusted(host, port, {QStringLiteral("só vale a partir de %1").arg(Day(cert.effectiveDate()))}));
    }
    // Compares raw bytes, so the setting must hold the 32 bytes ParseFingerprint yields, not their
    // hex text.
    if (!settings.Fingerprint.isEmpty()) {
        const QByteArray actual = cert.digest(QCryptographicHash::Sha256);
        if (actual != settings.Fingerprint)
            return fail(NotTrusted(host, port, {QStringLiteral("sua impressão digital SHA-256 (%1) não é a configurada").arg(FormatFingerprint(actual))}));
    }
    *trusted = true;
    // Stores a ticket that came during the handshake, which the handler passed over while the flag
    // was still false. If none has come yet the value is empty and KeepTicket ignores it.
    KeepTicket(ticketKey, socket->sslConfiguration().sessionTicket());
    return socket;
}

} // namespace TlsClient
