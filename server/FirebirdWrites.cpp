/*
 * Runs SQL with bound values directly through the Firebird client library, on the attachment the
 * Qt connection already holds, and hands the results out as cursors. A writer works in one of two
 * transactions: its own, ended by Commit or Rollback, or a long-lived look-up one that is reused.
 * Exec borrows a prepared statement from a pool keyed by the SQL text, binds the values, runs it
 * and returns a cursor; Finish puts the statement back. Statement and cursor share a ticket
 * number: when a transaction ends under an open cursor the number moves on, and the cursor then
 * reads as finished. Writers at work are chained per thread, so that code holding only the Qt
 * connection can find the one to join.
 */
#include "FirebirdWrites.h"
#include "FirebirdStatus.h"
#include "StoreConnection.h"
#include <QSqlDatabase>
#include <QTime>
#include <QVarLengthArray>
#include <QtDebug>
#include <cmath>
#include <cstring>
#include <ibase.h>

namespace FirebirdWrites {

namespace {

// Read-write snapshot, waiting on a row another transaction holds: what the Qt driver starts
// (an empty parameter block), so collisions end as they did, in an update conflict or deadlock.
const char kWriteTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
// Read-only snapshot for a consistent read: nothing to lock, nothing for the engine to write at
// its end (the Qt driver can only start read-write transactions).
const char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};
// Look-ups: read-only and read committed, which the engine counts as committed from its start, so
// that it may stay open between calls without holding back the collection of old versions.
const char kLookupTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};

// Character set ids as they stand in the low byte of a text column's sqlsubtype: octets come back
// as a byte array, the others as a string.
constexpr int kCharsetOctets = 1, kCharsetUtf8 = 4;
constexpr int kMaxKept = 128;                  // the texts vary little: the set a save names
constexpr unsigned kSegment = 65535;           // the largest segment of a blob
// Must stay below 32768, since the size of an inline blob is put in sqllen, which is a signed
// short.
constexpr qsizetype kInlineBlob = 32000;       // a blob up to this size is bound as a text

// Head of this thread's chain of active writers, linked through m_nextActive. Only Activate
// changes it.
thread_local TWriter *t_active = nullptr;

using FirebirdStatus::Failed;
using FirebirdStatus::kJulianOfIscDay0;
QString StatusText(const ISC_STATUS *status) { return FirebirdStatus::Text(status); }

/** Whether the status vector names a collision with another writer anywhere in it. */
bool IsConflict(const ISC_STATUS *status)
{
    // The vector is a run of entries led by their kind: two slots each, but three for a counted
    // string (kind, length, pointer). A wrong step would take a length or pointer for a kind.
    for (const ISC_STATUS *p = status; *p != isc_arg_end;) {
        const ISC_STATUS kind = p[0];
        if (kind == isc_arg_gds) {
            const ISC_STATUS code = p[1];
            if (code == isc_deadlock || code == isc_lock_conflict || code == isc_update_conflict || code == isc_lock_timeout)
                return true;
        }
        p += kind == isc_arg_cstring ? 3 : 2;
    }
    // For a collision that shows only in the SQL code: -913 is the code for a deadlock.
    return isc_sqlcode(status) == -913;
}

// Turns a failed call into an EStoreError and never returns. A collision is thrown as Busy with
// the conflict flag set and is not logged; anything else is logged with the first 200 characters
// of the SQL.
[[noreturn]] void Fail(const ISC_STATUS *status, const char *what, const QString &sql = {})
{
    const QString detail = QStringLiteral("%1: %2").arg(QLatin1String(what), StatusText(status));
    const bool conflict = IsConflict(status) || StoreIsConflict(QString::number(isc_sqlcode(status)), detail);
    if (!conflict)
        qWarning().noquote() << "store:" << detail << (sql.isEmpty() ? QString() : QStringLiteral("in ") + sql.left(200));
    throw EStoreError(conflict ? StoreText::Busy : StoreText::DbError, detail, conflict);
}

// For errors found here before the engine is asked, so there is no status vector to read and no
// conflict to look for.
[[noreturn]] void FailOurs(const QString &detail, const QString &sql)
{
    qWarning().noquote() << "store:" << detail << "in" << sql.left(200);
    throw EStoreError(StoreText::DbError, detail);
}

struct TFree {
    void operator()(XSQLDA *da) const { std::free(da); }
};
using TSqlda = std::unique_ptr<XSQLDA, TFree>;

// A zeroed descriptor with room for n columns, at least one. sqln is the room; the describe calls
// set sqld to the number wanted, which may be larger, and the caller must then allocate again.
TSqlda NewSqlda(int n)
{
    n = qMax(n, 1);
    TSqlda da(static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n))));
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(n);
    return da;
}

// These types open a cursor when executed. The others give at most one row, with the execution
// itself.
bool IsQuery(int type) { return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd; }

/** A null as the Qt driver binds one: an invalid variant, or a null of a type that has one. */
bool IsNullBind(const QVariant &b)
{
    if (!b.isValid() || b.isNull())
        return true;
    // In Qt 6 a variant holding a null QString or an invalid QDate is not null itself, so the
    // value inside has to be asked.
    switch (b.typeId()) {
    case QMetaType::QString: return static_cast<const QString *>(b.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray *>(b.constData())->isNull();
    case QMetaType::QDate: return !static_cast<const QDate *>(b.constData())->isValid();
    case QMetaType::QTime: return !static_cast<const QTime *>(b.constData())->isValid();
    case QMetaType::QDateTime: return !static_cast<const QDateTime *>(b.constData())->isValid();
    default: return false;
    }
}

// ISC_TIME counts ten-thousandths of a second: 01:00 is 3,600,000 ms and becomes 36,000,000.
ISC_TIME IscTime(const QTime &t) { return ISC_TIME(t.msecsSinceStartOfDay()) * 10; }

}  // namespace

// A prepared statement with its buffers, owned jointly by the writer's pool and the cursor it is
// lent to. It may thus outlive the writer, and a cursor has to check Handle, Owner and Ticket
// before using it.
struct TStatement {
    isc_stmt_handle Handle = 0;
    TWriter *Owner = nullptr;      // null once the writer is gone
    quint64 Ticket = 1;            // moves on when the cursor ends with its transaction
    // Set by Lend and cleared by Finish. While it is set, no other Exec gets this statement, so
    // the row buffers belong to one cursor at a time.
    bool Lent = false;
    bool CursorOpen = false;
    bool PendingRow = false;       // a row given by the execution itself (RETURNING, a procedure)
    int Type = 0;
    // Points at the writer's own handle member, not at a copy, so it follows that member when the
    // transaction ends and the handle becomes 0.
    unsigned *Tr = nullptr;        // the transaction its last run was in (its blobs are read in it)
    TSqlda Out;
    TSqlda In;
    std::vector<XSQLVAR> Described;   // the parameters as prepared; each run binds over In
    std::vector<char> OutData;
    std::vector<short> OutNull;
    std::vector<char> NullData;       // room a null parameter points at
    QString Sql;

    // Frees the statement in the engine for good and cuts off any cursor still holding it. With
    // Handle already 0 no client call is made, as after Forget.
    void Drop() noexcept
    {
        if (Handle) {
            ISC_STATUS_ARRAY s;
            isc_dsql_free_statement(s, &Handle, DSQL_drop);
            Handle = 0;
        }
        Owner = nullptr;
        CursorOpen = false;
        ++Ticket;
    }
    // Ends the cursor but keeps the statement prepared for its next run. It leaves Ticket and the
    // writer's m_open alone; the callers see to those.
    void CloseCursor() noexcept
    {
        if (CursorOpen && Handle) {
            ISC_STATUS_ARRAY s;
            isc_dsql_free_statement(s, &Handle, DSQL_close);
        }
        CursorOpen = false;
    }
};

// ---- the cursor ------------------------------------------------------------------------------

TCursor::TCursor(TCursor &&other) noexcept
    : m_st(std::move(other.m_st)), m_ticket(other.m_ticket), m_onRow(other.m_onRow), m_rows(other.m_rows)
{
    // The move has emptied other.m_st, so a later Finish on the source does nothing and the
    // statement is given back once only.
    other.m_onRow = false;
}

TCursor &TCursor::operator=(TCursor &&other) noexcept
{
    if (this != &other) {
        // Gives back the statement held so far; otherwise it would stay marked as lent and never
        // be reused.
        Finish();
        m_st = std::move(other.m_st);
        m_ticket = other.m_ticket;
        m_onRow = other.m_onRow;
        m_rows = other.m_rows;
        other.m_onRow = false;
    }
    return *this;
}

// False once the transaction ended under an open cursor (Ticket), the attachment was lost (Handle)
// or the writer is gone (Owner). The statement's buffers and handle may be used only when this is
// true.
bool TCursor::Live() const
{
    return m_st && m_st->Ticket == m_ticket && m_st->Handle && m_st->Owner;
}

bool TCursor::Next()
{
    // Cleared before anything can fail or end, so that Value and IsNull do not give out the
    // previous row again.
    m_onRow = false;
    if (!Live())
        return false;
    TStatement &st = *m_st;
    // The row is already in Out from the execution. It is given once; the next call finds no open
    // cursor and returns false.
    if (st.PendingRow) {
        st.PendingRow = false;
        m_onRow = true;
        return true;
    }
    if (!st.CursorOpen)
        return false;
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &st.Handle, SQL_DIALECT_V6, st.Out.get());
    // 100 is the end of the rows. Finish returns the statement at once, so the same SQL can run
    // again without a second prepare even while this cursor object still exists.
    if (rc == 100) {
        Finish();
        return false;
    }
    if (rc != 0)
        Fail(status, "fetch", st.Sql);
    m_onRow = true;
    return true;
}

bool TCursor::IsNull(int column) const
{
    if (!Live() || !m_onRow || column < 0 || column >= m_st->Out->sqld)
        return true;
    const XSQLVAR &v = m_st->Out->sqlvar[column];
    // The lowest bit of sqltype marks a column that can be null; only then does the indicator
    // count, and a negative one means null.
    return (v.sqltype & 1) && *v.sqlind < 0;
}

// Gives the current row's column in the Qt type for its kind. A null column gives a null variant
// of that type, while no row, a column out of range or an unhandled kind gives an invalid variant.
QVariant TCursor::Value(int column) const
{
    if (!Live() || !m_onRow || column < 0 || column >= m_st->Out->sqld)
        return {};
    const XSQLVAR &v = m_st->Out->sqlvar[column];
    const int type = v.sqltype & ~1;
    const bool null = (v.sqltype & 1) && *v.sqlind < 0;
    const char *d = v.sqldata;
    // A scaled number is stored as an integer with a negative power of ten: 1234 at scale -2 gives
    // 12.34 as a double. Unscaled values stay integers, 64-bit only for a 64-bit column.
    auto integer = [&](qint64 x) -> QVariant {
        if (v.sqlscale == 0)
            return type == SQL_INT64 ? QVariant(qlonglong(x)) : QVariant(int(x));
        return double(x) * std::pow(10.0, v.sqlscale);
    };
    switch (type) {
    case SQL_VARYING:
    case SQL_TEXT: {
        const int charset = v.sqlsubtype & 0xFF;
        if (null)
            return QVariant(QMetaType(charset == kCharsetOctets ? QMetaType::QByteArray : QMetaType::QString));
        short len = v.sqllen;
        if (type == SQL_VARYING) {
            // A varying text starts with its length in two bytes, followed by the text. The data
            // is copied out rather than read through a cast pointer, here and for the kinds below.
            std::memcpy(&len, d, sizeof len);
            d += sizeof len;
        }
        if (charset == kCharsetOctets)
            return QByteArray(d, len);
        // For a ten-character column sqllen is 40, so "abc" arrives with 37 spaces behind it;
        // cutting to 40 / 4 = 10 leaves the seven that belong to the column.
        QString s = QString::fromUtf8(d, len);
        // A fixed-length UTF-8 column comes padded to four bytes a character.
        if (type == SQL_TEXT && charset == kCharsetUtf8 && s.size() > v.sqllen / 4)
            s.truncate(v.sqllen / 4);
        return s;
    }
    case SQL_SHORT: {
        if (null)
            return QVariant(QMetaType(v.sqlscale ? QMetaType::Double : QMetaType::Int));
        ISC_SHORT x;
        std::memcpy(&x, d, sizeof x);
        return integer(x);
    }
    case SQL_LONG: {
        if (null)
            return QVariant(QMetaType(v.sqlscale ? QMetaType::Double : QMetaType::Int));
        ISC_LONG x;
        std::memcpy(&x, d, sizeof x);
        return integer(x);
    }
    case SQL_INT64: {
        if (null)
            return QVariant(QMetaType(v.sqlscale ? QMetaType::Double : QMetaType::LongLong));
        ISC_INT64 x;
        std::memcpy(&x, d, sizeof x);
        return integer(x);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        if (null)
            return QVariant(QMetaType(QMetaType::Double));
        double x;
        std::memcpy(&x, d, sizeof x);
        return x;
    }
    case SQL_FLOAT: {
        if (null)
            return QVariant(QMetaType(QMetaType::Double));
        float x;
        std::memcpy(&x, d, sizeof x);
        return double(x);
    }
    case SQL_TYPE_DATE: {
        if (null)
            return QVariant(QMetaType(QMetaType::QDate));
        ISC_DATE day;
        std::memcpy(&day, d, sizeof day);
        // Day 40587 gives 2400001 + 40587 = 2440588, the Julian day of 1970-01-01.
        return QDate::fromJulianDay(qint64(day) + kJulianOfIscDay0);
    }
    case SQL_TYPE_TIME: {
        if (null)
            return QVariant(QMetaType(QMetaType::QTime));
        ISC_TIME t;
        std::memcpy(&t, d, sizeof t);
        // Back from ten-thousandths to milliseconds; the last digit is dropped, as 36,000,005
        // gives 3,600,000 ms.
        return QTime::fromMSecsSinceStartOfDay(int(t / 10));
    }
    case SQL_TIMESTAMP: {
        if (null)
            return QVariant(QMetaType(QMetaType::QDateTime));
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, d, sizeof ts);
        return QDateTime(QDate::fromJulianDay(qint64(ts.timestamp_date) + kJulianOfIscDay0),
                         QTime::fromMSecsSinceStartOfDay(int(ts.timestamp_time / 10)));
    }
    case SQL_BOOLEAN:
        if (null)
            return QVariant(QMetaType(QMetaType::Bool));
        return *reinterpret_cast<const FB_BOOLEAN *>(d) != FB_FALSE;
    // The row holds only the blob's id. The content is fetched here, in the transaction the
    // statement ran in, and again at each call for the same column, so callers should keep the
    // result.
    case SQL_BLOB: {
        if (null)
            return QVariant(QMetaType(QMetaType::QByteArray));
        ISC_QUAD id;
        std::memcpy(&id, d, sizeof id);
        ISC_STATUS_ARRAY status;
        isc_db_handle db = m_st->Owner->Attachment();
        isc_blob_handle blob = 0;
        if (isc_open_blob2(status, &db, m_st->Tr, &blob, &id, 0, nullptr), Failed(status))
            Fail(status, "open a blob", m_st->Sql);
        // Closes the blob however the block is left, also when Fail throws during the reading.
        struct TClose {
            isc_blob_handle &B;
            ~TClose()
            {
                ISC_STATUS_ARRAY s;
                isc_close_blob(s, &B);
            }
        } close{blob};
        // Its length first, so that megabytes are read into one buffer of their size.
        const char items[] = {isc_info_blob_total_length};
        char info[32];
        qint64 total = -1;
        // The reply is the item code, a two-byte length and the number, low byte first: 70000 in
        // four bytes is 112, 17, 1, 0. If the length can't be had, total stays -1 and the buffer
        // simply grows while reading.
        if (isc_blob_info(status, &blob, sizeof items, items, sizeof info, info), !Failed(status) && info[0] == isc_info_blob_total_length) {
            const short len = short(isc_vax_integer(info + 1, 2));
            total = isc_vax_integer(info + 3, len);
        }
        QByteArray bytes;
        if (total > 0)
            bytes.reserve(total);
        // The call takes the buffer size as an unsigned short, so kSegment is also the most that
        // fits here.
        char buf[kSegment];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buf, buf);
            if (rc == isc_segstr_eof)
                break;
            // isc_segment is no failure: the segment was longer than the buffer, and the next call
            // gives its remainder.
            if (rc != 0 && rc != isc_segment)
                Fail(status, "read a blob", m_st->Sql);
            bytes.append(buf, got);
        }
        if (bytes.isNull())
            bytes = QByteArray("");   // an empty blob is not a null one
        return bytes;
    }
    default:
        return {};
    }
}

// The count is asked of the engine once and kept in m_rows, where -2 stands for not asked yet. -1
// means no count: a query, or a cursor no longer live. Ask before Finish, which lets go of the
// statement the count comes from.
int TCursor::RowsAffected()
{
    if (m_rows != -2)
        return m_rows;
    if (!Live())
        return -1;
    TStatement &st = *m_st;
    if (IsQuery(st.Type))
        return m_rows = -1;
    const char items[] = {isc_info_sql_records};
    char info[64];
    ISC_STATUS_ARRAY status;
    if (isc_dsql_sql_info(status, &st.Handle, sizeof items, items, sizeof info, info), Failed(status))
        Fail(status, "count the rows", st.Sql);
    int inserted = 0, updated = 0, deleted = 0;
    if (info[0] == isc_info_sql_records) {
        // After the three-byte header come entries of one item byte, a two-byte length and the
        // count, up to isc_info_end. Five updated rows make an update item, a length of 4, then 5,
        // 0, 0, 0.
        for (const char *p = info + 3; p < info + sizeof info && *p != isc_info_end;) {
            const char item = *p++;
            const short len = short(isc_vax_integer(p, 2));
            p += 2;
            const int n = int(isc_vax_integer(p, len));
            p += len;
            if (item == isc_info_req_insert_count)
                inserted = n;
            else if (item == isc_info_req_update_count)
                updated = n;
            else if (item == isc_info_req_delete_count)
                deleted = n;
        }
    }
    // Insert, update and delete report their own count only. Other types report the sum: 2
    // inserted and 3 updated rows give 5.
    switch (st.Type) {
    case isc_info_sql_stmt_insert: return m_rows = inserted;
    case isc_info_sql_stmt_update: return m_rows = updated;
    case isc_info_sql_stmt_delete: return m_rows = deleted;
    default: return m_rows = inserted + updated + deleted;
    }
}

// Gives the statement back to the pool, closing its cursor if that is still open. May be called
// repeatedly, since the first call empties m_st.
void TCursor::Finish() noexcept
{
    m_onRow = false;
    if (!m_st)
        return;
    const std::shared_ptr<TStatement> st = std::move(m_st);
    // With an older ticket the writer has already closed the cursor and taken it off m_open, so
    // only the marks below are left to reset.
    if (st->Ticket == m_ticket && st->CursorOpen) {
        st->CloseCursor();
        if (st->Owner)
            st->Owner->Closed(st.get());
    }
    st->PendingRow = false;
    st->Lent = false;
}

// ---- the writer ------------------------------------------------------------------------------

TWriter::TWriter(unsigned attachment, QString connection) : m_db(attachment), m_connection(std::move(connection)) {}

// The order matters: cursors and transactions end first, while the handles are valid, then the
// statements are dropped. A cursor that outlives the writer keeps its TStatement, now without an
// Owner, and reads as finished.
TWriter::~TWriter()
{
    Rollback();
    EndLookup();
    if (m_lookupTr) {
        ISC_STATUS_ARRAY status;
        isc_commit_transaction(status, &m_lookupTr);
    }
    for (auto &list : m_kept)
        for (auto &st : list)
            st->Drop();
    m_kept.clear();
}

// For a lost attachment: handles are zeroed without any client call, as nothing is left to free
// them in. The statements stay in m_kept and still count there, but Lend passes over those with
// Handle 0 until its clearing removes them.
void TWriter::Forget() noexcept
{
    Activate(false);
    m_tr = 0;
    m_lookupTr = 0;
    m_lookup = false;
    m_open.clear();
    for (auto &list : m_kept) {
        for (auto &st : list) {
            st->Handle = 0;
            st->CursorOpen = false;
            ++st->Ticket;
        }
    }
}

void TWriter::Activate(bool on) noexcept
{
    // p is the link that leads to this writer, either the head or a neighbour's m_nextActive. In
    // A, B, C, taking out B writes C into A's link, and the head needs no case of its own. Calling
    // twice with the same value changes nothing.
    TWriter **p = &t_active;
    while (*p && *p != this)
        p = &(*p)->m_nextActive;
    if (on && !*p) {
        m_nextActive = t_active;
        t_active = this;
    } else if (!on && *p) {
        *p = m_nextActive;
        m_nextActive = nullptr;
    }
}

// The writer at work on this thread for the same Qt connection name, the latest activated first;
// null when none has a transaction or look-up open there.
TWriter *TWriter::ActiveFor(const QSqlDatabase &db)
{
    if (!t_active)
        return nullptr;
    const QString name = db.connectionName();
    for (TWriter *w = t_active; w; w = w->m_nextActive)
        if (w->m_connection == name)
            return w;
    return nullptr;
}

// Starts the writer's own transaction; none may be open, though a look-up may. On failure it
// throws with the writer not activated by this call.
void TWriter::Begin(bool readOnly)
{
    Q_ASSERT(!m_tr);
    ISC_STATUS_ARRAY status;
    isc_db_handle db = m_db;
    const char *tpb = readOnly ? kReadTpb : kWriteTpb;
    const auto size = ISC_USHORT(readOnly ? sizeof kReadTpb : sizeof kWriteTpb);
    if (isc_start_transaction(status, &m_tr, 1, &db, size, tpb), Failed(status)) {
        m_tr = 0;
        Fail(status, readOnly ? "start a read-only transaction" : "start a write transaction");
    }
    Activate(true);
}

void TWriter::BeginLookup()
{
    Q_ASSERT(!m_tr && !m_lookup);
    // Started at the first look-up and then kept, so later ones cost no round trip for a start.
    if (!m_lookupTr) {
        ISC_STATUS_ARRAY status;
        isc_db_handle db = m_db;
        if (isc_start_transaction(status, &m_lookupTr, 1, &db, ISC_USHORT(sizeof kLookupTpb), kLookupTpb), Failed(status)) {
            m_lookupTr = 0;
            Fail(status, "start a read-committed transaction");
        }
    }
    m_lookup = true;
    Activate(true);
}

// Ends the look-up but leaves its transaction open for the next BeginLookup; the destructor ends
// that one. Cursors still open are closed, and their holders get no more rows.
void TWriter::EndLookup() noexcept
{
    if (!m_lookup)
        return;
    CloseCursors();
    m_lookup = false;
    Activate(false);
}

// Must run before a transaction ends, while the cursors can still be closed. The statements remain
// lent until their cursors call Finish.
void TWriter::CloseCursors() noexcept
{
    for (TStatement *st : m_open) {
        st->CloseCursor();
        ++st->Ticket;   // a result still held reads no more rows
    }
    m_open.clear();
}

// Called by Finish after it closed the cursor. The last entry fills the gap, as the order in
// m_open has no meaning.
void TWriter::Closed(TStatement *st) noexcept
{
    for (size_t i = 0; i < m_open.size(); ++i) {
        if (m_open[i] == st) {
            m_open[i] = m_open.back();
            m_open.pop_back();
            return;
        }
    }
}

void TWriter::Commit()
{
    if (!m_tr)
        return;
    CloseCursors();
    ISC_STATUS_ARRAY status;
    // When this fails, m_tr is not cleared here and the writer stays active, so the caller can
    // still call Rollback. The cursors are closed by then in either case.
    if (isc_commit_transaction(status, &m_tr), Failed(status))
        Fail(status, "commit");
    m_tr = 0;
    if (!m_lookup)   // a look-up that wrote in between goes on
        Activate(false);
}

// Without a transaction it only takes the writer off the active chain, so it can be called at any
// time. A look-up in progress keeps the writer active.
void TWriter::Rollback() noexcept
{
    if (!m_tr) {
        if (!m_lookup)
            Activate(false);
        return;
    }
    CloseCursors();
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &m_tr);
    // A rollback that failed (the attachment lost) leaves nothing to retry it with.
    m_tr = 0;
    if (!m_lookup)
        Activate(false);
}

// Prepares the SQL, learns its columns, parameters and type, and lays out the row buffers. Needs
// an open transaction, the writer's own before the look-up one. The result is not in the pool yet;
// Lend puts it there.
std::shared_ptr<TStatement> TWriter::Prepare(const QString &sql)
{
    auto st = std::make_shared<TStatement>();
    st->Sql = sql;
    ISC_STATUS_ARRAY status;
    isc_db_handle db = m_db;
    if (isc_dsql_allocate_statement(status, &db, &st->Handle), Failed(status))
        Fail(status, "allocate statement", sql);
    const QByteArray text = sql.toUtf8();
    st->Out = NewSqlda(16);
    // TStatement has no destructor that frees its handle, so a failure after the allocation has to
    // drop it here before throwing.
    auto failed = [&](const char *what) {
        ISC_STATUS_ARRAY copy;
        std::memcpy(copy, status, sizeof copy);
        st->Drop();
        Fail(copy, what, sql);
    };
    if (isc_dsql_prepare(status, m_tr ? &m_tr : &m_lookupTr, &st->Handle, 0, text.constData(), SQL_DIALECT_V6, st->Out.get()), Failed(status))
        failed("prepare");
    // Sixteen columns are tried first. With 20, sqld says 20 against a room of 16, and a
    // descriptor of the right size is filled by a second call. The parameters below go the same
    // way.
    if (st->Out->sqld > st->Out->sqln) {
        st->Out = NewSqlda(st->Out->sqld);
        if (isc_dsql_describe(status, &st->Handle, SQL_DIALECT_V6, st->Out.get()), Failed(status))
            failed("describe");
    }
    st->In = NewSqlda(16);
    if (isc_dsql_describe_bind(status, &st->Handle, SQL_DIALECT_V6, st->In.get()), Failed(status))
        failed("describe parameters");
    if (st->In->sqld > st->In->sqln) {
        st->In = NewSqlda(st->In->sqld);
        if (isc_dsql_describe_bind(status, &st->Handle, SQL_DIALECT_V6, st->In.get()), Failed(status))
            failed("describe parameters");
    }
    const char items[] = {isc_info_sql_stmt_type};
    char info[16];
    if (isc_dsql_sql_info(status, &st->Handle, sizeof items, items, sizeof info, info), Failed(status))
        failed("describe the statement");
    if (info[0] == isc_info_sql_stmt_type)
        st->Type = int(isc_vax_integer(info + 3, short(isc_vax_integer(info + 1, 2))));

    // The columns' room, each aligned for its kind.
    const int n = st->Out->sqld;
    std::vector<size_t> offsets(static_cast<size_t>(n));
    size_t size = 0;
    short maxIn = 8;
    for (int i = 0; i < n; ++i) {
        const XSQLVAR &v = st->Out->sqlvar[i];
        offsets[size_t(i)] = size;
        // Each column takes its length rounded up to a multiple of 8: a varying text of 10 needs
        // 12 with its length prefix and takes 16, a two-byte integer takes 8.
        size += (size_t((v.sqltype & ~1) == SQL_VARYING ? v.sqllen + 2 : v.sqllen) + 7) & ~size_t(7);
    }
    st->OutData.assign(qMax<size_t>(size, 8), 0);
    st->OutNull.assign(size_t(qMax(n, 1)), 0);
    // The pointers are set only now that both vectors have their final size; resizing them later
    // would leave the descriptor pointing at freed memory.
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = st->Out->sqlvar[i];
        v.sqldata = st->OutData.data() + offsets[size_t(i)];
        v.sqlind = &st->OutNull[size_t(i)];
    }
    st->Described.assign(st->In->sqlvar, st->In->sqlvar + st->In->sqld);
    // A null parameter keeps its described length, so the shared room must hold the longest one,
    // with two bytes more for a length prefix.
    for (const XSQLVAR &v : st->Described)
        maxIn = qMax<short>(maxIn, short(v.sqllen + 2));
    st->NullData.assign(size_t(maxIn), 0);
    st->Owner = this;
    return st;
}

// Returns a free prepared statement for the text, or prepares another. One text can have several:
// running it again while a cursor on it is unfinished needs a second statement, and both are kept.
std::shared_ptr<TStatement> TWriter::Lend(const QString &sql)
{
    if (auto it = m_kept.find(sql); it != m_kept.end()) {
        for (const auto &st : *it) {
            if (!st->Lent && st->Handle) {
                st->Lent = true;
                return st;
            }
        }
    }
    // The limit counts statements, not texts, and is soft: lent ones are never dropped, so with
    // all in use the pool grows past it.
    if (m_keptCount >= kMaxKept) {
        // Statements made of changing parts: let those not in use go.
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            auto &list = *it;
            for (size_t i = 0; i < list.size();) {
                if (!list[i]->Lent) {
                    // The last entry moves into the gap, and i stays put so that this entry is
                    // looked at too.
                    list[i]->Drop();
                    list[i] = list.back();
                    list.pop_back();
                    --m_keptCount;
                } else {
                    ++i;
                }
            }
            it = list.empty() ? m_kept.erase(it) : std::next(it);
        }
    }
    // Prepared before the pool is touched, so a failure adds neither an entry nor a count.
    std::shared_ptr<TStatement> st = Prepare(sql);
    st->Lent = true;
    m_kept[sql].push_back(st);
    ++m_keptCount;
    return st;
}

// Runs the SQL in the writer's transaction, or in the look-up one if there is no other. Values are
// matched to parameters by position and their number must agree. Rows are read from the returned
// cursor.
TCursor TWriter::Exec(const QString &sql, const QVariantList &binds)
{
    if (!m_tr && !(m_lookup && m_lookupTr))
        FailOurs(QStringLiteral("no transaction is open"), sql);
    unsigned &tr = m_tr ? m_tr : m_lookupTr;
    std::shared_ptr<TStatement> st = Lend(sql);
    st->Tr = &tr;
    TCursor result(st, st->Ticket);   // gives the statement back on every way out
    const int n = st->In->sqld;
    if (n != binds.size())
        FailOurs(QStringLiteral("parameter count mismatch: %1 given, %2 expected").arg(binds.size()).arg(n), sql);

    // Each parameter is given in the bind's own kind; the engine converts it to the column's.
    struct TParam {
        ISC_INT64 Integer;
        double Number;
        ISC_DATE Day;
        ISC_TIME Time;
        ISC_TIMESTAMP Stamp;
        ISC_QUAD Blob;
        FB_BOOLEAN Flag;
        short Null;
        QByteArray Bytes;
    };
    // In points into these values, so they must stay in place until the execution below; the array
    // gets its full size at once and never grows. The pointers are stale afterwards, and the next
    // run sets each one anew.
    QVarLengthArray<TParam, 32> params(n);
    ISC_STATUS_ARRAY status;
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = st->In->sqlvar[i];
        const XSQLVAR &described = st->Described[size_t(i)];
        // The last run may have changed the kind and length, such as a varying text sent as a
        // fixed one, so each run starts from the described state.
        v.sqltype = described.sqltype;
        v.sqlscale = described.sqlscale;
        v.sqlsubtype = described.sqlsubtype;
        v.sqllen = described.sqllen;
        TParam &p = params[i];
        p.Null = 0;
        v.sqlind = &p.Null;
        const int kind = described.sqltype & ~1;
        const QVariant &b = binds.at(i);
        if (IsNullBind(b)) {
            p.Null = -1;
            // A null goes in the parameter's own kind with the nullable bit set; the indicator of
            // -1 says there is no value.
            v.sqltype = ISC_SHORT(kind | 1);
            v.sqldata = st->NullData.data();
            continue;
        }
        // Binds bytes in one of three ways: a blob up to kInlineBlob as a text, a larger blob
        // written first and bound by its id, anything else as a text. The bytes move into p so
        // that they live until the execution.
        auto asText = [&](QByteArray bytes) {
            p.Bytes = std::move(bytes);
            if (kind == SQL_BLOB && p.Bytes.size() <= kInlineBlob) {
                // A short blob goes as a text the engine stores into it: one round trip, where
                // creating, writing and closing a blob takes three.
                v.sqltype = SQL_TEXT | 1;
                // A text blob takes the bytes as UTF-8; any other blob takes them as octets.
                v.sqlsubtype = described.sqlsubtype == isc_blob_text ? kCharsetUtf8 : kCharsetOctets;
                v.sqlscale = 0;
                v.sqllen = ISC_SHORT(p.Bytes.size());
                v.sqldata = p.Bytes.data();
                return;
            }
            if (kind == SQL_BLOB) {
                isc_db_handle db = m_db;
                isc_blob_handle blob = 0;
                if (isc_create_blob2(status, &db, &tr, &blob, &p.Blob, 0, nullptr), Failed(status))
                    Fail(status, "create a blob", sql);
                // Megabytes go in segments of the largest size the call takes.
                for (qsizetype at = 0; at < p.Bytes.size(); at += kSegment) {
                    // 150,000 bytes go as 65,535, 65,535 and 18,930.
                    const auto len = static_cast<unsigned short>(qMin<qsizetype>(kSegment, p.Bytes.size() - at));
                    if (isc_put_segment(status, &blob, len, p.Bytes.constData() + at), Failed(status)) {
                        ISC_STATUS_ARRAY s;
                        isc_cancel_blob(s, &blob);
                        Fail(status, "write a blob", sql);
                    }
                }
                if (isc_close_blob(status, &blob), Failed(status))
                    Fail(status, "write a blob", sql);
                // The engine has the content now, so the copy is let go before the remaining
                // parameters are bound.
                p.Bytes = QByteArray();
                v.sqltype = SQL_BLOB | 1;
                v.sqllen = sizeof(ISC_QUAD);
                v.sqldata = reinterpret_cast<char *>(&p.Blob);
                return;
            }
            // The size has to fit the short in sqllen. A text that is merely too long for its
            // column passes here and is left to the engine.
            if (p.Bytes.size() > 32765)
                FailOurs(QStringLiteral("string right truncation: %1 bytes for a column of %2").arg(p.Bytes.size()).arg(described.sqllen), sql);
            v.sqltype = SQL_TEXT | 1;
            // Texts keep the column's character set; given to a column of another kind they are
            // digits or a date, which the engine reads in any.
            if (kind != SQL_TEXT && kind != SQL_VARYING)
                v.sqlsubtype = 0;
            v.sqlscale = 0;
            v.sqllen = ISC_SHORT(p.Bytes.size());
            v.sqldata = p.Bytes.data();
        };
        const bool textual = kind == SQL_TEXT || kind == SQL_VARYING || kind == SQL_BLOB;
        switch (b.typeId()) {
        case QMetaType::QString:
            asText(static_cast<const QString *>(b.constData())->toUtf8());
            break;
        case QMetaType::QByteArray:
            asText(*static_cast<const QByteArray *>(b.constData()));
            break;
        case QMetaType::Bool:
            // Only a boolean parameter gets a flag. Otherwise the value goes on as an integer, 1
            // or 0, or to a text or blob as "true" or "false".
            if (kind == SQL_BOOLEAN) {
                p.Flag = b.toBool() ? FB_TRUE : FB_FALSE;
                v.sqltype = SQL_BOOLEAN | 1;
                v.sqllen = sizeof(FB_BOOLEAN);
                v.sqldata = reinterpret_cast<char *>(&p.Flag);
                break;
            }
            [[fallthrough]];
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            if (textual) {
                asText(b.toString().toUtf8());
                break;
            }
            p.Integer = b.toLongLong();
            v.sqltype = SQL_INT64 | 1;
            // The described scale must not stay: for a column of two decimals it is -2, and a 5
            // sent with it would mean 0.05.
            v.sqlscale = 0;
            v.sqllen = sizeof(ISC_INT64);
            v.sqldata = reinterpret_cast<char *>(&p.Integer);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            if (textual) {
                asText(b.toString().toUtf8());
                break;
            }
            p.Number = b.toDouble();
            v.sqltype = SQL_DOUBLE | 1;
            v.sqlscale = 0;
            v.sqllen = sizeof(double);
            v.sqldata = reinterpret_cast<char *>(&p.Number);
            break;
        case QMetaType::QDate: {
            const QDate d = *static_cast<const QDate *>(b.constData());
            // Only a blob needs the date spelled out, as 2024-03-01. Other kinds, texts among
            // them, get a date value that the engine converts.
            if (kind == SQL_BLOB) {
                asText(d.toString(Qt::ISODate).toUtf8());
                break;
            }
            p.Day = ISC_DATE(d.toJulianDay() - kJulianOfIscDay0);
            v.sqltype = SQL_TYPE_DATE | 1;
            v.sqlscale = 0;
            v.sqllen = sizeof(ISC_DATE);
            v.sqldata = reinterpret_cast<char *>(&p.Day);
            break;
        }
        case QMetaType::QTime:
            if (kind == SQL_BLOB) {
                asText(b.toString().toUtf8());
                break;
            }
            p.Time = IscTime(*static_cast<const QTime *>(b.constData()));
            v.sqltype = SQL_TYPE_TIME | 1;
            v.sqlscale = 0;
            v.sqllen = sizeof(ISC_TIME);
            v.sqldata = reinterpret_cast<char *>(&p.Time);
            break;
        case QMetaType::QDateTime: {
            const QDateTime dt = *static_cast<const QDateTime *>(b.constData());
            if (kind == SQL_BLOB) {
                asText(dt.toString(Qt::ISODateWithMs).toUtf8());
                break;
            }
            // The date and time go as the value itself shows them, with no conversion between time
            // zones.
            p.Stamp.timestamp_date = ISC_DATE(dt.date().toJulianDay() - kJulianOfIscDay0);
            p.Stamp.timestamp_time = IscTime(dt.time());
            v.sqltype = SQL_TIMESTAMP | 1;
            v.sqlscale = 0;
            v.sqllen = sizeof(ISC_TIMESTAMP);
            v.sqldata = reinterpret_cast<char *>(&p.Stamp);
            break;
        }
        default:
            asText(b.toString().toUtf8());
            break;
        }
    }

    XSQLDA *in = n ? st->In.get() : nullptr;
    // Three ways to run: a query opens a cursor, a statement with columns gives its one row with
    // the execution, and the rest give no row.
    if (IsQuery(st->Type)) {
        if (isc_dsql_execute(status, &tr, &st->Handle, SQL_DIALECT_V6, in), Failed(status))
            Fail(status, "execute", sql);
        st->CursorOpen = true;
        // m_open holds a bare pointer. It stays valid because the pool drops no lent statement,
        // and Finish takes it off the list before ending the loan.
        m_open.push_back(st.get());
    } else if (st->Out->sqld > 0) {
        // The row lands in Out at once and no cursor opens, so PendingRow tells Next to give it
        // without a fetch.
        if (isc_dsql_execute2(status, &tr, &st->Handle, SQL_DIALECT_V6, in, st->Out.get()), Failed(status))
            Fail(status, "execute", sql);
        st->PendingRow = true;
    } else if (isc_dsql_execute(status, &tr, &st->Handle, SQL_DIALECT_V6, in), Failed(status)) {
        Fail(status, "execute", sql);
    }
    return result;
}

}  // namespace FirebirdWrites
