// The store's connections: one per worker thread, opened on its first use and reopened when lost,
// with the statements kept on it.
#include "StoreConnection.h"
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QtDebug>

namespace {

QAtomicInt g_storeCounter;

// SQLite's memory statistics take a process-wide mutex on every allocation and free of every
// connection; nothing here reads them. Set when the library loads, before SQLite's first use.
const int g_sqliteNoMemStatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

} // namespace

namespace StoreText {
const QString DbError = QStringLiteral("Erro de acesso ao banco de dados. Tente novamente; se o erro persistir, informe o administrador do servidor.");
const QString Busy = QStringLiteral("O banco de dados está ocupado por outras gravações. Tente novamente em instantes.");
}  // namespace StoreText

namespace {
// Failures of this thread that said its connection to the database server was lost.
thread_local quint64 t_lostConnections = 0;
}

void StoreNoteFailure(const QString &detail)
{
    // The client library's texts when the server process went away (crash, restart, shutdown):
    // the attachment is dead, though the Qt driver still calls it open.
    static const char *lost[] = {"connection lost", "lost connection", "reading data from the connection",
                                 "writing data to the connection", "network request to host", "connection shutdown",
                                 "database shutdown"};
    for (const char *text : lost) {
        if (detail.contains(QLatin1String(text), Qt::CaseInsensitive)) {
            ++t_lostConnections;
            return;
        }
    }
}

TStore::TConnection::~TConnection()
{
    EndReadNow();
    sqlite3_finalize(BeginRead);
    sqlite3_finalize(EndRead);
    Fw.reset();   // its transaction and statements go before the attachment
    Fb.reset();
    for (sqlite3_stmt *st : std::as_const(Native))
        sqlite3_finalize(st);
    Native.clear();
    qDeleteAll(Statements);
    Statements.clear();
    {
        QSqlDatabase db = QSqlDatabase::database(Name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(Name);
}

TStore::TStore(TServerConfig config)
    : m_config(std::move(config)),
      m_dialect(m_config.DbKind.compare(QLatin1String("firebird"), Qt::CaseInsensitive) == 0 ? TDialect::Firebird : TDialect::SQLite),
      m_prefix(QStringLiteral("kmrstore-%1").arg(g_storeCounter.fetchAndAddRelaxed(1)))
{
}

TStore::~TStore()
{
    // This thread's connection goes now; worker threads drop theirs when they end.
    if (m_conn.hasLocalData())
        m_conn.setLocalData(nullptr);
}

QSqlDatabase TStore::Db()
{
    if (!m_conn.hasLocalData() || !m_conn.localData())
        return Open();
    if (m_conn.localData()->LostMark != t_lostConnections) {
        // The database server went away since it opened: a new attachment, its statements with it.
        qWarning().noquote() << "store: the connection to the database was lost; opening it again";
        if (auto &fb = m_conn.localData()->Fb) {
            fb->Forget();
            fb.reset();
        }
        if (auto &fw = m_conn.localData()->Fw) {
            fw->Forget();
            fw.reset();
        }
        m_conn.setLocalData(nullptr);
        return Open();
    }
    m_conn.localData()->EndReadNow();
    QSqlDatabase db = QSqlDatabase::database(m_conn.localData()->Name, false);
    if (!db.isOpen()) {
        // The statements of the lost attachment went with it.
        if (auto &fb = m_conn.localData()->Fb) {
            fb->Forget();
            fb.reset();
        }
        if (auto &fw = m_conn.localData()->Fw) {
            fw->Forget();
            fw.reset();
        }
    }
    if (!db.isOpen() && !db.open()) {
        const QString detail = db.lastError().text();
        qWarning().noquote() << "store: cannot reopen the database:" << detail;
        throw EStoreError(StoreText::DbError, detail);
    }
    return db;
}

QSqlDatabase TStore::Open()
{
    auto *conn = new TConnection;
    conn->Name = QStringLiteral("%1-%2").arg(m_prefix).arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    conn->LostMark = t_lostConnections;
    m_conn.setLocalData(conn);
    QSqlDatabase db;
    if (m_dialect == TDialect::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn->Name);
        db.setDatabaseName(m_config.DbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), conn->Name);
        db.setDatabaseName(m_config.DbHost.isEmpty() ? m_config.DbPath : m_config.DbHost + u':' + m_config.DbPath);
        db.setUserName(m_config.DbUser.isEmpty() ? QStringLiteral("SYSDBA") : m_config.DbUser);
        db.setPassword(m_config.DbPassword);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
    if (!db.open()) {
        const QString detail = db.lastError().text();
        qWarning().noquote() << "store: cannot open the database" << m_config.DbPath << ":" << detail;
        m_conn.setLocalData(nullptr);
        throw EStoreError(StoreText::DbError, detail);
    }
    if (m_dialect == TDialect::SQLite) {
        QSqlQuery q(db);
        // WAL lets the screens read while the server writes; the setting persists in the file.
        // Only a database still empty takes it (before the first write below fixes its pages).
        q.exec(QStringLiteral("PRAGMA page_size = %1").arg(SqlitePageBytes));
        q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    return db;
}

void TStore::Check()
{
    QSqlDatabase db = Db();
    StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE 1 = 0"));
}

QSqlQuery &TStore::Cached(const QString &sql, const QVariantList &binds)
{
    QSqlDatabase db = Db();
    TConnection *conn = m_conn.localData();
    QSqlQuery *&q = conn->Statements[sql];
    if (q && m_dialect == TDialect::Firebird) {
        // The Firebird driver ties a prepared statement to the transaction it was prepared in.
        delete q;
        q = nullptr;
    }
    if (!q) {
        q = new QSqlQuery(db);
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            const QSqlError err = q->lastError();
            delete q;
            conn->Statements.remove(sql);
            qWarning().noquote() << "store: prepare failed:" << err.text() << "in" << sql.left(200);
            throw EStoreError(StoreText::DbError, err.text(), StoreIsConflict(err));
        }
    }
    for (int i = 0; i < binds.size(); ++i)
        q->bindValue(i, binds.at(i));
    if (!q->exec()) {
        const QSqlError err = q->lastError();
        const bool conflict = StoreIsConflict(err);
        q->finish();
        if (!conflict)
            qWarning().noquote() << "store: statement failed:" << err.text() << "in" << sql.left(200);
        throw EStoreError(conflict ? StoreText::Busy : StoreText::DbError, err.text(), conflict);
    }
    return *q;
}

const QString &TStore::DbErrorMessage()
{
    return StoreText::DbError;
}
