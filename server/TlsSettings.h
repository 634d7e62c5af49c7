#pragma once
// TLS of the application server's connections: the server's certificate and private key from its
// settings, checked and loaded into the one TLS context of the server (TlsChannel.h), the rule that
// only loopback may be served in plain text, and the first look at a new connection that tells a TLS
// client from a plain-text one, so the latter reads why it is refused instead of a bare close.
#include "ServerConfig.h"
#include "TlsChannel.h"
#include <QString>
#include <memory>

class QTcpSocket;

namespace ServerTls {

/** True when the settings name a certificate or a key: every connection is then TLS. */
bool Configured(const TServerConfig &config);

/**
 * Checks the listening rule and loads the TLS material before the server binds its address.
 * Refuses (false, `error` in Portuguese) a non-loopback address without TLS unless
 * AllowPlainRemote says so (then it logs a warning, on every start); a certificate or key file that
 * is missing, unreadable or not PEM; a key file that others than its owner may read or write; a key
 * that is not the certificate's. `tls` receives the server's TLS context, made once for all its
 * connections, or null for plain text.
 */
bool Prepare(const TServerConfig &config, std::shared_ptr<TContext> &tls, QString &error);

/**
 * For a TLS server, before the handshake: waits (in the connection's own thread) for the client's
 * first bytes, peeked from `descriptor` without consuming them. A TLS client goes on (true; its
 * ClientHello is still to be read). A plain-text client is answered, in plain text, with the refusal
 * frame, given a moment to read it, and dropped (false); so is a client that closes or says nothing
 * in time.
 */
bool Admit(QTcpSocket &socket, qintptr descriptor, const QString &peer);

/** What a plain-text client reads from a TLS server. */
QString PlainClientRefusedText();

/** True when `bytes` begin like a TLS record of the handshake (a ClientHello): 0x16, then 3. */
bool LooksLikeTls(const QByteArray &bytes);

/**
 * For a plain-text server whose client opened with a ClientHello: logs that the client tried TLS
 * on a server without it, answers with a TLS alert (the one thing a client in the middle of its
 * handshake can read, so it fails at once instead of waiting) and closes the connection.
 */
void RefuseTlsClient(QTcpSocket &socket, const QString &peer);

} // namespace ServerTls
