#pragma once
// Database access of the application server, one class in four parts by concern:
//   StoreConnections.cpp - one connection per worker thread, its kept statements;
//   StoreDialect.cpp     - the conversions between the class library's values and the two
//                          dialects' column values, and the server's date;
//   StoreNative.cpp      - the list reads' statements through SQLite's and Firebird's own APIs;
//   StoreWrite.cpp       - write transactions that take turns and retry when concurrent writers
//                          collide, consistent reads, the statement helpers below; on Firebird
//                          both run through the client library (FirebirdWrites.cpp).
#include "DateTime.h"
#include "FirebirdWrites.h"
#include "ServerConfig.h"
#include "SysUtils.h"
#include <QAtomicInt>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QThreadStorage>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

enum class TDialect { SQLite, Firebird };

/** The page size of a new SQLite database (and of one `kmr-dbtool --upgrade` converts): a
 *  receipt's 10 MiB go in about a twentieth of the work they take in 4 KiB pages. */
inline constexpr int SqlitePageBytes = 32768;

class TCallScope;
class TSavedCall;
struct sqlite3;
struct sqlite3_stmt;
namespace FirebirdReads { class TReader; }
namespace FirebirdWrites { class TWriter; }

/**
 * A database failure. Message() is what the operator reads (Portuguese, no SQL, no driver text);
 * Detail() carries the driver's text for the server's log. Conflict() marks a collision with a
 * concurrent writer (busy file, update conflict, deadlock), which Write() retries.
 */
/** Notes a failure whose driver text says the connection to the database server was lost: this
 *  thread's connections are then opened again on their next use (TStore::Db). */
void StoreNoteFailure(const QString &detail);

class EStoreError : public Exception {
public:
    // Every failure of the database is made here: the one place that sees each lost connection.
    EStoreError(QString message, QString detail = {}, bool conflict = false)
        : Exception(std::move(message)), m_detail(std::move(detail)), m_conflict(conflict)
    {
        StoreNoteFailure(m_detail);
    }
    const QString &Detail() const { return m_detail; }
    bool Conflict() const { return m_conflict; }

private:
    QString m_detail;
    bool m_conflict;
};

class TStore {
public:
    /** Does not connect; the first Db() of each thread does. */
    explicit TStore(TServerConfig config);
    ~TStore();
    TStore(const TStore &) = delete;
    TStore &operator=(const TStore &) = delete;

    TDialect Dialect() const { return m_dialect; }
    const TServerConfig &Config() const { return m_config; }

    /** This thread's connection, opened on first use. Throws EStoreError when it cannot open. */
    QSqlDatabase Db();
    /** Opens this thread's connection and checks that the module's tables are there. */
    void Check();

    /**
     * Runs `sql` with `binds` as a statement prepared once per thread and kept for reuse (hot
     * reads: preparing costs more than running a small query). The caller reads the rows and
     * calls finish() before the next use of the same statement. On Firebird, whose driver ties a
     * prepared statement to one transaction, it is prepared afresh each time.
     */
    QSqlQuery &Cached(const QString &sql, const QVariantList &binds);

    /**
     * SQLite only, when DirectSqliteReads is on: this thread's statement for `sql` through the
     * database's own API, prepared once per thread and kept, with `binds` bound; the caller steps
     * it and resets it (sqlite3_reset) when done. Given the server call it runs in (`call`), its
     * read transaction ends once that call's answer is sent; without one it ends with the
     * statement. Null on Firebird or with direct reads off.
     * Throws EStoreError when the statement cannot be prepared or bound.
     */
    sqlite3_stmt *SqliteStatement(const QString &sql, const QVariantList &binds, TCallScope *call = nullptr);
    /** The EStoreError for a failed step of a statement of this thread's connection. */
    [[noreturn]] void SqliteFail(int rc);

    /**
     * Firebird only, when DirectFirebirdReads is on: this thread's reader on its connection's
     * attachment (read-only transactions, statements kept), made on first use. Null otherwise.
     */
    FirebirdReads::TReader *FirebirdReader();

    /** What the operator reads of a database failure. */
    static const QString &DbErrorMessage();

    /**
     * Runs `fn` in one write transaction: committed when it returns, rolled back when it throws.
     * A collision with a concurrent writer rolls back and runs `fn` again (a bounded number of
     * times), so `fn` must read what it decides on inside the transaction. Inside a server call
     * (`call`) the wait for this process's write turn gives the call's slot back meanwhile.
     * A call that names a save (TCallScope::Saved, SavedCalls.h) claims the save in its first
     * transaction and keeps that transaction open for its answer: the call's later writes join
     * it, and the whole commits with the answer.
     */
    void Write(TCallScope *call, const std::function<void(QSqlDatabase &)> &fn);
    /** Write() outside a server call (tools, benchmarks, tests): the turn is waited for in place. */
    void Write(const std::function<void(QSqlDatabase &)> &fn) { Write(nullptr, fn); }
    /**
     * Write() for tools that run QSqlQuery statements of their own inside (bulk loads, a script's
     * data): on Firebird the transaction is then the Qt driver's, and StoreExec inside it goes
     * through the driver as well. Not inside a server call.
     */
    void DriverWrite(const std::function<void(QSqlDatabase &)> &fn);
    /** Runs `fn` over one consistent view of the data (a read-only transaction on Firebird; inside
     *  the write transaction a named save holds, that one). */
    void Read(const std::function<void(QSqlDatabase &)> &fn) { Read(fn, false); }
    /**
     * Runs `fn` whose statements each read the latest committed data, with no consistent view
     * across them: for a single look-up, which then costs one round trip to a Firebird server
     * (a transaction kept open for look-ups, Firebird's read-only read-committed one). Elsewhere as
     * Read().
     */
    void ReadCommitted(const std::function<void(QSqlDatabase &)> &fn);
    /** Read() for tools that run QSqlQuery statements of their own inside: on Firebird the
     *  transaction is the Qt driver's. */
    void DriverRead(const std::function<void(QSqlDatabase &)> &fn) { Read(fn, true); }

    /** The server's date: the fixed date of the settings, else today's. */
    QDate Today() const;
    TDateTime TodayDateTime() const { return TDateTime::FromQDate(Today()); }
    /** The server's date with the current time of day (stamps of the status history). */
    QDateTime Now() const;

    // Values of the two dialects.
    /** A date parameter: null for the zero date; an ISO text on SQLite, a DATE on Firebird. */
    QVariant DateParam(TDateTime d) const;
    QVariant DateParam(const QDate &d) const;
    QVariant StampParam(const QDateTime &dt) const;
    /** A column holding a date (ISO text, QDate or QDateTime): the day count, 0 for null. */
    static TDateTime ToDate(const QVariant &v);
    static QDate ToQDate(const QVariant &v);
    static QDateTime ToStamp(const QVariant &v);
    /** A text parameter: null for an empty text (codes and optional columns). */
    static QVariant TextParam(const QString &s);
    /** Text of a column (memo columns of Firebird arrive as UTF-8 bytes). */
    static QString ToText(const QVariant &v);

private:
    friend class TSavedCall;   // commits the transaction it holds with the save's answer
    /** The named save of this thread that holds a write transaction open (TSavedCall): reads and
     *  writes of its store on this thread then run inside that transaction. */
    static TSavedCall *&HeldByThisThread();
    struct TConnection;
    QSqlDatabase Open();
    static sqlite3_stmt *BindNative(sqlite3_stmt *st, const QVariantList &binds, sqlite3 *handle);
    static sqlite3_stmt *HoldRead(TConnection *conn, TCallScope *call, sqlite3_stmt *st);
    void Write(TCallScope *call, const std::function<void(QSqlDatabase &)> &fn, bool driver);
    void Read(const std::function<void(QSqlDatabase &)> &fn, bool driver);
    /** On Firebird with DirectFirebirdWrites: this thread's writer on its connection's attachment. */
    FirebirdWrites::TWriter *FirebirdWriter(QSqlDatabase &db);
    void Begin(QSqlDatabase &db, bool driver = false);
    void Commit(QSqlDatabase &db);
    void Rollback(QSqlDatabase &db) noexcept;

    TServerConfig m_config;
    TDialect m_dialect;
    QString m_prefix;                       // connection names of this store
    QThreadStorage<TConnection *> m_conn;
    std::mutex m_writeTurn;   // one write transaction of this process at a time
};

/**
 * What StoreExec gives: the rows or the count of a statement, run through the Qt driver (SQLite,
 * and Firebird outside a write transaction) or, inside a write transaction on Firebird, through
 * the client library (FirebirdWrites.h). Forward-only; the values are those the Qt driver gives.
 */
class TStoreQuery {
public:
    explicit TStoreQuery(QSqlQuery q) : m_qt(std::move(q)) {}
    explicit TStoreQuery(FirebirdWrites::TCursor c) : m_native(std::move(c)), m_isNative(true) {}
    TStoreQuery(TStoreQuery &&) = default;
    TStoreQuery &operator=(TStoreQuery &&) = default;

    bool next() { return m_isNative ? m_native.Next() : m_qt->next(); }
    QVariant value(int column) const { return m_isNative ? m_native.Value(column) : m_qt->value(column); }
    bool isNull(int column) const { return m_isNative ? m_native.IsNull(column) : m_qt->isNull(column); }
    int numRowsAffected() { return m_isNative ? m_native.RowsAffected() : m_qt->numRowsAffected(); }
    /** Ends the rows early (before the same statement runs again). */
    void finish()
    {
        if (m_isNative)
            m_native.Finish();
        else
            m_qt->finish();
    }

private:
    std::optional<QSqlQuery> m_qt;
    FirebirdWrites::TCursor m_native;
    bool m_isNative = false;
};

/** Prepares and runs `sql` with positional `binds`; throws EStoreError on failure. */
TStoreQuery StoreExec(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
/** The first column of the first row, or an invalid QVariant when there is no row. */
QVariant StoreScalar(QSqlDatabase &db, const QString &sql, const QVariantList &binds = {});
/** True when the driver's error means a collision with a concurrent writer. */
bool StoreIsConflict(const QSqlError &error);
/** The same, of a native error code (SQLite's result code, Firebird's SQLCODE) and its text. */
bool StoreIsConflict(const QString &code, const QString &text);
