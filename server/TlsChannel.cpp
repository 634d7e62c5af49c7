#include "TlsChannel.h"
#include <QStringList>
#include <atomic>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ServerTls {

namespace {

std::atomic<quint64> g_completed {0};
std::atomic<quint64> g_resumed {0};

constexpr int PlainChunk = 16 * 1024;   // the most plaintext one TLS record carries

/** What OpenSSL queued as the reason of the last failure, in its own words; the queue is emptied. */
QString Reasons()
{
    QStringList parts;
    while (const unsigned long e = ERR_get_error()) {
        const char *reason = ERR_reason_error_string(e);
        const QString part = reason ? QString::fromLatin1(reason) : QStringLiteral("error %1").arg(e, 0, 16);
        if (!parts.contains(part))
            parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

/** A read-only BIO over `data` (not copied: `data` outlives it). */
struct TMemory {
    BIO *Bio;
    explicit TMemory(const QByteArray &data) : Bio(BIO_new_mem_buf(data.constData(), int(data.size()))) {}
    ~TMemory() { BIO_free(Bio); }
};

int NoPassphrase(char *, int, int, void *)
{
    return 0;   // a key with a passphrase is refused, never asked for on a terminal
}

} // namespace

std::shared_ptr<TContext> TContext::Create(const QByteArray &certificatePem, const QByteArray &keyPem,
                                           const QString &certificateFile, const QString &keyFile, QString &error)
{
    ERR_clear_error();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = QStringLiteral("não foi possível preparar o TLS do servidor: %1").arg(Reasons());
        return nullptr;
    }
    std::shared_ptr<TContext> context(new TContext(ctx));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);   // the highest both sides have wins: 1.3
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
    // Buffers kept between records: releasing them costs an allocation per record for nothing.
    SSL_CTX_clear_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);   // operators authenticate by log-in, not by certificate
    // TLS 1.2 only: forward-secret AEAD suites (TLS 1.3's are all of that kind).
    SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL");
    SSL_CTX_set_dh_auto(ctx, 1);
    // One context for every connection: its ticket keys and session cache let a connection resume
    // the session of an earlier one, while the server runs.
    static const unsigned char sessionContext[] = "kmr-appserver";
    SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof sessionContext - 1);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_set_num_tickets(ctx, 1);   // a workstation reconnects with one; more cost a record each

    {
        TMemory pem(certificatePem);
        X509 *leaf = PEM_read_bio_X509(pem.Bio, nullptr, NoPassphrase, nullptr);
        if (!leaf) {
            ERR_clear_error();
            error = QStringLiteral("o arquivo %1 não contém um certificado PEM").arg(certificateFile);
            return nullptr;
        }
        const int used = SSL_CTX_use_certificate(ctx, leaf);
        X509_free(leaf);
        if (used != 1) {
            error = QStringLiteral("o certificado %1 foi recusado: %2").arg(certificateFile, Reasons());
            return nullptr;
        }
        // The intermediate certificates after it, as the workstations need them to reach their authority.
        while (X509 *next = PEM_read_bio_X509(pem.Bio, nullptr, NoPassphrase, nullptr)) {
            if (SSL_CTX_add0_chain_cert(ctx, next) != 1) {
                X509_free(next);
                error = QStringLiteral("o certificado %1 foi recusado: %2").arg(certificateFile, Reasons());
                return nullptr;
            }
        }
        ERR_clear_error();   // the end of the file reads as "no start line"
    }
    {
        TMemory pem(keyPem);
        EVP_PKEY *key = PEM_read_bio_PrivateKey(pem.Bio, nullptr, NoPassphrase, nullptr);
        if (!key) {
            ERR_clear_error();
            error = QStringLiteral("o arquivo %1 não contém uma chave privada PEM sem senha (RSA ou EC)").arg(keyFile);
            return nullptr;
        }
        const int used = SSL_CTX_use_PrivateKey(ctx, key);
        EVP_PKEY_free(key);
        if (used != 1 || SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            error = QStringLiteral("a chave privada %1 não é a do certificado %2").arg(keyFile, certificateFile);
            return nullptr;
        }
    }
    return context;
}

TContext::~TContext()
{
    SSL_CTX_free(m_ctx);   // connections still open hold their own reference
}

TChannel::TChannel(const TContext &context)
{
    m_ssl = SSL_new(context.Handle());
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        if (m_ssl)
            SSL_free(m_ssl);
        BIO_free(m_in);
        BIO_free(m_out);
        m_ssl = nullptr;
        m_in = m_out = nullptr;
        m_failed = true;
        m_error = QStringLiteral("out of memory for a TLS connection: %1").arg(Reasons());
        return;
    }
    // An empty buffer means "more to come", not end of input: the socket says when the peer closed.
    BIO_set_mem_eof_return(m_in, -1);
    BIO_set_mem_eof_return(m_out, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

TChannel::~TChannel()
{
    if (m_ssl)
        SSL_free(m_ssl);   // with its two BIOs
}

void TChannel::Fail(int sslError)
{
    m_failed = true;
    m_error = Reasons();
    if (m_error.isEmpty())
        m_error = QStringLiteral("TLS error %1").arg(sslError);
}

void TChannel::NoteEstablished()
{
    m_established = true;
    g_completed.fetch_add(1, std::memory_order_relaxed);
    if (SSL_session_reused(m_ssl))
        g_resumed.fetch_add(1, std::memory_order_relaxed);
}

bool TChannel::Feed(const QByteArray &cipher, QByteArray &plain)
{
    if (m_failed || m_peerClosed)
        return false;
    ERR_clear_error();
    if (!cipher.isEmpty() && BIO_write(m_in, cipher.constData(), int(cipher.size())) != int(cipher.size())) {
        Fail(SSL_ERROR_SSL);
        return false;
    }
    if (!m_established) {
        const int r = SSL_do_handshake(m_ssl);
        if (r != 1) {
            const int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_WANT_READ)
                return true;
            Fail(e);
            return false;
        }
        NoteEstablished();
    }
    // One SSL_read per record, and none that would only find the buffer empty.
    while (BIO_ctrl_pending(m_in) > 0 || SSL_has_pending(m_ssl)) {
        const qsizetype at = plain.size();
        plain.resize(at + PlainChunk);
        size_t got = 0;
        const int r = SSL_read_ex(m_ssl, plain.data() + at, PlainChunk, &got);
        plain.resize(at + qsizetype(r == 1 ? got : 0));
        if (r == 1)
            continue;
        const int e = SSL_get_error(m_ssl, r);
        if (e == SSL_ERROR_WANT_READ)
            return true;   // the rest of a record is still on its way
        if (e == SSL_ERROR_ZERO_RETURN) {
            m_peerClosed = true;
            return false;
        }
        Fail(e);
        return false;
    }
    return true;
}

bool TChannel::Encrypt(QByteArrayView plain)
{
    if (m_failed || m_shutdown || m_peerClosed || !m_established)
        return false;
    if (plain.isEmpty())
        return true;
    ERR_clear_error();
    size_t written = 0;
    const int r = SSL_write_ex(m_ssl, plain.data(), size_t(plain.size()), &written);
    if (r != 1 || written != size_t(plain.size())) {
        Fail(SSL_get_error(m_ssl, r));
        return false;
    }
    return true;
}

bool TChannel::HasOutput() const
{
    return m_out && BIO_ctrl_pending(m_out) > 0;
}

QByteArray TChannel::TakeOutput()
{
    const size_t n = m_out ? BIO_ctrl_pending(m_out) : 0;
    if (n == 0)
        return {};
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    const int got = BIO_read(m_out, bytes.data(), int(n));
    bytes.resize(qMax(0, got));
    return bytes;
}

void TChannel::Shutdown()
{
    if (m_failed || m_shutdown || !m_established)
        return;   // after a fatal error OpenSSL has sent its alert; before the handshake there is no session
    m_shutdown = true;
    ERR_clear_error();
    SSL_shutdown(m_ssl);   // 0: ours is queued; the peer's is not waited for
    ERR_clear_error();
}

bool TChannel::Resumed() const
{
    return m_ssl && m_established && SSL_session_reused(m_ssl);
}

QString TChannel::Protocol() const
{
    return m_ssl && m_established ? QString::fromLatin1(SSL_get_version(m_ssl)) : QString();
}

quint64 ResumedHandshakes()
{
    return g_resumed.load(std::memory_order_relaxed);
}

quint64 CompletedHandshakes()
{
    return g_completed.load(std::memory_order_relaxed);
}

} // namespace ServerTls
