/*
 * Parses an edit mask into a list of slots and lays text over them to produce the shown text, the
 * stored value and the checks on both. Parse reads the notation, and lay matches text to slots,
 * giving one entry per slot with a null QChar for an empty position. The public functions then
 * differ only in how they read that result, except MaskToQtInputMask, which translates the slots
 * alone. The mask is parsed again at each call, so its separators follow the current regional
 * settings.
 */
#include "EditMask.h"
#include "FormatSettings.h"

namespace {

/** Splits the three fields at unescaped semicolons; the mask field keeps its escapes. */
QStringList fields(const QString &editMask)
{
    // At least one field comes back, even for an empty text. After two splits further semicolons
    // stay in the third field.
    QStringList out;
    QString cur;
    for (int i = 0; i < editMask.size(); ++i) {
        const QChar c = editMask.at(i);
        if (c == QLatin1Char('\\') && i + 1 < editMask.size()) {
            cur += c;
            cur += editMask.at(++i);
        } else if (c == QLatin1Char(';') && out.size() < 2) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

bool isBlank(QChar c, QChar blank)
{
    return c == blank || c == QLatin1Char(' ');
}

/**
 * Lays `text` into the positions of `mask`: one entry per slot, the literal for literal positions,
 * the character for a filled position and a null QChar for an empty one.
 */
QList<QChar> lay(const TEditMask &mask, const QString &text)
{
    QList<QChar> out;
    const QList<TMaskSlot> &positions = mask.Slots;
    out.reserve(positions.size());
    int pos = 0;
    const int n = int(text.size());
    for (int s = 0; s < positions.size(); ++s) {
        const TMaskSlot &slot = positions.at(s);
        if (slot.kind == TMaskSlot::Literal) {
            // The text moves on only if it holds this literal, so "12345678901" and
            // "123.456.789-01" fill a CPF mask alike.
            out << slot.literal;
            if (pos < n && text.at(pos) == slot.literal)
                ++pos;
            continue;
        }
        QChar filled;
        while (pos < n) {
            const QChar c = text.at(pos);
            // Tested before Accepts, so a space or the blank character empties the position even
            // where the slot would take it, as a C slot would.
            if (isBlank(c, mask.Blank)) {
                ++pos; // an empty position
                break;
            }
            if (slot.Accepts(c)) {
                filled = slot.Convert(c);
                ++pos;
                break;
            }
            // A literal of the mask further on: the positions up to it stay empty.
            bool literalAhead = false;
            // With "1.2" in "999.999" the dot fits no digit slot but is a literal ahead. It is
            // left unread while the second and third slots stay empty, then consumed by its own
            // slot, and the 2 lands after it.
            for (int k = s + 1; k < positions.size() && !literalAhead; ++k)
                literalAhead = positions.at(k).kind == TMaskSlot::Literal && positions.at(k).literal == c;
            if (literalAhead)
                break;
            ++pos; // fits nowhere here: dropped
        }
        out << filled;
    }
    return out;
}

QString shownText(const TEditMask &mask, const QList<QChar> &laid)
{
    QString out;
    out.reserve(laid.size());
    for (QChar c : laid)
        out += c.isNull() ? mask.Blank : c;
    return out;
}

} // namespace

bool TMaskSlot::Accepts(QChar c) const
{
    switch (kind) {
    case Literal:
        return false;
    case Digit:
        // Only ASCII digits pass here, while the letter kinds below take any Unicode letter.
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    case DigitOrSign:
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('-');
    case Letter:
        return c.isLetter();
    case AlphaNum:
        return c.isLetterOrNumber();
    case AnyChar:
        return c.isPrint();
    }
    return false;
}

// Works on one character at a time, so the text keeps one character per slot.
QChar TMaskSlot::Convert(QChar c) const
{
    switch (charCase) {
    case Upper:
        return c.toUpper();
    case Lower:
        return c.toLower();
    case AsTyped:
        break;
    }
    return c;
}

TEditMask TEditMask::Parse(const QString &editMask)
{
    TEditMask m;
    const QStringList f = fields(editMask);
    m.Mask = f.at(0);
    // An empty second field is not "0", so literals are saved in that case too.
    if (f.size() > 1)
        m.SaveLiterals = f.at(1) != QLatin1String("0");
    if (f.size() > 2 && !f.at(2).isEmpty())
        m.Blank = f.at(2).at(0);

    const TFormatSettings &fs = FormatSettings();
    TMaskSlot::Case charCase = TMaskSlot::AsTyped;
    const QString &mk = m.Mask;
    for (int i = 0; i < mk.size(); ++i) {
        const QChar c = mk.at(i);
        TMaskSlot slot;
        slot.charCase = charCase;
        switch (c.unicode()) {
        case '\\':
            // A lone backslash at the end of the mask adds no slot.
            if (i + 1 >= mk.size())
                continue;
            slot.literal = mk.at(++i);
            break;
        case '>':
            charCase = TMaskSlot::Upper;
            continue;
        case '<':
            // The pair is consumed together; otherwise its > would switch to upper case on the
            // next pass.
            if (i + 1 < mk.size() && mk.at(i + 1) == QLatin1Char('>')) {
                ++i;
                charCase = TMaskSlot::AsTyped;
            } else {
                charCase = TMaskSlot::Lower;
            }
            continue;
        case '!':
            continue;
        // lay pays no attention to `required`; it matters to MaskIsComplete and to the Qt mask.
        case '0': slot.kind = TMaskSlot::Digit; slot.required = true; break;
        case '9': slot.kind = TMaskSlot::Digit; break;
        case '#': slot.kind = TMaskSlot::DigitOrSign; break;
        case 'L': slot.kind = TMaskSlot::Letter; slot.required = true; break;
        case 'l': slot.kind = TMaskSlot::Letter; break;
        case 'A': slot.kind = TMaskSlot::AlphaNum; slot.required = true; break;
        case 'a': slot.kind = TMaskSlot::AlphaNum; break;
        case 'C': slot.kind = TMaskSlot::AnyChar; slot.required = true; break;
        case 'c': slot.kind = TMaskSlot::AnyChar; break;
        case ':': slot.literal = fs.TimeSeparator; break;
        case '/': slot.literal = fs.DateSeparator; break;
        case '_': slot.literal = QLatin1Char(' '); break;
        default: slot.literal = c; break;
        }
        m.Slots << slot;
    }
    return m;
}

// The CPF mask "999.999.999-99" has 14 slots, 11 of them for input.
int TEditMask::InputCount() const
{
    int n = 0;
    for (const TMaskSlot &s : Slots)
        if (s.kind != TMaskSlot::Literal)
            ++n;
    return n;
}

QString FormatMaskText(const QString &editMask, const QString &value)
{
    return MaskApplyText(editMask, value);
}

QString MaskApplyText(const QString &editMask, const QString &typed)
{
    const TEditMask mask = TEditMask::Parse(editMask);
    if (mask.IsEmpty())
        return typed;
    return shownText(mask, lay(mask, typed));
}

QString MaskTextToValue(const QString &editMask, const QString &shown)
{
    const TEditMask mask = TEditMask::Parse(editMask);
    if (mask.IsEmpty())
        return shown;
    const QList<QChar> laid = lay(mask, shown);
    QString out;
    bool any = false;
    for (int i = 0; i < laid.size(); ++i) {
        if (mask.Slots.at(i).kind == TMaskSlot::Literal) {
            if (mask.SaveLiterals)
                out += laid.at(i);
        } else if (laid.at(i).isNull()) {
            // The space holds the place of a gap, so that later characters return to their own
            // positions. "1__.2__" without saved literals is stored as "1  2", which lays out as
            // "1__.2__" again.
            out += QLatin1Char(' ');
        } else {
            out += laid.at(i);
            any = true;
        }
    }
    // With no position filled the value is empty even when the mask saves literals, so bare
    // punctuation is not stored.
    return any ? out.trimmed() : QString();
}

// Optional positions may stay empty, and a mask without slots is complete whatever the text.
bool MaskIsComplete(const QString &editMask, const QString &shown)
{
    const TEditMask mask = TEditMask::Parse(editMask);
    const QList<QChar> laid = lay(mask, shown);
    for (int i = 0; i < laid.size(); ++i)
        if (mask.Slots.at(i).required && laid.at(i).isNull())
            return false;
    return true;
}

bool MaskIsBlank(const QString &editMask, const QString &shown)
{
    const TEditMask mask = TEditMask::Parse(editMask);
    // Without slots there is nothing to lay, so the text itself decides; blanks alone count as
    // empty.
    if (mask.IsEmpty())
        return shown.trimmed().isEmpty();
    const QList<QChar> laid = lay(mask, shown);
    for (int i = 0; i < laid.size(); ++i)
        if (mask.Slots.at(i).kind != TMaskSlot::Literal && !laid.at(i).isNull())
            return false;
    return true;
}

QString MaskInvalidInputMessage()
{
    return QStringLiteral("Valor de entrada inválido. Use a tecla Esc para abandonar as alterações.");
}

QString MaskToQtInputMask(const QString &editMask)
{
    const TEditMask mask = TEditMask::Parse(editMask);
    // Returned before the suffix is added, as ";_" alone would not be an empty input mask.
    if (mask.IsEmpty())
        return QString();
    static const QString qtSpecial = QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\");
    QString out;
    TMaskSlot::Case charCase = TMaskSlot::AsTyped;
    for (const TMaskSlot &slot : mask.Slots) {
        // Qt's case marks also hold until the next one, so a mark is written only when the case
        // changes at an input slot. ">LL<>l;0;_" becomes ">AA!a;_".
        if (slot.kind != TMaskSlot::Literal && slot.charCase != charCase) {
            charCase = slot.charCase;
            out += charCase == TMaskSlot::Upper ? QLatin1Char('>')
                 : charCase == TMaskSlot::Lower ? QLatin1Char('<')
                                                : QLatin1Char('!');
        }
        switch (slot.kind) {
        case TMaskSlot::Literal:
            // Without the backslash Qt would read a literal such as 0 or # as an input position.
            if (qtSpecial.contains(slot.literal))
                out += QLatin1Char('\\');
            out += slot.literal;
            break;
        case TMaskSlot::Digit:
            out += slot.required ? QLatin1Char('9') : QLatin1Char('0');
            break;
        case TMaskSlot::DigitOrSign:
            out += QLatin1Char('#');
            break;
        case TMaskSlot::Letter:
            out += slot.required ? QLatin1Char('A') : QLatin1Char('a');
            break;
        case TMaskSlot::AlphaNum:
            out += slot.required ? QLatin1Char('N') : QLatin1Char('n');
            break;
        case TMaskSlot::AnyChar:
            out += slot.required ? QLatin1Char('X') : QLatin1Char('x');
            break;
        }
    }
    return out + QLatin1Char(';') + mask.Blank;
}
