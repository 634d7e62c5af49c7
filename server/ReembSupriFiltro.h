#pragma once
// The filter strings that GetReembSupri receives. Code lists: every chosen code in single quotes
// with an inner quote doubled, separated by commas, no blanks: 'A','B''C'. Empty text = no
// restriction. Status list: "P_", "A_", "L_", "C_" concatenated in that order, each at most once.
// Both are parsed strictly; anything else is refused with a message naming the criterion. The
// parsed codes are bound as parameters, never placed in a statement's text.
#include <QString>
#include <QStringList>

namespace ReembSupriFiltro {

/** Most codes one list may carry (each becomes one bound parameter). */
inline constexpr int MaxCodes = 1000;

/**
 * The codes of `text`, in order, without repeats. `criterion` names the list in the refusal
 * ("Tipo de Suprimento"); `maxLength` is the width of the code column (longer codes cannot match
 * and are refused). Throws Exception when the text is not of the form above.
 */
QStringList ParseCodeList(const QString &text, const QString &criterion, int maxLength);

/** The status codes ("P", "A", "L", "C") of a status list; throws Exception when malformed. */
QStringList ParseStatusList(const QString &text);

} // namespace ReembSupriFiltro
