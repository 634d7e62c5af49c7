// Values of the two dialects: dates as ISO texts on SQLite and DATE columns on Firebird, texts that
// Firebird's memo columns hand over as UTF-8 bytes, and the server's date.
#include "Store.h"

namespace {

// ISO "YYYY-MM-DD" (optionally followed by a time) without QDate's general parser: the request
// list converts tens of thousands of these per call.
QDate ParseIsoDate(const QString &s)
{
    // The size test comes first because at(4) and at(7) need those characters to exist. Short
    // texts and other separators go to Qt's parser, while anything after the tenth character is
    // ignored here.
    if (s.size() < 10 || s.at(4) != u'-' || s.at(7) != u'-')
        return QDate::fromString(s, Qt::ISODate);
    // Yields -1 at the first non-digit, which no run of digits can produce; "2024" builds up as 2,
    // 20, 202, 2024.
    auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            const ushort c = s.at(i).unicode();
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    // Digits alone don't make a date: 2023-02-30 gets this far and comes out as an invalid QDate,
    // so callers must check isValid().
    return QDate(y, m, d);
}

// Day zero of the TDateTime count that ToDate returns: 1899-12-31 becomes 1 and 1900-01-01 becomes
// 2.
const qint64 kJulian18991230 = QDate(1899, 12, 30).toJulianDay();

} // namespace

QDate TStore::Today() const
{
    return m_config.FixedDate.isValid() ? m_config.FixedDate : QDate::currentDate();
}

QDateTime TStore::Now() const
{
    const QDateTime now = QDateTime::currentDateTime();
    // The date comes from Today(), so a configured fixed date applies here too while the clock
    // keeps running. Milliseconds are dropped, matching the whole seconds StampParam writes on
    // SQLite.
    return QDateTime(Today(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

QVariant TStore::DateParam(TDateTime d) const
{
    if (d.IsZero())
        return m_dialect == TDialect::SQLite ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QMetaType(QMetaType::QDate));
    return DateParam(DateOf(d).ToQDate());
}

QVariant TStore::DateParam(const QDate &d) const
{
    // The null still carries the column's type, text or date, so both dialects bind a missing date
    // as NULL.
    if (!d.isValid())
        return m_dialect == TDialect::SQLite ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QMetaType(QMetaType::QDate));
    if (m_dialect == TDialect::SQLite)
        return d.toString(Qt::ISODate);
    return d;
}

QVariant TStore::StampParam(const QDateTime &dt) const
{
    if (m_dialect == TDialect::SQLite)
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt;
}

QDate TStore::ToQDate(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    default:
        return ParseIsoDate(v.toString());
    }
}

TDateTime TStore::ToDate(const QVariant &v)
{
    const QDate d = ToQDate(v);
    if (!d.isValid())
        return TDateTime();
    return TDateTime(static_cast<double>(d.toJulianDay() - kJulian18991230));
}

QDateTime TStore::ToStamp(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // StampParam's own format is tried first; the ISO fallback also takes a "T" separator.
    QDateTime dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(v.toString(), Qt::ISODate);
    return dt;
}

QVariant TStore::TextParam(const QString &s)
{
    // Empty text is stored as NULL and ToText reads NULL back as empty, so the two can't be told
    // apart afterwards.
    if (s.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return s;
}

QString TStore::ToText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}
