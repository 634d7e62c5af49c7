#pragma once
// Which keys a data-aware editor lets through to its field. The data-aware edit and the grid's
// in-place editor apply the same rules, so a field takes the same keys wherever it is typed.
#include "Controls.h"
#include <QChar>

class TField;

/** The characters a field of its kind accepts from the keyboard: digits and signs for integers,
 *  and the exponent and the regional decimal separator too for floats; any character otherwise.
 *  Control characters (below a blank) are not judged here. */
bool FieldAcceptsChar(const TField *f, QChar c);

/** Characters that change the text: printable ones, Backspace, Ctrl+V and Ctrl+X. */
bool CharChangesText(QChar c);

/** Keys that change the text without producing a character: Delete, Shift+Insert, Ctrl+V and
 *  Ctrl+X. */
bool KeyChangesText(Word key, TShiftState shift);
