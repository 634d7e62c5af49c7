#pragma once
// Temporary suite databases for the suite library's tests: the project's schema (created by the
// server's DbTool, as kmr-dbtool does) on a SQLite file and on an embedded Firebird file in the
// caller's temporary directory, with a writable connection for the fixture rows and the reader
// parameters the screens use.
//
// Embedded Firebird recipe: the QIBASE driver attaches to a local file path (no "host:") through
// fbclient, which loads the Engine12 plugin in-process; no server runs. FIREBIRD_LOCK and
// FIREBIRD_TMP point into the test's temporary directory before the engine first starts, so no
// shared /tmp/firebird is needed. Embedded attachments skip authentication but SQL rights apply to
// the user name given, and a user named like a role is refused at log-in ("Your login ... is same
// as one of the SQL role name"): the reader is therefore user KMR_CONSULTA, granted role
// KMR_LEITURA, connecting with that role.
#include "DBGeral.h"
#include "DbTool.h"
#include "ServerConfig.h"
#include "SysUtils.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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
        const bool firebird = Kind == Kalvora::TDBKind::InterBase;
        TServerConfig c;
        c.DbKind = firebird ? QStringLiteral("firebird") : QStringLiteral("sqlite");
        c.DbPath = Path;
        try {
            DbTool::CreateDatabase(c, false);
        } catch (const Exception &e) {
            Error = e.Message();
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(firebird ? QStringLiteral("QIBASE") : QStringLiteral("QSQLITE"), m_writer);
        db.setDatabaseName(Path);
        if (firebird) {
            db.setUserName(QStringLiteral("SYSDBA"));
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        } else {
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        if (!db.open()) {
            Error = db.lastError().text();
            return false;
        }
        return !firebird || Exec(QStringLiteral("GRANT KMR_LEITURA TO USER KMR_CONSULTA"));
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
            p.RoleName = QStringLiteral("KMR_LEITURA");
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
    if (kind == Kalvora::TDBKind::InterBase && !DbTool::FirebirdAvailable(why))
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
