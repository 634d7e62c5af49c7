// TDateTime: day counts, calendar arithmetic, formatting and parsing of typed dates.
#include "DateTime.h"
#include "FormatSettings.h"
#include "SysUtils.h"
#include "Printers.h"

#include <QtTest/QTest>

// Table-driven: Qt Test calls a slot ending in _data first, then runs the slot of the same name
// once for each row, where QFETCH reads the columns by name. Column names and types must therefore
// match in both. The expected texts rely on day/month/year order, "/" as the date separator and
// Portuguese day and month names in the current format settings.
class tst_DateTime : public QObject {
    Q_OBJECT
private slots:
    void dayCount_data();
    void dayCount();
    void beforeZeroDate_data();
    void beforeZeroDate();
    void qDateTimeRoundTrip();
    void outOfRange();
    void encodeDateRefuses();
    void dayOfWeek_data();
    void dayOfWeek();
    void incMonth_data();
    void incMonth();
    void formatDateTime_data();
    void formatDateTime();
    void dateToStr();
    void strToDate_data();
    void strToDate();
    void strToDateRefuses_data();
    void strToDateRefuses();
    void strToDateTime_data();
    void strToDateTime();
};

void tst_DateTime::dayCount_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<double>("value");
    QTest::addRow("zero date") << QDate(1899, 12, 30) << 0.0;
    // 30/12/1899 is day 0 and 31/12/1899 day 1, so the first day of 1900 is already 2.
    QTest::addRow("first of 1900") << QDate(1900, 1, 1) << 2.0;
    QTest::addRow("15/03/2004") << QDate(2004, 3, 15) << 38061.0;
    QTest::addRow("01/01/2025") << QDate(2025, 1, 1) << 45658.0;
    // Days before the zero date count downwards, so conversions must work for negative values too.
    QTest::addRow("day before zero") << QDate(1899, 12, 29) << -1.0;
}

void tst_DateTime::dayCount()
{
    QFETCH(QDate, date);
    QFETCH(double, value);
    // Three routes must agree on a date's number: from QDate, back to QDate, and EncodeDate from
    // separate parts.
    QCOMPARE(TDateTime::FromQDate(date).Value, value);
    QCOMPARE(TDateTime(value).ToQDate(), date);
    QCOMPARE(EncodeDate(date.year(), date.month(), date.day()).Value, value);
    int y = 0, m = 0, d = 0;
    // The time is added away from zero. For -1 this gives -1.75, still 29/12/1899; adding 0.75
    // would give -0.25, which belongs to the zero date.
    DecodeDate(TDateTime(value >= 0 ? value + 0.75 : value - 0.75), y, m, d); // with a time of day
    QCOMPARE(QDate(y, m, d), date);
}

void tst_DateTime::beforeZeroDate_data()
{
    // Before the zero date the integer part is the day and the fraction's size the time.
    QTest::addColumn<double>("value");
    QTest::addColumn<QDateTime>("expected");
    // Integer part -1 is 29/12/1899 and 0.25 of a day is 06:00. Read as a plain number line, -1.25
    // would wrongly fall at 18:00 on 28/12/1899.
    QTest::addRow("-1.25 is 29/12/1899 06:00") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    // The integer part of -0.5 is zero, so the sign has no effect on the day: -0.5 and 0.5 both
    // mean noon on 30/12/1899.
    QTest::addRow("-0.5 is the zero date at noon") << -0.5 << QDateTime(QDate(1899, 12, 30), QTime(12, 0));
    QTest::addRow("-2.75 is 28/12/1899 18:00") << -2.75 << QDateTime(QDate(1899, 12, 28), QTime(18, 0));
    QTest::addRow("0.25 is 30/12/1899 06:00") << 0.25 << QDateTime(QDate(1899, 12, 30), QTime(6, 0));
}

void tst_DateTime::beforeZeroDate()
{
    QFETCH(double, value);
    QFETCH(QDateTime, expected);
    QCOMPARE(TDateTime(value).ToQDateTime(), expected);
    // The way back is checked from -1 downwards. Between -1 and 0 a moment has two encodings, such
    // as -0.5 and 0.5, so the original number can't be recovered from the QDateTime.
    if (value <= -1)
        QCOMPARE(TDateTime::FromQDateTime(expected).Value, value);
    QVERIFY(TDateTime(value).HasTime());
    // DateOf has to cut towards zero. Rounding -1.25 down would give -2, the day before the
    // expected 29/12/1899.
    QCOMPARE(DateOf(TDateTime(value)).ToQDate(), expected.date());
}

void tst_DateTime::qDateTimeRoundTrip()
{
    // The last millisecond of a day is the hardest case for a time kept as a fraction: a slight
    // rounding upwards would carry into 01/07/2025 at midnight.
    const QDateTime dt(QDate(2025, 6, 30), QTime(23, 59, 59, 999));
    const TDateTime t = TDateTime::FromQDateTime(dt);
    QCOMPARE(t.ToQDateTime(), dt);
    int h = 0, n = 0, s = 0, z = 0;
    DecodeTime(t, h, n, s, z);
    QCOMPARE(QTime(h, n, s, z), QTime(23, 59, 59, 999));
    QCOMPARE(DateOf(t), EncodeDate(2025, 6, 30));
    QVERIFY(!EncodeDate(2025, 6, 30).HasTime());
    // An invalid QDate turns into the default TDateTime, which is the zero date, so after this
    // conversion the two can't be told apart.
    QCOMPARE(TDateTime::FromQDate(QDate()), TDateTime());
}

void tst_DateTime::outOfRange()
{
    // Numbers beyond the calendar give an empty result instead of an exception: an invalid QDate,
    // an empty text, a zero year or weekday 0.
    QVERIFY(!TDateTime(1e12).ToQDate().isValid());
    // NaN compares false with every number, so a range check made of "too small or too large"
    // would let it through.
    QVERIFY(!TDateTime(std::numeric_limits<double>::quiet_NaN()).ToQDate().isValid());
    QCOMPARE(FormatDateTime(QStringLiteral("dd/mm/yyyy"), TDateTime(1e12)), QString());
    // The parts start at 1 so that the zero found in y afterwards proves DecodeDate wrote to it.
    int y = 1, m = 1, d = 1;
    DecodeDate(TDateTime(-1e9), y, m, d);
    QCOMPARE(y, 0);
    QCOMPARE(DayOfWeek(TDateTime(1e12)), 0);
}

void tst_DateTime::encodeDateRefuses()
{
    // Impossible parts raise EConvertError and are not carried over: 29/02/2025 must not become
    // 01/03/2025, nor hour 24 midnight of the next day.
    QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(2025, 2, 29));
    QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(2025, 13, 1));
    QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeDate(0, 1, 1));
    QVERIFY_THROWS_EXCEPTION(EConvertError, EncodeTime(24, 0, 0));
    // The same day and month pass in a leap year, so the refusal above depends on the year.
    QCOMPARE(EncodeDate(2024, 2, 29).ToQDate(), QDate(2024, 2, 29));
}

void tst_DateTime::dayOfWeek_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("expected");
    // Days are numbered from Sunday as 1 to Saturday as 7. Because day 0 is a Saturday, whole
    // weeks from it give 7, not 0.
    QTest::addRow("zero date was a Saturday") << QDate(1899, 12, 30) << 7;
    // Day 38061 is 5437 weeks and 2 days after the zero date: two days past Saturday is Monday,
    // number 2.
    QTest::addRow("15/03/2004 Monday") << QDate(2004, 3, 15) << 2;
    QTest::addRow("01/01/2023 Sunday") << QDate(2023, 1, 1) << 1;
    QTest::addRow("31/12/2025 Wednesday") << QDate(2025, 12, 31) << 4;
    // This date is day -28238, exactly 4034 weeks before the zero date, so it is a Saturday as
    // well.
    QTest::addRow("07/09/1822 Saturday") << QDate(1822, 9, 7) << 7;
    QTest::addRow("29/02/2024 Thursday") << QDate(2024, 2, 29) << 5;
}

void tst_DateTime::dayOfWeek()
{
    QFETCH(QDate, date);
    QFETCH(int, expected);
    QCOMPARE(DayOfWeek(TDateTime::FromQDate(date)), expected);
    const double day = TDateTime::FromQDate(date).Value;
    // The time must not move the weekday. Before the zero date it is subtracted, as -28238.99 is
    // still day -28238 while -28237.01 would be the next day.
    QCOMPARE(DayOfWeek(TDateTime(day >= 0 ? day + 0.99 : day - 0.99)), expected); // late in the day
}

void tst_DateTime::incMonth_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<int>("months");
    QTest::addColumn<QDate>("expected");
    // When the target month is shorter, the day is cut to that month's last day and never spills
    // into the following month.
    QTest::addRow("31/03 back to February, non-leap") << QDate(2025, 3, 31) << -1 << QDate(2025, 2, 28);
    QTest::addRow("31/03 back to February, leap") << QDate(2024, 3, 31) << -1 << QDate(2024, 2, 29);
    QTest::addRow("31/01 forward to February") << QDate(2025, 1, 31) << 1 << QDate(2025, 2, 28);
    QTest::addRow("31/05 to 30/06") << QDate(2025, 5, 31) << 1 << QDate(2025, 6, 30);
    QTest::addRow("15th keeps its day") << QDate(2025, 3, 15) << -1 << QDate(2025, 2, 15);
    QTest::addRow("across the year back") << QDate(2025, 1, 10) << -1 << QDate(2024, 12, 10);
    // The year changes before the day is cut: December 2024 plus two is February 2025, whose last
    // day is 28.
    QTest::addRow("across the year forward") << QDate(2024, 12, 31) << 2 << QDate(2025, 2, 28);
    QTest::addRow("twelve months from leap day") << QDate(2024, 2, 29) << 12 << QDate(2025, 2, 28);
    // Minus 24 months leads to March 2023 and one more to February 2023, where day 31 becomes 28.
    QTest::addRow("minus 25 months") << QDate(2025, 3, 31) << -25 << QDate(2023, 2, 28);
    QTest::addRow("zero months") << QDate(2025, 3, 31) << 0 << QDate(2025, 3, 31);
}

void tst_DateTime::incMonth()
{
    QFETCH(QDate, from);
    QFETCH(int, months);
    QFETCH(QDate, expected);
    QCOMPARE(IncMonth(TDateTime::FromQDate(from), months), TDateTime::FromQDate(expected));
    // The time of day travels along.
    const TDateTime withTime(TDateTime::FromQDate(from).Value + 0.5);
    // Adding 0.5 means noon here because the start dates all lie after the zero date; for a
    // negative day it would have to be subtracted.
    QCOMPARE(IncMonth(withTime, months), TDateTime(TDateTime::FromQDate(expected).Value + 0.5));
}

void tst_DateTime::formatDateTime_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("expected");
    const QDateTime d(QDate(2004, 3, 15), QTime(0, 0));
    // Day, month, hour, minute and second are single digits, which makes the difference between
    // one-letter and two-letter codes visible.
    const QDateTime dt(QDate(2025, 1, 5), QTime(9, 7, 3, 45));
    QTest::addRow("dd/mm/yy") << "dd/mm/yy" << d << "15/03/04";
    QTest::addRow("dd/mm/yyyy") << "dd/mm/yyyy" << d << "15/03/2004";
    QTest::addRow("d/m/y") << "d/m/y" << dt << "5/1/25";
    QTest::addRow("weekday names") << "ddd dddd" << d << "seg. segunda-feira";
    QTest::addRow("month names") << "mmm mmmm" << d << "mar. março";
    QTest::addRow("time") << "hh:nn:ss" << dt << "09:07:03";
    QTest::addRow("short time") << "h:n:s" << dt << "9:7:3";
    // Directly after the hour, m stands for minutes. Taken as the month it would print 09:01 for
    // this value.
    QTest::addRow("m after h is the minute") << "hh:mm" << dt << "09:07";
    QTest::addRow("milliseconds") << "ss.zzz" << dt << "03.045";
    // Quoted text is copied as it is. Without the quotes, the d in "de" would be replaced by the
    // day number.
    QTest::addRow("quoted literal") << "dd 'de' mmmm" << d << "15 de março";
    QTest::addRow("double-quoted literal") << "\"dia\" d" << d << "dia 15";
    QTest::addRow("upper-case letters") << "DD/MM/YYYY" << d << "15/03/2004";
    // The c format leaves the time out when the value has no fraction; an empty format gives the
    // same text as c.
    QTest::addRow("c without time") << "c" << d << "15/03/2004";
    QTest::addRow("c with time") << "c" << dt << "05/01/2025 09:07:03";
    QTest::addRow("empty format") << "" << dt << "05/01/2025 09:07:03";
    // The am/pm marker also switches h to the 12-hour clock, so 15 is shown as 3.
    QTest::addRow("am/pm") << "h:nn am/pm" << QDateTime(QDate(2025, 1, 5), QTime(15, 30)) << "3:30 pm";
    QTest::addRow("long date") << "dddddd" << d << "segunda-feira, 15 de março de 2004";
}

void tst_DateTime::formatDateTime()
{
    QFETCH(QString, format);
    QFETCH(QDateTime, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatDateTime(format, TDateTime::FromQDateTime(value)), expected);
}

void tst_DateTime::dateToStr()
{
    QCOMPARE(DateToStr(TDateTime()), QStringLiteral("30/12/1899"));
    QCOMPARE(DateToStr(EncodeDate(2004, 3, 15)), QStringLiteral("15/03/2004"));
    QCOMPARE(DateTimeToStr(EncodeDate(2004, 3, 15)), QStringLiteral("15/03/2004"));
    QCOMPARE(DateTimeToStr(TDateTime(EncodeDate(2004, 3, 15).Value + 0.5)), QStringLiteral("15/03/2004 12:00:00"));

    // The regional separator is applied to "/" in the pattern.
    const TFormatSettings saved = FormatSettings();
    TFormatSettings dotted = saved;
    dotted.DateSeparator = QLatin1Char('.');
    // The format settings are shared by formatting and parsing, so this change reaches both calls
    // below and would reach later tests too.
    SetFormatSettings(dotted);
    const QString shown = FormatDateTime(QStringLiteral("dd/mm/yy"), EncodeDate(2004, 3, 15));
    TDateTime parsed;
    const bool ok = TryStrToDate(QStringLiteral("15.03.2004"), parsed);
    // The settings go back before the checks. A failing QCOMPARE or QVERIFY returns from the
    // function at once, which would leave the dot as separator for the tests that follow.
    SetFormatSettings(saved);
    QCOMPARE(shown, QStringLiteral("15.03.04"));
    QVERIFY(ok);
    QCOMPARE(parsed, EncodeDate(2004, 3, 15));
}

void tst_DateTime::strToDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::addRow("dd/mm/yyyy") << "15/03/2004" << QDate(2004, 3, 15);
    QTest::addRow("d/m/yyyy") << "5/3/2004" << QDate(2004, 3, 5);
    QTest::addRow("dd/mm/yy 2000s") << "15/03/04" << QDate(2004, 3, 15);
    // Two-digit years split at 50: 49 and below belong to the 2000s, 50 and above to the 1900s.
    QTest::addRow("yy 49 is 2049") << "01/01/49" << QDate(2049, 1, 1);
    QTest::addRow("yy 50 is 1950") << "01/01/50" << QDate(1950, 1, 1);
    QTest::addRow("yy 99 is 1999") << "31/12/99" << QDate(1999, 12, 31);
    QTest::addRow("leap day") << "29/02/2024" << QDate(2024, 2, 29);
    QTest::addRow("blanks around") << " 01/02/2025 " << QDate(2025, 2, 1);
}

void tst_DateTime::strToDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    TDateTime dt;
    QVERIFY(TryStrToDate(text, dt));
    QCOMPARE(dt.ToQDate(), expected);
    QVERIFY(!dt.HasTime());
    // The throwing version must give the same value as the Try version for accepted texts.
    QCOMPARE(StrToDate(text), dt);
}

void tst_DateTime::strToDateRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("31/02") << "31/02/2025";
    QTest::addRow("29/02 of a common year") << "29/02/2025";
    QTest::addRow("day zero") << "00/01/2025";
    QTest::addRow("month 13") << "01/13/2025";
    QTest::addRow("letters") << "ab/cd/efgh";
    QTest::addRow("empty") << "";
    // This is what an unfilled date mask with spaces as blanks holds; it is refused like an empty
    // text.
    QTest::addRow("mask blanks") << "  /  /    ";
    QTest::addRow("missing year") << "15/03";
    // A year has two or four digits; 204 is neither, and isn't taken as the year 204.
    QTest::addRow("three-digit year") << "15/03/204";
    QTest::addRow("year zero") << "15/03/0000";
    QTest::addRow("other separator") << "15-03-2004";
    QTest::addRow("trailing text") << "15/03/2004x";
    // A general number conversion would accept the plus sign and read 5, so digits have to be
    // checked as such.
    QTest::addRow("signed day") << "+5/03/2004";
}

void tst_DateTime::strToDateRefuses()
{
    QFETCH(QString, text);
    // The preset 123 shows that a refused text leaves the caller's variable untouched.
    TDateTime dt(123.0);
    QVERIFY(!TryStrToDate(text, dt));
    QCOMPARE(dt, TDateTime(123.0));
    try {
        StrToDate(text);
        // Reached when StrToDate returns normally; QFAIL then records the failure and leaves the
        // function.
        QFAIL("no exception");
    } catch (const EConvertError &e) {
        // The message quotes the text exactly as given, including surrounding blanks, without
        // trimming.
        QCOMPARE(e.Message(), QStringLiteral("'%1' não é uma data válida").arg(text));
    }
}

void tst_DateTime::strToDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDateTime>("expected");
    QTest::addRow("date only") << "15/03/2004" << true << QDateTime(QDate(2004, 3, 15), QTime(0, 0));
    QTest::addRow("date and time") << "15/03/2004 13:45:10" << true << QDateTime(QDate(2004, 3, 15), QTime(13, 45, 10));
    QTest::addRow("hours and minutes") << "15/03/2004 8:05" << true << QDateTime(QDate(2004, 3, 15), QTime(8, 5));
    // A time without a date lands on the zero date, so the value is just the fraction 0.25.
    QTest::addRow("time only") << "06:00" << true << QDateTime(QDate(1899, 12, 30), QTime(6, 0));
    QTest::addRow("hour 24") << "15/03/2004 24:00" << false << QDateTime();
    QTest::addRow("minute 60") << "15/03/2004 10:60" << false << QDateTime();
    QTest::addRow("bad date with time") << "31/02/2004 10:00" << false << QDateTime();
}

void tst_DateTime::strToDateTime()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QDateTime, expected);
    TDateTime dt;
    QCOMPARE(TryStrToDateTime(text, dt), valid);
    // The expected column is empty for refused rows, so those check the throwing version instead.
    if (valid)
        QCOMPARE(dt.ToQDateTime(), expected);
    else
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDateTime(text));
}

// Qt Test runs this class without creating an application object, as no test here needs an event
// loop or widgets.
QTEST_APPLESS_MAIN(tst_DateTime)
#include "tst_datetime.moc"
