#pragma once
// Edit masks in the class library's notation: "<mask>;<save literals>;<blank>", for instance
// "9999;0; " (four digits, literals not stored, blank shown as a space) or the CPF mask
// "999.999.999-99;0;_".
//
// Mask characters:
//   0  digit, required          9  digit, optional         #  digit or sign (+ -), optional
//   L  letter, required         l  letter, optional
//   A  letter or digit, required a  letter or digit, optional
//   C  any character, required  c  any character, optional
//   >  upper case from here     <  lower case from here    <>  case left alone from here
//   \  the next character is a literal          !  accepted and ignored
//   :  the regional time separator              /  the regional date separator
//   _  a literal space          any other character is a literal.
// The second field is "0" when literals are not part of the stored value (anything else stores
// them; default: stored); the third field's first character is the blank (default "_").
//
// Texts meet a mask in three forms: the value a field stores (without the literals when they are
// not saved), the text the control shows (every position of the mask, the blank where nothing was
// typed), and what an operator typed or pasted (with or without the literals). Every function here
// lays a text into the mask the same way: characters go into the next position that takes them,
// a character that fits no position is dropped, a blank or space leaves a position empty, and a
// literal of the mask met in the text moves on to that literal (so "1.2" into "999.999" gives
// "1__.2__").
#include <QChar>
#include <QList>
#include <QString>

struct TMaskSlot {
    enum Kind : quint8 { Literal, Digit, DigitOrSign, Letter, AlphaNum, AnyChar };
    enum Case : quint8 { AsTyped, Upper, Lower };
    Kind kind = Literal;
    bool required = false;
    Case charCase = AsTyped;
    QChar literal; // for Literal slots

    /** True when `c` may stand in this (non-literal) position. */
    bool Accepts(QChar c) const;
    /** `c` with the position's case conversion applied. */
    QChar Convert(QChar c) const;
};

struct TEditMask {
    QString Mask;              // the first field, as written
    bool SaveLiterals = true;
    QChar Blank = QLatin1Char('_');
    QList<TMaskSlot> Slots;    // one per position of the shown text

    /** Reads a mask in the notation above; an empty text gives a mask without positions. */
    static TEditMask Parse(const QString &editMask);
    bool IsEmpty() const { return Slots.isEmpty(); }
    /** Positions that take a character (not literals). */
    int InputCount() const;
};

/**
 * The value laid into the mask as the control shows it: literals in place, the blank where a
 * character is missing. FormatMaskText("9999;0; ", "12") = "12  ";
 * FormatMaskText("999.999.999-99;0;_", "12345678901") = "123.456.789-01". An empty mask gives the
 * value unchanged.
 */
QString FormatMaskText(const QString &editMask, const QString &value);

/** What the control shows after the operator typed or pasted `typed` (same laying as above). */
QString MaskApplyText(const QString &editMask, const QString &typed);

/**
 * The value the control stores from its shown text: literals dropped unless the mask saves them,
 * empty positions as spaces, blanks around trimmed; "" when no position is filled.
 * MaskTextToValue("999.999.999-99;0;_", "123.456.789-01") = "12345678901".
 */
QString MaskTextToValue(const QString &editMask, const QString &shown);

/** True when every required position of the mask holds a character that it accepts. */
bool MaskIsComplete(const QString &editMask, const QString &shown);
/** True when no position of the mask holds a character (the control is empty). */
bool MaskIsBlank(const QString &editMask, const QString &shown);
/** The control's refusal of a text that leaves a required position empty. */
QString MaskInvalidInputMessage();

/**
 * The equivalent QLineEdit input mask. Qt's letters differ from ours (Qt's 9 is a required digit
 * and 0 an optional one, the reverse of ours; L/l become A/a, A/a become N/n, C/c become X/x,
 * "<>" becomes "!"); literals that are mask characters for Qt are escaped with "\"; the blank
 * becomes the ";c" suffix. An empty mask gives an empty input mask.
 */
QString MaskToQtInputMask(const QString &editMask);
