#include "TlsChannel.h"
#include "TlsRecords.h"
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

using TlsRecords::Reasons;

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
    if (!m_ssl || !TlsRecords::Attach(m_ssl)) {
        if (m_ssl)
            SSL_free(m_ssl);
        m_ssl = nullptr;
        m_failed = true;
        m_error = QStringLiteral("out of memory for a TLS connection: %1").arg(Reasons());
        return;
    }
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
    if (!TlsRecords::Put(m_ssl, cipher)) {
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
    int e = SSL_ERROR_NONE;
    switch (TlsRecords::Read(m_ssl, plain, e)) {
    case TlsRecords::TRead::More:
        return true;
    case TlsRecords::TRead::PeerClosed:
        m_peerClosed = true;
        return false;
    case TlsRecords::TRead::Failed:
        break;
    }
    Fail(e);
    return false;
}

bool TChannel::Encrypt(QByteArrayView plain)
{
    if (m_failed || m_shutdown || m_peerClosed || !m_established)
        return false;
    if (plain.isEmpty())
        return true;
    ERR_clear_error();
    int e = SSL_ERROR_NONE;
    if (!TlsRecords::Write(m_ssl, plain, e)) {
        Fail(e);
        return false;
    }
    return true;
}

bool TChannel::HasOutput() const
{
    return TlsRecords::HasOutput(m_ssl);
}

QByteArray TChannel::TakeOutput()
{
    return TlsRecords::TakeOutput(m_ssl);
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
