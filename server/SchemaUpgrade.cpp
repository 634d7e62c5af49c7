/*
 * Brings a database from its recorded schema version to this program's by running the bundled
 * scripts of the missing steps in order, each followed by a row that records its version. Upgrade
 * first refuses a database in use, then runs the steps, then converts the pages of a SQLite file.
 * The two engines differ in their transactions: one around all steps for SQLite, up to two per
 * step for Firebird. CheckVersion only compares versions and changes nothing. Failures are
 * reported as exceptions.
 */
#include "SchemaUpgrade.h"
#include "Backup.h"
#include "DbTool.h"
#include "Store.h"
#include "SysUtils.h"
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <sqlite3.h>

namespace SchemaUpgrade {

namespace {

/** One step: from version To - 1 to version To, a script per dialect (bundled, database/upgrade/). */
struct TStep {
    // Must run 2, 3, 4... without gaps, since CurrentVersion() is worked out from the number of
    // rows.
    int To;
    const char *SqliteScript;
    const char *FirebirdScript;
};

// In order. The only place that knows which versions exist.
const TStep Steps[] = {
    {2, "upgrade/0002.sqlite.sql", "upgrade/0002.firebird.sql"},
    {3, "upgrade/0003.sqlite.sql", "upgrade/0003.firebird.sql"},
    {4, "upgrade/0004.sqlite.sql", "upgrade/0004.firebird.sql"},
    {5, "upgrade/0005.sqlite.sql", "upgrade/0005.firebird.sql"},
};

// `table` must be given in upper case: the SQLite query raises the catalogue's name to match it,
// and Firebird stores unquoted names that way, padded with blanks, hence the TRIM.
bool TableExists(QSqlDatabase &db, TDialect dialect, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(dialect == TDialect::SQLite
                  ? QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND UPPER(name) = ?")
                  : QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE TRIM(RDB$RELATION_NAME) = ?"));
    q.addBindValue(table);
    if (!q.exec())
        throw Exception(QStringLiteral("Não foi possível ler o catálogo do banco de dados: %1").arg(q.lastError().text()));
    return q.next();
}

// SOLISUPRI is looked for first, so that an empty or foreign database is refused instead of
// passing for version 1, which is also recognised by a missing table.
int ReadVersion(QSqlDatabase &db, TDialect dialect)
{
    if (!TableExists(db, dialect, QStringLiteral("SOLISUPRI")))
        throw Exception(QStringLiteral("O banco de dados não tem as tabelas do módulo (crie-o com kmr-dbtool)."));
    if (!TableExists(db, dialect, QStringLiteral("VERSAOESQUEMA")))
        return 1;
    // MAX over an empty table still gives one row, holding NULL, so the value has to be tested as
    // well as next().
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM VERSAOESQUEMA")))
        throw Exception(QStringLiteral("Não foi possível ler a versão do esquema: %1").arg(q.lastError().text()));
    // An empty table is a Firebird upgrade to version 2 cut between its two commits.
    return q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 1;
}

// `step` serves the message only, which quotes at most the first 300 characters of the statement.
void Exec(QSqlDatabase &db, const QString &stmt, int step)
{
    QSqlQuery q(db);
    if (!q.exec(stmt))
        throw Exception(QStringLiteral("Erro na atualização para a versão %1 do esquema: %2\n%3")
                            .arg(step).arg(q.lastError().text(), stmt.left(300)));
}

// Goes by the first word alone: whatever does not begin with one of these four keywords counts as
// a definition and, on Firebird, runs in the step's first transaction.
bool IsDefinition(const QString &stmt)
{
    static const char *dml[] = {"INSERT", "UPDATE", "DELETE", "MERGE"};
    for (const char *k : dml)
        if (stmt.startsWith(QLatin1String(k), Qt::CaseInsensitive))
            return false;
    return true;
}

void Begin(QSqlDatabase &db)
{
    if (!db.transaction())
        throw Exception(QStringLiteral("Não foi possível iniciar a transação: %1").arg(db.lastError().text()));
}

void Commit(QSqlDatabase &db)
{
    if (!db.commit())
        throw Exception(QStringLiteral("Não foi possível gravar a atualização: %1").arg(db.lastError().text()));
}

/** SQLite: a database made with smaller pages is rewritten with pages of SqlitePageBytes (large
 *  files go in far fewer). VACUUM changes the page size only outside WAL and outside any
 *  transaction, so the file leaves WAL for it and goes back; VACUUM itself is all or nothing.
 *  Runs with no other connection open (the caller checked that no server holds it). True when
 *  the pages were converted. */
bool ConvertPages(const TServerConfig &config)
{
    // Closes the handle on every way out, exceptions included. SQLite wants it closed even after a
    // failed open, and closing a null one does nothing.
    struct TDb {
        sqlite3 *Db = nullptr;
        ~TDb() { sqlite3_close(Db); }
        QString Error() const { return QString::fromUtf8(sqlite3_errmsg(Db)); }
    } s;
    // Opened without SQLITE_OPEN_CREATE, so a wrong path is an error and does not leave a new
    // empty file behind.
    if (sqlite3_open_v2(QFile::encodeName(config.DbPath).constData(), &s.Db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw Exception(QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(config.DbPath, s.Error()));
    sqlite3_busy_timeout(s.Db, 10000);
    auto pageSize = [&] {
        sqlite3_stmt *st = nullptr;
        int size = 0;
        if (sqlite3_prepare_v2(s.Db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            size = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return size;
    };
    const int before = pageSize();
    if (before <= 0 || before >= SqlitePageBytes)
        return false;
    auto exec = [&](const QByteArray &sql) {
        if (sqlite3_exec(s.Db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Exception(QStringLiteral("Não foi possível converter as páginas do banco de dados para %1 bytes: %2")
                                .arg(SqlitePageBytes).arg(s.Error()));
    };
    // Outside the try because, if this fails, the file has not left WAL and there is nothing to
    // put back.
    exec("PRAGMA journal_mode = DELETE");
    try {
        // Only sets the size wanted; the VACUUM after it rewrites the file with it, so the two
        // must stay in this order on this same connection.
        exec("PRAGMA page_size = " + QByteArray::number(SqlitePageBytes));
        exec("VACUUM");
    } catch (...) {
        // Called directly and its result ignored, so that a second failure cannot replace the
        // exception being passed on.
        sqlite3_exec(s.Db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        throw;
    }
    exec("PRAGMA journal_mode = WAL");
    // Read again because SQLite reports no error for a page size it did not apply.
    return pageSize() == SqlitePageBytes;
}

} // namespace

// Version 1 has no step, hence the 1 added: four steps give version 5.
int CurrentVersion()
{
    return 1 + int(std::size(Steps));
}

int DatabaseVersion(const TServerConfig &config)
{
    TStore store(config);
    QSqlDatabase db = store.Db();
    return ReadVersion(db, store.Dialect());
}

static int UpgradeSchema(const TServerConfig &config);

// The pages are looked at even when the schema was already current. UpgradeSchema's TStore is
// destroyed by the time ConvertPages opens its own handle. If the conversion throws, the schema
// steps stay committed and `pagesConverted` is not written.
int Upgrade(const TServerConfig &config, bool *pagesConverted)
{
    // A server that checked the version at its start would go on with statements of the old one.
    if (const QString why = Backup::InUse(config); !why.isEmpty())
        throw Exception(why.left(1).toUpper() + why.mid(1) + QLatin1Char('.'));
    const int from = UpgradeSchema(config);
    const bool converted = config.DbKind.compare(QLatin1String("firebird"), Qt::CaseInsensitive) != 0 && ConvertPages(config);
    if (pagesConverted)
        *pagesConverted = converted;
    return from;
}

/** The schema steps of Upgrade; the version the database had. */
static int UpgradeSchema(const TServerConfig &config)
{
    TStore store(config);
    QSqlDatabase db = store.Db();
    const TDialect dialect = store.Dialect();
    const int from = ReadVersion(db, dialect);
    if (from > CurrentVersion())
        throw Exception(QStringLiteral("O banco de dados está na versão %1 do esquema, mais nova que a deste programa (%2): "
                                       "use o kmr-dbtool da versão que o atualizou.")
                            .arg(from).arg(CurrentVersion()));
    if (from == CurrentVersion())
        return from;
    // Needs VERSAOESQUEMA to exist, so it runs after the statements of its step; the script of
    // version 2 is what creates the table.
    const QString stamp = QStringLiteral("INSERT INTO VERSAOESQUEMA (NRVERSAO, DTHRAPLICACAO) VALUES (%1, CURRENT_TIMESTAMP)");
    if (dialect == TDialect::SQLite) {
        // From version 3, the scripts of 4 and 5 run with their version rows and are committed
        // together; if 5 fails, the database is still at 3.
        Begin(db);
        try {
            for (const TStep &s : Steps) {
                if (s.To <= from)
                    continue;
                for (const QString &stmt : DbTool::SplitScript(DbTool::BundledScript(QString::fromLatin1(s.SqliteScript))))
                    Exec(db, stmt, s.To);
                Exec(db, stamp.arg(s.To), s.To);
            }
            Commit(db);
        } catch (...) {
            db.rollback();
            throw;
        }
        return from;
    }
    // Each step commits by itself here: if step 5 fails after step 4 was finished, the database
    // stays at 4 and the next run starts from 5.
    for (const TStep &s : Steps) {
        if (s.To <= from)
            continue;
        QStringList definitions, rows;
        // Sorts the statements into two lists, each keeping the script's order. A definition
        // therefore runs before all row statements of its step, even those written above it in the
        // script.
        for (const QString &stmt : DbTool::SplitScript(DbTool::BundledScript(QString::fromLatin1(s.FirebirdScript))))
            (IsDefinition(stmt) ? definitions : rows) << stmt;
        // Version 2 makes VERSAOESQUEMA itself; a retry after a cut between the commits finds it.
        if (s.To == 2 && TableExists(db, dialect, QStringLiteral("VERSAOESQUEMA")))
            definitions.clear();
        // Definitions must be committed before the rows that use them. The version row goes with
        // the second part, so a step is recorded only once its rows are committed too.
        for (QStringList *part : {&definitions, &rows}) {
            if (part == &rows)
                *part << stamp.arg(s.To);
            // Only the definitions can be empty, in a step that changes rows alone or after the
            // clearing above; the rows hold at least the version row.
            if (part->isEmpty())
                continue;
            Begin(db);
            try {
                for (const QString &stmt : *part)
                    Exec(db, stmt, s.To);
                Commit(db);
            } catch (...) {
                db.rollback();
                throw;
            }
        }
    }
    return from;
}

// Host and user are left out when empty: kind firebird, host srv, no user and path kmr give
// "kmr-dbtool --upgrade --kind firebird --host srv --db kmr".
QString UpgradeCommand(const TServerConfig &config)
{
    QStringList args = {QStringLiteral("kmr-dbtool"), QStringLiteral("--upgrade"), QStringLiteral("--kind"), config.DbKind};
    if (!config.DbHost.isEmpty())
        args << QStringLiteral("--host") << config.DbHost;
    if (!config.DbUser.isEmpty())
        args << QStringLiteral("--user") << config.DbUser;
    args << QStringLiteral("--db") << config.DbPath;
    return args.join(u' ');
}

// With this program at version 5, a database at 3 is refused with the upgrade command and one at 6
// with the advice to install the newer server. Errors in reading the version pass through
// unchanged.
void CheckVersion(const TServerConfig &config)
{
    const int version = DatabaseVersion(config);
    if (version < CurrentVersion())
        throw Exception(QStringLiteral("o banco de dados %1 está na versão %2 do esquema e este servidor usa a versão %3: "
                                       "com o servidor parado, faça uma cópia (kmr-dbtool --backup) e atualize-o com: %4")
                            .arg(config.DbPath).arg(version).arg(CurrentVersion()).arg(UpgradeCommand(config)));
    if (version > CurrentVersion())
        throw Exception(QStringLiteral("o banco de dados %1 está na versão %2 do esquema, mais nova que a deste servidor (%3): "
                                       "instale a versão do kmr-appserver que o atualizou")
                            .arg(config.DbPath).arg(version).arg(CurrentVersion()));
}

} // namespace SchemaUpgrade
