/*
 * Converts numbers to text and back under regional separators, which come in through the format
 * settings. Output goes through Decimal, which holds a double as decimal digits so that rounding
 * acts on the number a user sees rather than on its binary form. FormatFloat picks a section of
 * the pattern, NumberPattern reads it into tokens, and its format method rounds first and then
 * fills the tokens in order. Parsing validates the text by hand; for floats it also rebuilds it in
 * C notation for from_chars. The Try functions report failure by returning false and leave the
 * output untouched, while their throwing partners raise EConvertError.
 */
#include "Format.h"
#include "SysUtils.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

/**
 * A finite double as decimal digits: value = 0.<digits> x 10^point (digits without leading zeros,
 * empty for zero). Built from the shortest text that reads back as the same double, so that 1.005
 * is the decimal 1.005 and not the binary neighbour 1.00499999999999989...
 */
struct Decimal {
    bool negative = false;
    QByteArray digits;
    int point = 0; // digits before the decimal point (may be negative or beyond digits)

    // 1234.5 prints as "1.2345e+03", giving digits "12345" and point 4. 0.05 prints as "5e-02",
    // giving digits "5" and point -1.
    static Decimal fromDouble(double v)
    {
        Decimal d;
        d.negative = std::signbit(v);
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
        // to_chars writes no terminator, so the length has to come from the returned pointer.
        const QByteArray text(buf, int(res.ptr - buf)); // d.ddddde+XX
        const int e = text.indexOf('e');
        QByteArray mantissa = text.left(e);
        mantissa.replace('.', QByteArray());
        // Scientific text has one digit before its point while this form has none, hence the extra
        // 1.
        d.point = text.mid(e + 1).toInt() + 1;
        while (mantissa.endsWith('0'))
            mantissa.chop(1);
        // Zero prints as the single digit "0", which the loop has just removed. The sign of a
        // negative zero stays in `negative`, so callers must test isZero before writing a minus.
        if (mantissa.isEmpty()) { // zero
            d.point = 0;
        }
        d.digits = mantissa;
        return d;
    }

    bool isZero() const { return digits.isEmpty(); }

    /** Keeps `keep` leading digits, rounding half away from zero on the decimal value. */
    void roundDigits(int keep)
    {
        if (keep >= digits.size())
            return;
        // A negative count means that the first digit lies more than one place beyond the last
        // kept one, so the value cannot round up: 0.004 at one decimal has point -2, keep -1, and
        // becomes zero.
        if (keep < 0) {
            digits.clear();
            point = 0;
            return;
        }
        // Only the first dropped digit decides. With keep 0 the first digit itself does: 0.5 at no
        // decimals has digits "5" and point 0, and becomes "1" with point 1.
        const bool up = digits.at(keep) >= '5';
        digits.truncate(keep);
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits.at(i) == '9') {
                digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                digits[i] = char(digits.at(i) + 1);
            } else {
                // The carry ran past the first digit, so the number gains one. 9.99 at one decimal
                // keeps "99", turns it into "00", then "100" with point 2; stripping zeros leaves
                // "1", which reads as 10.
                digits.prepend('1');
                ++point;
            }
        }
        // Restores the form without trailing zeros, on which isZero and FloatToStr rely.
        while (digits.endsWith('0'))
            digits.chop(1);
        if (digits.isEmpty())
            point = 0;
    }

    /** Rounds to `decimals` places after the point. */
    void roundDecimals(int decimals) { roundDigits(point + decimals); }

    /** Digits before the point, without leading zeros ("" for none). */
    QByteArray integerPart() const
    {
        // A value below 1 gives an empty text, not "0"; callers add the zero where they want one.
        if (point <= 0)
            return {};
        QByteArray r = digits.left(point);
        // Trailing zeros are not stored, so they are put back here: digits "12" with point 4 give
        // "1200".
        if (point > digits.size())
            r.append(QByteArray(point - digits.size(), '0'));
        return r;
    }

    /** Exactly `count` digits after the point (the value must already be rounded to them). */
    QByteArray fractionPart(int count) const
    {
        QByteArray r;
        r.reserve(count);
        for (int i = 0; i < count; ++i) {
            // Positions outside the stored digits are zeros on either side. 0.05 has point -1, so
            // two places read index -1 as '0' and index 0 as '5', giving "05".
            const int idx = point + i;
            r.append(idx >= 0 && idx < digits.size() ? digits.at(idx) : '0');
        }
        return r;
    }
};

QString grouped(const QByteArray &intDigits, QChar separator)
{
    QString out;
    const int n = intDigits.size();
    for (int i = 0; i < n; ++i) {
        // Counts the digits still to come, so groups are formed from the right: for "1234567" a
        // separator goes in before indexes 1 and 4.
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += QLatin1Char(intDigits.at(i));
    }
    return out;
}

QString nonFinite(double v)
{
    // NaN has to be tested first, because comparing it with 0 is false and it would come out as
    // "INF".
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

/** Splits a number pattern into its sections (positive;negative;zero), quotes respected. */
QStringList sections(const QString &pattern)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            // The quotes stay in the section text, since NumberPattern needs them to recognise
            // literals. An unclosed quote swallows the later semicolons, so the rest of the
            // pattern belongs to one section.
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Appended unconditionally, so the list has at least one entry and callers may read the first
    // without a check.
    out << cur;
    return out;
}

/** One section of a number pattern, read once. */
struct NumberPattern {
    struct Token {
        enum Kind { Literal, IntDigit, FracDigit, Point, Exponent } kind;
        QString text;
    };
    QList<Token> tokens;
    int intPlaceholders = 0;
    int minInt = 0;
    int maxFrac = 0;
    int minFrac = 0;
    bool thousands = false;
    bool scientific = false; // "E+00": the exponent always signed; "E-00": only when negative
    QChar exponentSign;
    int exponentDigits = 0;

    // Reads the section once from left to right, recording tokens and limits. "#,##0.00" gives
    // four integer placeholders, minInt 1, maxFrac 2, minFrac 2 and thousands set. A comma sets
    // grouping wherever it stands and leaves no token, and a second point is ignored.
    explicit NumberPattern(const QString &section)
    {
        bool seenPoint = false;
        int firstZeroInt = -1;
        int i = 0;
        while (i < section.size()) {
            const QChar c = section.at(i);
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const int end = section.indexOf(c, i + 1);
                // An unclosed quote takes the rest of the section as literal text.
                const int stop = end < 0 ? int(section.size()) : end;
                tokens.append(Token{Token::Literal, section.mid(i + 1, stop - i - 1)});
                i = stop + 1;
                continue;
            }
            // An E counts as an exponent only when a sign follows it, and only the first time;
            // otherwise it falls through to the literal branch.
            if (!scientific && (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < section.size()
                && (section.at(i + 1) == QLatin1Char('+') || section.at(i + 1) == QLatin1Char('-'))) {
                scientific = true;
                exponentSign = section.at(i + 1);
                i += 2;
                while (i < section.size() && section.at(i) == QLatin1Char('0') && exponentDigits < 4) {
                    ++exponentDigits;
                    ++i;
                }
                tokens.append(Token{Token::Exponent, QString(c)});
                continue;
            }
            if (scientific && (c == QLatin1Char('0') || c == QLatin1Char('#'))) {
                ++i; // digits after the exponent beyond four are not shown
                continue;
            }
            if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                if (seenPoint) {
                    ++maxFrac;
                    // Records the place of the last '0' seen, so an optional digit before it
                    // becomes required: "0.0#" gives minFrac 1 and "0.#0" gives 2.
                    if (c == QLatin1Char('0'))
                        minFrac = maxFrac;
                    tokens.append(Token{Token::FracDigit, QString(c)});
                } else {
                    if (c == QLatin1Char('0') && firstZeroInt < 0)
                        firstZeroInt = intPlaceholders;
                    ++intPlaceholders;
                    tokens.append(Token{Token::IntDigit, QString(c)});
                }
            } else if (c == QLatin1Char('.')) {
                if (!seenPoint) {
                    seenPoint = true;
                    tokens.append(Token{Token::Point, QString()});
                }
            } else if (c == QLatin1Char(',')) {
                thousands = true;
            } else {
                tokens.append(Token{Token::Literal, QString(c)});
            }
            ++i;
        }
        // Every integer place from the first '0' onwards is required, even where '#' stands:
        // "#0##" has four placeholders with the first zero at index 1, so minInt is 3.
        minInt = firstZeroInt < 0 ? 0 : intPlaceholders - firstZeroInt;
    }

    /** True when the value shows as zero with this section's decimals. */
    bool roundsToZero(double v) const
    {
        Decimal d = Decimal::fromDouble(v);
        // A scientific section can show tiny values through its exponent, so only an exact zero
        // counts there. With "0.00", 0.001 counts as zero.
        if (!scientific)
            d.roundDecimals(maxFrac);
        return d.isZero();
    }

    QString format(double v, bool withSign, const TFormatSettings &fs) const
    {
        Decimal d = Decimal::fromDouble(v);
        int exponent = 0;
        if (scientific) {
            // As many integer digits as the pattern has integer placeholders (at least one).
            const int intCount = qMax(1, intPlaceholders);
            // Rounding comes before the exponent is taken because it may move the point. With
            // "0.00E+00", 9.999 becomes "1" with point 2, so the exponent is 1 and the output
            // reads 1.00E+01 with '.' as separator. 12345 keeps "123" and gets exponent 4.
            d.roundDigits(intCount + maxFrac);
            if (!d.isZero()) {
                exponent = d.point - intCount;
                d.point = intCount;
            }
        } else {
            d.roundDecimals(maxFrac);
        }
        QByteArray intDigits = d.integerPart();
        // Padding precedes grouping, so the added zeros are grouped too. With minInt 0 a value
        // below 1 shows no integer digit at all.
        if (intDigits.size() < minInt)
            intDigits.prepend(QByteArray(minInt - intDigits.size(), '0'));
        QByteArray frac = d.fractionPart(maxFrac);
        // Drops optional zeros down to the required places: 1.5 under "0.0#" starts as "50" and
        // ends as "5".
        while (frac.size() > minFrac && frac.endsWith('0'))
            frac.chop(1);

        // A value that rounded to zero loses its minus, so -0.001 under "0.00" does not show as a
        // negative zero.
        const QString sign = (withSign && d.negative && !d.isZero()) ? QStringLiteral("-") : QString();
        const QString intText = thousands ? grouped(intDigits, fs.ThousandSeparator)
                                          : QString::fromLatin1(intDigits);
        QString out;
        bool intEmitted = false;
        int fracIndex = 0;
        // Writes sign and integer digits once, at whichever of the first integer placeholder, the
        // point or the exponent comes first. Literals ahead of that stand before the minus. A
        // section with none of these prints its literals and no number.
        auto emitInteger = [&] {
            if (!intEmitted) {
                out += sign + intText;
                intEmitted = true;
            }
        };
        for (const Token &t : tokens) {
            switch (t.kind) {
            case Token::Literal:
                out += t.text;
                break;
            case Token::IntDigit:
                // All integer digits go where the first integer placeholder stands.
                emitInteger();
                break;
            case Token::Point:
                emitInteger();
                // When no decimals remain the separator goes too, so 5 under "0.##" is just "5".
                if (!frac.isEmpty())
                    out += fs.DecimalSeparator;
                break;
            case Token::FracDigit:
                if (fracIndex < frac.size())
                    out += QLatin1Char(frac.at(fracIndex));
                ++fracIndex;
                break;
            case Token::Exponent: {
                emitInteger();
                out += t.text;
                if (exponent < 0)
                    out += QLatin1Char('-');
                else if (exponentSign == QLatin1Char('+'))
                    out += QLatin1Char('+');
                // Pads with zeros to the pattern's width; a longer exponent is written in full.
                out += QStringLiteral("%1").arg(qAbs(exponent), exponentDigits, 10, QLatin1Char('0'));
                break;
            }
            }
        }
        return out;
    }
};

// Strips only the ends; a blank within the number is left for the parsers to judge.
QString trimmedBlanks(const QString &text)
{
    int b = 0;
    int e = int(text.size());
    auto blank = [](QChar c) { return c.isSpace() || c == QChar(0x00A0); };
    while (b < e && blank(text.at(b)))
        ++b;
    while (e > b && blank(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

} // namespace

QString FormatFloat(const QString &pattern, double value, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (pattern.isEmpty())
        return FloatToStr(value, fs);
    const QStringList secs = sections(pattern);
    const NumberPattern positive(secs.at(0));
    // Whether a value is zero is judged with the first section's decimals, before its sign is
    // looked at. Under "0.00;(0.00);nil", both 0.001 and -0.001 take the third section.
    if (secs.size() >= 3 && !secs.at(2).isEmpty() && positive.roundsToZero(value))
        return NumberPattern(secs.at(2)).format(value, false, fs);
    // The negative section supplies its own marks, so format gets no sign: -5 under "0.00;(0.00)"
    // shows in brackets without a minus. A negative that rounds to zero, or an empty second
    // section, falls to the first section below.
    if (value < 0 && secs.size() >= 2 && !secs.at(1).isEmpty() && !positive.roundsToZero(value))
        return NumberPattern(secs.at(1)).format(value, false, fs);
    return positive.format(value, true, fs);
}

QString FloatToStr(double value, const TFormatSettings &fs)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    Decimal d = Decimal::fromDouble(value);
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
    // shows as 0.3 with '.' as separator. This must precede the exponent test, since rounding can
    // lift 999999999999999.9 to 1E15.
    d.roundDigits(15);
    if (d.isZero())
        return QStringLiteral("0");
    const QString sign = d.negative ? QStringLiteral("-") : QString();
    const int exponent = d.point - 1;
    if (exponent >= 15 || exponent < -5) {
        // Outside ordinary magnitudes: one digit, decimals, then E and the exponent ("1,5E-6").
        QString out = sign + QLatin1Char(d.digits.at(0));
        if (d.digits.size() > 1)
            out += fs.DecimalSeparator + QString::fromLatin1(d.digits.mid(1));
        return out + QLatin1Char('E') + QString::number(exponent);
    }
    QByteArray intDigits = d.integerPart();
    if (intDigits.isEmpty())
        intDigits = "0";
    // Counts the stored digits after the point: 0.05 gives 1 - (-1) = 2, while 1200 gives 2 - 4,
    // which is raised to 0.
    const int fracCount = qMax(0, int(d.digits.size()) - d.point);
    QString out = sign + QString::fromLatin1(intDigits);
    if (fracCount > 0)
        out += fs.DecimalSeparator + QString::fromLatin1(d.fractionPart(fracCount));
    return out;
}

// Walks the text once through sign, integer digits, decimals and exponent, copying the accepted
// characters into `plain`. With '.' for thousands and ',' for decimals, "1.234,5" becomes
// "1234.5". Digits are needed on at least one side of the decimal separator, so ",5" and "5," both
// pass.
bool TryStrToFloat(const QString &text, double &out, const TFormatSettings &fs)
{
    const QString s = trimmedBlanks(text);
    QByteArray plain; // the number in C notation, for from_chars
    int i = 0;
    const int n = int(s.size());
    if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        // A plus sign is skipped and not copied, because from_chars does not accept a leading one.
        if (s.at(i) == QLatin1Char('-'))
            plain.append('-');
        ++i;
    }
    // Integer digits, optionally grouped by three with the thousands separator.
    int intDigits = 0;
    int groupLen = -1; // digits since the last separator; -1 while no separator was seen
    int firstGroup = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            plain.append(char(c.unicode()));
            ++intDigits;
            if (groupLen >= 0)
                ++groupLen;
            else
                ++firstGroup;
            // If both settings hold the same character, it is read as the decimal separator.
            ++i;
        } else if (c == fs.ThousandSeparator && c != fs.DecimalSeparator) {
            // A separator must follow 1..3 digits (first group) or exactly 3 (later groups).
            if (groupLen < 0 ? (firstGroup < 1 || firstGroup > 3) : groupLen != 3)
                return false;
            groupLen = 0;
            ++i;
        } else {
            break;
        }
    }
    // Checks the last group, which no separator follows: with '.' for thousands, "1.23" ends with
    // groupLen 2 and is refused.
    if (groupLen >= 0 && groupLen != 3)
        return false;
    int fracDigits = 0;
    if (i < n && s.at(i) == fs.DecimalSeparator) {
        plain.append('.');
        ++i;
        while (i < n && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9')) {
            plain.append(char(s.at(i).unicode()));
            ++fracDigits;
            ++i;
        }
    }
    if (intDigits + fracDigits == 0)
        return false;
    if (i < n && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        plain.append('e');
        ++i;
        if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
            plain.append(char(s.at(i).unicode()));
            ++i;
        }
        int expDigits = 0;
        while (i < n && s.at(i) >= QLatin1Char('0') && s.at(i) <= QLatin1Char('9')) {
            plain.append(char(s.at(i).unicode()));
            ++expDigits;
            ++i;
        }
        if (expDigits == 0)
            return false;
    }
    // Anything left over, such as a unit or a second decimal separator, makes the whole text
    // invalid.
    if (i != n)
        return false;
    double v = 0;
    const auto res = std::from_chars(plain.constData(), plain.constData() + plain.size(), v);
    // Also catches numbers too large for a double, such as 1E999, whose spelling is correct.
    if (res.ec != std::errc() || res.ptr != plain.constData() + plain.size() || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

double StrToFloat(const QString &text, const TFormatSettings &fs)
{
    double v = 0;
    if (!TryStrToFloat(text, v, fs))
        throw EConvertError(QStringLiteral("'%1' não é um valor numérico válido").arg(text));
    return v;
}

// Accepts an optional sign and decimal digits only; grouping separators and decimals are refused,
// unlike in TryStrToFloat.
bool TryStrToInt64(const QString &text, qint64 &out)
{
    const QString s = trimmedBlanks(text);
    int i = 0;
    const int n = int(s.size());
    bool negative = false;
    if (i < n && (s.at(i) == QLatin1Char('-') || s.at(i) == QLatin1Char('+'))) {
        negative = s.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    // Accumulate as a negative number so that the most negative value fits.
    qint64 acc = 0;
    for (; i < n; ++i) {
        const QChar c = s.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, so acc never overflows. Division truncates towards zero, which
        // gives the exact limit: after 922337203685477580 a further 8 still fits as a negative
        // number, but a 9 is refused.
        if (acc < (std::numeric_limits<qint64>::min() + digit) / 10)
            return false;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        // The most negative value has no positive counterpart, so 9223372036854775808 without a
        // minus is refused here.
        if (acc == std::numeric_limits<qint64>::min())
            return false;
        acc = -acc;
    }
    out = acc;
    return true;
}

qint64 StrToInt64(const QString &text)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v))
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(text));
    return v;
}

// Parses in 64 bits first, so 2147483648 is read correctly and then refused by the range test
// rather than wrapping.
bool TryStrToInt(const QString &text, int &out)
{
    qint64 v = 0;
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

int StrToInt(const QString &text)
{
    int v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(text));
    return v;
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}
