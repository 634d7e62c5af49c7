#pragma once
// Edit boxes: TCustomMaskEdit (the base of every edit, with an optional edit mask), TEdit and
// TMaskEdit. The mask notation and its text forms are those of EditMask.h:
//  - EditText() is what the box shows (every position of the mask, the blank where nothing is);
//  - Text() is the value (MaskTextToValue: literals dropped unless the mask saves them);
//  - SetEditMask keeps the value and lays it into the new mask (removing the mask leaves the bare
//    value, adding one formats it).
// OnChange runs whenever the shown text changes: typing (through the dispatcher) or code (SetText,
// SetEditMask, a field refresh; exceptions then reach the caller).
#include "Controls.h"
#include <QLineEdit>

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TCustomMaskEdit : public TQtWinControl<QLineEdit> {
public:
    explicit TCustomMaskEdit(QWidget *parent);

    /** The value (see above). */
    QString Text() const;
    void SetText(const QString &value);
    /** The shown text. */
    QString EditText() const;
    void SetEditText(const QString &shown);
    const QString &EditMask() const { return m_mask; }
    void SetEditMask(const QString &mask);
    bool IsMasked() const { return !m_mask.isEmpty(); }
    /** 0 = no limit. */
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int n);
    /** The limit in force now, without changing MaxLength (data-aware boxes limit what is typed,
     *  not the display text they show); 0 = none. */
    void ApplyLengthLimit(int n);
    bool ReadOnly() const { return isReadOnly(); }
    virtual void SetReadOnly(bool v);
    TEditCharCase CharCase() const { return m_charCase; }
    void SetCharCase(TEditCharCase c) { m_charCase = c; }
    /** The operator changed the text since it was last set by code. */
    bool Modified() const { return m_modified; }
    void SetModified(bool v) { m_modified = v; }
    void SelectAll() { selectAll(); }
    void Clear() { SetText(QString()); }
    /** Throws the mask's refusal when a required position is empty (an empty box passes). */
    void ValidateEdit() const;

    std::function<void(QObject *Sender)> OnChange;

    void KeyPress(QChar &Key) override;

protected:
    /** OnChange. */
    virtual void Change();
    /** The operator changed the text (typing, pasting, dropping). */
    virtual void UserEdited() {}
    /** Leaving a modified masked box validates it. */
    void WriteBack() override;
    /** Sets the shown text as code does (OnChange runs when it changes; Modified is cleared). */
    void SetShownByCode(const QString &shown);

private:
    QString m_mask;
    int m_maxLength = 0;
    TEditCharCase m_charCase = ecNormal;
    bool m_modified = false;
    int m_byCode = 0;
};

/** A plain edit box (Text, MaxLength, ReadOnly, OnChange/OnEnter/OnExit/OnKey*). */
class TEdit : public TCustomMaskEdit {
public:
    explicit TEdit(QWidget *parent) : TCustomMaskEdit(parent) {}
};

/** An edit box with an edit mask, not bound to data. */
class TMaskEdit : public TCustomMaskEdit {
public:
    explicit TMaskEdit(QWidget *parent) : TCustomMaskEdit(parent) {}
};
