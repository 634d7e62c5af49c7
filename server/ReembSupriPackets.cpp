/*
 * Fixes the field layout of the request and item packets and moves values between query rows,
 * packets and name-keyed rows. The request column list is the single source from which the field
 * definitions and the stored column names are derived, while the items use two parallel lists, one
 * of definitions and one of SQL expressions. On the way out, AppendRow writes a query row through
 * AppendValue; on the way in, RowValues turns a packet record into a map that Text, Number and Day
 * read. The layouts are built on first use and then shared as constants.
 */
#include "ReembSupriPackets.h"
#include "Store.h"
#include <cmath>

namespace ReembSupriPackets {

namespace {

// The S. prefix is fixed here and in the next two helpers, so a statement using these expressions
// must give the request table the alias S.
TColumn S(const char *name, int size) { return {{QString::fromLatin1(name), TFieldType::ftString, size}, TOrigin::Stored, QStringLiteral("S.") + QLatin1String(name)}; }
TColumn F(const char *name) { return {{QString::fromLatin1(name), TFieldType::ftFloat, 0}, TOrigin::Stored, QStringLiteral("S.") + QLatin1String(name)}; }
TColumn D(const char *name) { return {{QString::fromLatin1(name), TFieldType::ftDateTime, 0}, TOrigin::Stored, QStringLiteral("S.") + QLatin1String(name)}; }
// The SQL expression is given whole because its source column may be named differently: NMFILISOLI
// is read from FS.NMFILIAL. The statement's joins must define the alias used.
TColumn J(const char *name, int size, const char *sql) { return {{QString::fromLatin1(name), TFieldType::ftString, size}, TOrigin::Joined, QString::fromLatin1(sql)}; }
// Carries an empty SQL expression, so a column built here has nothing to select and must be
// skipped when a column list is assembled.
TColumn X(const char *name) { return {{QString::fromLatin1(name), TFieldType::ftFixedChar, 1}, TOrigin::Display, QString()}; }

} // namespace

const QList<TColumn> &RequestColumns()
{
    // The order here is the field order of RequestFieldDefs, so inserting or moving an entry
    // shifts the packet's fields.
    static const QList<TColumn> cols = {
        S("CDFILISOLI", 4),
        J("NMFILISOLI", 30, "FS.NMFILIAL"),
        S("NRSOLISUPRI", 10),
        S("CDFILAPROVSOLI", 4),
        J("NMFILAPROVSOLI", 30, "FA.NMFILIAL"),
        S("IDSITUSOLISUP", 1),
        S("CDCENTCUST", 4),
        J("NMCENTCUST", 40, "CC.NMCENTCUST"),
        S("IDACERTOSOLISUP", 1),
        S("CDTIPOSUPRI", 3),
        J("NMTIPOSUPRI", 50, "T.NMTIPOSUPRI"),
        S("CDOPERSOLI", 12),
        J("NMOPERSOLI", 40, "OS.NMOPERADOR"),
        D("DTSOLISUPRI"),
        S("CDFORNBENEF", 21),
        J("NMFANTFORN", 40, "F.NMFANTFORN"),
        D("DTINIUTILIZASUP"),
        D("DTFINUTILIZASUP"),
        S("CDOPERAPROV", 12),
        J("NMOPERAPROV", 40, "OA.NMOPERADOR"),
        D("DTAPROVSOLISUP"),
        S("IDFATURASOLISUP", 1),
        S("CDCLIENTE", 21),
        S("NMFANTCLIE", 50),
        S("NRPROPOSFAS", 20),
        S("NRVERPROPFAS", 2),
        S("CDTIPOSERV", 3),
        S("NRSERVPROP", 3),
        F("VRAPROVADOSUP"),
        S("CDBANCDEST", 3),
        S("CDAGENDEST", 5),
        S("CDCCORDEST", 16),
        S("NRSOLISUPPREST", 10),
        S("NRPRESTACONTA", 10),
        X("SOLICITANTE"),
        X("BENEFICIARIO"),
        X("APROVACAO"),
        S("DSOBSSOLISUP", 2000),
        J("NRINSJURFORN", 20, "F.NRINSJURFORN"),
        J("NMRAZSOCFORN", 40, "F.NMRAZSOCFORN"),
        S("NRINSJURCLIE", 20),
        S("NMRAZSOCCLIE", 50),
        J("IDTPIJURFORN", 1, "F.IDTPIJURFORN"),
        S("IDREEMBSOLISUPR", 1),
        S("IDTPRECSOLISUPR", 1),
        D("DTVENCCONTPG"),
        S("IDORIGSOLISUPRI", 1),
        S("NRLANCCONTDESP", 12),
        S("CDEMPRESA", 2),
        D("DTCONCPRESTCONT"),
    };
    return cols;
}

const QList<TFieldDef> &RequestFieldDefs()
{
    static const QList<TFieldDef> defs = [] {
        QList<TFieldDef> d;
        for (const TColumn &c : RequestColumns())
            d << c.Def;
        return d;
    }();
    return defs;
}

const QList<TFieldDef> &ItemFieldDefs()
{
    // Entry i here describes the value selected by entry i of ItemSqlColumns. Change both lists
    // together, or values land under the wrong field or type.
    static const QList<TFieldDef> defs = {
        {QStringLiteral("SGUNIDADE"), TFieldType::ftString, 10},
        {QStringLiteral("CDFILISOLI"), TFieldType::ftString, 4},
        {QStringLiteral("NRSOLISUPRI"), TFieldType::ftString, 10},
        {QStringLiteral("CDPRODSOLISUP"), TFieldType::ftString, 10},
        {QStringLiteral("CDARVPROD"), TFieldType::ftString, 20},
        {QStringLiteral("NMPRODUTO"), TFieldType::ftString, 50},
        {QStringLiteral("QTPRODSOLISUP"), TFieldType::ftFloat, 0},
        {QStringLiteral("NMFORNSOLISUP"), TFieldType::ftString, 50},
        {QStringLiteral("VRLIMITESOLISUP"), TFieldType::ftFloat, 0},
        {QStringLiteral("VRITEMSOLISUP"), TFieldType::ftFloat, 0},
        {QStringLiteral("VRTOTAL"), TFieldType::ftFloat, 0},
        {QStringLiteral("IDREEMBVRPROD"), TFieldType::ftString, 1},
    };
    return defs;
}

const QStringList &ItemSqlColumns()
{
    static const QStringList cols = {
        QStringLiteral("P.SGUNIDADE"), QStringLiteral("I.CDFILISOLI"), QStringLiteral("I.NRSOLISUPRI"),
        QStringLiteral("I.CDPRODSOLISUP"), QStringLiteral("P.CDARVPROD"), QStringLiteral("P.NMPRODUTO"),
        QStringLiteral("I.QTPRODSOLISUP"), QStringLiteral("I.NMFORNSOLISUP"), QStringLiteral("I.VRLIMITESOLISUP"),
        QStringLiteral("I.VRITEMSOLISUP"), QStringLiteral("I.VRTOTAL"), QStringLiteral("I.IDREEMBVRPROD"),
    };
    return cols;
}

const QString &ItemsSql()
{
    // The left join keeps an item whose product is not found; its unit, tree code and name then
    // come back null. Bind the branch first and the request number second.
    static const QString sql = QStringLiteral("SELECT %1 FROM ITSOLISUPRI I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODSOLISUP "
                                              "WHERE I.CDFILISOLI = ? AND I.NRSOLISUPRI = ? ORDER BY I.CDPRODSOLISUP")
                                   .arg(ItemSqlColumns().join(QLatin1String(", ")));
    return sql;
}

QStringList StoredRequestColumns()
{
    // Joined and display columns are left out because they do not belong to the request table:
    // CDFILISOLI is returned, NMFILISOLI is not.
    QStringList out;
    for (const TColumn &c : RequestColumns())
        if (c.Origin == TOrigin::Stored)
            out << c.Def.Name;
    return out;
}

void AppendValue(TPacketWriter &w, TFieldType type, const QVariant &v)
{
    // Tested before the type switch, since converting a null would turn a missing number into 0.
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
        // A date that converts to zero is written as null, so the reader sees no date rather than
        // day zero.
        if (d.IsZero())
            w.AddNull();
        else
            w.AddDate(d.Value);
        break;
    }
    // Takes the string and fixed-char fields, and would also write as text a type that has no case
    // above.
    default:
        w.AddString(TStore::ToText(v));
        break;
    }
}

// `queryColumnOfField` maps a field's position to its column in the query. With {0, -1, 1}, field
// 1 is written as null and field 2 takes query column 1.
void AppendRow(TPacketWriter &w, const QList<TFieldDef> &defs, const QSqlQuery &q, const QList<int> &queryColumnOfField)
{
    const int n = int(defs.size());
    w.BeginRow();
    for (int i = 0; i < n; ++i) {
        // A map shorter than `defs` also gives -1 here, so each field still gets exactly one value
        // and later ones stay aligned.
        const int col = queryColumnOfField.value(i, -1);
        if (col < 0)
            w.AddNull();
        else
            AppendValue(w, defs.at(i).DataType, q.value(col));
    }
    w.EndRow();
}

TRowValues RowValues(const TDataPacket &packet, const TRecord &record)
{
    TRowValues out;
    // The smaller count keeps both lookups in range when the record and the definitions differ in
    // length; surplus entries are ignored.
    const int n = qMin(packet.FieldDefs.size(), record.Count());
    for (int i = 0; i < n; ++i)
        out.insert(packet.FieldDefs.at(i).Name.toUpper(), record.Value(i));
    return out;
}

// The name is looked up as given, while RowValues stores its keys in upper case, so pass it in
// upper case. The same holds for Number and Day.
QString Text(const TRowValues &row, const QString &field)
{
    const Variant v = row.value(field);
    if (v.IsNullOrEmpty())
        return {};
    return v.ToString();
}

// Null or empty reads as 0, so a caller that must tell a missing amount from a real zero has to
// inspect the row itself.
double Number(const TRowValues &row, const QString &field)
{
    const Variant v = row.value(field);
    if (v.IsNullOrEmpty())
        return 0;
    return v.ToDouble();
}

// Drops the time of day so that dates compare by whole days: 45000.75 becomes 45000. A result of 0
// stands for no date.
double Day(const TRowValues &row, const QString &field)
{
    const Variant v = row.value(field);
    if (v.IsNullOrEmpty())
        return 0;
    return std::floor(v.ToDateTime().Value);
}

} // namespace ReembSupriPackets
