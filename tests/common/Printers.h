#pragma once
// Readable QCOMPARE failures for the class library's value types: QTest finds these overloads of
// toString by argument-dependent lookup, so a failing comparison prints the values themselves
// ("String 'abc'", "TDateTime(45730 = 2025-03-14 ...)", "browse", a packet's rows) instead of "?".
#include "DataPacket.h"
#include "DataSet.h"
#include "DateTime.h"
#include "SysUtils.h"
#include "Variant.h"
#include <QStringList>
#include <QtTest/QTest>

namespace KmrTest {

inline const char *StateName(TDataSetState s)
{
    switch (s) {
    case TDataSetState::dsInactive: return "inactive";
    case TDataSetState::dsBrowse: return "browse";
    case TDataSetState::dsEdit: return "edit";
    case TDataSetState::dsInsert: return "insert";
    }
    return "?";
}

/** A record's values as "[v1, v2, ...]" in Variant::DebugString form. */
inline QString Describe(const TRecord &r)
{
    if (!r.IsValid())
        return QStringLiteral("(no record)");
    QStringList parts;
    for (const Variant &v : r.Values())
        parts << v.DebugString();
    return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", ")));
}

/** A packet as "NAME:type:size; ...; row(status) [current] orig [original]; ...". */
inline QString Describe(const TDataPacket &p)
{
    QStringList out;
    for (const TFieldDef &f : p.FieldDefs)
        out << QStringLiteral("%1:%2:%3").arg(f.Name).arg(int(f.DataType)).arg(f.Size);
    for (const TPacketRow &row : p.Rows)
        out << QStringLiteral("row(%1) %2 orig %3").arg(int(row.Status)).arg(Describe(row.Current), Describe(row.Original));
    return out.join(QStringLiteral("; "));
}

} // namespace KmrTest

inline char *toString(const Variant &v)
{
    return QTest::toString(v.DebugString());
}

inline char *toString(const TDateTime &dt)
{
    return QTest::toString(QStringLiteral("TDateTime(%1 = %2)")
                               .arg(QString::number(dt.Value, 'g', 17),
                                    FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), dt)));
}

inline char *toString(TDataSetState s)
{
    return qstrdup(KmrTest::StateName(s));
}

inline char *toString(const TRecord &r)
{
    return QTest::toString(KmrTest::Describe(r));
}

inline char *toString(const TDataPacket &p)
{
    return QTest::toString(KmrTest::Describe(p));
}
