// Number formatting and parsing with the regional settings.
#include "Format.h"
#include "FormatSettings.h"
#include "SysUtils.h"

#include <QtTest/QTest>
#include <cmath>
#include <limits>

// Checks how numbers become text and how text becomes numbers, under the default Brazilian
// settings and under a US locale passed in explicitly. The slots with a table come in pairs: Qt
// Test calls the _data function first, then runs the slot of the same name once per row, fetching
// the columns by name. Parsing is tested through both entry points, the Try form that reports
// failure by its result and the form that throws. Most expected texts use comma decimals and dot
// groups, so they hold while the global settings are the Brazilian ones; no slot assigns to those
// settings.
class tst_Format : public QObject {
    Q_OBJECT
private slots:
    void brazilianSettingsByDefault();
    void fromOtherLocale();
    void formatFloat_data();
    void formatFloat();
    void formatFloatWithOtherSettings();
    void floatToStr_data();
    void floatToStr();
    void strToFloatAccepts_data();
    void strToFloatAccepts();
    void strToFloatRefuses_data();
    void strToFloatRefuses();
    void strToInt_data();
    void strToInt();
};

// No locale is set beforehand, so these values must also hold on a machine configured for another
// language.
void tst_Format::brazilianSettingsByDefault()
{
    const TFormatSettings &fs = FormatSettings();
    QCOMPARE(fs.DecimalSeparator, QLatin1Char(','));
    QCOMPARE(fs.ThousandSeparator, QLatin1Char('.'));
    QCOMPARE(fs.DateSeparator, QLatin1Char('/'));
    QCOMPARE(fs.TimeSeparator, QLatin1Char(':'));
    QCOMPARE(fs.ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
    QCOMPARE(fs.LongDayNames.size(), 7);
    // The day list starts on Sunday: index 0 is domingo, 1 is segunda-feira, 6 is sábado. Qt
    // numbers days from 1 for Monday to 7 for Sunday, so its numbers cannot be used as indexes
    // unchanged.
    QCOMPARE(fs.LongDayNames.first(), QStringLiteral("domingo"));
    QCOMPARE(fs.LongDayNames.at(1), QStringLiteral("segunda-feira"));
    QCOMPARE(fs.LongDayNames.at(6), QStringLiteral("sábado"));
    QCOMPARE(fs.LongMonthNames.size(), 12);
    // Months count from zero here, so March is at 2.
    QCOMPARE(fs.LongMonthNames.at(2), QStringLiteral("março"));
}

void tst_Format::fromOtherLocale()
{
    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(us.DecimalSeparator, QLatin1Char('.'));
    QCOMPARE(us.ThousandSeparator, QLatin1Char(','));
    QCOMPARE(us.ShortDateFormat, QStringLiteral("m/d/yyyy"));
    QCOMPARE(us.LongDayNames.first(), QStringLiteral("Sunday"));
    const TFormatSettings de = TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(de.DateSeparator, QLatin1Char('.'));
    // The slash in the pattern stands for DateSeparator, which for German is the dot checked
    // above. The pattern therefore holds slashes although German dates are written with dots.
    QCOMPARE(de.ShortDateFormat, QStringLiteral("dd/mm/yyyy"));
}

// In a pattern the comma means grouping and the dot the decimal point, whatever the settings; the
// output characters come from the settings. So #,##0.00 turns 1234.5 into 1.234,50.
void tst_Format::formatFloat_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const QString money = QStringLiteral("#,##0.00");
    QTest::addRow("money: thousands and decimals") << money << 1234.5 << "1.234,50";
    QTest::addRow("money: zero") << money << 0.0 << "0,00";
    QTest::addRow("money: negative") << money << -12.5 << "-12,50";
    QTest::addRow("money: one million") << money << 1000000.0 << "1.000.000,00";
    // The sign is decided after rounding: -0.001 becomes zero at two decimals, so no minus may
    // remain.
    QTest::addRow("money: tiny negative shows no sign") << money << -0.001 << "0,00";
    QTest::addRow("money: negative zero") << money << -0.0 << "0,00";
    QTest::addRow("money: below one") << money << 0.5 << "0,50";
    QTest::addRow("money: large negative") << money << -1234567.891 << "-1.234.567,89";
    // The double nearest to 1.005 lies slightly below it, so rounding the exact binary value would
    // give 1,00. Getting 1,01 means rounding the decimal digits, half away from zero. The same
    // holds for 2.675.
    QTest::addRow("money: 1.005 rounds up") << money << 1.005 << "1,01";
    QTest::addRow("money: 2.675 rounds up") << money << 2.675 << "2,68";
    QTest::addRow("money: -2.675 away from zero") << money << -2.675 << "-2,68";
    // Rounding carries through the nines and adds a fourth integer digit, so grouping has to
    // follow rounding.
    QTest::addRow("money: carry into thousands") << money << 999.995 << "1.000,00";
    QTest::addRow("money: 0.1 + 0.2") << money << (0.1 + 0.2) << "0,30";
    // 1e20 does not fit a 64-bit integer, so the digits cannot be produced through one.
    QTest::addRow("money: beyond 2^53") << money << 1e20 << "100.000.000.000.000.000.000,00";
    QTest::addRow("0: rounds half away") << "0" << 2.5 << "3";
    QTest::addRow("0: negative half") << "0" << -2.5 << "-3";
    QTest::addRow("0: small") << "0" << 0.4 << "0";
    QTest::addRow("0.00") << "0.00" << 1234.5 << "1234,50";
    QTest::addRow("0.000") << "0.000" << 3.0 << "3,000";
    QTest::addRow("#,##0") << "#,##0" << 1234567.4 << "1.234.567";
    QTest::addRow("#,##0: below a thousand") << "#,##0" << 999.0 << "999";
    QTest::addRow("#.##: trailing zeros dropped") << "#.##" << 12.5 << "12,5";
    QTest::addRow("#.##: integer") << "#.##" << 12.0 << "12";
    QTest::addRow("#.##: fraction only") << "#.##" << 0.25 << ",25";
    // A # shows a digit just where one is needed. With no 0 in the pattern nothing is compulsory,
    // and zero gives an empty text.
    QTest::addRow("#.##: zero is empty") << "#.##" << 0.0 << "";
    QTest::addRow("0.0#") << "0.0#" << 1.5 << "1,5";
    QTest::addRow("000: leading zeros") << "000" << 7.0 << "007";
    QTest::addRow("literal prefix and suffix") << "\"R$ \"#,##0.00\" un\"" << 1234.5 << "R$ 1.234,50 un";
    // The second section formats the absolute value; its parentheses take the place of the minus
    // sign.
    QTest::addRow("sections: negative") << "0.00;(0.00)" << -3.5 << "(3,50)";
    // 0.001 would read 0,00 in the first section, so a value that rounds to zero goes to the third
    // one.
    QTest::addRow("sections: zero") << "0.00;(0.00);\"zero\"" << 0.001 << "zero";
    QTest::addRow("sections: positive") << "0.00;(0.00);\"zero\"" << 3.0 << "3,00";
    QTest::addRow("scientific") << "0.00E+00" << 1234.5 << "1,23E+03";
    QTest::addRow("scientific, negative exponent") << "0.00E+00" << 0.000123456 << "1,23E-04";
    QTest::addRow("scientific, E- hides plus") << "0.0E-0" << 1234.5 << "1,2E3";
    // Two integer digits in the mantissa lower the exponent: 1234.5 is 12.345 times ten to the
    // 2nd, hence 12,3E+2.
    QTest::addRow("scientific, two integer digits") << "00.0E+0" << 1234.5 << "12,3E+2";
    // 9.96 rounds to 10.0 at one decimal, so the mantissa goes back to 1,0 and the exponent rises
    // from 0 to 1.
    QTest::addRow("scientific, carry") << "0.0E+00" << 9.96 << "1,0E+01";
    QTest::addRow("scientific, zero") << "0.00E+00" << 0.0 << "0,00E+00";
    QTest::addRow("empty pattern is FloatToStr") << "" << 12.5 << "12,5";
}

void tst_Format::formatFloat()
{
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FormatFloat(pattern, value), expected);
}

void tst_Format::formatFloatWithOtherSettings()
{
    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, us), QStringLiteral("1,234.50"));
    QCOMPARE(FloatToStr(12.5, us), QStringLiteral("12.5"));
    QCOMPARE(StrToFloat(QStringLiteral("1,234.50"), us), 1234.5);
    // NaN and infinity ignore the pattern and give fixed words.
    QCOMPARE(FormatFloat(QStringLiteral("0.00"), std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
    QCOMPARE(FormatFloat(QStringLiteral("0.00"), -std::numeric_limits<double>::infinity()), QStringLiteral("-INF"));
}

void tst_Format::floatToStr_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("integer") << 3.0 << "3";
    QTest::addRow("decimal") << 12.5 << "12,5";
    QTest::addRow("negative") << -0.75 << "-0,75";
    QTest::addRow("zero") << 0.0 << "0";
    QTest::addRow("negative zero") << -0.0 << "0";
    // The sum is really 0.30000000000000004; keeping 15 significant digits removes the tail.
    QTest::addRow("binary noise dropped") << (0.1 + 0.2) << "0,3";
    QTest::addRow("15 significant digits") << 1.0 / 3.0 << "0,333333333333333";
    QTest::addRow("large integer") << 123456789012345.0 << "123456789012345";
    QTest::addRow("no grouping") << 1234567.25 << "1234567,25";
    QTest::addRow("small ordinary") << 0.0001 << "0,0001";
    QTest::addRow("smallest without exponent") << 0.00001 << "0,00001";
    QTest::addRow("very small uses exponent") << 0.0000015 << "1,5E-6";
    QTest::addRow("very large uses exponent") << 1e20 << "1E20";
}

void tst_Format::floatToStr()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FloatToStr(value), expected);
}

void tst_Format::strToFloatAccepts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");
    QTest::addRow("money with thousands") << "1.234,50" << 1234.5;
    QTest::addRow("plain decimal") << "1234,5" << 1234.5;
    QTest::addRow("negative") << "-12,50" << -12.5;
    QTest::addRow("plus sign") << "+7" << 7.0;
    QTest::addRow("blanks around") << "  3 " << 3.0;
    QTest::addRow("millions") << "1.000.000" << 1000000.0;
    // A dot followed by exactly three digits is a group separator, so this is 1234 and not a
    // fraction.
    QTest::addRow("one group") << "1.234" << 1234.0;
    QTest::addRow("fraction only") << ",5" << 0.5;
    QTest::addRow("separator at end") << "5," << 5.0;
    QTest::addRow("exponent") << "1,5E3" << 1500.0;
    QTest::addRow("zero") << "0" << 0.0;
}

void tst_Format::strToFloatAccepts()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // No row expects -1, so a call that returns true without writing the value fails.
    double v = -1;
    QVERIFY(TryStrToFloat(text, v));
    QCOMPARE(v, expected);
    QCOMPARE(StrToFloat(text), expected);
}

void tst_Format::strToFloatRefuses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("two decimal separators") << "1,2,3";
    QTest::addRow("letters") << "abc";
    QTest::addRow("misplaced groups") << "1.23.4";
    QTest::addRow("group of two") << "12.34";
    QTest::addRow("group of four") << "1.2345";
    QTest::addRow("leading separator") << ".123";
    QTest::addRow("group after decimals") << "1,234.567";
    QTest::addRow("empty") << "";
    QTest::addRow("blanks only") << "   ";
    QTest::addRow("sign only") << "-";
    QTest::addRow("separator only") << ",";
    QTest::addRow("trailing letters") << "12abc";
    QTest::addRow("inner blank") << "1 234";
    // The dot is never taken as a decimal separator here, and a group of one digit is invalid, so
    // the text is refused instead of being read as 15.
    QTest::addRow("dot as decimal") << "1.5";
    QTest::addRow("exponent without digits") << "1E";
    QTest::addRow("overflow") << "1E999";
}

void tst_Format::strToFloatRefuses()
{
    QFETCH(QString, text);
    // A refused text must leave the variable as it was, hence a start value to compare with
    // afterwards.
    double v = 42;
    QVERIFY(!TryStrToFloat(text, v));
    QCOMPARE(v, 42.0);
    try {
        StrToFloat(text);
        QFAIL("no exception");
    } catch (const EConvertError &e) {
        // The message quotes the text untrimmed: three blanks appear as three blanks between the
        // quotes.
        QCOMPARE(e.Message(), QStringLiteral("'%1' não é um valor numérico válido").arg(text));
    }
}

void tst_Format::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");
    QTest::addRow("plain") << "123" << true << 123;
    QTest::addRow("negative with blanks") << " -45 " << true << -45;
    QTest::addRow("leading zeros") << "0007" << true << 7;
    QTest::addRow("largest") << "2147483647" << true << 2147483647;
    // 2147483648 does not fit an int, so the negation is done in long long and the result, which
    // does fit, is cast back.
    QTest::addRow("smallest") << "-2147483648" << true << int(-2147483648LL);
    QTest::addRow("too large") << "2147483648" << false << 0;
    QTest::addRow("decimal") << "1,5" << false << 0;
    QTest::addRow("empty") << "" << false << 0;
    QTest::addRow("letters") << "12a" << false << 0;
}

void tst_Format::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    int v = 0;
    QCOMPARE(TryStrToInt(text, v), valid);
    if (valid) {
        QCOMPARE(v, expected);
        QCOMPARE(StrToInt(text), expected);
    } else {
        // In refused rows the expected column is just a filler; what counts is the false result
        // and the exception.
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(text));
    }
}

QTEST_APPLESS_MAIN(tst_Format)
#include "tst_format.moc"
