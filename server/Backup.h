#pragma once
// Backups of the suite database while the application server serves, and their restore.
// SQLite: the database's own online backup (sqlite3_backup_*), one consistent picture taken in a
// read transaction, which in WAL mode does not hold up the server's writes. Firebird: the engine's
// gbak (on PATH, or Debian's /usr/bin/gbak), given the password in its environment (never on its
// command line).
#include "ServerConfig.h"
#include <QString>

namespace Backup {

/** Copies the database of `config` into `file` (replaced when it exists, only once the copy is
 *  whole). Throws Exception with a readable message. */
void Make(const TServerConfig &config, const QString &file);

/**
 * Puts the backup `file` in place of the database of `config` (created when missing). A
 * database some program has open (a running server) is refused: on SQLite when another
 * connection holds the file, on Firebird by gbak itself. The backup is checked to be a database
 * of the module first. Throws Exception with a readable message.
 */
void Restore(const TServerConfig &config, const QString &file);

/**
 * Why the database of `config` must not be replaced or changed now, or empty when nothing holds
 * it: on SQLite another connection to the file (leaving WAL mode needs the only one; the mode is
 * put back), on Firebird an attachment of a kmr-appserver process (the server's monitoring
 * tables). Commands that change the whole database (restore, upgrade) refuse with this text.
 */
QString InUse(const TServerConfig &config);

/** The gbak program to use; empty when none is found. */
QString GbakProgram();

} // namespace Backup
