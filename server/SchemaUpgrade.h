#pragma once
// The suite database's schema version and the steps that bring an older database to this
// program's version. The version is the highest NRVERSAO of table VERSAOESQUEMA; a database made
// before that table existed is of version 1.
//
// Adding a version (say 3): write database/upgrade/0003.sqlite.sql and 0003.firebird.sql (what
// changes from version 2; the build bundles every script of that folder), add the step to Steps
// in SchemaUpgrade.cpp, and make the same change in both schemas, whose VERSAOESQUEMA row then
// says 3. tst_dbtool checks that a database brought up step by step from version 1 has the
// catalogue of one made fresh, on both engines.
#include "ServerConfig.h"
#include <QString>

namespace SchemaUpgrade {

/** The schema version this program reads and writes. */
int CurrentVersion();

/** The schema version of the database `config` names. Throws Exception when it cannot be read or
 *  the database has none of the module's tables. */
int DatabaseVersion(const TServerConfig &config);

/**
 * Brings the database to CurrentVersion() in place and returns the version it had. SQLite: every
 * step in one transaction, so a failure leaves the database as it was. Firebird commits a table's
 * creation before rows can go into it: each step's definitions in one transaction, then its rows
 * and the version in a second. A database newer than this program is refused (Exception), and so
 * are one without the module's tables and one a running server holds (Backup::InUse).
 * A SQLite database with pages smaller than SqlitePageBytes (Store.h) is then rewritten with
 * pages of that size (VACUUM, out of WAL and back); `pagesConverted` says whether it was.
 */
int Upgrade(const TServerConfig &config, bool *pagesConverted = nullptr);

/** The kmr-dbtool command that upgrades the database `config` names (shown by the server). */
QString UpgradeCommand(const TServerConfig &config);

/** Throws Exception, naming what to do, unless the database is of CurrentVersion(). Called by the
 *  server before it serves. */
void CheckVersion(const TServerConfig &config);

} // namespace SchemaUpgrade
