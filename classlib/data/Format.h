#pragma once
// Number formatting and parsing with the regional settings.
#include "FormatSettings.h"
#include <QString>

/**
 * Formats with a class-library number pattern ("#,##0.00", "0", "0.000", "#,##0"): "0" a digit
 * always shown, "#" a digit shown when significant, "," grouping by three with the regional
 * thousands separator, "." the regional decimal separator; a leading minus for negatives, never
 * on a value that shows as zero (-0.001 -> "0,00"). Text in quotes and other characters are literal;
 * "pos;neg;zero" sections as in the class library; "E+00" / "E-00" give scientific notation with
 * as many integer digits as integer placeholders (the exponent signed always / only when
 * negative, up to four digits). An empty pattern gives FloatToStr.
 * Rounding: half away from zero on the shortest decimal text that reads back as the same double
 * (1.005 -> "1,01", 2.675 -> "2,68"), so amounts round as they were typed.
 */
QString FormatFloat(const QString &pattern, double value, const TFormatSettings &fs = FormatSettings());
/** Plain number with the regional decimal separator, up to 15 significant digits ("12,5", "3"). */
QString FloatToStr(double value, const TFormatSettings &fs = FormatSettings());
/**
 * Reads a typed number: optional sign, digits with optional regional thousands separators, the
 * regional decimal separator. Blanks around are ignored. Throws EConvertError
 * "'<text>' não é um valor numérico válido" otherwise.
 */
double StrToFloat(const QString &text, const TFormatSettings &fs = FormatSettings());
bool TryStrToFloat(const QString &text, double &out, const TFormatSettings &fs = FormatSettings());
/** Optional sign and decimal digits, blanks around ignored; EConvertError
 *  "'<text>' não é um valor inteiro válido" otherwise (also when out of range). */
int StrToInt(const QString &text);
bool TryStrToInt(const QString &text, int &out);
qint64 StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, qint64 &out);
QString IntToStr(qint64 value);
