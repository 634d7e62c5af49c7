#include "PacketQuery.h"
#include "CallScope.h"
#include "ListColumns.h"
#include "ReembSupriPackets.h"
#include "Store.h"
#include "FirebirdReads.h"
#include <QDate>
#include <QLocale>
#include <QUtf8StringView>
#include <cstring>
#include <sqlite3.h>

namespace PacketQuery {

TLayout::TLayout(QList<TFieldDef> defs, QList<int> columnOfField)
    : Defs(std::move(defs)), Head(Defs), ColumnOfField(std::move(columnOfField))
{
    for (qsizetype i = 0; i < Defs.size(); ++i)
        Slots.append({int(ColumnOfField.value(i, -1)), Defs.at(i).DataType});
}

namespace {

const qint64 kJulian18991230 = QDate(1899, 12, 30).toJulianDay();

bool IsUtf8(const char *data, int len)
{
    // Most stored texts are ASCII: checked here a word at a time before Qt's full validation.
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        quint64 w;
        std::memcpy(&w, data + i, 8);
        if (w & 0x8080808080808080ULL)
            return QUtf8StringView(data, len).isValidUtf8();
    }
    for (; i < len; ++i) {
        if (quint8(data[i]) & 0x80)
            return QUtf8StringView(data, len).isValidUtf8();
    }
    return true;
}

// A day count from an ISO date ("YYYY-MM-DD", optionally followed by a time), as TStore::ToDate
// reads the same column through the Qt driver; 0 when it is no date.
double Day(const char *s, int len)
{
    QDate d;
    if (len >= 10 && s[4] == '-' && s[7] == '-') {
        auto num = [&](int from, int n) {
            int v = 0;
            for (int i = from; i < from + n; ++i) {
                if (s[i] < '0' || s[i] > '9')
                    return -1;
                v = v * 10 + (s[i] - '0');
            }
            return v;
        };
        const int y = num(0, 4), m = num(5, 2), day = num(8, 2);
        if (y < 0 || m < 0 || day < 0)
            return 0;
        d = QDate(y, m, day);
    } else {
        d = QDate::fromString(QString::fromUtf8(s, len), Qt::ISODate);
    }
    return d.isValid() ? double(d.toJulianDay() - kJulian18991230) : 0;
}

// One column of the current row. The value is fetched once (sqlite3_column_value) and read with
// the sqlite3_value functions: the statement belongs to this thread's connection alone.
void AddColumn(TPacketWriter &w, sqlite3_stmt *st, int col, TFieldType type)
{
    sqlite3_value *v = sqlite3_column_value(st, col);
    const int kind = sqlite3_value_type(v);
    if (kind == SQLITE_NULL) {
        w.AddNull();
        return;
    }
    switch (type) {
    case TFieldType::ftFloat:
    case TFieldType::ftInteger: {
        double d = 0;
        if (kind == SQLITE_INTEGER) {
            d = double(sqlite3_value_int64(v));
        } else if (kind == SQLITE_FLOAT) {
            d = sqlite3_value_double(v);
        } else {
            // Text in a number column reads as QString::toDouble does (0 when it is no number).
            const char *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
            bool ok = false;
            d = QString::fromUtf8(t, sqlite3_value_bytes(v)).toDouble(&ok);
            if (!ok)
                d = 0;
        }
        if (type == TFieldType::ftFloat)
            w.AddDouble(d);
        else
            w.AddInt32(kind == SQLITE_INTEGER ? qint32(sqlite3_value_int64(v)) : qint32(d));
        return;
    }
    case TFieldType::ftDateTime: {
        const char *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const double day = Day(t, sqlite3_value_bytes(v));
        if (day == 0)
            w.AddNull();
        else
            w.AddDate(day);
        return;
    }
    default:   // texts (and any other type, as the Qt path writes it: its text)
        if (kind == SQLITE_FLOAT) {
            // A number in a text column: as QVariant(double).toString() gives it.
            w.AddString(QString::number(sqlite3_value_double(v), 'g', QLocale::FloatingPointShortest));
        } else if (kind == SQLITE_BLOB) {
            // Bytes in a text column: as TStore::ToText converts them (replacement characters).
            const char *b = static_cast<const char *>(sqlite3_value_blob(v));
            const int len = sqlite3_value_bytes(v);
            if (IsUtf8(b, len))
                w.AddUtf8(b, len);
            else
                w.AddString(QString::fromUtf8(b, len));
        } else {
            // Text and integers: SQLite's UTF-8 text of the value, as stored. A stored text that
            // is not UTF-8 is read the way the Qt driver reads every text, through SQLite's UTF-16.
            const char *t = reinterpret_cast<const char *>(sqlite3_value_text(v));
            const int len = sqlite3_value_bytes(v);
            if (Q_LIKELY(IsUtf8(t, len)))
                w.AddUtf8(t, len);
            else
                w.AddString(QString(static_cast<const QChar *>(sqlite3_value_text16(v)), sqlite3_value_bytes16(v) / 2));
        }
        return;
    }
}

// Inside a call that can stream its result, a packet longer than kStreamFrom goes to the
// workstation in pieces while the rows are read, through one buffer of about kPieceBytes that is
// reused. A shorter one is answered whole: it takes a few milliseconds, and in pieces it would
// only add switches between the server's thread and the workstation's.
constexpr qsizetype kPieceBytes = 1024 * 1024;
constexpr qsizetype kStreamFrom = 4 * 1024 * 1024;

void Offer(TPacketWriter &w, TCallScope *call)
{
    if (call && call->Stream()) {
        // Waiting for the workstation to take a piece is waiting, not work: the call's slot is
        // given back meanwhile, so a slow workstation does not hold the other calls back.
        TCallScope::TResultStream *stream = call->Stream();
        w.StreamTo([call, stream](QByteArrayView piece) { call->WaitOutside([&] { stream->ResultPiece(piece); }); }, kPieceBytes,
                   kStreamFrom);
    }
}

/** The finished packet; empty when it went out in pieces (the call then knows). */
QByteArray Done(TPacketWriter &w, TCallScope *call)
{
    const bool streamed = w.Streamed();
    QByteArray packet = w.Finish();
    if (streamed)
        call->MarkStreamed();
    return packet;
}

QByteArray RunNative(TStore &store, sqlite3_stmt *st, const TLayout &layout, TCallScope *call)
{
    // Reset when done (also on a failure), so the kept statement holds no read lock.
    struct TReset {
        sqlite3_stmt *St;
        ~TReset() { sqlite3_reset(St); }
    } reset{st};
    TPacketWriter w(layout.Head);
    Offer(w, call);
    const int n = w.FieldCount();
    Q_ASSERT(n == layout.Slots.size());   // the head was made from the layout's fields
    const int columns = sqlite3_column_count(st);
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            store.SqliteFail(rc);
        w.BeginRow();
        for (int i = 0; i < n; ++i) {
            const TLayout::TSlot &f = layout.Slots.at(i);
            if (f.Column < 0 || f.Column >= columns)
                w.AddNull();
            else
                AddColumn(w, st, f.Column, f.Type);
        }
        w.EndRow();
    }
    return Done(w, call);
}

// One column of a Firebird row, as AppendValue writes what the Qt driver gives for it; the usual
// pairs (a text into a text field, a double into a number, a date into a date) without a QVariant.
void AddFirebirdColumn(TPacketWriter &w, const FirebirdReads::TValue &v, TFieldType type)
{
    using FirebirdReads::TValue;
    const bool textField = type != TFieldType::ftFloat && type != TFieldType::ftInteger && type != TFieldType::ftDateTime;
    switch (v.Kind) {
    case TValue::Null:
        w.AddNull();
        return;
    case TValue::Utf8:
        if (textField && IsUtf8(v.Data, v.Len))
            w.AddUtf8(v.Data, v.Len);
        else
            ReembSupriPackets::AppendValue(w, type, QString::fromUtf8(v.Data, v.Len));
        return;
    case TValue::Double:
        if (type == TFieldType::ftFloat)
            w.AddDouble(v.Number);
        else
            ReembSupriPackets::AppendValue(w, type, v.Number);
        return;
    case TValue::Int:
        ReembSupriPackets::AppendValue(w, type, QVariant(qlonglong(v.Integer)));
        return;
    case TValue::Date:
        if (type == TFieldType::ftDateTime) {
            const double day = double(v.Day.toJulianDay() - kJulian18991230);
            if (day == 0)
                w.AddNull();
            else
                w.AddDate(day);
        } else {
            ReembSupriPackets::AppendValue(w, type, v.Day);
        }
        return;
    case TValue::Stamp:
        ReembSupriPackets::AppendValue(w, type, v.At);
        return;
    }
}

} // namespace

QByteArray Read(TStore &store, TCallScope *call, const QString &sql, const QVariantList &binds, const TLayout &layout, bool reuse)
{
    if (FirebirdReads::TReader *reader = store.FirebirdReader()) {
        TPacketWriter w(layout.Head);
        Offer(w, call);
        const int n = w.FieldCount();
        const bool done = reader->Run(sql, binds, [&](const FirebirdReads::TRow &row) {
            const int columns = row.Count();
            w.BeginRow();
            for (int i = 0; i < n; ++i) {
                const int col = layout.ColumnOfField.value(i, -1);
                if (col < 0 || col >= columns)
                    w.AddNull();
                else
                    AddFirebirdColumn(w, row.Value(col), layout.Defs.at(i).DataType);
            }
            w.EndRow();
        });
        if (done)
            return Done(w, call);
        // Not read through the client API: nothing was written (it knew at once).
        Q_ASSERT(!w.Streamed());
    }
    // SQLite: the thread's own handle, once known, needs no look-up of the Qt connection.
    if (sqlite3_stmt *st = store.SqliteStatement(sql, binds, call))
        return RunNative(store, st, layout, call);
    QByteArray packet;
    store.Read([&](QSqlDatabase &db) { packet = Run(store, db, sql, binds, layout, reuse, call); });
    return packet;
}

QByteArray Read(TStore &store, TCallScope *call, const ListColumns::TList &list, const QVariantList &binds)
{
    return Read(store, call, list.Statement(), binds, list.Layout(), true);
}

QByteArray Read(TStore &store, TCallScope *call, const ListColumns::TList &list, const QString &more, const QVariantList &binds)
{
    // The statement varies with the conditions: prepared afresh on the Qt driver's path.
    return Read(store, call, list.Statement(more), binds, list.Layout(), false);
}

QByteArray Run(TStore &store, QSqlDatabase &db, const QString &sql, const QVariantList &binds, const TLayout &layout, bool reuse,
               TCallScope *call)
{
    if (sqlite3_stmt *st = store.SqliteStatement(sql, binds, call))
        return RunNative(store, st, layout, call);
    TPacketWriter w(layout.Head);
    Offer(w, call);
    // Firebird's driver prepares afresh in each transaction anyway, and inside a write
    // transaction of the client library the statement must run in it (StoreExec).
    if (reuse && store.Dialect() == TDialect::SQLite) {
        QSqlQuery &q = store.Cached(sql, binds);
        while (q.next())
            ReembSupriPackets::AppendRow(w, layout.Defs, q, layout.ColumnOfField);
        q.finish();
    } else {
        TStoreQuery q = StoreExec(db, sql, binds);
        while (q.next())
            ReembSupriPackets::AppendRow(w, layout.Defs, q, layout.ColumnOfField);
    }
    return Done(w, call);
}

} // namespace PacketQuery
