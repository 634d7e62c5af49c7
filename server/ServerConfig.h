#pragma once
// Settings of kmr-appserver: from a settings file (QSettings INI), overridden by the environment,
// overridden by command-line options (see main.cpp). Secrets come only from the environment or
// the settings file and are never logged.
#include <QDate>
#include <QHostAddress>
#include <QString>

struct TServerConfig {
    QHostAddress ListenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 Port = 0;                 // 0 = any free port (tests)

    // Suite database written by the server.
    QString DbKind = QStringLiteral("sqlite");   // "sqlite" or "firebird"
    QString DbPath;                   // SQLite file, or Firebird database file / alias
    QString DbHost;                   // Firebird server host; empty = embedded engine
    QString DbUser;                   // Firebird user (owner of the module's tables)
    QString DbPassword;               // Firebird password (secret)

    // Operators' credentials: a store only the server opens.
    QString CredentialStorePath;

    // The server's date for GetData and every stored date; invalid = today's date.
    QDate FixedDate;

    int GrantSeconds = 300;           // lifetime of an approver's step-up grant
    int MaxFrameBytes = 64 * 1024 * 1024;
    int WorkerThreads = 8;            // calls running at once
    int MaxConnections = 256;         // client connections served at once, one thread each; more are refused

    // TLS on every connection when a certificate and key are set (see TlsSettings.h). Without them
    // only a loopback address is served, unless AllowPlainRemote says otherwise explicitly.
    QString TlsCertificateFile;       // PEM: the server's certificate, then any intermediate ones
    QString TlsKeyFile;               // PEM private key, unencrypted, readable by its owner only
    bool AllowPlainRemote = false;
    // TLS handshakes of one peer address: at once, and begun per second (a burst of twice that).
    // A handshake costs the server far more than the client; beyond these the peer is refused.
    int TlsHandshakesPerPeer = 8;
    int TlsHandshakesPerPeerSecond = 20;

    // Hostile or broken clients (see ConnectionLimits.h).
    int MaxConnectionsPerPeer = 64;   // connections of one peer address at once; 0 = no bound
    int MaxPendingConnections = 0;    // connections without a session at once; 0 = half of MaxConnections
    int LoginSeconds = 15;            // a connection must present a session within this
    int FrameSeconds = 60;            // a frame, once begun, must arrive whole within this
    int IdleSeconds = 900;            // a connection that sends nothing for this long is closed
    int PreLoginFrameBytes = 64 * 1024;   // largest frame of a connection without a session
    // Bytes of frames larger than PreLoginFrameBytes being received (each counted at its declared
    // length from its header on): per session, over all its connections, and for the whole server.
    qint64 PartialFramesPerSession = 128LL * 1024 * 1024;
    qint64 PartialFramesTotal = 512LL * 1024 * 1024;

    // Sessions end after this idle time and, in any case, this long after the log-in.
    int SessionIdleSeconds = 4 * 3600;
    int SessionMaxSeconds = 12 * 3600;
    // Sessions and step-up grants kept in the database (SessionStore.h), so that they outlive a
    // restart of the server and several servers on one database answer any workstation. Off:
    // sessions in this process's memory only (a restart ends them all).
    bool SharedSessions = true;
    bool DirectSqliteReads = true;    // list reads on SQLite go through its own API (off: the Qt driver, as on Firebird)
    qint64 ReceiptMaxBytes = 10 * 1024 * 1024;   // largest receipt file a request may keep
    int ReceiptMaxCount = 20;                     // most receipts a request may have
    bool DirectFirebirdReads = true;  // list reads on Firebird in read-only transactions through its client API (off: the Qt driver)
    bool DirectFirebirdWrites = true; // write transactions on Firebird through its client API, statements kept (off: the Qt driver)
};
