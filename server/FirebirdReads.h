#pragma once
// List reads on Firebird through the client library's own API, on the attachment the Qt driver
// opened. The Qt driver starts every transaction read-write, and the engine starts read-write
// transactions one after another: with eight readers at once each start took 1.4 ms, against
// 0.02 ms for a read-only snapshot. The statements, prepared once per thread, are kept across
// transactions (the driver prepares afresh in each).
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <functional>

namespace FirebirdReads {

struct TStatement;

/** One column of the current row, as the statement gives it. */
struct TValue {
    enum TKind { Null, Utf8, Double, Int, Date, Stamp } Kind = Null;
    const char *Data = nullptr;   // Utf8: the text (not terminated), Len bytes
    int Len = 0;
    double Number = 0;            // Double
    qint64 Integer = 0;           // Int
    QDate Day;                    // Date, Stamp
    QDateTime At;                 // Stamp
};

/** The current row of a running statement. */
class TRow {
public:
    explicit TRow(const TStatement &st) : m_st(st) {}
    int Count() const;
    TValue Value(int column) const;

private:
    const TStatement &m_st;
};

/**
 * This thread's list reads on one Firebird attachment. Not thread-safe: each worker thread has
 * its own, beside its own connection.
 */
class TReader {
public:
    /** `attachment`: the isc_db_handle of the Qt connection. */
    explicit TReader(unsigned attachment);
    ~TReader();
    TReader(const TReader &) = delete;
    TReader &operator=(const TReader &) = delete;

    unsigned Attachment() const { return m_db; }
    /** The attachment was lost: its statements are gone with it and are not freed. */
    void Forget() noexcept;

    /**
     * Runs `sql` with `binds` in one read-only snapshot transaction and calls `row` for every row.
     * False, with nothing read, when the statement's columns or the binds are of kinds this reader
     * does not convert exactly as the Qt driver does (the caller reads through the driver then).
     * Throws EStoreError on a database failure; whatever `row` throws goes through, the
     * transaction rolled back.
     */
    bool Run(const QString &sql, const QVariantList &binds, const std::function<void(const TRow &)> &row);

private:
    TStatement *Prepare(const QString &sql, unsigned &tr);
    void Drop(TStatement *st) noexcept;

    unsigned m_db;
    QHash<QString, TStatement *> m_statements;
};

}  // namespace FirebirdReads
