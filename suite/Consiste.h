#pragma once
// Consiste: the suite's checking and shaping routines (messages that end an operation, server
// answers, codes, masks, weekday names).
#include "DateTime.h"
#include "Variant.h"
#include <QString>

namespace Consiste {

/**
 * Shows `text` as an error message through the dialogs seam. With `abort` true (the usual call)
 * it then ends the current operation by throwing EAbort, so nothing after the call runs; with
 * false it only shows the message and returns.
 */
void MensErro(const QString &text, bool abort = true);

/**
 * Tests the answer of a data-returning server method. A one-dimensional variant array is an error
 * answer whose element 0 is the error text (an empty array counts as an error without text). With
 * `showError` true the text is shown through MensErro and the operation ends (EAbort); with false
 * an Exception carrying the text is thrown, for a caller that reports it itself. `helpCtx` is the
 * help context of the error box. Any other answer (a data packet, a date, null) is returned
 * unchanged.
 */
Variant CheckResultServ(const Variant &answer, bool showError = true, int helpCtx = 0);

/** True for an empty text or one made only of blanks. */
bool EmptyString(const QString &text);

/**
 * A code as the suite stores it: blanks around trimmed; a code made only of the digits 0-9 padded
 * on the left with zeros to `width` ("1" -> "0001"); any other code, and a digit code already as
 * long as `width` or longer, as typed (trimmed). Never cuts.
 */
QString Ajusta(const QString &code, int width);

/**
 * A text right-aligned in `width` characters, as the accounting routines take entry numbers:
 * blanks around trimmed; a text of digits only padded on the left with zeros, any other text with
 * blanks; a longer text keeps its rightmost `width` characters. An empty (or blank) text stays
 * empty, so that "no entry" passes on unchanged.
 */
QString Right(const QString &text, int width);

/**
 * Edit mask of a person's registration number: "F" (individual, CPF) gives
 * "999.999.999-99;0;_", "J" (company, CNPJ) "99.999.999/9999-99;0;_", anything else "" (no mask).
 * The masks do not keep their literals, so the text of the edit is the bare digits as stored.
 */
QString PictPess(const QString &personKind);

/** Portuguese weekday name with a capital: "Domingo", "Segunda-feira", ..., "Sábado". */
QString NomeSemana(TDateTime date);

} // namespace Consiste
