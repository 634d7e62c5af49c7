#pragma once
// Read statements answered as data packets, written in one pass from the database cursor to the
// packet's bytes. On SQLite the statement is stepped through the database's own API and its
// UTF-8 columns go into the packet as stored; on Firebird the client library's API reads them in a
// read-only transaction (FirebirdReads.h); with DirectSqliteReads or DirectFirebirdReads off the Qt
// driver reads them. Every path gives the same bytes for the same rows.
#include "DataPacket.h"
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class TCallScope;
class TStore;
namespace ListColumns {
class TList;
}

namespace PacketQuery {

/** How the fields of a packet come from the statement's columns. */
struct TLayout {
    QList<TFieldDef> Defs;
    TPacketHead Head;
    QList<int> ColumnOfField;   // statement column of each field; -1: always null
    struct TSlot {
        int Column;             // as ColumnOfField
        TFieldType Type;
    };
    QList<TSlot> Slots;         // both of each field side by side, for the row loop

    TLayout(QList<TFieldDef> defs, QList<int> columnOfField);
};

/** Runs `sql` with `binds` and answers its rows as an unmodified-row packet of `layout`.
 *  `reuse` keeps the prepared statement of this thread for the next call (hot, fixed statements).
 *  Inside a server call (`call`) a native SQLite read's transaction ends after the call's answer.
 *  Throws EStoreError on a database failure. */
QByteArray Run(TStore &store, QSqlDatabase &db, const QString &sql, const QVariantList &binds,
               const TLayout &layout, bool reuse, TCallScope *call = nullptr);

/** Run() in a read of its own: on Firebird a read-only snapshot through the client API (when the
 *  statement's columns and the binds are of the kinds it reads), else within TStore::Read.
 *  `call`: the server call it runs in, or null. */
QByteArray Read(TStore &store, TCallScope *call, const QString &sql, const QVariantList &binds, const TLayout &layout, bool reuse);

/** A list of the catalogue (ListColumns.h) with its own condition only, `binds` its parameters;
 *  its statement is kept per thread. */
QByteArray Read(TStore &store, TCallScope *call, const ListColumns::TList &list, const QVariantList &binds);
/** A list of the catalogue with the conditions `more` (" AND …") after its own. */
QByteArray Read(TStore &store, TCallScope *call, const ListColumns::TList &list, const QString &more, const QVariantList &binds);

} // namespace PacketQuery
