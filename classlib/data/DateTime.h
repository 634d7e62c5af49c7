#pragma once
// TDateTime: the class library's date-time, a day count since 30 Dec 1899 whose fraction is the
// time of day. 0 is the "zero date", which the screens treat as no date. Before 30 Dec 1899 the
// value is negative: its integer part (towards zero) is the day and the fraction's absolute value
// the time, so -1.25 is 29 Dec 1899 06:00.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <compare>

struct TDateTime {
    double Value = 0.0;

    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double v) : Value(v) {}

    static TDateTime FromQDate(const QDate &d);
    static TDateTime FromQDateTime(const QDateTime &dt);
    /** The date part; an invalid QDate for values outside QDate's range. */
    QDate ToQDate() const;
    QDateTime ToQDateTime() const;
    bool IsZero() const { return Value == 0.0; }
    /** True when the value has a time-of-day part. */
    bool HasTime() const;

    friend constexpr auto operator<=>(const TDateTime &, const TDateTime &) = default;
};

/** EConvertError "Data inválida: <d>/<m>/<y>" for a day the calendar lacks or a year outside 1..9999. */
TDateTime EncodeDate(int year, int month, int day);
/** All three 0 for a value outside the years 1..9999. */
void DecodeDate(TDateTime dt, int &year, int &month, int &day);
/** The date without its time of day. */
TDateTime DateOf(TDateTime dt);
/** 1 = Sunday .. 7 = Saturday. */
int DayOfWeek(TDateTime dt);
/** Adds months; a day the target month lacks becomes that month's last day (31/03 - 1 = 28 or 29/02). */
TDateTime IncMonth(TDateTime dt, int months = 1);
/** The workstation's date. Stored dates never come from here: the screens take them from the server. */
TDateTime Date();
TDateTime Now();

/**
 * Formats with the class library's date pattern letters (d, dd, ddd, dddd, m, mm, mmm, mmmm, yy,
 * yyyy, h, hh, n, nn, s, ss, "/" = the regional date separator, ":" = the time separator, text in
 * quotes is literal). An empty format gives the regional short date (and the time when there is one).
 * Letters are case-insensitive; also: ddddd / dddddd the short / long date, c the short date and
 * the time when there is one, t / tt the short / long time, z / zzz milliseconds, am/pm and a/p a
 * 12-hour clock; m or mm right after h or hh is the minute. A value outside the years 1..9999 gives "".
 */
QString FormatDateTime(const QString &format, TDateTime dt);
/** Regional short date ("dd/mm/yyyy" in pt_BR). The zero date gives "30/12/1899" like the class library. */
QString DateToStr(TDateTime dt);
/** Short date, then the time only when there is one. */
QString DateTimeToStr(TDateTime dt);
/**
 * Parses a typed date: dd/mm/yyyy or dd/mm/yy with the regional separator (a two-digit year is
 * taken in the window 1950..2049). Throws EConvertError "'<text>' não é uma data válida" otherwise.
 */
TDateTime StrToDate(const QString &text);
bool TryStrToDate(const QString &text, TDateTime &out);
/** A time "h:n" or "h:n:s" (optionally ".zzz") with the regional separator; EConvertError
 *  "'<text>' não é uma hora válida" otherwise. The result has no date part. */
TDateTime StrToTime(const QString &text);
bool TryStrToTime(const QString &text, TDateTime &out);
/** A date as StrToDate, optionally followed by blanks and a time as StrToTime, or a time alone;
 *  EConvertError "'<text>' não é uma data e hora válida" otherwise. */
TDateTime StrToDateTime(const QString &text);
bool TryStrToDateTime(const QString &text, TDateTime &out);
/** Builds a time of day (no date part); EConvertError for an hour, minute, second or millisecond out of range. */
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
void DecodeTime(TDateTime dt, int &hour, int &minute, int &second, int &msec);
