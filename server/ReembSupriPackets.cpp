/*
 * Carries rows between database queries and data packets. On the way out, AppendRow walks the
 * field definitions, finds each field's query column and lets AppendValue encode the value by
 * field type. On the way in, RowValues turns a packet record into a map that Text, Number and Day
 * read with defaults for empty values. The column lists come from ListColumns, so reads and saves
 * share one declaration.
 */
#include "ReembSupriPackets.h"
#include "Store.h"
#include <cmath>

namespace ReembSupriPackets {

const QList<TColumn> &RequestColumns()
{
    return ListColumns::Requests().Columns();
}

const QList<TFieldDef> &RequestFieldDefs()
{
    return ListColumns::Requests().Defs();
}

const QList<TFieldDef> &ItemFieldDefs()
{
    return ListColumns::Items().Defs();
}

const QString &ItemsSql()
{
    return ListColumns::Items().Statement();
}

QStringList StoredRequestColumns()
{
    // Order matters here: LoadRequest joins these names into its SELECT and then reads the results
    // back by position.
    QStringList out;
    for (const TColumn &c : RequestColumns())
        if (c.Origin == TOrigin::Stored)
            out << c.Def.Name;
    return out;
}

void AppendValue(TPacketWriter &w, TFieldType type, const QVariant &v)
{
    if (v.isNull()) {
        w.AddNull();
        return;
    }
    switch (type) {
    case TFieldType::ftFloat:
        w.AddDouble(v.toDouble());
        break;
    case TFieldType::ftInteger:
        w.AddInt32(v.toInt());
        break;
    case TFieldType::ftDateTime: {
        const TDateTime d = TStore::ToDate(v);
        // A zero date travels as null, so the receiver sees an empty date and not day 0.
        if (d.IsZero())
            w.AddNull();
        else
            w.AddDate(d.Value);
        break;
    }
    default:
        w.AddString(TStore::ToText(v));
        break;
    }
}

namespace {

template <typename TQuery>
void AppendRowOf(TPacketWriter &w, const QList<TFieldDef> &defs, const TQuery &q, const QList<int> &queryColumnOfField)
{
    const int n = int(defs.size());
    w.BeginRow();
    for (int i = 0; i < n; ++i) {
        // A map shorter than the field list also gives -1, so the row still gets one value per
        // field. With three fields and the map {4, -1}, field 0 reads column 4 and fields 1 and 2
        // are null.
        const int col = queryColumnOfField.value(i, -1);
        if (col < 0)
            w.AddNull();
        else
            AppendValue(w, defs.at(i).DataType, q.value(col));
    }
    w.EndRow();
}

}  // namespace

void AppendRow(TPacketWriter &w, const QList<TFieldDef> &defs, const QSqlQuery &q, const QList<int> &queryColumnOfField)
{
    AppendRowOf(w, defs, q, queryColumnOfField);
}

void AppendRow(TPacketWriter &w, const QList<TFieldDef> &defs, const TStoreQuery &q, const QList<int> &queryColumnOfField)
{
    AppendRowOf(w, defs, q, queryColumnOfField);
}

TRowValues RowValues(const TDataPacket &packet, const TRecord &record)
{
    TRowValues out;
    // The shorter length wins, so a record with fewer values than the packet has fields is not
    // read past its end.
    const int n = qMin(packet.FieldDefs.size(), record.Count());
    for (int i = 0; i < n; ++i)
        out.insert(packet.FieldDefs.at(i).Name.toUpper(), record.Value(i));
    return out;
}

QString Text(const TRowValues &row, const QString &field)
{
    // Keys were upper-cased by RowValues and the lookup is case-sensitive, so `field` must be
    // given in upper case.
    const Variant v = row.value(field);
    if (v.IsNullOrEmpty())
        return {};
    return v.ToString();
}

double Number(const TRowValues &row, const QString &field)
{
    const Variant v = row.value(field);
    if (v.IsNullOrEmpty())
        return 0;
    return v.ToDouble();
}

double Day(const TRowValues &row, const QString &field)
{
    const Variant v = row.value(field);
    if (v.IsNullOrEmpty())
        return 0;
    // The time is the fraction of the day count, so 45000.75 becomes 45000 and two times on one
    // day compare equal.
    return std::floor(v.ToDateTime().Value);
}

} // namespace ReembSupriPackets
