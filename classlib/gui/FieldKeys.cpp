/*
 * Decides, without keeping state, whether a typed character suits a field's data type and whether
 * a character or key press would alter the text.
 */
#include "FieldKeys.h"
#include "Field.h"
#include "FormatSettings.h"

bool FieldAcceptsChar(const TField *f, QChar c)
{
    switch (f->DataType()) {
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case TFieldType::ftFloat:
        return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('e') ||
               c == QLatin1Char('E') || c == FormatSettings().DecimalSeparator;
    default: return true;
    }
}

bool CharChangesText(QChar c)
{
    // Compared as control codes: 8 is Backspace, 0x16 Ctrl+V and 0x18 Ctrl+X, so Ctrl+C (3) gives
    // false.
    const ushort u = c.unicode();
    return u == 8 || u == 0x16 || u == 0x18 || u >= 0x20;
}

bool KeyChangesText(Word key, TShiftState shift)
{
    return key == VK_DELETE || (key == VK_INSERT && shift.Contains(ssShift)) ||
           ((key == 'V' || key == 'X') && shift.Contains(ssCtrl));
}
