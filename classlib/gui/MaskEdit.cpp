/*
 * Keeps changes made by code apart from those of the operator, and converts between shown text and
 * value through the mask. Setters raise m_byCode while they touch the line edit; the textChanged
 * handler reads it and either calls Change() directly or marks the box modified, calls
 * UserEdited() and dispatches Change(). On leaving, WriteBack uses that mark to decide whether to
 * validate.
 */
#include "MaskEdit.h"
#include "Application.h"
#include "EditMask.h"
#include "SysUtils.h"

namespace {
constexpr int kQtNoLimit = 32767;

// A counter rather than a flag: an OnChange handler that calls SetText takes it from 1 to 2 and
// back to 1, so the outer change still counts as code. The destructor lowers it even if the
// handler throws.
struct ByCode {
    int &depth;
    explicit ByCode(int &d) : depth(d) { ++depth; }
    ~ByCode() { --depth; }
};
} // namespace

TCustomMaskEdit::TCustomMaskEdit(QWidget *parent) : TQtWinControl<QLineEdit>(parent)
{
    SetColor(clWindow);
    setMaxLength(kQtNoLimit);
    QObject::connect(this, &QLineEdit::textChanged, this, [this] {
        if (m_byCode > 0) {
            Change();
            return;
        }
        // The operator's change is recorded before OnChange runs, so that a refresh caused by the
        // handler keeps what was typed.
        m_modified = true;
        UserEdited();
        Dispatch([this] { Change(); });
    });
}

QString TCustomMaskEdit::EditText() const
{
    return displayText();
}

QString TCustomMaskEdit::Text() const
{
    return IsMasked() ? MaskTextToValue(m_mask, displayText()) : QLineEdit::text();
}

void TCustomMaskEdit::SetShownByCode(const QString &shown)
{
    ByCode guard(m_byCode);
    m_modified = false;
    if (shown != displayText())
        setText(shown);
}

void TCustomMaskEdit::SetText(const QString &value)
{
    SetShownByCode(IsMasked() ? FormatMaskText(m_mask, value) : value);
}

void TCustomMaskEdit::SetEditText(const QString &shown)
{
    SetShownByCode(IsMasked() ? MaskApplyText(m_mask, shown) : shown);
}

void TCustomMaskEdit::SetEditMask(const QString &mask)
{
    if (mask == m_mask)
        return;
    // Read through the old mask, before m_mask changes; the same characters could mean something
    // else under the new one.
    const QString value = Text();
    const bool modified = m_modified;
    {
        ByCode guard(m_byCode);
        m_mask = mask;
        setInputMask(MaskToQtInputMask(mask));
        // Qt does not bring MaxLength back when the input mask goes, so it is set again.
        if (!IsMasked())
            setMaxLength(m_maxLength > 0 ? m_maxLength : kQtNoLimit);
    }
    SetText(value);
    // SetText cleared the mark, but a new mask must not make the operator's typing count as saved.
    m_modified = modified;
}

void TCustomMaskEdit::SetMaxLength(int n)
{
    m_maxLength = std::max(0, n);
    if (!IsMasked()) {
        ByCode guard(m_byCode);
        setMaxLength(m_maxLength > 0 ? m_maxLength : kQtNoLimit);
    }
}

void TCustomMaskEdit::ApplyLengthLimit(int n)
{
    if (IsMasked())
        return;
    const int limit = n > 0 ? n : kQtNoLimit;
    if (limit == maxLength())
        return;  // Qt drops the selection on every change of the limit
    ByCode guard(m_byCode);
    setMaxLength(limit);
}

void TCustomMaskEdit::SetReadOnly(bool v)
{
    setReadOnly(v);
}

void TCustomMaskEdit::ValidateEdit() const
{
    if (!IsMasked())
        return;
    const QString shown = displayText();
    if (!MaskIsBlank(m_mask, shown) && !MaskIsComplete(m_mask, shown))
        throw Exception(MaskInvalidInputMessage());
}

void TCustomMaskEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCustomMaskEdit::KeyPress(QChar &Key)
{
    TWinControl::KeyPress(Key);
    if (Key.isNull())
        return;
    if (m_charCase == ecUpperCase)
        Key = Key.toUpper();
    else if (m_charCase == ecLowerCase)
        Key = Key.toLower();
}

void TCustomMaskEdit::WriteBack()
{
    if (m_modified)
        ValidateEdit();
}
