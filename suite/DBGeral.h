#pragma once
// The suite's general data module dtmDBGeral: the read-only connections of the screens' lookup
// queries to the suite database. Only the application server writes that database; the screens
// read it through here (SQLite opened read-only; on the other databases a user or role with
// SELECT rights only).
#include "Kalvora.h"
#include <QObject>
#include <QPointer>
class QSqlDatabase;
#include <QString>

/** Where and how a connection reaches the database. */
struct TDBConnectionParams {
    Kalvora::TDBKind Kind = Kalvora::TDBKind::SQLite;
    QString DatabaseName;   // SQLite file; Firebird file (embedded when HostName is empty) or alias;
                            // Oracle service name; SQL Server ODBC connection string or DSN
    QString HostName;
    int Port = 0;           // 0 = the driver's default
    QString UserName;
    QString RoleName;       // Firebird role
    int BusyTimeoutMs = 5000;
};

/**
 * One read-only database connection (a named QSqlDatabase of this object). Opened on demand by the
 * queries that use it. SQLite: opened read-only with a busy timeout, NVL and TO_NUMBER registered,
 * query_only set. Firebird/InterBase: QIBASE, UTF-8, the configured user and role. Oracle (QOCI)
 * and SQL Server (QODBC) through their Qt drivers when installed.
 */
class TDBConnection : public QObject {
    Q_OBJECT
public:
    explicit TDBConnection(QObject *owner = nullptr, const QString &name = QString());
    ~TDBConnection() override;

    const TDBConnectionParams &Params() const { return m_params; }
    /** Closes the connection first when it is open. */
    void SetParams(const TDBConnectionParams &params);
    Kalvora::TDBKind Kind() const { return m_params.Kind; }
    /** The password of UserName. Kept only for connecting; never logged and not readable back. */
    void SetPassword(const QString &password);
    /** True when a database is named (the connection can be opened). */
    bool Configured() const { return !m_params.DatabaseName.isEmpty(); }

    bool Connected() const;
    void SetConnected(bool connected) { connected ? Open() : Close(); }
    /** Connects when not connected. Throws Exception with the driver's text when it cannot. */
    void Open();
    void Close();
    /** The open database (opens it first). */
    QSqlDatabase Database();
    /** The Qt connection name (unique per object). */
    const QString &ConnectionName() const { return m_connectionName; }

signals:
    /** Emitted before the connection closes (or is destroyed): users drop their statements. */
    void Closing();

private:
    void OpenSQLite(QSqlDatabase &db);
    TDBConnectionParams m_params;
    QString m_password;
    QString m_connectionName;
    bool m_open = false;
};

/** A transaction on a connection, for a caller that wants several reads in one (Firebird/InterBase). */
class TDBTransaction : public QObject {
    Q_OBJECT
public:
    explicit TDBTransaction(QObject *owner = nullptr, const QString &name = QString());
    ~TDBTransaction() override;

    TDBConnection *DefaultDatabase() const { return m_database; }
    void SetDefaultDatabase(TDBConnection *database);
    bool InTransaction() const { return m_active; }
    /** Throws Exception with the driver's text when the transaction cannot start. */
    void StartTransaction();
    void Commit();
    void Rollback();

private:
    QPointer<TDBConnection> m_database;
    bool m_active = false;
};

/**
 * The general data module: `adcGeral` (Oracle, SQL Server, and the embedded SQLite),
 * `dtbGeral` with `ibtGeral` (InterBase/Firebird). Only the connection of the configured database
 * is configured; the other stays unconfigured.
 */
class TdtmDBGeral : public QObject {
    Q_OBJECT
public:
    /** Builds the connections from `config`; the password of the database user comes from the
     *  environment variable KMR_DB_PASSWORD (none for SQLite). Nothing is opened yet. */
    explicit TdtmDBGeral(const Kalvora::TConfig &config, QObject *owner = nullptr);
    ~TdtmDBGeral() override;

    TDBConnection *const adcGeral;
    TDBConnection *const dtbGeral;
    TDBTransaction *const ibtGeral;

    Kalvora::TDBKind Kind() const { return m_kind; }
    /** dtbGeral for InterBase/Firebird, adcGeral for the others. */
    TDBConnection *ActiveConnection() const;

private:
    Kalvora::TDBKind m_kind;
};

/** The suite's general data module; nullptr until created. Destroying it clears this pointer. */
extern TdtmDBGeral *dtmDBGeral;
/** Creates dtmDBGeral from Kalvora::Config() when it does not exist yet; returns it. */
TdtmDBGeral *CriaDBGeral();
/** Destroys dtmDBGeral (closing its connections). */
void LiberaDBGeral();
