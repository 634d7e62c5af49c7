#pragma once
// Temporary suite databases for the suite library's tests: the project's schema on a SQLite file
// and on an embedded Firebird file, each in the caller's temporary directory, with a writable
// connection for the fixture rows and the reader parameters the screens use.
//
// Embedded Firebird recipe: the QIBASE driver attaches to a local file path (no "host:") through
// fbclient, which loads the Engine12 plugin in-process. FIREBIRD_LOCK and FIREBIRD_TMP point into
// the test's temporary directory before the engine first starts (so no shared /tmp/firebird is
// needed). The database is created by isql-fb (CREATE DATABASE plus the schema script, which it
// runs with its SET TERM blocks). A user whose name equals a role's name is refused at log-in, so
// the reader is user KMR_CONSULTA, granted role KMR_LEITOR, connecting with that role.
#include "DBGeral.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <memory>

namespace SuiteDb {

/** Points the embedded Firebird engine's lock and temporary files into `dir`. Call before any
 *  Firebird attachment of the process (initTestCase). */
inline void PrepareFirebird(const QString &dir)
{
    QDir(dir).mkpath(QStringLiteral("fblock"));
    QDir(dir).mkpath(QStringLiteral("fbtmp"));
    qputenv("FIREBIRD_LOCK", QDir(dir).filePath(QStringLiteral("fblock")).toLocal8Bit());
    qputenv("FIREBIRD_TMP", QDir(dir).filePath(QStringLiteral("fbtmp")).toLocal8Bit());
}

/** True when embedded Firebird can be used here (driver and isql-fb present). */
inline bool FirebirdAvailable(QString *why = nullptr)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE"))) {
        if (why)
            *why = QStringLiteral("Qt driver QIBASE not installed");
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty()) {
        if (why)
            *why = QStringLiteral("isql-fb not installed");
        return false;
    }
    return true;
}

inline QString ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

class TTestDb {
public:
    Kalvora::TDBKind Kind;
    QString Path;
    QString Error;   // why Create failed

    TTestDb(Kalvora::TDBKind kind, QString path) : Kind(kind), Path(std::move(path))
    {
        static int counter = 0;
        m_writer = QStringLiteral("suitedb.writer.%1").arg(++counter);
    }
    ~TTestDb()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_writer, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_writer);
    }

    /** Creates the database with the project's schema; false with Error set when it cannot. */
    bool Create()
    {
        const QString dir = QStringLiteral(KMR_SOURCE_DIR "/database/");
        if (Kind == Kalvora::TDBKind::InterBase) {
            QString script = QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n")
                                 .arg(Path);
            script += ReadFile(dir + QStringLiteral("schema.firebird.sql"));
            script += QStringLiteral("\nGRANT KMR_LEITOR TO USER KMR_CONSULTA;\nCOMMIT;\n");
            const QString scriptPath = Path + QStringLiteral(".create.sql");
            QFile f(scriptPath);
            if (!f.open(QIODevice::WriteOnly) || f.write(script.toUtf8()) < 0) {
                Error = QStringLiteral("cannot write ") + scriptPath;
                return false;
            }
            f.close();
            QProcess isql;
            isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-i"), scriptPath});
            if (!isql.waitForFinished(120000) || isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0) {
                Error = QStringLiteral("isql-fb: ") + QString::fromLocal8Bit(isql.readAllStandardError() + isql.readAllStandardOutput());
                return false;
            }
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_writer);
            db.setDatabaseName(Path);
            db.setUserName(QStringLiteral("SYSDBA"));
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
            if (!db.open()) {
                Error = db.lastError().text();
                return false;
            }
            return true;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_writer);
        db.setDatabaseName(Path);
        if (!db.open()) {
            Error = db.lastError().text();
            return false;
        }
        // The server runs the file in WAL mode; the screens read it beside the server.
        QStringList statements{QStringLiteral("PRAGMA journal_mode = WAL")};
        // Statements of the script end with ';' at the end of a line.
        QString current;
        for (const QString &line : ReadFile(dir + QStringLiteral("schema.sqlite.sql")).split(QLatin1Char('\n'))) {
            if (line.trimmed().startsWith(QLatin1String("--")))
                continue;
            current += line + QLatin1Char('\n');
            if (line.trimmed().endsWith(QLatin1Char(';'))) {
                statements << current.trimmed().chopped(1);
                current.clear();
            }
        }
        for (const QString &s : statements) {
            if (!Exec(s))
                return false;
        }
        return true;
    }

    /** Runs `sql` on the writable connection and commits; false with Error set on failure. */
    bool Exec(const QString &sql)
    {
        QSqlDatabase db = Writer();
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            Error = q.lastError().text() + QStringLiteral(" — ") + sql;
            return false;
        }
        return true;
    }

    QSqlDatabase Writer() const { return QSqlDatabase::database(m_writer, false); }

    /** How the screens reach this database: SQLite read-only; Firebird as a reader user with the
     *  role that grants SELECT on the reference data. */
    TDBConnectionParams ReaderParams() const
    {
        TDBConnectionParams p;
        p.Kind = Kind;
        p.DatabaseName = Path;
        if (Kind == Kalvora::TDBKind::InterBase) {
            p.UserName = QStringLiteral("KMR_CONSULTA");
            p.RoleName = QStringLiteral("KMR_LEITOR");
        }
        return p;
    }

    /** The configuration that makes dtmDBGeral read this database. */
    Kalvora::TConfig Config() const
    {
        Kalvora::TConfig c;
        const TDBConnectionParams p = ReaderParams();
        c.DBKind = p.Kind;
        c.DBName = p.DatabaseName;
        c.DBUser = p.UserName;
        c.DBRole = p.RoleName;
        return c;
    }

private:
    QString m_writer;
};

/** Creates a database of `kind` named `name` in `dir`; QSKIP-friendly: returns nullptr with `why`
 *  set when Firebird is not available here, and fails the test when creation itself fails. */
inline std::unique_ptr<TTestDb> Create(Kalvora::TDBKind kind, const QString &dir, const QString &name, QString *why)
{
    if (kind == Kalvora::TDBKind::InterBase && !FirebirdAvailable(why))
        return nullptr;
    const QString file = QDir(dir).filePath(name + (kind == Kalvora::TDBKind::InterBase ? QStringLiteral(".fdb")
                                                                                          : QStringLiteral(".db")));
    auto db = std::make_unique<TTestDb>(kind, file);
    if (!db->Create()) {
        if (why)
            *why = db->Error;
        db->Error = QStringLiteral("creating %1: %2").arg(file, db->Error);
    }
    return db;
}

} // namespace SuiteDb

/** Fails the test with the driver's text when a fixture statement fails. */
#define QVERIFY_SQL(db, sql) QVERIFY2((db).Exec(sql), qPrintable((db).Error))
