#pragma once
// The server's TLS, straight on OpenSSL: one context for the whole server (certificate chain, key,
// protocol rules and the keys that seal session tickets, so a workstation that comes back resumes
// its session instead of a full handshake) and, per connection, a channel that only transforms
// bytes: ciphertext read from the socket in, plaintext out; plaintext frames in, ciphertext out. The
// channel never touches the socket: the connection writes what the channel produced, right after
// each step, so the answer, handshake messages, tickets, key updates and alerts leave at once.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

struct ssl_ctx_st;
struct ssl_st;

namespace ServerTls {

/** The server's TLS context, shared by every connection (and thread) of one server. */
class TContext {
public:
    /**
     * Builds the context from the certificate chain (PEM, the server's first) and its private key
     * (PEM, no passphrase). Null, with `error` in Portuguese, when OpenSSL refuses the material or
     * the key is not the certificate's. TLS 1.2 or later, 1.3 preferred; no client certificate; no
     * renegotiation; session tickets on.
     */
    static std::shared_ptr<TContext> Create(const QByteArray &certificatePem, const QByteArray &keyPem,
                                            const QString &certificateFile, const QString &keyFile, QString &error);
    ~TContext();
    TContext(const TContext &) = delete;
    TContext &operator=(const TContext &) = delete;

    ssl_ctx_st *Handle() const { return m_ctx; }

private:
    explicit TContext(ssl_ctx_st *ctx) : m_ctx(ctx) {}
    ssl_ctx_st *m_ctx;
};

/** The TLS state of one connection: an SSL object between two memory buffers. One thread at a time. */
class TChannel {
public:
    explicit TChannel(const TContext &context);
    ~TChannel();
    TChannel(const TChannel &) = delete;
    TChannel &operator=(const TChannel &) = delete;

    /**
     * Takes ciphertext read from the socket; appends the plaintext it carries to `plain`. Handshake
     * messages, key updates and alerts are processed on the way; what OpenSSL answers waits in
     * TakeOutput(). False when the connection cannot go on: a fatal error (Error(); an alert for the
     * peer may wait in TakeOutput()) or the peer's close_notify (PeerClosed()).
     */
    bool Feed(const QByteArray &cipher, QByteArray &plain);

    /** Encrypts plaintext (a frame, or a piece of a long one); its records wait in TakeOutput(). False
     *  once the channel failed or closed. */
    bool Encrypt(QByteArrayView plain);

    /** The ciphertext OpenSSL wants sent (records, handshake, tickets, alerts), taken out. */
    QByteArray TakeOutput();
    bool HasOutput() const;

    /** Queues a close_notify (once, and only on a channel that did not fail). */
    void Shutdown();

    /** The handshake completed. */
    bool Established() const { return m_established; }
    /** The handshake completed by resuming an earlier session (a ticket or the session cache). */
    bool Resumed() const;
    bool PeerClosed() const { return m_peerClosed; }
    bool Failed() const { return m_failed; }
    /** Why the channel failed, in OpenSSL's words, for the log. */
    const QString &Error() const { return m_error; }
    /** "TLSv1.3" and the like; empty before the handshake. */
    QString Protocol() const;

private:
    void Fail(int sslError);
    void NoteEstablished();

    ssl_st *m_ssl = nullptr;
    bool m_established = false;
    bool m_peerClosed = false;
    bool m_failed = false;
    bool m_shutdown = false;
    QString m_error;
};

/** Handshakes that resumed a session, in this process, since it started: for benchmarks and the log. */
quint64 ResumedHandshakes();
/** Handshakes completed in this process since it started. */
quint64 CompletedHandshakes();

} // namespace ServerTls
