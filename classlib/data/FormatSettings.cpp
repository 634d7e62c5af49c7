#include "FormatSettings.h"

namespace {

/** First character of a locale symbol; locales give these as strings. */
QChar firstChar(const QString &s, QChar fallback)
{
    return s.isEmpty() ? fallback : s.at(0);
}

/** The first character of a Qt date/time format that is neither a pattern letter nor quoted. */
QChar separatorOf(const QString &qtFormat, const QString &letters, QChar fallback)
{
    bool quoted = false;
    for (QChar c : qtFormat) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !letters.contains(c) && !c.isSpace())
            return c;
    }
    return fallback;
}

/**
 * Brings a Qt short date format to the class library's letters: M becomes m, any year becomes four
 * digits (a short date that loses the century cannot be read back), day letters stay; the separators
 * are written as "/" because the date separator is applied when formatting.
 */
QString shortDateFromQt(const QString &qtFormat)
{
    QString out;
    int i = 0;
    while (i < qtFormat.size()) {
        const QChar c = qtFormat.at(i);
        int n = 1;
        while (i + n < qtFormat.size() && qtFormat.at(i + n) == c)
            ++n;
        if (c == QLatin1Char('d'))
            out += QString(qMin(n, 2), QLatin1Char('d'));
        else if (c == QLatin1Char('M'))
            out += QString(qMin(n, 2), QLatin1Char('m'));
        else if (c == QLatin1Char('y'))
            out += QStringLiteral("yyyy");
        else if (c == QLatin1Char('\'') || c.isSpace())
            ; // quoted text and blanks are not part of a short date
        else
            out += QString(n, QLatin1Char('/'));
        i += n;
    }
    return out.isEmpty() ? QStringLiteral("dd/mm/yyyy") : out;
}

TFormatSettings &current()
{
    static TFormatSettings settings = TFormatSettings::FromLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    return settings;
}

} // namespace

TFormatSettings TFormatSettings::FromLocale(const QLocale &locale)
{
    TFormatSettings fs;
    fs.DecimalSeparator = firstChar(locale.decimalPoint(), QLatin1Char('.'));
    fs.ThousandSeparator = firstChar(locale.groupSeparator(), QLatin1Char(','));
    const QString qtDate = locale.dateFormat(QLocale::ShortFormat);
    fs.DateSeparator = separatorOf(qtDate, QStringLiteral("dMy"), QLatin1Char('/'));
    fs.TimeSeparator = separatorOf(locale.timeFormat(QLocale::LongFormat), QStringLiteral("hHmsztAaPp"),
                                   QLatin1Char(':'));
    fs.ShortDateFormat = shortDateFromQt(qtDate);
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        fs.LongMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    // QLocale counts Monday = 1 .. Sunday = 7; ours start on Sunday.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;
        fs.ShortDayNames << locale.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames << locale.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

const TFormatSettings &FormatSettings()
{
    // The reference stays valid: SetFormatSettings assigns into the same object. The settings are
    // chosen once at start-up, before any other thread formats.
    return current();
}

void SetFormatSettings(const TFormatSettings &settings)
{
    current() = settings;
}
