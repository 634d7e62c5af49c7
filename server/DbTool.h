#pragma once
// Creating a fresh suite database of either dialect: the database itself (a SQLite file, or a
// Firebird database through the Firebird client library), the schema, the demo data, and the
// demo operators' credentials. Used by kmr-dbtool and by the tests' temporary databases.
#include "ServerConfig.h"
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace DbTool {

/** The statements of a script: '--' comments dropped, split at the terminator at the end of a
 *  line, isql's SET TERM honoured (procedure bodies keep their inner semicolons). */
QStringList SplitScript(const QString &text);

/** The text of a bundled script: "schema.sqlite.sql", "schema.firebird.sql" or "demo.sql". */
QString BundledScript(const QString &name);

/** Ends the embedded Firebird engine of this process in order: every attachment detached, its
 *  threads stopped. Called once, at the end of the program, after the last call. */
void ShutdownFirebird();

/** True when this build can create Firebird databases (client library present and the engine
 *  loads). */
bool FirebirdAvailable(QString *why = nullptr);

/**
 * Creates the database that `config` names and its schema; with `demo`, loads the demo data too.
 * An existing SQLite file or Firebird database is refused unless `replace` (then it is dropped
 * first). Throws Exception with a readable message.
 */
void CreateDatabase(const TServerConfig &config, bool demo, bool replace = false);

/** Creates the database that `config` names with no table in it (SQLite: nothing to do but
 *  refuse or drop an existing file). `replace` as for CreateDatabase. */
void CreateEmptyDatabase(const TServerConfig &config, bool replace = false);

/** Runs every statement of `script` on the database of `config` (one transaction for DML). */
void RunScript(const TServerConfig &config, const QString &script);

/**
 * Gives every operator of the database's OPERADOR table a password in the credential store at
 * `credentialPath`: `password` for all when it is not empty, else a fresh random one each.
 * Returns (operator, password) pairs so the caller can show them once; nothing is kept.
 */
QList<QPair<QString, QString>> ProvisionCredentials(const TServerConfig &config, const QString &credentialPath,
                                                    const QString &password);

/** A random password of `length` characters from an alphabet without look-alike characters. */
QString RandomPassword(int length = 14);

} // namespace DbTool
