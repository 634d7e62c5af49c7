#include "TlsClient.h"
#include "TlsRecords.h"
#include "SocketWait.h"
#include <QScopeGuard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSslCertificate>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QSslError>
#include <QTcpSocket>
#include <QStringList>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace TlsClient {

namespace {

QMutex g_mutex;
TTlsClientSettings g_settings;

/** The authority file as last read: parsing certificates is the dearest part of opening a
 *  connection on the workstation's side, so the file is read again only when it changes. */
struct TAuthorities {
    QString Path;
    QDateTime Modified;
    qint64 Size = -1;
    QList<QSslCertificate> Certificates;
};
QMutex g_authoritiesMutex;
TAuthorities g_authorities;

/** The last TLS session of each server, by the trust it was checked with: a reconnection resumes
 *  it instead of a full handshake. Kept in memory only (it holds the session's secret), and only
 *  for a server that passed every check. */
QMutex g_sessionsMutex;
QHash<QString, SSL_SESSION *> g_sessions;

QString SessionKey(const QString &host, quint16 port, const TTlsClientSettings &settings)
{
    return QStringLiteral("%1:%2\n%3\n%4").arg(host).arg(port).arg(settings.CaFile, QString::fromLatin1(settings.Fingerprint.toHex()));
}

/** Takes `session` (one reference) as the one to resume `key` with. */
void KeepSession(const QString &key, SSL_SESSION *session)
{
    QMutexLocker lock(&g_sessionsMutex);
    SSL_SESSION *&slot = g_sessions[key];
    if (slot)
        SSL_SESSION_free(slot);
    slot = session;
}

void ForgetSession(const QString &key)
{
    QMutexLocker lock(&g_sessionsMutex);
    if (SSL_SESSION *old = g_sessions.take(key))
        SSL_SESSION_free(old);
}

/** A reference to the session to resume `key` with, or nullptr. */
SSL_SESSION *SessionFor(const QString &key)
{
    QMutexLocker lock(&g_sessionsMutex);
    SSL_SESSION *s = g_sessions.value(key);
    if (s)
        SSL_SESSION_up_ref(s);
    return s;
}

/** What a connection's handshake found, reached from OpenSSL's callbacks through the SSL object. */
struct THandshake {
    QString Key;
    bool Trusted = false;              // every check passed: new sessions are kept
    SSL_SESSION *Pending = nullptr;    // a session that came before the checks were done
    QList<QSslError> Errors;           // of the chain, in the order OpenSSL found them
    ~THandshake()
    {
        if (Pending)
            SSL_SESSION_free(Pending);
    }
};

int g_handshakeIndex = -1;

THandshake *HandshakeOf(SSL *ssl)
{
    return static_cast<THandshake *>(SSL_get_ex_data(ssl, g_handshakeIndex));
}

QSslCertificate CertificateOf(X509 *x)
{
    if (!x)
        return QSslCertificate();
    unsigned char *der = nullptr;
    const int len = i2d_X509(x, &der);
    if (len <= 0)
        return QSslCertificate();
    const QSslCertificate cert(QByteArray(reinterpret_cast<const char *>(der), len), QSsl::Der);
    OPENSSL_free(der);
    return cert;
}

QSslError::SslError ErrorOf(int x509Error)
{
    switch (x509Error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT: return QSslError::UnableToGetIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE: return QSslError::UnableToDecryptCertificateSignature;
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return QSslError::UnableToDecodeIssuerPublicKey;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return QSslError::CertificateSignatureFailed;
    case X509_V_ERR_CERT_NOT_YET_VALID: return QSslError::CertificateNotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED: return QSslError::CertificateExpired;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD: return QSslError::InvalidNotBeforeField;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return QSslError::InvalidNotAfterField;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return QSslError::SelfSignedCertificate;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return QSslError::SelfSignedCertificateInChain;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return QSslError::UnableToGetLocalIssuerCertificate;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return QSslError::UnableToVerifyFirstCertificate;
    case X509_V_ERR_CERT_REVOKED: return QSslError::CertificateRevoked;
    case X509_V_ERR_INVALID_CA: return QSslError::InvalidCaCertificate;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED: return QSslError::PathLengthExceeded;
    case X509_V_ERR_INVALID_PURPOSE: return QSslError::InvalidPurpose;
    case X509_V_ERR_CERT_UNTRUSTED: return QSslError::CertificateUntrusted;
    case X509_V_ERR_CERT_REJECTED: return QSslError::CertificateRejected;
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH: return QSslError::SubjectIssuerMismatch;
    case X509_V_ERR_AKID_SKID_MISMATCH:
    case X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH: return QSslError::AuthorityIssuerSerialNumberMismatch;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return QSslError::HostNameMismatch;
    default: return QSslError::UnspecifiedError;
    }
}

/** Every fault of the chain is noted and the handshake goes on, so that the refusal can name them
 *  all; a connection with any is refused before anything is sent (Connect). */
int NoteVerification(int ok, X509_STORE_CTX *store)
{
    if (ok)
        return 1;
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (THandshake *h = ssl ? HandshakeOf(ssl) : nullptr)
        h->Errors << QSslError(ErrorOf(X509_STORE_CTX_get_error(store)), CertificateOf(X509_STORE_CTX_get_current_cert(store)));
    return 1;
}

/** A TLS 1.3 session comes after the handshake, maybe before the checks are done: it is kept for
 *  the next connection only once the server passed them. */
int NoteSession(SSL *ssl, SSL_SESSION *session)
{
    THandshake *h = HandshakeOf(ssl);
    if (!h)
        return 0;
    if (h->Trusted) {
        KeepSession(h->Key, session);
    } else {
        if (h->Pending)
            SSL_SESSION_free(h->Pending);
        h->Pending = session;
    }
    return 1;   // the reference is ours
}

/** One client context per trust setting (authority file as last read, pin or not): building one
 *  reads every authority certificate, and its session cache is what lets a connection resume. */
struct TContextKey {
    QString CaFile;
    QDateTime Modified;
    qint64 Size = -1;
    bool PinOnly = false;
    friend bool operator==(const TContextKey &, const TContextKey &) = default;
};
QMutex g_contextsMutex;
QList<std::pair<TContextKey, SSL_CTX *>> g_contexts;

SSL_CTX *ContextFor(const TTlsClientSettings &settings, bool pinOnly, const QList<QSslCertificate> &authorities, QString &error)
{
    const QFileInfo info(settings.CaFile);
    const TContextKey key{settings.CaFile, settings.CaFile.isEmpty() ? QDateTime() : info.lastModified(),
                          settings.CaFile.isEmpty() ? -1 : info.size(), pinOnly};
    QMutexLocker lock(&g_contextsMutex);
    for (const auto &[k, ctx] : std::as_const(g_contexts)) {
        if (k == key)
            return ctx;
    }
    if (g_handshakeIndex < 0)
        g_handshakeIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        error = QStringLiteral("não foi possível preparar o TLS");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    SSL_CTX_clear_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    if (!settings.CaFile.isEmpty()) {
        // The company's authority only, not the system's.
        X509_STORE *store = SSL_CTX_get_cert_store(ctx);
        for (const QSslCertificate &c : authorities) {
            const QByteArray der = c.toDer();
            const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
            X509 *x = d2i_X509(nullptr, &p, long(der.size()));
            if (x) {
                X509_STORE_add_cert(store, x);
                X509_free(x);
            }
        }
    } else if (!pinOnly) {
        SSL_CTX_set_default_verify_paths(ctx);
    }
    // A pin alone names the one certificate trusted: no authority is asked (Connect checks the
    // pin and the dates).
    SSL_CTX_set_verify(ctx, pinOnly ? SSL_VERIFY_NONE : SSL_VERIFY_PEER, pinOnly ? nullptr : NoteVerification);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, NoteSession);
    ERR_clear_error();
    g_contexts.append({key, ctx});   // kept for the life of the process, as the settings it serves
    return ctx;
}

using TlsRecords::Reasons;

/** The certificates of `path`, empty with `error` when it cannot be read or holds none. */
QList<QSslCertificate> Authorities(const QString &path, QString &error)
{
    const QFileInfo info(path);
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
    g_authorities = {path, info.lastModified(), info.size(), certificates};
    return certificates;
}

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
    if (names.isEmpty())
        names = cert.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QStringLiteral("(sem nome)") : names.join(QStringLiteral(", "));
}

enum class TReason { Untrusted, Expired, NotYetValid, OtherHost, Revoked, Other };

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

TTlsClientSettings Settings()
{
    QMutexLocker lock(&g_mutex);
    return g_settings;
}

bool ParseFingerprint(const QString &text, QByteArray &sha256)
{
    QString t = text.trimmed();
    const qsizetype eq = t.lastIndexOf(QLatin1Char('='));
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
    return sha256.size() == 32;
}

QString FormatFingerprint(const QByteArray &sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

// ---------------------------------------------------------------- the channel

TTlsChannel::~TTlsChannel()
{
    if (!m_ssl)
        return;
    // A session that ended in good order stays resumable (OpenSSL takes one freed without a
    // shutdown for broken); one that broke is not offered again.
    if (m_error.isEmpty() && SSL_is_init_finished(m_ssl)) {
        SSL_set_quiet_shutdown(m_ssl, 1);
        SSL_shutdown(m_ssl);
    } else if (THandshake *h = HandshakeOf(m_ssl); h && h->Trusted) {
        ForgetSession(h->Key);
    }
    ERR_clear_error();
    delete HandshakeOf(m_ssl);
    SSL_free(m_ssl);   // with its two buffers
}

QByteArray TTlsChannel::Close()
{
    if (!m_error.isEmpty() || m_peerClosed || !SSL_is_init_finished(m_ssl))
        return {};
    ERR_clear_error();
    SSL_shutdown(m_ssl);   // ours queued; the server's is not waited for
    ERR_clear_error();
    return TakeOutput();
}

namespace {

/** After a read: true while the session goes on; else it ended, closed by the peer or broken
 *  (OpenSSL's reasons in `error`). */
bool Going(TlsRecords::TRead read, int sslError, bool &peerClosed, QString &error)
{
    switch (read) {
    case TlsRecords::TRead::More:
        return true;
    case TlsRecords::TRead::PeerClosed:
        peerClosed = true;
        return false;
    case TlsRecords::TRead::Failed:
        break;
    }
    error = Reasons();
    if (error.isEmpty())
        error = QStringLiteral("TLS error %1").arg(sslError);
    return false;
}

}  // namespace

bool TTlsChannel::Feed(const QByteArray &cipher, QByteArray &plain)
{
    if (!Put(cipher))
        return false;
    int e = SSL_ERROR_NONE;
    return Going(TlsRecords::Read(m_ssl, plain, e), e, m_peerClosed, m_error);
}

bool TTlsChannel::Put(const QByteArray &cipher)
{
    if (!m_error.isEmpty() || m_peerClosed)
        return false;
    ERR_clear_error();
    if (!TlsRecords::Put(m_ssl, cipher)) {
        m_error = Reasons();
        return false;
    }
    return true;
}

bool TTlsChannel::ReadInto(char *to, qint64 most, qint64 &got)
{
    got = 0;
    if (!m_error.isEmpty() || m_peerClosed)
        return false;
    ERR_clear_error();
    int e = SSL_ERROR_NONE;
    return Going(TlsRecords::ReadInto(m_ssl, to, most, got, e), e, m_peerClosed, m_error);
}

qint64 TTlsChannel::Pending() const
{
    return m_error.isEmpty() && !m_peerClosed ? TlsRecords::PendingBound(m_ssl) : 0;
}

bool TTlsChannel::Encrypt(QByteArrayView plain)
{
    if (!m_error.isEmpty() || m_peerClosed)
        return false;
    ERR_clear_error();
    int e = SSL_ERROR_NONE;
    if (!TlsRecords::Write(m_ssl, plain, e)) {
        m_error = Reasons();
        if (m_error.isEmpty())
            m_error = QStringLiteral("TLS error %1").arg(e);
        return false;
    }
    return true;
}

QByteArray TTlsChannel::TakeOutput()
{
    return TlsRecords::TakeOutput(m_ssl);
}

bool TTlsChannel::Resumed() const
{
    return SSL_session_reused(m_ssl) == 1;
}

// ---------------------------------------------------------------- connecting

QTcpSocket *Connect(const QString &host, quint16 port, const TTlsClientSettings &settings, int timeoutMs,
                    QObject *parent, const QString &prefix, QString &failure, std::unique_ptr<TTlsChannel> &channel,
                    const SocketWait::TBetween &between)
{
    failure.clear();
    channel.reset();
    QList<QSslCertificate> authorities;
    if (!settings.CaFile.isEmpty()) {
        QString error;
        authorities = Authorities(settings.CaFile, error);
        if (authorities.isEmpty()) {
            failure = prefix + error;
            return nullptr;
        }
    }
    const bool pinOnly = settings.CaFile.isEmpty() && !settings.Fingerprint.isEmpty();
    QString error;
    SSL_CTX *ctx = ContextFor(settings, pinOnly, authorities, error);
    if (!ctx) {
        failure = prefix + error;
        return nullptr;
    }
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    QString reason;
    // Owned here until every check passed; a wait that ends by an exception of `between` takes
    // the socket and the half-made session with it.
    std::unique_ptr<QTcpSocket> socket(SocketWait::Connect(host, port, parent, deadline, between, reason));
    if (!socket) {
        failure = prefix + reason;
        return nullptr;
    }
    auto undo = qScopeGuard([&] { channel.reset(); });
    auto fail = [&](const QString &text, const QString &key = QString()) -> QTcpSocket * {
        failure = text;
        if (!key.isEmpty())
            ForgetSession(key);
        channel.reset();
        socket->abort();
        socket.reset();
        return nullptr;
    };

    SSL *ssl = SSL_new(ctx);
    if (!ssl || !TlsRecords::Attach(ssl)) {
        SSL_free(ssl);
        return fail(prefix + QStringLiteral("não foi possível preparar o TLS"));
    }
    SSL_set_connect_state(ssl);
    channel = std::make_unique<TTlsChannel>(ssl);
    const QString key = SessionKey(host, port, settings);
    auto *handshake = new THandshake;
    handshake->Key = key;
    SSL_set_ex_data(ssl, g_handshakeIndex, handshake);
    // The server is checked by its name as the workstation knows it: a DNS name or an address.
    const bool isAddress = !QHostAddress(host).isNull();
    if (!pinOnly) {
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const QByteArray name = host.toUtf8();
        const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData())
                                    : X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size()));
        if (named != 1)   // without the name the check would take any certificate of the authority
            return fail(prefix + QStringLiteral("o nome %1 não serve para conferir o certificado do servidor").arg(host));
    }
    if (!isAddress)
        SSL_set_tlsext_host_name(ssl, host.toUtf8().constData());
    if (SSL_SESSION *resume = SessionFor(key)) {
        SSL_set_session(ssl, resume);
        SSL_SESSION_free(resume);
    }

    // The handshake, blocking in this thread as the calls are (`between` runs while it waits).
    for (;;) {
        ERR_clear_error();
        const int r = SSL_do_handshake(ssl);
        const QByteArray output = channel->TakeOutput();
        if (!output.isEmpty()) {
            socket->write(output);
            socket->flush();
        }
        if (r == 1)
            break;
        const int e = SSL_get_error(ssl, r);
        if (e != SSL_ERROR_WANT_READ) {
            const QString reasons = Reasons();
            return fail(prefix + QStringLiteral("a negociação TLS falhou (o servidor não atende com conexão cifrada?): %1")
                                     .arg(reasons.isEmpty() ? QStringLiteral("erro TLS %1").arg(e) : reasons),
                        key);
        }
        SocketWait::Written(socket.get(), deadline, between);
        if (!SocketWait::Readable(socket.get(), deadline, between)) {
            if (socket->error() == QAbstractSocket::SocketTimeoutError && socket->state() == QAbstractSocket::ConnectedState)
                return fail(prefix + QStringLiteral("tempo esgotado"), key);
            return fail(prefix + QStringLiteral("a negociação TLS falhou (o servidor não atende com conexão cifrada?): %1").arg(socket->errorString()),
                        key);
        }
        if (!TlsRecords::Put(ssl, socket->readAll()))
            return fail(prefix + QStringLiteral("não foi possível preparar o TLS"), key);
    }

    // The chain's faults, each reason once, the most telling first.
    const QSslCertificate cert = CertificateOf(SSL_get0_peer_certificate(ssl));
    QList<QSslError> errors = handshake->Errors;
    if (!pinOnly && cert.isNull())
        errors << QSslError(QSslError::NoPeerCertificate);
    if (!pinOnly && errors.isEmpty() && SSL_get_verify_result(ssl) != X509_V_OK)
        errors << QSslError(ErrorOf(int(SSL_get_verify_result(ssl))), cert);   // a resumed session keeps its first check
    if (!errors.isEmpty()) {
        QStringList reasons;
        for (TReason r : {TReason::Untrusted, TReason::Expired, TReason::NotYetValid, TReason::OtherHost, TReason::Revoked, TReason::Other}) {
            for (const QSslError &e : std::as_const(errors)) {
                if (ReasonOf(e.error()) != r)
                    continue;
                const QString text = ReasonText(r, e, e.certificate().isNull() ? cert : e.certificate(), host, settings);
                if (!reasons.contains(text))
                    reasons << text;
                if (r != TReason::Other)
                    break;
            }
        }
        return fail(NotTrusted(host, port, reasons), key);
    }
    if (pinOnly) {
        if (cert.isNull())
            return fail(NotTrusted(host, port, {QSslError(QSslError::NoPeerCertificate).errorString()}), key);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (cert.expiryDate() < now)
            return fail(NotTrusted(host, port, {QStringLiteral("está vencido desde %1").arg(Day(cert.expiryDate()))}), key);
        if (cert.effectiveDate() > now)
            return fail(NotTrusted(host, port, {QStringLiteral("só vale a partir de %1").arg(Day(cert.effectiveDate()))}), key);
    }
    if (!settings.Fingerprint.isEmpty()) {
        const QByteArray actual = cert.digest(QCryptographicHash::Sha256);
        if (actual != settings.Fingerprint)
            return fail(NotTrusted(host, port, {QStringLiteral("sua impressão digital SHA-256 (%1) não é a configurada").arg(FormatFingerprint(actual))}),
                        key);
    }
    handshake->Trusted = true;
    if (handshake->Pending) {
        KeepSession(key, handshake->Pending);
        handshake->Pending = nullptr;
    }
    undo.dismiss();
    return socket.release();
}

} // namespace TlsClient
