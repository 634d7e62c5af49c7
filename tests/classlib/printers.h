/*
 * Overloads QTest finds by argument-dependent lookup when a QCOMPARE fails, turning the value into
 * text in a heap buffer that QTest then frees.
 */
#pragma once
// Readable QCOMPARE failures for the class library's value types.
#include "DateTime.h"
#include "Variant.h"
#include <QtTest/QTest>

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
