#pragma once
// Kalvora: the suite configuration and the log-in session of the workstation.
//
// The configuration comes from an INI file (the environment variable KMR_CONFIG, else the first of
// ~/.config/kmr/kmr.ini, /etc/kmr/kmr.ini and "kmr.ini" next to the executable that exists) with
// environment overrides; every key is listed in
// suite/README.md. It holds no secret: the read-only database user's password is read from the
// environment (KMR_DB_PASSWORD) by the general data module when it connects, and a password key in
// the file is refused. The session (operator, processing branch, token) lives only in memory and
// is filled by the host after the operator logged in.
#include "DateTime.h"
#include <QString>
#include <QStringList>

namespace Kalvora {

/** The database the suite runs on. SQLite is the embedded default (none of the suite's three). */
enum class TDBKind { Oracle, MSSQL, InterBase, SQLite };

/** "Oracle", "MSSQL", "InterBase", "SQLite". */
QString DBKindName(TDBKind kind);
/** Case-insensitive: oracle; mssql or sqlserver; interbase or firebird; sqlite. False otherwise. */
bool ParseDBKind(const QString &text, TDBKind &kind);

/** What the suite configuration says (no secret in it). */
struct TConfig {
    // Application server (WebURL, WebPort).
    QString ServerHost = QStringLiteral("127.0.0.1");
    int ServerPort = 0;                 // 0 = not configured
    QString ServerHosts;                // servers tried in turn, "a:8211, b:8211" (ServerList.h); empty = ServerHost:ServerPort
    bool ServerTls = false;             // TLS to the server (also implied by a CA file or a fingerprint)
    QString ServerCaFile;               // PEM of the authority that signs the server's certificate
    QString ServerFingerprint;          // pinned SHA-256 of the server's certificate
    int MaxAnswerMB = 1024;             // largest answer a server connection accepts (TNetConnection::MaxAnswerBytes)

    // Suite database as the screens read it (read-only).
    TDBKind DBKind = TDBKind::SQLite;
    QString DBName;                     // SQLite file; Firebird file path or alias; Oracle service; ODBC DSN
    QString DBHost;                     // server host; empty = embedded Firebird / local
    int DBPort = 0;                     // 0 = the driver's default
    QString DBUser;                     // read-only user (Firebird, Oracle, SQL Server)
    QString DBRole;                     // Firebird role granting SELECT on the reference tables
    int DBBusyTimeoutMs = 5000;         // SQLite: how long a read waits for the server's writes

    // Defaults of the session, before or without a log-in.
    QString FiliProc;                   // processing branch (brought to 4 characters by Ajusta)
    bool ModuFili = false;              // branch mode
    QString DBPictProduto;              // edit mask of product codes (DBPict(0)); empty = no mask

    QString SourceFile;                 // the INI file that was read; empty when none existed
};

/** The files looked for without KMR_CONFIG, in order: the user's configuration folder
 *  (QStandardPaths, ~/.config/kmr/kmr.ini), /etc/kmr/kmr.ini, "kmr.ini" beside the executable. */
QStringList ConfigCandidates();
/** The configuration file: KMR_CONFIG, else the first of ConfigCandidates() that exists, else the
 *  last of them. */
QString ConfigPath();
/**
 * Reads `path` (ConfigPath() when empty; a missing file gives the defaults) and applies the
 * environment overrides. Throws Exception naming the key for an invalid value, and for a password
 * key in the file (secrets come only from the environment).
 */
TConfig LoadConfig(const QString &path = QString());
/** The configuration in use; loaded with LoadConfig() on first use. */
const TConfig &Config();
/** Replaces the configuration in use (the host after reading it, tests). Session defaults follow it. */
void SetConfig(const TConfig &config);

// ---- the log-in session ----

/** Code and name of the logged-in operator; empty before a log-in. */
QString Operador();
QString NomeOperador();
/** The operator's processing branch (the configured one unless the host set another). */
QString FiliProc();
/** True when the suite runs in branch mode. */
bool ModuFili();
/** Processing date of `branch` from table DATAPROCFILIAL (CDFILIAL, DTPROCESSO), read through the
 *  general data module; the zero date when the branch has no row. A database error propagates. */
TDateTime DataProc(const QString &branch);
/** Host and port of the application server: with a list of servers, the one tried first (the
 *  one that answered last). */
QString WebURL();
int WebPort();
/** The database in use (as configured). */
TDBKind DBKind();
/** Edit mask of a code kind: 0 = product codes (from the configuration); "" for any other kind. */
QString DBPict(int pictType);

/** Filled by the host after a successful log-in. */
void SetOperador(const QString &code, const QString &name);
void SetFiliProc(const QString &branch);
void SetModuFili(bool branchMode);
/** The session token the log-in service gave; kept only in memory (it is TNetConnection's
 *  process-wide token, presented by every server connection when it opens). Never logged. */
void SetSessionToken(const QString &token);
QString SessionToken();
/** Forgets operator, name and token (log-out); branch and mode return to the configured ones. */
void EncerraSessao();

} // namespace Kalvora
