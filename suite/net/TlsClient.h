#pragma once
// TLS of the workstation's connections to the application server, on OpenSSL (the library under
// Qt's TLS) between a plain socket and the frames: the server is checked against the company's
// certificate authority (a CA file, the only authority trusted then), or against a pinned SHA-256
// fingerprint of its certificate, or both. A check that fails refuses the connection with a message
// naming the server's address and why.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class QTcpSocket;
struct ssl_st;

struct TTlsClientSettings {
    bool Enabled = false;       // every connection is TLS
    QString CaFile;             // PEM of the authority that signs the server's certificate; empty = the system's authorities
    QByteArray Fingerprint;     // SHA-256 of the server's certificate (DER, 32 bytes); empty = no pin
};

namespace TlsClient {

/** The process-wide settings every TNetConnection uses when it connects (the suite configuration
 *  sets them; plain text until then). */
void SetSettings(const TTlsClientSettings &settings);
TTlsClientSettings Settings();

/** Reads a SHA-256 fingerprint: 64 hex digits, with or without ':' between the bytes, optionally
 *  as `openssl x509 -fingerprint -sha256` prints it ("sha256 Fingerprint=AB:CD:..."). */
bool ParseFingerprint(const QString &text, QByteArray &sha256);
/** "AB:CD:..." */
QString FormatFingerprint(const QByteArray &sha256);

/**
 * The TLS session of one connection, between its plain socket and the frames: the socket's bytes
 * go in, the plaintext comes out; a frame goes in, its records come out.
 */
class TTlsChannel {
public:
    /** Takes `ssl` (with its memory buffers), as Connect makes it. */
    explicit TTlsChannel(ssl_st *ssl) : m_ssl(ssl) {}
    ~TTlsChannel();
    TTlsChannel(const TTlsChannel &) = delete;
    TTlsChannel &operator=(const TTlsChannel &) = delete;

    /** Bytes read from the socket in; the plaintext they complete appended to `plain`. False once
     *  the session is over: the server closed it (PeerClosed) or it broke (Error). */
    bool Feed(const QByteArray &cipher, QByteArray &plain);
    /** Feed in two steps, for a caller that decrypts where the bytes go: Put hands the socket's
     *  bytes in, ReadInto decrypts at most `most` bytes of them into `to` (`got`: how many), and
     *  Pending is about how many it can give now (0: wait for the socket, or the session is over). */
    bool Put(const QByteArray &cipher);
    bool ReadInto(char *to, qint64 most, qint64 &got);
    qint64 Pending() const;
    /** Encrypts `plain` into records waiting in TakeOutput(). False when the session is over. */
    bool Encrypt(QByteArrayView plain);
    /** The bytes to write to the socket (records, and OpenSSL's own answers such as a key update). */
    QByteArray TakeOutput();
    /** Ends the session in good order: the close_notify to write before the socket closes. */
    QByteArray Close();
    bool PeerClosed() const { return m_peerClosed; }
    QString Error() const { return m_error; }
    /** The session was resumed from the ticket of an earlier connection. */
    bool Resumed() const;

private:
    ssl_st *m_ssl = nullptr;
    bool m_peerClosed = false;
    QString m_error;
};

/**
 * Connects to host:port and negotiates TLS 1.2 or later within `timeoutMs` (negative: no limit),
 * checking the server as `settings` say, before anything is sent. Returns the connected plain
 * socket (child of `parent`) with `channel` holding its session, or nullptr with `failure`: for a
 * certificate that does not pass, "Certificado do servidor de aplicação host:port não confere:
 * ..."; for anything else `prefix` followed by the reason. It blocks, waiting in slices with
 * `between` run between them (SocketWait.h) when it is set; an exception of `between` ends it
 * with nothing left open.
 */
QTcpSocket *Connect(const QString &host, quint16 port, const TTlsClientSettings &settings, int timeoutMs,
                    QObject *parent, const QString &prefix, QString &failure, std::unique_ptr<TTlsChannel> &channel,
                    const std::function<void()> &between = {});

} // namespace TlsClient
