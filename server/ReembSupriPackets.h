#pragma once
// The request and item records as they travel in data packets, and how they map onto the tables
// SOLISUPRI and ITSOLISUPRI. Field names, types and sizes are those the screens' datasets carry.
#include "DataPacket.h"
#include "Variant.h"
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>

namespace ReembSupriPackets {

/** How a request field is filled and stored. */
enum class TOrigin : quint8 {
    Stored,     // a column of SOLISUPRI
    Joined,     // read from a reference table (names, the supplier's data); never written
    Display,    // display-only column: always null
};

struct TColumn {
    TFieldDef Def;
    TOrigin Origin;
    QString Sql;    // expression in the request query (aliases S, FS, FA, CC, T, OS, F, OA)
};

/** The 50 fields of the request record, in dataset order. */
const QList<TColumn> &RequestColumns();
const QList<TFieldDef> &RequestFieldDefs();
/** The 12 item fields that travel (the calculated delete column never does), in dataset order. */
const QList<TFieldDef> &ItemFieldDefs();
/** The item query's expressions, in ItemFieldDefs() order (aliases I, P). */
const QStringList &ItemSqlColumns();
/** The items of one request (parameters: branch, number), in product order. */
const QString &ItemsSql();

/** Columns of SOLISUPRI in RequestColumns() order (the stored ones). */
QStringList StoredRequestColumns();

/** Writes the current row of `q` as an unmodified row of fields `defs`: field i from column
 *  queryColumnOfField[i]; -1 and columns beyond q's are null. */
void AppendRow(TPacketWriter &w, const QList<TFieldDef> &defs, const QSqlQuery &q, const QList<int> &queryColumnOfField);
/** One value of a row as AppendRow writes it for a field of `type`. */
void AppendValue(TPacketWriter &w, TFieldType type, const QVariant &v);

/** One row's values by upper-case field name (absent fields are not in the map). */
using TRowValues = QHash<QString, Variant>;
TRowValues RowValues(const TDataPacket &packet, const TRecord &record);

/** Text of a value: null and unassigned read as "", texts trimmed on the right only when `trim`. */
QString Text(const TRowValues &row, const QString &field);
double Number(const TRowValues &row, const QString &field);
/** Day count without time; null and the zero date read as 0. */
double Day(const TRowValues &row, const QString &field);

} // namespace ReembSupriPackets
