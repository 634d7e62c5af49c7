#pragma once
// The records of one TLS session kept between a plain socket and the frames, on OpenSSL with two
// memory buffers: the socket's bytes go in and the plaintext comes out; a frame goes in and its
// records come out. The application server and the workstation both run their TLS this way.
// Header only: the class library itself links no OpenSSL; the code that includes this does.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace TlsRecords {

/** What OpenSSL queued as the reason of the last failure, in its own words; the queue is emptied. */
inline QString Reasons()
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

/** Gives `ssl` its two memory buffers (false when there is no memory for them). */
inline bool Attach(SSL *ssl)
{
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    if (!in || !out) {
        BIO_free(in);
        BIO_free(out);
        return false;
    }
    // An empty buffer means "more to come", not end of input: the socket says when the peer closed.
    BIO_set_mem_eof_return(in, -1);
    BIO_set_mem_eof_return(out, -1);
    SSL_set_bio(ssl, in, out);
    return true;
}

/** Hands bytes read from the socket to the session. */
inline bool Put(SSL *ssl, const QByteArray &cipher)
{
    return cipher.isEmpty() || BIO_write(SSL_get_rbio(ssl), cipher.constData(), int(cipher.size())) == int(cipher.size());
}

enum class TRead { More, PeerClosed, Failed };

/** Decrypts the records that are in, appending their plaintext to `plain`: one SSL_read per
 *  record, and none that would only find the buffer empty. Failed leaves OpenSSL's reasons queued. */
inline TRead Read(SSL *ssl, QByteArray &plain, int &sslError)
{
    constexpr qsizetype chunk = 16 * 1024;   // the most plaintext one record carries
    while (BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0 || SSL_has_pending(ssl)) {
        const qsizetype at = plain.size();
        plain.resize(at + chunk);
        size_t got = 0;
        const int r = SSL_read_ex(ssl, plain.data() + at, size_t(chunk), &got);
        plain.resize(at + qsizetype(r == 1 ? got : 0));
        if (r == 1)
            continue;
        sslError = SSL_get_error(ssl, r);
        if (sslError == SSL_ERROR_WANT_READ)
            return TRead::More;   // the rest of a record is still on its way
        return sslError == SSL_ERROR_ZERO_RETURN ? TRead::PeerClosed : TRead::Failed;
    }
    return TRead::More;
}

/** Decrypts what is in into `to`, at most `most` bytes (the rest of a record waits in OpenSSL
 *  for the next read); `got` says how many came. */
inline TRead ReadInto(SSL *ssl, char *to, qint64 most, qint64 &got, int &sslError)
{
    got = 0;
    while (got < most && (BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0 || SSL_has_pending(ssl))) {
        size_t n = 0;
        const int r = SSL_read_ex(ssl, to + got, size_t(most - got), &n);
        if (r == 1) {
            got += qint64(n);
            continue;
        }
        sslError = SSL_get_error(ssl, r);
        if (sslError == SSL_ERROR_WANT_READ)
            return TRead::More;
        return sslError == SSL_ERROR_ZERO_RETURN ? TRead::PeerClosed : TRead::Failed;
    }
    return TRead::More;
}

/** About as many bytes as a read can give now, to size its buffer: the records put in and not
 *  yet read, and the plaintext OpenSSL holds (a record begun before may give a little more).
 *  0: nothing until more comes from the socket. */
inline qint64 PendingBound(SSL *ssl)
{
    return qint64(BIO_ctrl_pending(SSL_get_rbio(ssl))) + qint64(SSL_pending(ssl));
}

/** Encrypts all of `plain` into records waiting in the output buffer. */
inline bool Write(SSL *ssl, QByteArrayView plain, int &sslError)
{
    if (plain.isEmpty())
        return true;
    size_t written = 0;
    const int r = SSL_write_ex(ssl, plain.data(), size_t(plain.size()), &written);
    sslError = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, r);
    return r == 1 && written == size_t(plain.size());
}

inline bool HasOutput(SSL *ssl)
{
    return ssl && BIO_ctrl_pending(SSL_get_wbio(ssl)) > 0;
}

/** What the session wants written to the socket: records, handshake messages, alerts. */
inline QByteArray TakeOutput(SSL *ssl)
{
    if (!ssl)
        return {};
    BIO *out = SSL_get_wbio(ssl);
    const size_t n = BIO_ctrl_pending(out);
    if (n == 0)
        return {};
    QByteArray bytes(qsizetype(n), Qt::Uninitialized);
    const int got = BIO_read(out, bytes.data(), int(n));
    bytes.resize(qMax(0, got));
    return bytes;
}

} // namespace TlsRecords
