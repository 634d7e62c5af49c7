#pragma once
// Data-aware controls: each is a TDataLink (through TFieldDataLink) bound to one field of a data
// source's dataset.
//
// What they share, as the screens rely on it:
//  - Writing the field (or moving, posting, cancelling) refreshes the control; its OnChange runs
//    when the text it shows changes.
//  - An edit shows the field's edit Text while it holds the focus and its DisplayText otherwise,
//    with the field's EditMask; a string field's Size is its MaxLength unless one was set.
//  - Typing into a control of a browsed record first puts the dataset into edit state through the
//    data source (its BeforeEdit runs; a refusal drops the keystroke and reaches the dispatcher).
//    A key handler may refuse the key first (Key = 0). Escape restores the field's text.
//  - Leaving the control (and UpdateRecord before a post) writes its text back with
//    Field::SetText when the operator changed it; a failure keeps the focus in the control.
#include "DataSource.h"
#include "DateTime.h"
#include "MaskEdit.h"
#include <QPlainTextEdit>
#include <QStringList>

class QCalendarWidget;

/** The link of a control to one field (by name) of its data source. */
class TFieldDataLink : public TDataLink {
public:
    TFieldDataLink() = default;
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    /** The bound field (nullptr while the dataset is closed or has no such field). */
    TField *Field() const;
    /** The field may be written: open dataset, field present and not read-only. */
    bool CanModify() const;
    /** The dataset edits or inserts now. */
    bool DataSetEditing() const;
    /** Puts a browsing dataset into edit state (AutoEdit); true when it edits or inserts
     *  afterwards. Throws what BeforeEdit throws. */
    bool EditField();
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    /** Forgets the control's change and shows the field again. */
    void Reset();

    std::function<void()> OnDataChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnUpdateData;
    std::function<bool()> OnFocusControl;

    void ActiveChanged() override;
    void DataSetChanged() override;
    void RecordChanged(TField *field) override;
    void EditingChanged() override;
    void UpdateData() override;
    bool FocusControl(TField *field) override;

private:
    QString m_fieldName;
    bool m_modified = false;
};

/** The data-aware behaviour of an edit box (TDBEdit, TDBDateEdit share it). */
class TDBEditBinding {
public:
    explicit TDBEditBinding(TCustomMaskEdit *edit);
    TFieldDataLink &Link() { return m_link; }
    const TFieldDataLink &Link() const { return m_link; }
    /** Shows the field (edit text when focused, display text otherwise). */
    void DataChange();
    /** Auto-edit before a change by the operator; false when the box may not change the field. */
    bool EnsureEditing();
    void KeyDown(Word &Key, TShiftState Shift);
    void KeyPress(QChar &Key);
    /** The operator changed the text by other means than a key (paste, drop). */
    void UserEdited();
    /** Validates the mask and writes the text into the field when modified. */
    void WriteBack();
    /** Writes the box's text into the field (what UpdateData does). */
    std::function<void(TField *field, const QString &text)> WriteField;
    /** The text shown for the field. */
    std::function<QString(TField *field, bool editing)> FieldText;
    /** The box takes the field's EditMask (the date edit keeps its own). */
    bool UseFieldMask = true;

private:
    TCustomMaskEdit *m_edit;
    TFieldDataLink m_link;
    friend class TDBEdit;
    friend class TDBDateEdit;
};

/** A data-aware edit box. */
class TDBEdit : public TCustomMaskEdit {
public:
    explicit TDBEdit(QWidget *parent);
    TDataSource *DataSource() const { return m_binding.Link().DataSource(); }
    void SetDataSource(TDataSource *ds);
    QString DataField() const { return m_binding.Link().FieldName(); }
    void SetDataField(const QString &name);
    TField *Field() const { return m_binding.Link().Field(); }
    TFieldDataLink &DataLink() { return m_binding.Link(); }
    /** Writes pending text into the field now. */
    void UpdateRecord() { m_binding.Link().UpdateData(); }

    void KeyDown(Word &Key, TShiftState Shift) override;
    void KeyPress(QChar &Key) override;
    void WriteBack() override { m_binding.WriteBack(); }
    void FocusChanged(bool focused) override;

protected:
    void UserEdited() override { m_binding.UserEdited(); }
    TDBEditBinding m_binding;
};

/** A data-aware multi-line text with a length limit. */
class TDBMemo : public TQtWinControl<QPlainTextEdit> {
public:
    explicit TDBMemo(QWidget *parent);
    /** Enter breaks the line. */
    bool WantsDialogKey(Word key) const override { return key == VK_RETURN; }
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource *ds);
    QString DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString &name);
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }

    QString Text() const { return toPlainText(); }
    void SetText(const QString &t);
    /** 0 = no limit; longer text is refused while typing and cut when pasted. */
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int n);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    bool WordWrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }
    void SetWordWrap(bool v) { setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); }

    std::function<void(QObject *Sender)> OnChange;

    void KeyDown(Word &Key, TShiftState Shift) override;
    void KeyPress(QChar &Key) override;
    void WriteBack() override;

protected:
    void ApplyColor() override;

private:
    void DataChange();
    bool EnsureEditing();
    void TextChanged();
    TFieldDataLink m_link;
    int m_maxLength = 0;
    bool m_readOnly = false;
    int m_byCode = 0;
    QString m_lastText;
};

class TGroupButton;

/** A group of radio buttons in Columns; ItemIndex -1 = none. Setting ItemIndex by code runs OnClick
 *  when it changes; an operator's choice runs OnClick through the dispatcher. */
class TCustomRadioGroup : public TQtWinControl<QGroupBox> {
public:
    explicit TCustomRadioGroup(QWidget *parent, const QString &caption = QString());
    ~TCustomRadioGroup() override;
    QString Caption() const { return title(); }
    void SetCaption(const QString &c) { setTitle(c); }
    QStringList Items() const { return m_items; }
    void SetItems(const QStringList &items);
    int Columns() const { return m_columns; }
    void SetColumns(int n);
    int ItemIndex() const { return m_itemIndex; }
    void SetItemIndex(int i);
    int ButtonCount() const { return int(m_buttons.size()); }
    /** The radio button of item i (its widget, for tests and layout). */
    QRadioButton *Buttons(int i) const;

    QWidget *FocusWidget() const override;

protected:
    friend class TGroupButton;
    /** Whether the operator may choose item i (the data-aware group asks its dataset). */
    virtual bool CanModify() { return true; }
    /** The operator chose item i. */
    virtual void Chosen(int i);
    /** Checks item i without any event. */
    void CheckButton(int i);
    void ApplyColor() override;

private:
    void Rebuild();
    QStringList m_items;
    int m_columns = 1;
    int m_itemIndex = -1;
    QList<TGroupButton *> m_buttons;
};

class TRadioGroup : public TCustomRadioGroup {
public:
    using TCustomRadioGroup::TCustomRadioGroup;
};

/** A data-aware radio group: item i stands for Values[i] (Items[i] when Values is empty). Choosing
 *  an item edits the dataset first (a refusal keeps the old choice) and writes the value at once. */
class TDBRadioGroup : public TCustomRadioGroup {
public:
    explicit TDBRadioGroup(QWidget *parent, const QString &caption = QString());
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource *ds);
    QString DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString &name);
    TField *Field() const { return m_link.Field(); }
    TFieldDataLink &DataLink() { return m_link; }
    QStringList Values() const { return m_values; }
    void SetValues(const QStringList &v);
    /** The stored value of the chosen item ("" when none). */
    QString Value() const;
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }

    /** Runs when the chosen value changes (by the operator or by the field). */
    std::function<void(QObject *Sender)> OnChange;

protected:
    bool CanModify() override;
    void Chosen(int i) override;

private:
    void DataChange();
    QString ValueOf(int i) const;
    TFieldDataLink m_link;
    QStringList m_values;
    bool m_readOnly = false;
};

/** A label showing a field's DisplayText. */
class TDBText : public QLabel, public TControl {
public:
    explicit TDBText(QWidget *parent);
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TDataSource *ds);
    QString DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString &name);
    TField *Field() const { return m_link.Field(); }
    QString Caption() const { return text(); }
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool v) { m_autoSize = v; }
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);

private:
    void DataChange();
    TFieldDataLink m_link;
    bool m_autoSize = false;
    TAlignment m_alignment = taLeftJustify;
};

/**
 * The date edit: an edit box with the date mask ("!99/99/9999;1; ") and a button that opens a
 * calendar. Date() is 0 for an empty box (and for a text that is no date; ValidDate() tells them
 * apart); SetDate(0) empties it. A read-only box takes neither typing nor the calendar.
 */
class TCustomDateEdit : public TCustomMaskEdit {
public:
    explicit TCustomDateEdit(QWidget *parent);
    TDateTime Date() const;
    void SetDate(TDateTime d);
    /** The box is empty. */
    bool IsEmpty() const;
    /** The text is a valid date (an empty box is not one). */
    bool ValidDate() const;
    void SetReadOnly(bool v) override;
    /** Opens the calendar (as the button does). */
    void DoButtonClick();
    /** Leaving the box: a valid date typed short ("1/3/25") is shown whole ("01/03/2025"). */
    void WriteBack() override;
    /** Runs before the calendar opens (an exception cancels it). */
    std::function<void(QObject *Sender)> OnButtonClick;
    QCalendarWidget *Calendar() const { return m_calendar; }

protected:
    /** A date chosen in the calendar: the data-aware box edits its dataset first. */
    virtual bool CanChangeDate() { return !ReadOnly(); }
    /** Puts the chosen date into the box as typing would. */
    virtual void DateChosen(TDateTime d);

private:
    QAction *m_button = nullptr;
    QCalendarWidget *m_calendar = nullptr;
};

class TDateEdit : public TCustomDateEdit {
public:
    explicit TDateEdit(QWidget *parent) : TCustomDateEdit(parent) {}
};

/** The data-aware date edit: an empty box writes a null date. */
class TDBDateEdit : public TCustomDateEdit {
public:
    explicit TDBDateEdit(QWidget *parent);
    TDataSource *DataSource() const { return m_binding.Link().DataSource(); }
    void SetDataSource(TDataSource *ds);
    QString DataField() const { return m_binding.Link().FieldName(); }
    void SetDataField(const QString &name);
    TField *Field() const { return m_binding.Link().Field(); }
    TFieldDataLink &DataLink() { return m_binding.Link(); }
    void UpdateRecord() { m_binding.Link().UpdateData(); }

    void KeyDown(Word &Key, TShiftState Shift) override;
    void KeyPress(QChar &Key) override;
    void WriteBack() override { m_binding.WriteBack(); }
    void FocusChanged(bool focused) override;

protected:
    void UserEdited() override { m_binding.UserEdited(); }
    bool CanChangeDate() override;
    TDBEditBinding m_binding;
};
