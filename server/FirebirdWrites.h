#pragma once
// Write transactions, consistent reads and look-ups on Firebird through the client library's own
// API, on the attachment the Qt driver opened. The Qt driver ties a prepared statement to the transaction it was prepared in, so
// every save prepared each of its statements again (about a tenth of a millisecond each, as long
// as running it); here the statements are prepared once per connection, keyed by their text, and
// kept across transactions, commits and rollbacks alike.
//
// While a writer's transaction is open, every statement of the store on that connection runs in
// it (StoreExec finds it by the connection's name): a statement of the Qt driver would run in a
// transaction of its own beside it, see none of its changes and wait on its locks.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

class QSqlDatabase;

namespace FirebirdWrites {

struct TStatement;
class TWriter;

/**
 * The result of one statement run by a TWriter: its rows (a forward-only cursor) or its count of
 * rows changed. It holds the kept statement until it is destroyed or finished; a second result of
 * the same text meanwhile gets a statement of its own. The cursor ends with the transaction.
 */
class TCursor {
public:
    TCursor() = default;
    TCursor(std::shared_ptr<TStatement> st, quint64 ticket) : m_st(std::move(st)), m_ticket(ticket) {}
    TCursor(TCursor &&other) noexcept;
    TCursor &operator=(TCursor &&other) noexcept;
    TCursor(const TCursor &) = delete;
    TCursor &operator=(const TCursor &) = delete;
    ~TCursor() { Finish(); }

    /** The next row; false after the last one (or once the transaction ended). */
    bool Next();
    /** A column of the current row as the Qt driver gives it (texts, int/qlonglong, double,
     *  QDate, QTime, QDateTime, bool; blobs as their bytes); a null of the column's type when null. */
    QVariant Value(int column) const;
    bool IsNull(int column) const;
    /** Rows inserted, updated or deleted by the statement; -1 for a query. */
    int RowsAffected();
    /** Closes the cursor and gives the statement back. */
    void Finish() noexcept;

private:
    bool Live() const;
    std::shared_ptr<TStatement> m_st;
    quint64 m_ticket = 0;
    bool m_onRow = false;
    int m_rows = -2;   // not asked yet
};

/**
 * This thread's write transactions on one attachment and the statements they run. Not
 * thread-safe: each worker thread has its own, beside its connection.
 */
class TWriter {
public:
    /** `attachment`: the isc_db_handle of the Qt connection named `connection`. */
    TWriter(unsigned attachment, QString connection);
    ~TWriter();
    TWriter(const TWriter &) = delete;
    TWriter &operator=(const TWriter &) = delete;

    /** The attachment was lost: its statements and transaction are gone with it, not freed. */
    void Forget() noexcept;

    /** Starts a read-write snapshot transaction, as the Qt driver's own (waiting on locks), or a
     *  read-only snapshot. Throws EStoreError. */
    void Begin(bool readOnly = false);
    bool Active() const { return m_tr != 0; }
    /** Commits; throws EStoreError (a collision marked so), the transaction then still open. */
    void Commit();
    void Rollback() noexcept;

    /**
     * Look-ups until EndLookup(): each statement reads the latest committed data, in a read-only
     * read-committed transaction kept open on the attachment (the engine counts it as committed
     * from its start), so a look-up costs one round trip, not three. Throws EStoreError.
     */
    void BeginLookup();
    void EndLookup() noexcept;

    /** Runs `sql` with positional `binds` in the open transaction (or look-up). Throws EStoreError. */
    TCursor Exec(const QString &sql, const QVariantList &binds);

    /** The writer whose transaction is open on this thread for the connection `db`, if any. */
    static TWriter *ActiveFor(const QSqlDatabase &db);

    // For the statements' blobs and cursors.
    unsigned Attachment() const { return m_db; }
    /** `st`'s cursor was closed before the transaction's end. */
    void Closed(TStatement *st) noexcept;

private:
    std::shared_ptr<TStatement> Lend(const QString &sql);
    std::shared_ptr<TStatement> Prepare(const QString &sql);
    void CloseCursors() noexcept;
    void Activate(bool on) noexcept;

    unsigned m_db;
    unsigned m_tr = 0;
    unsigned m_lookupTr = 0;
    bool m_lookup = false;
    QString m_connection;
    // Kept statements by text; more than one of a text when results of it were alive at once.
    QHash<QString, std::vector<std::shared_ptr<TStatement>>> m_kept;
    int m_keptCount = 0;
    std::vector<TStatement *> m_open;        // statements whose cursor is open in the transaction
    TWriter *m_nextActive = nullptr;         // this thread's other writers with a transaction open
};

}  // namespace FirebirdWrites
