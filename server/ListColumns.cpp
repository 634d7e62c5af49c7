/*
 * Turns column declarations into everything a list read needs. The small helpers make a column
 * from a name, a type and an SQL expression; the TList constructor then derives the packet fields,
 * the SELECT text and the map from field to statement column out of that one sequence. The map and
 * the expressions must skip the same display columns in the same order, or values would land in
 * the wrong fields. Requests and Items hold the two lists, built on first use and constant from
 * then on.
 */
#include "ListColumns.h"

namespace ListColumns {

// The name serves as both packet field and table column: StoredText("CDFILISOLI", 4) reads
// S.CDFILISOLI into a field of 4 characters. The alias has to exist in the list's FROM part; the
// default "S" suits Requests, while Items passes "I".
TColumn StoredText(const char *name, int size, const char *alias)
{
    return {{QString::fromLatin1(name), TFieldType::ftString, size}, TOrigin::Stored, QLatin1String(alias) + u'.' + QLatin1String(name)};
}

TColumn StoredNumber(const char *name, const char *alias)
{
    return {{QString::fromLatin1(name), TFieldType::ftFloat, 0}, TOrigin::Stored, QLatin1String(alias) + u'.' + QLatin1String(name)};
}

TColumn StoredDate(const char *name, const char *alias)
{
    return {{QString::fromLatin1(name), TFieldType::ftDateTime, 0}, TOrigin::Stored, QLatin1String(alias) + u'.' + QLatin1String(name)};
}

// Takes the whole expression because the field's name may differ from the column's: NMFILISOLI is
// read from FS.NMFILIAL.
TColumn JoinedText(const char *name, int size, const char *sql)
{
    return {{QString::fromLatin1(name), TFieldType::ftString, size}, TOrigin::Joined, QString::fromLatin1(sql)};
}

// The empty expression goes together with the Display origin; the TList constructor asserts that
// neither occurs without the other.
TColumn Display(const char *name)
{
    return {{QString::fromLatin1(name), TFieldType::ftFixedChar, 1}, TOrigin::Display, QString()};
}

PacketQuery::TLayout TList::MakeLayout(const QList<TColumn> &columns)
{
    QList<TFieldDef> defs;
    QList<int> columnOfField;
    int next = 0;
    for (const TColumn &c : columns) {
        defs << c.Def;
        // Display columns get -1 and do not advance the counter, so later fields shift against the
        // statement. In Requests, fields 34 to 36 are display columns, and DSOBSSOLISUP, field 37,
        // is read from statement column 34 (both counted from 0).
        columnOfField << (c.Origin == TOrigin::Display ? -1 : next++);
    }
    return PacketQuery::TLayout(std::move(defs), std::move(columnOfField));
}

// The layout is made from the member m_columns, since the parameter has already been moved from.
// This relies on m_columns being declared before m_layout in the class, as members are initialised
// in declaration order.
TList::TList(QList<TColumn> columns, QString from, QString where, QString orderBy)
    : m_columns(std::move(columns)), m_from(std::move(from)), m_where(std::move(where)), m_orderBy(std::move(orderBy)),
      m_layout(MakeLayout(m_columns))
{
    for (const TColumn &c : std::as_const(m_columns)) {
        Q_ASSERT((c.Origin == TOrigin::Display) == c.Sql.isEmpty());
        if (c.Origin != TOrigin::Display)
            m_expressions << c.Sql;
    }
    // One field per column, each read from its own statement column or none.
    Q_ASSERT(m_layout.Defs.size() == m_columns.size() && m_layout.ColumnOfField.size() == m_columns.size());
    Q_ASSERT(m_layout.Slots.size() == m_columns.size());
    // The three parts are filled in by one arg() call, so a percent sign inside one of them is not
    // taken for a place marker. WHERE is written unconditionally, which is why a list without a
    // condition of its own passes "1 = 1".
    m_select = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(m_expressions.join(QLatin1String(", ")), m_from, m_where);
    // Has to come after m_select is set, because Statement() builds on it.
    m_statement = Statement(QString());
}

// The extra text is pasted in unchanged, so it must bring its leading space and AND. On Requests,
// " AND S.CDFILISOLI = ?" gives "WHERE 1 = 1 AND S.CDFILISOLI = ? ORDER BY S.CDFILISOLI,
// S.NRSOLISUPRI". On Items, further parameters are bound after the list's own two.
QString TList::Statement(const QString &more) const
{
    return m_select + more + QStringLiteral(" ORDER BY ") + m_orderBy;
}

// Rebuilds a complete list from a copy and leaves this one as it was. The new column goes last, so
// existing field positions do not move. The FROM part is carried over unchanged, so the column's
// expression can use only aliases already in it.
TList TList::With(const TColumn &column) const
{
    QList<TColumn> columns = m_columns;
    columns << column;
    return TList(std::move(columns), m_from, m_where, m_orderBy);
}

// FILIAL and OPERADOR are each joined twice under separate aliases, because a request names two
// branches and two operators. The LEFT JOINs keep a request in the list when a reference row is
// missing; its joined fields are then null.
const TList &Requests()
{
    static const TList list(
        {
            StoredText("CDFILISOLI", 4),
            JoinedText("NMFILISOLI", 30, "FS.NMFILIAL"),
            StoredText("NRSOLISUPRI", 10),
            StoredText("CDFILAPROVSOLI", 4),
            JoinedText("NMFILAPROVSOLI", 30, "FA.NMFILIAL"),
            StoredText("IDSITUSOLISUP", 1),
            StoredText("CDCENTCUST", 4),
            JoinedText("NMCENTCUST", 40, "CC.NMCENTCUST"),
            StoredText("IDACERTOSOLISUP", 1),
            StoredText("CDTIPOSUPRI", 3),
            JoinedText("NMTIPOSUPRI", 50, "T.NMTIPOSUPRI"),
            StoredText("CDOPERSOLI", 12),
            JoinedText("NMOPERSOLI", 40, "OS.NMOPERADOR"),
            StoredDate("DTSOLISUPRI"),
            StoredText("CDFORNBENEF", 21),
            JoinedText("NMFANTFORN", 40, "F.NMFANTFORN"),
            StoredDate("DTINIUTILIZASUP"),
            StoredDate("DTFINUTILIZASUP"),
            StoredText("CDOPERAPROV", 12),
            JoinedText("NMOPERAPROV", 40, "OA.NMOPERADOR"),
            StoredDate("DTAPROVSOLISUP"),
            StoredText("IDFATURASOLISUP", 1),
            StoredText("CDCLIENTE", 21),
            StoredText("NMFANTCLIE", 50),
            StoredText("NRPROPOSFAS", 20),
            StoredText("NRVERPROPFAS", 2),
            StoredText("CDTIPOSERV", 3),
            StoredText("NRSERVPROP", 3),
            StoredNumber("VRAPROVADOSUP"),
            StoredText("CDBANCDEST", 3),
            StoredText("CDAGENDEST", 5),
            StoredText("CDCCORDEST", 16),
            StoredText("NRSOLISUPPREST", 10),
            StoredText("NRPRESTACONTA", 10),
            Display("SOLICITANTE"),
            Display("BENEFICIARIO"),
            Display("APROVACAO"),
            StoredText("DSOBSSOLISUP", 2000),
            JoinedText("NRINSJURFORN", 20, "F.NRINSJURFORN"),
            JoinedText("NMRAZSOCFORN", 40, "F.NMRAZSOCFORN"),
            StoredText("NRINSJURCLIE", 20),
            StoredText("NMRAZSOCCLIE", 50),
            JoinedText("IDTPIJURFORN", 1, "F.IDTPIJURFORN"),
            StoredText("IDREEMBSOLISUPR", 1),
            StoredText("IDTPRECSOLISUPR", 1),
            StoredDate("DTVENCCONTPG"),
            StoredText("IDORIGSOLISUPRI", 1),
            StoredText("NRLANCCONTDESP", 12),
            StoredText("CDEMPRESA", 2),
            StoredDate("DTCONCPRESTCONT"),
        },
        QStringLiteral("SOLISUPRI S "
                       "LEFT JOIN FILIAL FS ON FS.CDFILIAL = S.CDFILISOLI "
                       "LEFT JOIN FILIAL FA ON FA.CDFILIAL = S.CDFILAPROVSOLI "
                       "LEFT JOIN CENTCUST CC ON CC.CDCENTCUST = S.CDCENTCUST "
                       "LEFT JOIN TIPOSUPRI T ON T.CDTIPOSUPRI = S.CDTIPOSUPRI "
                       "LEFT JOIN OPERADOR OS ON OS.CDOPERADOR = S.CDOPERSOLI "
                       "LEFT JOIN FORNECEDOR F ON F.CDFORNECED = S.CDFORNBENEF "
                       "LEFT JOIN OPERADOR OA ON OA.CDOPERADOR = S.CDOPERAPROV"),
        QStringLiteral("1 = 1"), QStringLiteral("S.CDFILISOLI, S.NRSOLISUPRI"));
    return list;
}

// The statement takes two positional parameters, branch first and then number. An item whose
// product is not in PRODUTO still appears, with unit, tree code and product name null.
const TList &Items()
{
    static const TList list(
        {
            JoinedText("SGUNIDADE", 10, "P.SGUNIDADE"),
            StoredText("CDFILISOLI", 4, "I"),
            StoredText("NRSOLISUPRI", 10, "I"),
            StoredText("CDPRODSOLISUP", 10, "I"),
            JoinedText("CDARVPROD", 20, "P.CDARVPROD"),
            JoinedText("NMPRODUTO", 50, "P.NMPRODUTO"),
            StoredNumber("QTPRODSOLISUP", "I"),
            StoredText("NMFORNSOLISUP", 50, "I"),
            StoredNumber("VRLIMITESOLISUP", "I"),
            StoredNumber("VRITEMSOLISUP", "I"),
            StoredNumber("VRTOTAL", "I"),
            StoredText("IDREEMBVRPROD", 1, "I"),
        },
        QStringLiteral("ITSOLISUPRI I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODSOLISUP"),
        QStringLiteral("I.CDFILISOLI = ? AND I.NRSOLISUPRI = ?"), QStringLiteral("I.CDPRODSOLISUP"));
    return list;
}

}  // namespace ListColumns
