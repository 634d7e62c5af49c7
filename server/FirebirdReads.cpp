/*
 * Runs SELECT statements straight through the Firebird client API on an attachment opened
 * elsewhere, and hands each fetched row to a callback. TReader::Run opens a read-only transaction,
 * gets the statement from Prepare, binds the parameters, fetches until the end and commits.
 * Prepared statements are cached by their SQL text, with the column buffers that fetches write
 * into and TRow decodes from, so a row's values hold only until the next fetch. Run returns false,
 * before it has delivered a row, for what it cannot read or bind exactly; database errors are
 * logged and thrown as EStoreError.
 */
#include "FirebirdReads.h"
#include "FirebirdStatus.h"
#include "Store.h"
#include <QtDebug>
#include <cstring>
#include <ibase.h>
#include <memory>
#include <vector>

namespace FirebirdReads {

namespace {

// Read-only snapshot: one consistent view for the statement, never a lock on a row or a wait
// for a writer, and no change of state for the engine to write at its end.
const char kReadTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};

constexpr int kCharsetNone = 0, kCharsetOctets = 1, kCharsetAscii = 2, kCharsetUtf8 = 4;

using FirebirdStatus::Failed;
using FirebirdStatus::kJulianOfIscDay0;
QString StatusText(const ISC_STATUS *status) { return FirebirdStatus::Text(status); }

// Never returns, so callers need no path after it. The log line gets at most 200 characters of the
// SQL; the exception carries the general message and the engine's detail as separate arguments.
[[noreturn]] void Fail(const ISC_STATUS *status, const char *what, const QString &sql = {})
{
    const QString detail = QStringLiteral("%1: %2").arg(QLatin1String(what), StatusText(status));
    qWarning().noquote() << "store:" << detail << (sql.isEmpty() ? QString() : QStringLiteral("in ") + sql.left(200));
    throw EStoreError(TStore::DbErrorMessage(), detail);
}

// An XSQLDA ends in a variable-length array, hence the size from XSQLDA_LENGTH. sqln tells the
// engine how many entries there is room for; after a describe, sqld says how many it needs. The
// memory comes from calloc, so it has to go back through free, which TFree does.
XSQLDA *NewSqlda(int n)
{
    auto *da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(n);
    return da;
}

struct TFree {
    void operator()(XSQLDA *da) const { std::free(da); }
};
using TSqlda = std::unique_ptr<XSQLDA, TFree>;

// Columns this reader gives as the Qt driver gives them: texts of variable length, doubles,
// whole numbers, dates and time stamps.
bool Readable(const XSQLVAR &v)
{
    // The low bit of sqltype only says that the column may be null, so it is masked off before the
    // type is compared.
    switch (v.sqltype & ~1) {
    case SQL_VARYING:
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
        return true;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // A scaled column, such as NUMERIC(10,2), arrives as a whole number with sqlscale -2:
        // 12.50 would read as 1250. Such a column makes the statement unusable here.
        return v.sqlscale == 0;
    default:
        return false;
    }
}

// The most bytes a character can take in a character set, used to turn a parameter's byte length
// into characters. 0 means a set this reader does not bind, and Run then returns false.
int BytesPerChar(int charset)
{
    switch (charset) {
    case kCharsetNone:
    case kCharsetOctets:
    case kCharsetAscii:
        return 1;
    case kCharsetUtf8:
        return 4;
    default:
        return 0;
    }
}

bool IsNumeric(int type)
{
    return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64 || type == SQL_DOUBLE || type == SQL_FLOAT;
}

}  // namespace

// One cached statement. Out's entries point into Buffers and Nulls, so those vectors must not be
// resized once Prepare has wired them. Deleting the struct does not free the engine's handle; Drop
// does both.
struct TStatement {
    isc_stmt_handle Handle = 0;
    bool Usable = false;           // every column Readable
    TSqlda Out;
    TSqlda In;                     // as described; each run binds a copy
    std::vector<std::vector<char>> Buffers;
    std::vector<short> Nulls;
};

int TRow::Count() const
{
    return m_st.Out->sqld;
}

// Decodes from the buffers of the last fetch. A column out of range and a null column both give a
// default TValue. Numbers are copied out with memcpy because the buffers are plain char arrays.
TValue TRow::Value(int column) const
{
    TValue v;
    if (column < 0 || column >= m_st.Out->sqld)
        return v;
    const XSQLVAR &var = m_st.Out->sqlvar[column];
    if ((var.sqltype & 1) && *var.sqlind < 0)
        return v;
    const char *d = var.sqldata;
    switch (var.sqltype & ~1) {
    // A varying text is a two-byte length followed by its bytes, without a terminator. Data points
    // into the statement's buffer and is not a copy, so a handler that keeps the text must copy
    // it.
    case SQL_VARYING: {
        short len;
        std::memcpy(&len, d, sizeof len);
        v.Kind = TValue::Utf8;
        v.Data = d + sizeof len;
        v.Len = len;
        break;
    }
    case SQL_DOUBLE:
        v.Kind = TValue::Double;
        std::memcpy(&v.Number, d, sizeof(double));
        break;
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, d, sizeof f);
        v.Kind = TValue::Double;
        v.Number = f;
        break;
    }
    case SQL_SHORT: {
        ISC_SHORT s;
        std::memcpy(&s, d, sizeof s);
        v.Kind = TValue::Int;
        v.Integer = s;
        break;
    }
    case SQL_LONG: {
        ISC_LONG l;
        std::memcpy(&l, d, sizeof l);
        v.Kind = TValue::Int;
        v.Integer = l;
        break;
    }
    case SQL_INT64: {
        ISC_INT64 l;
        std::memcpy(&l, d, sizeof l);
        v.Kind = TValue::Int;
        v.Integer = l;
        break;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE day;
        std::memcpy(&day, d, sizeof day);
        v.Kind = TValue::Date;
        v.Day = QDate::fromJulianDay(qint64(day) + kJulianOfIscDay0);
        break;
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, d, sizeof ts);
        v.Kind = TValue::Stamp;
        v.Day = QDate::fromJulianDay(qint64(ts.timestamp_date) + kJulianOfIscDay0);
        // The engine counts time in units of 1/10000 second, so dividing by 10 gives milliseconds:
        // 360005000 becomes 36000500, which is 10:00:00.500.
        v.At = QDateTime(v.Day, QTime::fromMSecsSinceStartOfDay(int(ts.timestamp_time / 10)));
        break;
    }
    default:
        break;
    }
    return v;
}

TReader::TReader(unsigned attachment) : m_db(attachment) {}

TReader::~TReader()
{
    for (TStatement *st : std::as_const(m_statements))
        Drop(st);
    m_statements.clear();
}

// With the handles zeroed, a later Drop releases only the memory and makes no engine call on them.
void TReader::Forget() noexcept
{
    for (TStatement *st : std::as_const(m_statements))
        st->Handle = 0;
}

void TReader::Drop(TStatement *st) noexcept
{
    if (st->Handle) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &st->Handle, DSQL_drop);
    }
    delete st;
}

// Returns the cached statement for this exact SQL text, or prepares and describes a new one in the
// given transaction. The map owns the result. A call that finds 64 entries drops them all first,
// so a pointer from an earlier call may then be dangling.
TStatement *TReader::Prepare(const QString &sql, unsigned &tr)
{
    if (TStatement *st = m_statements.value(sql))
        return st;
    // The list statements vary with the filter: keep a bounded set.
    if (m_statements.size() >= 64) {
        for (TStatement *st : std::as_const(m_statements))
            Drop(st);
        m_statements.clear();
    }
    auto st = std::make_unique<TStatement>();
    ISC_STATUS_ARRAY status;
    isc_db_handle db = m_db;
    if (isc_dsql_allocate_statement(status, &db, &st->Handle), Failed(status))
        Fail(status, "allocate statement", sql);
    const QByteArray text = sql.toUtf8();
    // Room for 64 columns spares most statements a second describe. If sqld comes back larger than
    // sqln, the description is incomplete and is fetched again into an area of the right size.
    st->Out.reset(NewSqlda(64));
    isc_dsql_prepare(status, &tr, &st->Handle, 0, text.constData(), SQL_DIALECT_V6, st->Out.get());
    if (Failed(status)) {
        // Released to Drop because the unique_ptr alone would delete the struct and leave the
        // statement allocated in the engine.
        Drop(st.release());
        Fail(status, "prepare", sql);
    }
    if (st->Out->sqld > st->Out->sqln) {
        st->Out.reset(NewSqlda(st->Out->sqld));
        if (isc_dsql_describe(status, &st->Handle, SQL_DIALECT_V6, st->Out.get()), Failed(status)) {
            Drop(st.release());
            Fail(status, "describe", sql);
        }
    }
    st->In.reset(NewSqlda(16));
    if (isc_dsql_describe_bind(status, &st->Handle, SQL_DIALECT_V6, st->In.get()), Failed(status)) {
        Drop(st.release());
        Fail(status, "describe parameters", sql);
    }
    if (st->In->sqld > st->In->sqln) {
        st->In.reset(NewSqlda(st->In->sqld));
        if (isc_dsql_describe_bind(status, &st->Handle, SQL_DIALECT_V6, st->In.get()), Failed(status)) {
            Drop(st.release());
            Fail(status, "describe parameters", sql);
        }
    }
    const int n = st->Out->sqld;
    // A statement without result columns is not usable either. Unusable ones are cached too, so
    // the next Run with that text returns false without preparing again.
    st->Usable = n > 0;
    st->Buffers.resize(size_t(n));
    st->Nulls.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = st->Out->sqlvar[i];
        st->Usable = st->Usable && Readable(v);
        // sqllen leaves out the length prefix of a varying text: a column of 80 bytes needs 82.
        const int size = (v.sqltype & ~1) == SQL_VARYING ? v.sqllen + 2 : v.sqllen;
        st->Buffers[size_t(i)].assign(size_t(qMax(size, 8)), 0);
        v.sqldata = st->Buffers[size_t(i)].data();
        v.sqlind = &st->Nulls[size_t(i)];
    }
    TStatement *out = st.release();
    m_statements.insert(sql, out);
    return out;
}

// True means every row went to the handler and the transaction was committed. False means nothing
// was executed, so the caller can run the query another way.
bool TReader::Run(const QString &sql, const QVariantList &binds, const std::function<void(const TRow &)> &row)
{
    ISC_STATUS_ARRAY status;
    isc_db_handle db = m_db;
    isc_tr_handle tr = 0;
    isc_start_transaction(status, &tr, 1, &db, ISC_USHORT(sizeof kReadTpb), kReadTpb);
    if (Failed(status))
        Fail(status, "start a read-only transaction");
    // Rolls back on every early return and exception. A successful commit sets the handle to zero,
    // and then this does nothing.
    struct TEnd {
        isc_tr_handle &Tr;
        ~TEnd()
        {
            if (Tr) {
                ISC_STATUS_ARRAY s;
                isc_rollback_transaction(s, &Tr);
            }
        }
    } end{tr};
    TStatement *st = Prepare(sql, tr);
    if (!st->Usable || st->In->sqld != binds.size())
        return false;

    // The parameters: a copy of the described ones, each given the bind's own type.
    const int n = st->In->sqld;
    // A copy, because binding overwrites types and lengths, and the cached description must stay
    // as the engine gave it for the next run.
    TSqlda in(NewSqlda(qMax(n, 1)));
    in->sqld = ISC_SHORT(n);
    const size_t count = static_cast<size_t>(n);
    // Sized before the loop and not resized after, since the parameter entries keep pointers into
    // these vectors until the statement has executed.
    std::vector<QByteArray> texts(count);
    std::vector<ISC_DATE> days(count);
    std::vector<ISC_INT64> ints(count);
    std::vector<double> doubles(count);
    std::vector<short> nulls(count, 0);
    for (int i = 0; i < n; ++i) {
        XSQLVAR &v = in->sqlvar[i];
        v = st->In->sqlvar[i];
        const int described = v.sqltype & ~1;
        const QVariant &b = binds.at(i);
        v.sqlind = &nulls[size_t(i)];
        if (b.isNull()) {
            // Of the described type, with room for it, and flagged null.
            nulls[size_t(i)] = -1;
            v.sqltype = ISC_SHORT(described | 1);
            texts[size_t(i)] = QByteArray(qMax<int>(v.sqllen + 2, 8), '\0');
            v.sqldata = texts[size_t(i)].data();
            continue;
        }
        switch (b.typeId()) {
        case QMetaType::QString: {
            if (described != SQL_VARYING && described != SQL_TEXT)
                return false;
            // A text longer than the parameter's column is left to the Qt driver, which has its
            // own way with it.
            const int charset = v.sqlsubtype & 0xFF, bytesPerChar = BytesPerChar(charset);
            const QString s = b.toString();
            if (bytesPerChar == 0 || s.size() > v.sqllen / bytesPerChar)
                return false;
            texts[size_t(i)] = charset == kCharsetUtf8 ? s.toUtf8() : s.toLatin1();
            // A character outside Latin-1 is lost in the conversion, so the text no longer matches
            // when converted back, and Run declines it rather than search for something else.
            if (charset != kCharsetUtf8 && QString::fromLatin1(texts[size_t(i)]) != s)
                return false;
            // Sent as fixed text with its exact byte length, which needs no length prefix. The low
            // bit is set so that the engine reads sqlind.
            v.sqltype = ISC_SHORT(SQL_TEXT | 1);
            v.sqllen = ISC_SHORT(texts[size_t(i)].size());
            v.sqldata = texts[size_t(i)].data();
            break;
        }
        case QMetaType::QDate: {
            const QDate d = b.toDate();
            if (described != SQL_TYPE_DATE || !d.isValid())
                return false;
            days[size_t(i)] = ISC_DATE(d.toJulianDay() - kJulianOfIscDay0);
            v.sqltype = ISC_SHORT(SQL_TYPE_DATE | 1);
            v.sqllen = sizeof(ISC_DATE);
            v.sqldata = reinterpret_cast<char *>(&days[size_t(i)]);
            break;
        }
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
            if (!IsNumeric(described))
                return false;
            ints[size_t(i)] = b.toLongLong();
            v.sqltype = ISC_SHORT(SQL_INT64 | 1);
            // The value goes as a plain whole number, so the scale described for the column must
            // be cleared: with -2 left in place, 5 would be taken as 0.05.
            v.sqlscale = 0;
            v.sqllen = sizeof(ISC_INT64);
            v.sqldata = reinterpret_cast<char *>(&ints[size_t(i)]);
            break;
        case QMetaType::Double:
            if (!IsNumeric(described))
                return false;
            doubles[size_t(i)] = b.toDouble();
            v.sqltype = ISC_SHORT(SQL_DOUBLE | 1);
            v.sqlscale = 0;
            v.sqllen = sizeof(double);
            v.sqldata = reinterpret_cast<char *>(&doubles[size_t(i)]);
            break;
        default:
            return false;
        }
    }

    if (isc_dsql_execute(status, &tr, &st->Handle, SQL_DIALECT_V6, n ? in.get() : nullptr), Failed(status))
        Fail(status, "execute", sql);
    // The cursor is closed before the transaction ends, also when a row's handler throws.
    struct TClose {
        // Closing ends the cursor but keeps the statement prepared for its next run. Open makes
        // sure that the explicit call and the destructor close it only once.
        isc_stmt_handle &Handle;
        bool Open = true;
        void Now()
        {
            if (!Open)
                return;
            Open = false;
            ISC_STATUS_ARRAY s;
            isc_dsql_free_statement(s, &Handle, DSQL_close);
        }
        ~TClose() { Now(); }
    } cursor{st->Handle};
    // One TRow serves all rows, as it reads through the statement whose buffers each fetch
    // overwrites.
    const TRow current(*st);
    for (;;) {
        const ISC_STATUS rc = isc_dsql_fetch(status, &st->Handle, SQL_DIALECT_V6, st->Out.get());
        // 100 is the fetch's end-of-data code, not an error; any other non-zero result is a
        // failure.
        if (rc == 100)
            break;
        if (rc != 0)
            Fail(status, "fetch", sql);
        row(current);
    }
    // Called by hand because the destructor would run only after the commit below.
    cursor.Now();
    if (isc_commit_transaction(status, &tr), Failed(status))
        Fail(status, "commit a read-only transaction");
    return true;
}

}  // namespace FirebirdReads
