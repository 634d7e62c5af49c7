#pragma once
// The catalogue of the list reads: every column of the request list and of a request's items is
// declared here once (its field in the packet, where it comes from, its expression in the list's
// statement), and the list's statement, its packet fields and the way each field is read from the
// statement's columns are built from that one declaration. All three ways of reading a list
// (PacketQuery.h: through the Qt driver, through SQLite's own API, through Firebird's client API)
// take a TList, so a new list column is one line in ListColumns.cpp and the column in the two
// schemas (database/schema.sqlite.sql, database/schema.firebird.sql).
#include "DataPacket.h"
#include "PacketQuery.h"
#include <QList>
#include <QString>

namespace ListColumns {

/** Where a list column comes from. */
enum class TOrigin : quint8 {
    Stored,     // a column of the list's own table (the request's are also written by the saves)
    Joined,     // read from a reference table (names, the supplier's data); never written
    Display,    // display-only column: always null, not in the statement
};

struct TColumn {
    TFieldDef Def;
    TOrigin Origin;
    QString Sql;    // expression in the list's statement (empty for a display column)
};

/**
 * One list: its columns in packet order and its statement's other parts. Everything a read needs
 * is built once, when the list is made.
 */
class TList {
public:
    /** `from`: the statement's FROM part with its joins; `where`: the list's own condition ("1 = 1"
     *  when it has none); `orderBy`: its ORDER BY expressions. */
    TList(QList<TColumn> columns, QString from, QString where, QString orderBy);

    const QList<TColumn> &Columns() const { return m_columns; }
    /** The packet's fields, in column order. */
    const QList<TFieldDef> &Defs() const { return m_layout.Defs; }
    /** How each field is read from the statement's columns (a display column is always null). */
    const PacketQuery::TLayout &Layout() const { return m_layout; }
    /** The statement's expressions, one per column that is not a display column. */
    const QStringList &Expressions() const { return m_expressions; }
    /** The statement with the list's own condition only: always the same shared text, so a
     *  statement kept per thread is found again without hashing it. */
    const QString &Statement() const { return m_statement; }
    /** The statement with `more` (" AND …" conditions) after the list's own condition. */
    QString Statement(const QString &more) const;

    /** This list with `column` added after the others: how a change (or a test) adds a column. */
    TList With(const TColumn &column) const;

private:
    static PacketQuery::TLayout MakeLayout(const QList<TColumn> &columns);

    QList<TColumn> m_columns;
    QString m_from, m_where, m_orderBy;
    QStringList m_expressions;
    PacketQuery::TLayout m_layout;
    QString m_select;      // "SELECT … FROM … WHERE <own condition>"
    QString m_statement;   // m_select with the ORDER BY
};

/** The request list (GetReembSupri): the 50 fields of the request record, in dataset order. */
const TList &Requests();
/** The items of one request (GetItens; parameters: branch, number): the 12 item fields that
 *  travel (the calculated delete column never does), in dataset order, in product order. */
const TList &Items();

/** Columns made the way the catalogue declares them: a stored text of `size` characters, a stored
 *  number, a stored date, a joined text, a display column. */
TColumn StoredText(const char *name, int size, const char *alias = "S");
TColumn StoredNumber(const char *name, const char *alias = "S");
TColumn StoredDate(const char *name, const char *alias = "S");
TColumn JoinedText(const char *name, int size, const char *sql);
TColumn Display(const char *name);

}  // namespace ListColumns
