/*
 * Copies the configured database to a file and puts such a copy back, choosing between two engines
 * by the configured kind. For SQLite, Copy moves the pages between two open connections, in one
 * direction for Make and the other for Restore; for Firebird, RunGbak launches the external
 * program and turns its failure into an Exception. Make writes to a ".parcial" file and renames it
 * at the end, so a failed copy does not replace an earlier one. InUse is a separate probe that
 * reports a conflict as text instead of throwing.
 */
#include "Backup.h"
#include "Store.h"
#include "SysUtils.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <sqlite3.h>

namespace Backup {

namespace {

// Any other kind, an empty one included, takes the SQLite path.
bool IsFirebird(const TServerConfig &c)
{
    return c.DbKind.compare(QLatin1String("firebird"), Qt::CaseInsensitive) == 0;
}

/** A sqlite3 connection closed with its scope. */
struct TSqlite {
    sqlite3 *Db = nullptr;
    // Closing a null handle does nothing, so a scope left before the open is harmless.
    ~TSqlite() { sqlite3_close(Db); }
    QString Error() const { return QString::fromUtf8(sqlite3_errmsg(Db)); }
};

// A failed sqlite3_open_v2 normally still yields a handle. It stays in the caller's TSqlite, which
// supplies the error text here and releases it when its scope ends.
void OpenSqlite(TSqlite &s, const QString &path, int flags, const QString &what)
{
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &s.Db, flags, nullptr) != SQLITE_OK)
        throw Exception(QStringLiteral("Não foi possível abrir %1 %2: %3").arg(what, path, s.Error()));
    sqlite3_busy_timeout(s.Db, 10000);
}

/** Copies every page of `from` into `to` in one step: one consistent picture of `from`. */
void Copy(TSqlite &from, TSqlite &to, const QString &what)
{
    // The destination comes first in this call, and it is also the connection that holds the error
    // when the start fails.
    sqlite3_backup *b = sqlite3_backup_init(to.Db, "main", from.Db, "main");
    if (!b)
        throw Exception(QStringLiteral("Não foi possível iniciar %1: %2").arg(what, to.Error()));
    int rc;
    int tries = 0;
    // The -1 asks for all remaining pages in one step. A busy or locked database is retried after
    // 100 ms, up to 600 times, so the pauses alone add up to about 60 seconds; any other result
    // ends the loop.
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (++tries > 600)
            break;
        QThread::msleep(100);
    }
    // Releases the backup object before the throw below. The step's own result is kept in rc,
    // which is what decides success.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw Exception(QStringLiteral("Falha em %1: %2").arg(what, QString::fromUtf8(sqlite3_errstr(rc))));
}

// A statement that cannot be prepared, as with a file that is not a database, counts as the table
// being absent.
bool HasTable(TSqlite &s, const char *table)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(s.Db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

void SqliteMake(const TServerConfig &c, const QString &file)
{
    if (!QFileInfo::exists(c.DbPath))
        throw Exception(QStringLiteral("O banco de dados %1 não existe.").arg(c.DbPath));
    const QString part = file + QStringLiteral(".parcial");
    // Clears what an interrupted run may have left, so that the copy starts from a new file.
    QFile::remove(part);
    {
        // This inner scope closes both connections before the file is renamed.
        TSqlite from, to;
        OpenSqlite(from, c.DbPath, SQLITE_OPEN_READONLY, QStringLiteral("o banco de dados"));
        OpenSqlite(to, part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, QStringLiteral("a cópia"));
        try {
            Copy(from, to, QStringLiteral("a cópia de segurança"));
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        // A copy of one file: no write-ahead log beside it.
        sqlite3_exec(to.Db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    }
    // QFile::rename does not overwrite, so the old copy has to go first; by now the new one is
    // complete.
    QFile::remove(file);
    if (!QFile::rename(part, file))
        throw Exception(QStringLiteral("Não foi possível gravar a cópia em %1.").arg(file));
}

void SqliteRestore(const TServerConfig &c, const QString &file)
{
    TSqlite from;
    OpenSqlite(from, file, SQLITE_OPEN_READONLY, QStringLiteral("a cópia"));
    if (sqlite3_exec(from.Db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK || !HasTable(from, "SOLISUPRI"))
        throw Exception(QStringLiteral("%1 não é uma cópia de um banco de dados do módulo.").arg(file));
    TSqlite to;
    OpenSqlite(to, c.DbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, QStringLiteral("o banco de dados"));
    // Replaces the ten-second wait set by OpenSqlite, so that a database in use is reported at
    // once.
    sqlite3_busy_timeout(to.Db, 0);
    // Leaving WAL mode needs the only connection to the file: refused while a server has it open.
    char *err = nullptr;
    if (sqlite3_exec(to.Db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before its SQLite buffer is freed.
        const QString why = QString::fromUtf8(err ? err : "");
        sqlite3_free(err);
        throw Exception(QStringLiteral("O banco de dados %1 está em uso (%2): pare o kmr-appserver antes de restaurar.").arg(c.DbPath, why));
    }
    // Held until the end, so that no server opens it in the middle.
    sqlite3_exec(to.Db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    Copy(from, to, QStringLiteral("a restauração"));
}

QStringList FbAuthArgs(const TServerConfig &c)
{
    return {QStringLiteral("-user"), c.DbUser.isEmpty() ? QStringLiteral("SYSDBA") : c.DbUser};
}

// A host "srv" and a path "/d/k.fdb" give "srv:/d/k.fdb"; without a host the bare path is used.
QString FbTarget(const TServerConfig &c)
{
    return c.DbHost.isEmpty() ? c.DbPath : c.DbHost + u':' + c.DbPath;
}

void RunGbak(const TServerConfig &c, const QStringList &args, const QString &what)
{
    const QString gbak = GbakProgram();
    if (gbak.isEmpty())
        throw Exception(QStringLiteral("gbak não encontrado (pacote firebird3.0-utils)."));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no configured password, an ISC_PASSWORD already in the inherited environment stays in
    // effect.
    if (!c.DbPassword.isEmpty())
        env.insert(QStringLiteral("ISC_PASSWORD"), c.DbPassword);
    p.setProcessEnvironment(env);
    // Error output joins standard output, so the exception below can carry gbak's own explanation.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gbak, FbAuthArgs(c) + args);
    if (!p.waitForStarted())
        throw Exception(QStringLiteral("Não foi possível executar %1: %2").arg(gbak, p.errorString()));
    // With its input closed, gbak meets end of file instead of waiting for an answer nobody can
    // give. The -1 below removes Qt's default 30-second limit, which a large database could
    // exceed.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw Exception(QStringLiteral("Falha em %1 (gbak): %2").arg(what, output));
}

} // namespace

QString InUse(const TServerConfig &config)
{
    if (IsFirebird(config)) {
        TStore store(config);
        QSqlDatabase db = store.Db();
        QSqlQuery q(db);
        // The probe's own attachment is excluded. A failed query yields the same empty answer as
        // no conflict.
        if (!q.exec(QStringLiteral("SELECT MON$REMOTE_PROCESS FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION")))
            return {};
        while (q.next()) {
            const QString process = TStore::ToText(q.value(0)).trimmed();
            // Matching the end of the name accepts a full path before it; attachments of other
            // programs are passed over.
            if (process.endsWith(QLatin1String("kmr-appserver")))
                return QStringLiteral("o banco de dados %1 está em uso pelo servidor de aplicação (%2): pare o kmr-appserver antes")
                    .arg(config.DbPath, process);
        }
        return {};
    }
    TSqlite s;
    if (sqlite3_open_v2(QFile::encodeName(config.DbPath).constData(), &s.Db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return {};   // missing or unreadable: the command itself says so
    char *err = nullptr;
    // No busy timeout is set on this connection, so another one holding the file makes the change
    // fail immediately.
    if (sqlite3_exec(s.Db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString why = QString::fromUtf8(err ? err : "");
        sqlite3_free(err);
        return QStringLiteral("o banco de dados %1 está em uso (%2): pare o kmr-appserver antes").arg(config.DbPath, why);
    }
    // WAL mode is stored in the file, so it must be set again before this connection closes.
    sqlite3_exec(s.Db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    return {};
}

QString GbakProgram()
{
    // The search path takes precedence; the fixed places are tried in order when it has no gbak.
    // RunGbak turns an empty result into an error.
    QString p = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    if (p.isEmpty()) {
        for (const char *candidate : {"/usr/bin/gbak", "/usr/lib/x86_64-linux-gnu/firebird/3.0/bin/gbak", "/opt/firebird/bin/gbak"})
            if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
                return QString::fromLatin1(candidate);
    }
    return p;
}

void Make(const TServerConfig &config, const QString &file)
{
    if (file.isEmpty())
        throw Exception(QStringLiteral("Informe o arquivo da cópia."));
    if (!IsFirebird(config)) {
        SqliteMake(config, file);
        return;
    }
    const QString part = file + QStringLiteral(".parcial");
    QFile::remove(part);
    // -g: no garbage collection while the server works on the same records.
    RunGbak(config, {QStringLiteral("-b"), QStringLiteral("-g"), FbTarget(config), part}, QStringLiteral("a cópia de segurança"));
    // Reached after gbak has exited with code 0, since RunGbak throws otherwise; until then an
    // existing copy stays in place.
    QFile::remove(file);
    if (!QFile::rename(part, file))
        throw Exception(QStringLiteral("Não foi possível gravar a cópia em %1.").arg(file));
}

void Restore(const TServerConfig &config, const QString &file)
{
    if (!QFileInfo::exists(file))
        throw Exception(QStringLiteral("A cópia %1 não existe.").arg(file));
    if (!IsFirebird(config)) {
        SqliteRestore(config, file);
        return;
    }
    // -rep replaces the database, and gbak refuses while anyone is attached to it.
    RunGbak(config, {QStringLiteral("-rep"), file, FbTarget(config)}, QStringLiteral("a restauração"));
}

} // namespace Backup
