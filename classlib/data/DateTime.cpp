/*
 * Converts TDateTime values to and from calendar dates, times of day and regional text. Values are
 * taken apart by split and put together by compose, the pair that holds the sign rule for days
 * before 30 Dec 1899. Typed text goes through parseDate and parseTime, formatted text through
 * appendFormatted, both under the regional settings read at each call. On bad text the Try
 * functions return false and leave their output untouched, while the StrTo functions throw
 * EConvertError.
 */
#include "DateTime.h"
#include "FormatSettings.h"
#include "SysUtils.h"

#include <cmath>

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Added to a day number this gives the Julian day that QDate works with: day 1 is Julian day
// 2415020, 31/12/1899.
constexpr qint64 JulianOfZero = 2415019; // QDate(1899, 12, 30).toJulianDay()
constexpr qint64 FirstDay = -693593;     // 01/01/0001
constexpr qint64 LastDay = 2958465;      // 31/12/9999

/** A value split into its day number and the milliseconds of its time of day. */
struct Split {
    qint64 day = 0;
    int msec = 0;
    // False when the value is not finite or its day lies outside FirstDay..LastDay; day and msec
    // mean nothing then.
    bool valid = false;
};

Split split(double v)
{
    Split s;
    // The limits are a day wider than the valid range so that times on the last day get through;
    // the exact test on the day follows after rounding. Refusing NaN, infinities and huge values
    // here also keeps the llround results within qint64.
    if (!std::isfinite(v) || v < double(FirstDay) - 1 || v > double(LastDay) + 1)
        return s;
    if (v >= 0) {
        // Rounding the whole value before dividing lets a time that rounds up to midnight carry
        // into the day. 1.25 gives 108000000 ms, which is day 1 and 21600000 ms, or 06:00.
        const qint64 total = std::llround(v * double(MSecsPerDay));
        s.day = total / MSecsPerDay;
        s.msec = int(total % MSecsPerDay);
    } else {
        // Before the zero date the integer part is the day and the fraction's size the time.
        s.day = qint64(std::trunc(v));
        // For -1.25 the day is -1 and (-1 + 1.25) * 86400000 is 21600000 ms, 06:00. Values between
        // -1 and 0 truncate to day 0, so -0.25 splits like 0.25.
        qint64 ms = std::llround((double(s.day) - v) * double(MSecsPerDay));
        if (ms >= MSecsPerDay) {
            ms -= MSecsPerDay;
            --s.day;
        }
        s.msec = int(ms);
    }
    s.valid = s.day >= FirstDay && s.day <= LastDay;
    return s;
}

// Inverse of split: the time moves away from zero on both sides, so 21600000 ms gives 1.25 with
// day 1 and -1.25 with day -1.
double compose(qint64 day, qint64 msec)
{
    const double time = double(msec) / double(MSecsPerDay);
    return day >= 0 ? double(day) + time : double(day) - time;
}

QDate dateOfDay(qint64 day)
{
    return QDate::fromJulianDay(day + JulianOfZero);
}

QString pad(int v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

QString nameAt(const QStringList &names, int index)
{
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

/** Appends `dt` formatted with `format`; `depth` guards the formats that name other formats. */
void appendFormatted(QString &out, const QString &format, TDateTime dt, const TFormatSettings &fs, int depth)
{
    // Validity is not tested here; FormatDateTime does that before the first call.
    const Split sp = split(dt.Value);
    const QDate date = dateOfDay(sp.day);
    const int hour = sp.msec / 3600000;
    const int minute = sp.msec / 60000 % 60;
    const int second = sp.msec / 1000 % 60;
    const int msec = sp.msec % 1000;

    const QString lower = format.toLower();
    // Looked up before the scan because an h can come ahead of the marker that changes its
    // meaning. A nested format is searched on its own.
    const bool twelveHour = lower.contains(QLatin1String("am/pm")) || lower.contains(QLatin1String("a/p"));

    QChar lastLetter; // the last pattern letter, for "m after h is the minute"
    int i = 0;
    const int n = int(format.size());
    while (i < n) {
        const QChar c = format.at(i);
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Without a closing quote the literal runs to the end of the format. Quoted text
            // leaves lastLetter alone, so the mm in hh"h"mm is still the minute.
            const int end = format.indexOf(c, i + 1);
            const int stop = end < 0 ? n : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // Tested before the letter runs, since the m's of the marker would otherwise print a month
        // or minute. The marker's first letter decides the case of the output.
        if (lower.mid(i, 5) == QLatin1String("am/pm")) {
            const QString text = hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            out += c.isUpper() ? text.toUpper() : text;
            i += 5;
            continue;
        }
        if (lower.mid(i, 3) == QLatin1String("a/p")) {
            const QString text = hour < 12 ? QStringLiteral("a") : QStringLiteral("p");
            out += c.isUpper() ? text.toUpper() : text;
            i += 3;
            continue;
        }
        int count = 1;
        while (i + count < n && format.at(i + count).toLower() == lc)
            ++count;
        switch (lc.unicode()) {
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday; % 7 turns Sunday into 0, so both
        // name lists must start with Sunday. Past two nested levels a format that names another
        // appends nothing, which ends the recursion when a regional format refers to itself.
        case 'd':
            if (count == 1)
                out += QString::number(date.day());
            else if (count == 2)
                out += pad(date.day(), 2);
            else if (count == 3)
                out += nameAt(fs.ShortDayNames, date.dayOfWeek() % 7);
            else if (count == 4)
                out += nameAt(fs.LongDayNames, date.dayOfWeek() % 7);
            else if (depth < 2)
                appendFormatted(out, count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, dt, fs, depth + 1);
            break;
        // Separators do not reset lastLetter, so the mm in "hh:mm" is the minute, while in "hh:nn
        // dd/mm" other letters come between and it is the month. Three or more m's give a month
        // name even after h.
        case 'm':
            if (count <= 2 && (lastLetter == QLatin1Char('h')))
                out += count == 1 ? QString::number(minute) : pad(minute, 2);
            else if (count == 1)
                out += QString::number(date.month());
            else if (count == 2)
                out += pad(date.month(), 2);
            else if (count == 3)
                out += nameAt(fs.ShortMonthNames, date.month() - 1);
            else
                out += nameAt(fs.LongMonthNames, date.month() - 1);
            break;
        case 'y':
            out += count <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
            break;
        case 'h': {
            int h = hour;
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += count == 1 ? QString::number(h) : pad(h, 2);
            break;
        }
        case 'n':
            out += count == 1 ? QString::number(minute) : pad(minute, 2);
            break;
        case 's':
            out += count == 1 ? QString::number(second) : pad(second, 2);
            break;
        case 'z':
            out += count < 3 ? QString::number(msec) : pad(msec, 3);
            break;
        case 't':
            if (depth < 2)
                appendFormatted(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, fs, depth + 1);
            break;
        case 'c':
            if (depth < 2) {
                appendFormatted(out, fs.ShortDateFormat, dt, fs, depth + 1);
                if (sp.msec != 0) {
                    out += QLatin1Char(' ');
                    appendFormatted(out, fs.LongTimeFormat, dt, fs, depth + 1);
                }
            }
            break;
        case '/':
            out += QString(count, fs.DateSeparator);
            break;
        case ':':
            out += QString(count, fs.TimeSeparator);
            break;
        default:
            out += format.mid(i, count);
            break;
        }
        // Updated only after the switch, because the 'm' case needs the letter of the run before
        // it.
        if (lc.isLetter())
            lastLetter = lc;
        i += count;
    }
}

// Keeps out empty parts and the signs and blanks that toInt would accept.
bool digitsOnly(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

/** The order of day, month and year in the regional short date ("dmy" for dd/mm/yyyy). */
QString dateOrder(const QString &shortDateFormat)
{
    // Each letter counts where it first appears, so "yyyy-mm-dd" gives "ymd". A format that lacks
    // one of the three falls back to "dmy", which guarantees parseDate three letters to index.
    QString order;
    for (QChar c : shortDateFormat.toLower()) {
        if ((c == QLatin1Char('d') || c == QLatin1Char('m') || c == QLatin1Char('y')) && !order.contains(c))
            order += c;
    }
    return order.size() == 3 ? order : QStringLiteral("dmy");
}

// Gives each of the three parts the meaning of the letter at its place in dateOrder. In "dmy"
// order "5/3/49" is 05/03/2049 and "5/3/50" is 05/03/1950; a year of one or three digits is
// refused.
bool parseDate(const QString &text, double &out)
{
    const TFormatSettings &fs = FormatSettings();
    const QStringList parts = text.trimmed().split(fs.DateSeparator);
    if (parts.size() != 3)
        return false;
    const QString order = dateOrder(fs.ShortDateFormat);
    int day = 0, month = 0, year = 0;
    for (int k = 0; k < 3; ++k) {
        const QString &p = parts.at(k);
        if (!digitsOnly(p))
            return false;
        const int v = p.toInt();
        switch (order.at(k).unicode()) {
        case 'd':
            if (p.size() > 2)
                return false;
            day = v;
            break;
        case 'm':
            if (p.size() > 2)
                return false;
            month = v;
            break;
        default:
            if (p.size() == 2)
                year = v < 50 ? 2000 + v : 1900 + v; // two-digit years: 1950..2049
            else if (p.size() == 4)
                year = v;
            else
                return false;
            break;
        }
    }
    // A typed "0000" arrives here as year 0 and is refused; isValid catches days such as 31/02.
    if (year < 1 || !QDate::isValid(year, month, day))
        return false;
    out = double(QDate(year, month, day).toJulianDay() - JulianOfZero);
    return true;
}

// Cuts off the milliseconds at the dot, then reads the hour, the minute and an optional second.
// "10:20:30.5" gives ((10 * 60 + 20) * 60 + 30) * 1000 + 500 = 37230500.
bool parseTime(const QString &text, qint64 &msec)
{
    const TFormatSettings &fs = FormatSettings();
    QString s = text.trimmed();
    int ms = 0;
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString z = s.mid(dot + 1);
        if (!digitsOnly(z) || z.size() > 3)
            return false;
        // The digits are a decimal fraction and are padded on the right: "5" becomes 500 ms and
        // "05" becomes 50 ms.
        ms = QString(z + QStringLiteral("00")).left(3).toInt();
        s.truncate(dot);
    }
    const QStringList parts = s.split(fs.TimeSeparator);
    // Milliseconds need written seconds, so "10:20" passes but "10:20.5" does not, nor does a lone
    // number.
    if (parts.size() < 2 || parts.size() > 3 || (dot >= 0 && parts.size() != 3))
        return false;
    int values[3] = {0, 0, 0};
    for (int k = 0; k < parts.size(); ++k) {
        if (!digitsOnly(parts.at(k)) || parts.at(k).size() > 2)
            return false;
        values[k] = parts.at(k).toInt();
    }
    if (values[0] > 23 || values[1] > 59 || values[2] > 59)
        return false;
    msec = ((qint64(values[0]) * 60 + values[1]) * 60 + values[2]) * 1000 + ms;
    return true;
}

} // namespace

// An invalid date becomes the zero date, which cannot be told from a real 30/12/1899.
TDateTime TDateTime::FromQDate(const QDate &d)
{
    if (!d.isValid())
        return TDateTime();
    return TDateTime(double(d.toJulianDay() - JulianOfZero));
}

// Takes the date and clock reading as they stand, with no time zone conversion; ToQDateTime
// rebuilds them as local time.
TDateTime TDateTime::FromQDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return TDateTime();
    const qint64 day = dt.date().toJulianDay() - JulianOfZero;
    return TDateTime(compose(day, dt.time().msecsSinceStartOfDay()));
}

QDate TDateTime::ToQDate() const
{
    const Split s = split(Value);
    return s.valid ? dateOfDay(s.day) : QDate();
}

QDateTime TDateTime::ToQDateTime() const
{
    const Split s = split(Value);
    if (!s.valid)
        return QDateTime();
    return QDateTime(dateOfDay(s.day), QTime::fromMSecsSinceStartOfDay(s.msec));
}

// Judged after rounding, so a fraction under half a millisecond counts as no time.
bool TDateTime::HasTime() const
{
    const Split s = split(Value);
    return s.valid && s.msec != 0;
}

TDateTime EncodeDate(int year, int month, int day)
{
    // The year is tested separately because QDate also accepts years outside 1..9999.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        throw EConvertError(QStringLiteral("Data inválida: %1/%2/%3").arg(day).arg(month).arg(year));
    return TDateTime::FromQDate(QDate(year, month, day));
}

void DecodeDate(TDateTime dt, int &year, int &month, int &day)
{
    const QDate d = dt.ToQDate();
    if (!d.isValid()) {
        year = month = day = 0;
        return;
    }
    d.getDate(&year, &month, &day);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw EConvertError(QStringLiteral("Hora inválida: %1:%2:%3.%4").arg(hour).arg(minute).arg(second).arg(msec));
    // The result runs from 0 up to, but not including, 1: 18:00 is 64800000 ms, or 0.75.
    return TDateTime(compose(0, ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec));
}

// A value outside the valid range gives four zeros, the same as midnight.
void DecodeTime(TDateTime dt, int &hour, int &minute, int &second, int &msec)
{
    const Split s = split(dt.Value);
    const int ms = s.valid ? s.msec : 0;
    hour = ms / 3600000;
    minute = ms / 60000 % 60;
    second = ms / 1000 % 60;
    msec = ms % 1000;
}

// Uses the day from split so that it agrees with ToQDate where the time rounds up to midnight. A
// value outside the valid range is just truncated.
TDateTime DateOf(TDateTime dt)
{
    const Split s = split(dt.Value);
    return s.valid ? TDateTime(double(s.day)) : TDateTime(std::trunc(dt.Value));
}

// Sunday is 7 % 7 + 1 = 1 and Saturday 6 % 7 + 1 = 7; a value without a valid date gives 0.
int DayOfWeek(TDateTime dt)
{
    const QDate d = dt.ToQDate();
    return d.isValid() ? d.dayOfWeek() % 7 + 1 : 0;
}

TDateTime IncMonth(TDateTime dt, int months)
{
    const Split s = split(dt.Value);
    if (!s.valid)
        return dt;
    const QDate d = dateOfDay(s.day);
    // Months counted from year 0 so that negative steps cross year boundaries correctly.
    const qint64 index = qint64(d.year()) * 12 + (d.month() - 1) + months;
    // January 2024 less one month is 2024 * 12 + 0 - 1 = 24287, which is year 2023 with remainder
    // 11, December. Subtracting 11 from a negative index makes the division round down, so the
    // month stays within 1..12.
    const int year = int(index >= 0 ? index / 12 : (index - 11) / 12);
    const int month = int(index - qint64(year) * 12) + 1;
    if (year < 1 || year > 9999)
        throw EConvertError(QStringLiteral("Data inválida: mês %1/%2").arg(month).arg(year));
    const int day = qMin(d.day(), QDate(year, month, 1).daysInMonth());
    const qint64 newDay = QDate(year, month, day).toJulianDay() - JulianOfZero;
    // compose picks the sign for the new day, so a step across the zero date keeps the time of
    // day.
    return TDateTime(compose(newDay, s.msec));
}

TDateTime Date()
{
    return TDateTime::FromQDate(QDate::currentDate());
}

TDateTime Now()
{
    return TDateTime::FromQDateTime(QDateTime::currentDateTime());
}

QString FormatDateTime(const QString &format, TDateTime dt)
{
    if (!split(dt.Value).valid)
        return QString();
    QString out;
    appendFormatted(out, format.isEmpty() ? QStringLiteral("c") : format, dt, FormatSettings(), 0);
    return out;
}

QString DateToStr(TDateTime dt)
{
    return FormatDateTime(FormatSettings().ShortDateFormat, dt);
}

QString DateTimeToStr(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("c"), dt);
}

bool TryStrToDate(const QString &text, TDateTime &out)
{
    double v = 0;
    if (!parseDate(text, v))
        return false;
    out = TDateTime(v);
    return true;
}

TDateTime StrToDate(const QString &text)
{
    TDateTime dt;
    if (!TryStrToDate(text, dt))
        throw EConvertError(QStringLiteral("'%1' não é uma data válida").arg(text));
    return dt;
}

bool TryStrToTime(const QString &text, TDateTime &out)
{
    qint64 ms = 0;
    if (!parseTime(text, ms))
        return false;
    out = TDateTime(compose(0, ms));
    return true;
}

TDateTime StrToTime(const QString &text)
{
    TDateTime dt;
    if (!TryStrToTime(text, dt))
        throw EConvertError(QStringLiteral("'%1' não é uma hora válida").arg(text));
    return dt;
}

bool TryStrToDateTime(const QString &text, TDateTime &out)
{
    const QString s = text.trimmed();
    const int blank = s.indexOf(QLatin1Char(' '));
    double day = 0;
    qint64 ms = 0;
    if (blank < 0) {
        if (parseDate(s, day)) {
            out = TDateTime(day);
            return true;
        }
        if (parseTime(s, ms)) {
            out = TDateTime(compose(0, ms));
            return true;
        }
        return false;
    }
    // Both halves must parse; parseTime trims, so several blanks may stand between them.
    // "29/12/1899 06:00" gives day -1 and 21600000 ms, which compose turns into -1.25.
    if (!parseDate(s.left(blank), day) || !parseTime(s.mid(blank + 1), ms))
        return false;
    out = TDateTime(compose(qint64(day), ms));
    return true;
}

TDateTime StrToDateTime(const QString &text)
{
    TDateTime dt;
    if (!TryStrToDateTime(text, dt))
        throw EConvertError(QStringLiteral("'%1' não é uma data e hora válida").arg(text));
    return dt;
}
