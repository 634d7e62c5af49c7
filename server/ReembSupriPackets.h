#pragma once
// The request and item records as they travel in data packets, and how they map onto the tables
// SOLISUPRI and ITSOLISUPRI. Field names, types and sizes are those the screens' datasets carry.
#include "DataPacket.h"
#include "ListColumns.h"
#include "Variant.h"
#include <QHash>
#include <QList>
#include <QSqlQuery>
#include <QString>

class TStoreQuery;

namespace ReembSupriPackets {

// The lists' columns are declared in ListColumns.cpp; these name them as the saves read them.
using TOrigin = ListColumns::TOrigin;
using TColumn = ListColumns::TColumn;

/** The 50 fields of the request record, in dataset order. */
const QList<TColumn> &RequestColumns();
const QList<TFieldDef> &RequestFieldDefs();
/** The 12 item fields that travel (the calculated delete column never does), in dataset order. */
const QList<TFieldDef> &ItemFieldDefs();
/** The items of one request (parameters: branch, number), in product order. */
const QString &ItemsSql();

/** Columns of SOLISUPRI in RequestColumns() order (the stored ones). */
QStringList StoredRequestColumns();

/** Writes the current row of `q` as an unmodified row of fields `defs`: field i from column
 *  queryColumnOfField[i]; -1 and columns beyond q's are null. */
void AppendRow(TPacketWriter &w, const QList<TFieldDef> &defs, const QSqlQuery &q, const QList<int> &queryColumnOfField);
void AppendRow(TPacketWriter &w, const QList<TFieldDef> &defs, const TStoreQuery &q, const QList<int> &queryColumnOfField);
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
