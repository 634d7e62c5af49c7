/*
 * Opens and closes the suite's database connections and ties transactions to their lifetime.
 * TdtmDBGeral copies the configuration into one of its two TDBConnection objects, and no database
 * is contacted until Open or Database is called. Open registers a named Qt connection, sets it up
 * for the database kind and marks the object open only once that has succeeded; a failure removes
 * the name again and throws. Close emits Closing before it tears anything down, so a
 * TDBTransaction can still roll back on a live connection. CriaDBGeral, LiberaDBGeral and the
 * module's destructor share the dtmDBGeral pointer.
 */
#include "DBGeral.h"
#include "ADOIBQuery.h"
#include "SysUtils.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using Kalvora::TDBKind;

namespace {

QString driverFor(TDBKind kind)
{
    switch (kind) {
    case TDBKind::SQLite: return QStringLiteral("QSQLITE");
    case TDBKind::InterBase: return QStringLiteral("QIBASE");
    case TDBKind::Oracle: return QStringLiteral("QOCI");
    case TDBKind::MSSQL: return QStringLiteral("QODBC");
    }
    // Reached only for a value outside the four kinds; Open then finds no driver of that name and
    // throws.
    return QString();
}

// Trims the driver's text and substitutes a fixed phrase when it is blank, so a message never ends
// in nothing after its colon.
QString errorText(const QSqlError &e)
{
    QString t = e.text().trimmed();
    return t.isEmpty() ? QStringLiteral("erro desconhecido do driver") : t;
}

// "dono kmr, grupo kmr-operadores, modo 0640": what the administrator needs to grant the read.
QString ownerText(const struct stat &st)
{
    // Both lookups return null for an id without an account or group entry; the number is shown
    // instead.
    const struct passwd *pw = ::getpwuid(st.st_uid);
    const struct group *gr = ::getgrgid(st.st_gid);
    // The mask drops the file-type bits and the number is printed as four octal digits: 0100640 &
    // 07777 is 0640, shown as "0640".
    return QStringLiteral("dono %1, grupo %2, modo %3")
        .arg(pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid),
             gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid))
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// Why this user cannot read the file `path`; empty when it can, or when the file is simply not
// there. A folder on the way that this user may not enter is named rather than the file, whose
// stat() then fails as if it were missing.
QString refusedRead(const QString &path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    const QByteArray name = QFile::encodeName(file);
    struct stat st;
    if (::stat(name.constData(), &st) == 0) {
        if (::access(name.constData(), R_OK) == 0)
            return QString();
        return QStringLiteral("sem permissão de leitura em '%1' (%2)").arg(file, ownerText(st));
    }
    // errno still belongs to the stat() above, so no other call may come between them. A cause
    // other than EACCES, such as a file that does not exist, is left for the caller to report.
    if (errno != EACCES)
        return QString();
    QString dir;
    const QStringList parts = QFileInfo(file).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Tries the folders from the root down, so the first one that cannot be entered is named: for
    // /a/b/c.db it tests /a, then /a/b.
    for (const QString &part : parts) {
        dir += QLatin1Char('/') + part;
        const QByteArray d = QFile::encodeName(dir);
        if (::access(d.constData(), X_OK) != 0) {
            struct stat ds;
            // stat() on a folder needs entry only to the folders above it, which have already
            // passed, so the owner can usually still be shown.
            if (::stat(d.constData(), &ds) == 0)
                return QStringLiteral("sem permissão de leitura em '%1' (%2)").arg(dir, ownerText(ds));
            return QStringLiteral("sem permissão de leitura em '%1'").arg(dir);
        }
    }
    // Each folder passed the test and yet stat() was refused, so only the file itself can be
    // named.
    return QStringLiteral("sem permissão de leitura em '%1'").arg(file);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TDBConnection

TDBConnection::TDBConnection(QObject *owner, const QString &name) : QObject(owner)
{
    // Shared by all connections of the process, so two objects with the same name still get
    // different Qt connection names, such as "kmr.suite.adcGeral.1" and "kmr.suite.adcGeral.2".
    static QAtomicInteger<quint64> counter;
    setObjectName(name);
    m_connectionName = QStringLiteral("kmr.suite.%1.%2").arg(name.isEmpty() ? QStringLiteral("conn") : name).arg(++counter);
}

TDBConnection::~TDBConnection()
{
    Close();
}

void TDBConnection::SetParams(const TDBConnectionParams &params)
{
    // An open connection would go on using the old parameters; closing it makes the next Open read
    // the new ones.
    Close();
    m_params = params;
}

void TDBConnection::SetPassword(const QString &password)
{
    Close();
    m_password = password;
}

bool TDBConnection::Connected() const
{
    return m_open;
}

void TDBConnection::OpenSQLite(QSqlDatabase &db)
{
    // A read-only open never creates the file; say plainly when it is not there and when it is
    // there but this user may not read it (or one of the server's write-ahead files).
    const QString &file = m_params.DatabaseName;
    // The two side files may be absent: refusedRead returns empty for a file that is not there, so
    // only an existing but unreadable one stops the open.
    for (const QString &f : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
        const QString refused = refusedRead(f);
        if (!refused.isEmpty())
            throw Exception(QStringLiteral("Banco de dados SQLite '%1': %2.").arg(file, refused));
    }
    // Tested after the permission check, because exists() is also false for a file inside a folder
    // that cannot be entered.
    if (!QFileInfo::exists(file))
        throw Exception(QStringLiteral("Banco de dados SQLite não encontrado: '%1'.").arg(file));
    db.setDatabaseName(m_params.DatabaseName);
    // Connect options are read by open(), so they must be set before it. A negative timeout counts
    // as 0, which means no waiting on a lock.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(qMax(0, m_params.BusyTimeoutMs)));
    if (!db.open())
        throw Exception(QStringLiteral("Não foi possível abrir o banco de dados SQLite '%1': %2")
                            .arg(m_params.DatabaseName, errorText(db.lastError())));
    QString error;
    // The functions belong to the open SQLite handle, so they are registered after each open and
    // are lost when it closes.
    if (!RegisterSQLiteFunctions(db, &error)) {
        db.close();
        throw Exception(QStringLiteral("Não foi possível preparar o banco de dados SQLite '%1': %2").arg(m_params.DatabaseName, error));
    }
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA query_only = 1"))) {
        const QString e = errorText(pragma.lastError());
        // Drops the statement before the close, so that no query still holds the connection when
        // it is closed and removed. The failed probe below does the same.
        pragma = QSqlQuery();
        db.close();
        throw Exception(QStringLiteral("Não foi possível preparar o banco de dados SQLite '%1': %2").arg(m_params.DatabaseName, e));
    }
    // The first read is made here, so that a database this reader cannot use fails at the open.
    // A database in write-ahead mode is read through the server's -wal and -shm files; a reader
    // that may not write in the folder cannot make them, so it can read only while the server
    // (their maker) has the database open.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QString e = errorText(probe.lastError());
        probe = QSqlQuery();
        db.close();
        const QString wal = file + QStringLiteral("-wal");
        if (!QFileInfo::exists(wal) && ::access(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), W_OK) != 0)
            throw Exception(QStringLiteral("Banco de dados SQLite '%1': sem o arquivo '%2', que o servidor de aplicação "
                                           "cria ao abrir o banco; verifique se o servidor está em execução (%3).")
                                .arg(file, wal, e));
        throw Exception(QStringLiteral("Não foi possível ler o banco de dados SQLite '%1': %2").arg(file, e));
    }
}

void TDBConnection::Open()
{
    if (m_open)
        return;
    if (!Configured())
        throw Exception(QStringLiteral("Banco de dados da suíte não configurado (%1): informe database/name ou KMR_DB_NAME.")
                            .arg(Kalvora::DBKindName(m_params.Kind)));
    const QString driver = driverFor(m_params.Kind);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw Exception(QStringLiteral("O driver %1 não está instalado: não é possível conectar ao banco %2.")
                            .arg(driver, Kalvora::DBKindName(m_params.Kind)));
    {
        // This block limits the life of the local handle. Qt wants no QSqlDatabase copy or query
        // left on a connection when removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
        try {
            if (m_params.Kind == TDBKind::SQLite) {
                OpenSQLite(db);
            } else {
                db.setDatabaseName(m_params.DatabaseName);
                // Blank or zero settings are not passed on, which leaves the driver's own defaults
                // in force.
                if (!m_params.HostName.isEmpty())
                    db.setHostName(m_params.HostName);
                if (m_params.Port > 0)
                    db.setPort(m_params.Port);
                if (!m_params.UserName.isEmpty())
                    db.setUserName(m_params.UserName);
                if (!m_password.isEmpty())
                    db.setPassword(m_password);
                // Options are joined with semicolons: the character set is always sent, the role
                // only when one is configured.
                if (m_params.Kind == TDBKind::InterBase) {
                    QString options = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
                    if (!m_params.RoleName.isEmpty())
                        options += QStringLiteral(";ISC_DPB_SQL_ROLE_NAME=") + m_params.RoleName;
                    db.setConnectOptions(options);
                }
                if (!db.open())
                    throw Exception(QStringLiteral("Não foi possível conectar ao banco de dados %1 '%2': %3")
                                        .arg(Kalvora::DBKindName(m_params.Kind), m_params.DatabaseName,
                                             errorText(db.lastError())));
            }
        } catch (...) {
            // Releases the handle, then the name, so a failed Open leaves nothing registered and a
            // later call starts afresh. The exception goes on to the caller unchanged.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            throw;
        }
    }
    m_open = true;
}

void TDBConnection::Close()
{
    if (!m_open)
        return;
    // Must come while m_open is still true: a listener that calls Database() then gets the live
    // connection. With the flag already cleared, Open would run again in the middle of the close.
    emit Closing();
    m_open = false;
    {
        // The false argument asks for the handle without opening it. The inner block destroys this
        // copy before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase TDBConnection::Database()
{
    Open();
    return QSqlDatabase::database(m_connectionName, false);
}

// ---------------------------------------------------------------------------------------------
// TDBTransaction

TDBTransaction::TDBTransaction(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

TDBTransaction::~TDBTransaction()
{
    // The connection may already be destroyed, which empties the QPointer, or closed. Database()
    // would reopen a closed one, hence the Connected() test.
    if (m_active && m_database && m_database->Connected())
        m_database->Database().rollback();
}

void TDBTransaction::SetDefaultDatabase(TDBConnection *database)
{
    // Ends the running transaction on the old connection, before the pointer moves to the new one.
    if (m_active)
        Rollback();
    // Without this, the old connection's Closing would still reach this object and roll back a
    // transaction belonging to the new one.
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
    m_database = database;
    if (database)   // a connection that closes ends (rolls back) its transaction
        connect(database, &TDBConnection::Closing, this, [this] {
            if (m_active) {
                m_active = false;
                m_database->Database().rollback();
            }
        });
}

void TDBTransaction::StartTransaction()
{
    if (!m_database)
        throw Exception(QStringLiteral("Transação '%1' sem banco de dados.").arg(objectName()));
    if (m_active)
        throw Exception(QStringLiteral("A transação '%1' já está ativa.").arg(objectName()));
    // Opens the connection when needed, so an unconfigured or unreachable database throws from
    // here, with m_active still false.
    QSqlDatabase db = m_database->Database();
    if (!db.transaction())
        throw Exception(QStringLiteral("Não foi possível iniciar a transação: %1").arg(errorText(db.lastError())));
    m_active = true;
}

void TDBTransaction::Commit()
{
    if (!m_active)
        return;
    // Cleared before the attempt, so after a failed commit the object counts as inactive and a
    // later Rollback returns at once.
    m_active = false;
    QSqlDatabase db = m_database->Database();
    if (!db.commit())
        throw Exception(QStringLiteral("Não foi possível concluir a transação: %1").arg(errorText(db.lastError())));
}

void TDBTransaction::Rollback()
{
    if (!m_active)
        return;
    m_active = false;
    if (m_database && m_database->Connected())
        m_database->Database().rollback();
}

// ---------------------------------------------------------------------------------------------
// TdtmDBGeral

TdtmDBGeral *dtmDBGeral = nullptr;

TdtmDBGeral::TdtmDBGeral(const Kalvora::TConfig &config, QObject *owner)
    : QObject(owner),
      adcGeral(new TDBConnection(this, QStringLiteral("adcGeral"))),
      dtbGeral(new TDBConnection(this, QStringLiteral("dtbGeral"))),
      ibtGeral(new TDBTransaction(this, QStringLiteral("ibtGeral"))),
      m_kind(config.DBKind)
{
    setObjectName(QStringLiteral("dtmDBGeral"));
    TDBConnectionParams p;
    p.Kind = config.DBKind;
    p.DatabaseName = config.DBName;
    p.HostName = config.DBHost;
    p.Port = config.DBPort;
    p.UserName = config.DBUser;
    p.RoleName = config.DBRole;
    p.BusyTimeoutMs = config.DBBusyTimeoutMs;
    // Relies on m_kind, which the initializer list has already set.
    TDBConnection *active = ActiveConnection();
    active->SetParams(p);
    if (config.DBKind != TDBKind::SQLite)
        active->SetPassword(qEnvironmentVariable("KMR_DB_PASSWORD"));
    // Bound whatever the configured kind is. When that is not InterBase, dtbGeral has no database
    // name and StartTransaction throws from Open.
    ibtGeral->SetDefaultDatabase(dtbGeral);
}

TdtmDBGeral::~TdtmDBGeral()
{
    // The transaction ends before its connection closes. The three objects are children of this
    // one, so QObject deletes them after this body.
    ibtGeral->Rollback();
    adcGeral->Close();
    dtbGeral->Close();
    // Another instance may be destroyed without clearing the pointer to the shared one.
    if (dtmDBGeral == this)
        dtmDBGeral = nullptr;
}

TDBConnection *TdtmDBGeral::ActiveConnection() const
{
    return m_kind == TDBKind::InterBase ? dtbGeral : adcGeral;
}

TdtmDBGeral *CriaDBGeral()
{
    if (!dtmDBGeral)
        dtmDBGeral = new TdtmDBGeral(Kalvora::Config());
    return dtmDBGeral;
}

void LiberaDBGeral()
{
    // Deleting a null pointer does nothing, so this may be called twice or before CriaDBGeral.
    delete dtmDBGeral;   // the destructor clears the pointer
}
