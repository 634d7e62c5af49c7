#pragma once
// Regional settings used by every conversion of numbers and dates to text and back. Default: pt_BR.
#include <QChar>
#include <QLocale>
#include <QString>
#include <QStringList>

struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QStringList ShortMonthNames;   // 12 entries, January first
    QStringList LongMonthNames;
    QStringList ShortDayNames;     // 7 entries, Sunday first
    QStringList LongDayNames;

    static TFormatSettings FromLocale(const QLocale &locale);
};

/** The process-wide settings (pt_BR until SetFormatSettings is called). */
const TFormatSettings &FormatSettings();
void SetFormatSettings(const TFormatSettings &settings);
