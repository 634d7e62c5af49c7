#pragma once
// TLS of the workstation's connections to the application server (Qt Network's own TLS): the server
// is checked against the company's certificate authority (a CA file, the only authority trusted
// then), or against a pinned SHA-256 fingerprint of its certificate, or both. A check that fails
// refuses the connection with a message naming the server's address and why.
#include <QByteArray>
#include <QString>

class QObject;
class QSslSocket;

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
 * Connects to host:port and negotiates TLS 1.2 or later within `timeoutMs` (negative: no limit),
 * checking the server as `settings` say. Returns the encrypted socket (child of `parent`), or
 * nullptr with `failure`: for a certificate that does not pass, "Certificado do servidor de
 * aplicação host:port não confere: ..."; for anything else `prefix` followed by the reason.
 */
QSslSocket *Connect(const QString &host, quint16 port, const TTlsClientSettings &settings, int timeoutMs,
                    QObject *parent, const QString &prefix, QString &failure);

} // namespace TlsClient
