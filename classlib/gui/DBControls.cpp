/*
 * Connects input controls to dataset fields, so each shows the current record and passes the
 * operator's changes back. TFieldDataLink receives dataset notifications and turns them into
 * callbacks. The edits reach it through TDBEditBinding, while the memo, radio group and label hold
 * a link directly. Before a change is accepted, the control asks the link to put the dataset into
 * editing. Text controls then mark the link modified and write the field later, on UpdateData; a
 * radio choice is written at once. Any refresh from the dataset discards the pending mark and
 * shows the field again.
 */
#include "DBControls.h"
#include "Application.h"
#include "EditMask.h"
#include "FieldKeys.h"
#include "FormatSettings.h"
#include "SysUtils.h"
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QGridLayout>
#include <QPainter>

namespace {
// Raises a counter for as long as the guard lives, so nested guards add up and early returns still
// restore it. The memo reads the counter to tell text set by the program from text entered by the
// operator.
struct ByCode {
    int &depth;
    explicit ByCode(int &d) : depth(d) { ++depth; }
    ~ByCode() { --depth; }
};
} // namespace

// ---- TFieldDataLink -----------------------------------------------------------------------------

void TFieldDataLink::SetFieldName(const QString &name)
{
    m_fieldName = name;
    // Cleared before the callback: a pending change belonged to the previous field and must not be
    // written to the new one.
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

// Looks the field up anew on every call and gives nullptr when there is no dataset, the dataset is
// closed or the name is empty. Callers therefore test the result each time instead of keeping the
// pointer.
TField *TFieldDataLink::Field() const
{
    TDataSet *ds = DataSet();
    return (ds && ds->Active() && !m_fieldName.isEmpty()) ? ds->FindField(m_fieldName) : nullptr;
}

bool TFieldDataLink::CanModify() const
{
    const TField *f = Field();
    return f && !f->ReadOnly() && !f->Calculated();
}

bool TFieldDataLink::DataSetEditing() const
{
    return IsEditing(DataSet());
}

// Returns true only if the dataset really ends up in an editing state. A missing, read-only or
// calculated field refuses at once; a dataset already editing needs nothing more; otherwise
// AutoEdit decides whether editing may be started from here.
bool TFieldDataLink::EditField()
{
    if (!CanModify())
        return false;
    if (DataSetEditing())
        return true;
    if (!DataSource()->AutoEdit())
        return false;
    Edit();
    // The state is read again after Edit() rather than assuming that the request succeeded.
    return DataSetEditing();
}

// Drops the pending change and has the control show the field's value again. This is both the
// answer to dataset notifications and the way Escape or a refused edit undoes what was typed.
void TFieldDataLink::Reset()
{
    m_modified = false;
    if (OnDataChange)
        OnDataChange();
}

void TFieldDataLink::ActiveChanged()
{
    Reset();
}

void TFieldDataLink::DataSetChanged()
{
    Reset();
}

void TFieldDataLink::RecordChanged(TField *field)
{
    // A null field stands for the whole record, so it refreshes the control whatever field it is
    // bound to.
    if (!field || field == Field())
        Reset();
}

void TFieldDataLink::EditingChanged()
{
    if (OnEditingChange)
        OnEditingChange();
}

// Writes only when the operator changed something, so an untouched control does not assign its
// display text to the field.
void TFieldDataLink::UpdateData()
{
    if (!m_modified)
        return;
    if (OnUpdateData)
        OnUpdateData();
    // Cleared after the callback: if the write throws, the change stays pending and a later
    // UpdateData tries it again.
    m_modified = false;
}

bool TFieldDataLink::FocusControl(TField *field)
{
    if (field && field == Field() && OnFocusControl)
        return OnFocusControl();
    return false;
}

// ---- TDBEditBinding -----------------------------------------------------------------------------

TDBEditBinding::TDBEditBinding(TCustomMaskEdit *edit) : m_edit(edit)
{
    // The callbacks capture this, so the binding has to stay at the same address for as long as
    // its link can call them.
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnUpdateData = [this] {
        // The field may have gone since the change was made, for example when the dataset was
        // closed; then nothing is written.
        if (TField *f = m_link.Field()) {
            if (WriteField)
                WriteField(f, m_edit->Text());
            else
                f->SetText(m_edit->Text());
        }
    };
    m_link.OnFocusControl = [this] {
        if (!m_edit->CanFocus())
            return false;
        m_edit->SetFocus();
        return true;
    };
}

// Shows the field in one of two forms: the editable text while the box has focus and the field can
// be modified, the display text otherwise. Mask and length limit are set before the text, so the
// new value meets the current field's rules and not those left by an earlier one.
void TDBEditBinding::DataChange()
{
    TField *f = m_link.Field();
    if (!f) {
        // With a source but no usable field the box is emptied. Without a source it is a plain
        // box, and its text belongs to the program and is left alone.
        if (m_link.DataSource()) {
            if (UseFieldMask)
                m_edit->SetEditMask(QString());
            m_edit->SetText(QString());
        }
        return;
    }
    // With UseFieldMask off, a field without a mask leaves the control's own mask in place; a
    // field that has one still replaces it.
    if (UseFieldMask || !f->EditMask().isEmpty())
        m_edit->SetEditMask(f->EditMask());
    const bool editing = m_edit->Focused() && m_link.CanModify();
    // A string field's size limits what is typed; the display text may be longer.
    int limit = m_edit->MaxLength();
    // The control's own MaxLength wins over the field size. With MaxLength 0 and a string field of
    // size 10, the limit is 10 while editing and 0 when only displaying.
    if (limit == 0 && (f->DataType() == TFieldType::ftString || f->DataType() == TFieldType::ftFixedChar))
        limit = f->Size();
    m_edit->ApplyLengthLimit(editing ? limit : 0);
    const QString text = FieldText ? FieldText(f, editing) : (editing ? f->Text() : f->DisplayText());
    if (editing)
        m_edit->SetText(text);
    else
        m_edit->SetEditText(text);
}

// The common gate for all changes: true means the text may be altered. It has a side effect, since
// it may put the dataset into editing, which can refresh the box.
bool TDBEditBinding::EnsureEditing()
{
    if (m_edit->ReadOnly())
        return false;
    if (!m_link.DataSource() || m_link.FieldName().isEmpty())
        return true;  // not bound: a plain box
    return m_link.EditField();
}

// Setting Key to 0 swallows the key. Keys that only move the cursor pass without starting an edit.
void TDBEditBinding::KeyDown(Word &Key, TShiftState Shift)
{
    if (Key != 0 && KeyChangesText(Key, Shift) && !EnsureEditing())
        Key = 0;
}

void TDBEditBinding::KeyPress(QChar &Key)
{
    if (Key.isNull())
        return;
    // Escape gives up the typed text and shows the field's value again; the key is consumed here.
    if (Key.unicode() == 27) {
        m_link.Reset();
        m_edit->SelectAll();
        Key = QChar();
        return;
    }
    const TField *f = m_link.Field();
    // Control characters such as backspace (8) are below 0x20 and skip the field's character test,
    // but they still have to pass the editing check below.
    if (Key.unicode() >= 0x20 && f && !FieldAcceptsChar(f, Key)) {
        QApplication::beep();
        Key = QChar();
        return;
    }
    if (CharChangesText(Key) && !EnsureEditing())
        Key = QChar();
}

void TDBEditBinding::UserEdited()
{
    // Keystrokes have already put the dataset into editing through KeyDown or KeyPress, so this
    // branch is for changes that came another way.
    if (m_link.DataSource() && !m_link.FieldName().isEmpty() && !m_link.DataSetEditing()) {
        // Changed without a key (pasted, dropped): edit first, keeping what the operator put in.
        const QString shown = m_edit->EditText();
        // Starts as false, so the change stands only if EnsureEditing ran to its end and agreed.
        bool editing = false;
        Dispatch([&] { editing = EnsureEditing(); });
        if (!editing) {
            m_link.Reset();
            return;
        }
        // Starting the edit can refresh the box with the field's old value, so the saved text is
        // put back.
        m_edit->SetEditText(shown);
        m_edit->SetModified(true);
    }
    // Has to come last: a refresh during the start of editing goes through Reset, which would
    // clear the mark again.
    m_link.SetModified();
}

void TDBEditBinding::WriteBack()
{
    // Validation comes before the write, so if it throws, the field keeps its value and the change
    // stays pending.
    if (m_link.Modified())
        m_edit->ValidateEdit();
    m_link.UpdateData();
}

// ---- TDBEdit ------------------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget *parent) : TCustomMaskEdit(parent), m_binding(this)
{
}

void TDBEdit::SetDataSource(TDataSource *ds)
{
    m_binding.Link().SetDataSource(ds);
    // Shows the new source's field at once. With a null source this leaves the current text
    // standing.
    m_binding.DataChange();
}

void TDBEdit::SetDataField(const QString &name)
{
    m_binding.Link().SetFieldName(name);
}

void TDBEdit::KeyDown(Word &Key, TShiftState Shift)
{
    // The base class goes first and may consume the key by zeroing it; the binding then ignores it
    // and starts no edit.
    TCustomMaskEdit::KeyDown(Key, Shift);
    m_binding.KeyDown(Key, Shift);
}

void TDBEdit::KeyPress(QChar &Key)
{
    TCustomMaskEdit::KeyPress(Key);
    m_binding.KeyPress(Key);
}

void TDBEdit::FocusChanged(bool)
{
    // Gaining or losing focus switches between editable and display text. A pending change is
    // kept, because a refresh would replace it with the field's value.
    if (!m_binding.Link().Modified())
        m_binding.DataChange();
}

// ---- TDBMemo ------------------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget *parent) : TQtWinControl<QPlainTextEdit>(parent)
{
    setTabChangesFocus(true);
    SetColor(clWindow);
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnUpdateData = [this] {
        if (TField *f = m_link.Field())
            f->SetAsString(toPlainText());
    };
    m_link.OnFocusControl = [this] {
        if (!CanFocus())
            return false;
        SetFocus();
        return true;
    };
    // The signal fires for program changes as well as typing; TextChanged separates the two by
    // m_byCode.
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
}

void TDBMemo::ApplyColor()
{
    TControl::ApplyColor();
    // The text area is painted by the viewport, so its palette needs the colour too.
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, Color());
    viewport()->setPalette(p);
}

void TDBMemo::SetDataSource(TDataSource *ds)
{
    m_link.SetDataSource(ds);
    DataChange();
}

void TDBMemo::SetDataField(const QString &name)
{
    m_link.SetFieldName(name);
}

// Sets text on behalf of the program, cut to the maximum length; a limit of 0 means none. The
// guard keeps the resulting textChanged from marking the link as modified.
void TDBMemo::SetText(const QString &t)
{
    ByCode guard(m_byCode);
    const QString text = m_maxLength > 0 ? t.left(m_maxLength) : t;
    // Setting equal text again would send the cursor to the start and empty the undo history, so
    // it is skipped.
    if (text != toPlainText())
        setPlainText(text);
}

void TDBMemo::SetMaxLength(int n)
{
    m_maxLength = std::max(0, n);
    // Text already too long is shortened at once, as a change by the program.
    if (m_maxLength > 0 && toPlainText().size() > m_maxLength)
        SetText(toPlainText());
}

void TDBMemo::SetReadOnly(bool v)
{
    m_readOnly = v;
    setReadOnly(v);
}

void TDBMemo::DataChange()
{
    TField *f = m_link.Field();
    if (!f && !m_link.DataSource())
        return;
    SetText(f ? f->AsString() : QString());
}

bool TDBMemo::EnsureEditing()
{
    if (m_readOnly)
        return false;
    if (!m_link.DataSource() || m_link.FieldName().isEmpty())
        return true;
    return m_link.EditField();
}

void TDBMemo::TextChanged()
{
    const QString text = toPlainText();
    if (m_maxLength > 0 && text.size() > m_maxLength) {
        // Pasted past the limit: cut, keeping the cursor where it can stay.
        ByCode guard(m_byCode);
        QTextCursor c = textCursor();
        const int pos = std::min(int(c.position()), m_maxLength);
        setPlainText(text.left(m_maxLength));
        c = textCursor();
        c.setPosition(pos);
        setTextCursor(c);
    }
    // Qt also emits textChanged when only formatting changes, so the text is compared with the
    // last one seen.
    if (toPlainText() == m_lastText)
        return;
    m_lastText = toPlainText();
    // Text set by code still reports OnChange but returns before the link is touched. Otherwise
    // merely showing a record would count as an edit.
    if (m_byCode > 0) {
        if (OnChange)
            OnChange(this);
        return;
    }
    if (m_link.DataSource() && !m_link.FieldName().isEmpty() && !m_link.DataSetEditing()) {
        // Kept because starting the edit can reload the memo from the field; SetText below puts it
        // back.
        const QString typed = toPlainText();
        bool editing = false;
        Dispatch([&] { editing = EnsureEditing(); });
        if (!editing) {
            m_link.Reset();
            return;
        }
        SetText(typed);
    }
    m_link.SetModified();
    if (OnChange)
        Dispatch([this] { OnChange(this); });
}

void TDBMemo::KeyDown(Word &Key, TShiftState Shift)
{
    TWinControl::KeyDown(Key, Shift);
    if (Key != 0 && KeyChangesText(Key, Shift) && !EnsureEditing())
        Key = 0;
}

void TDBMemo::KeyPress(QChar &Key)
{
    TWinControl::KeyPress(Key);
    if (Key.isNull())
        return;
    if (Key.unicode() == 27) {
        m_link.Reset();
        Key = QChar();
        return;
    }
    // Enter is let through by name, because in a memo it inserts a line break and so counts as a
    // change.
    if (!CharChangesText(Key) && Key != QLatin1Char('\r'))
        return;
    const bool adds = Key.unicode() >= 0x20 || Key == QLatin1Char('\r');
    // A typed character replaces the selection, so selected text does not count. With a limit of
    // 10 and 10 characters, 3 of them selected, 7 remain and the key passes; with none selected it
    // is swallowed. Deleting is not held back by the limit.
    if (adds && m_maxLength > 0 &&
        toPlainText().size() - textCursor().selectedText().size() >= m_maxLength) {
        Key = QChar();
        return;
    }
    if (!EnsureEditing())
        Key = QChar();
}

void TDBMemo::WriteBack()
{
    m_link.UpdateData();
}

// ---- Radio groups -------------------------------------------------------------------------------

class TGroupButton : public QRadioButton {
public:
    TGroupButton(TCustomRadioGroup *group, int index, const QString &caption)
        : QRadioButton(caption, group), m_group(group), m_index(index)
    {
        // Qt's automatic exclusion would not let the checked button be cleared, yet an item index
        // of -1 needs all buttons unchecked. CheckButton keeps them exclusive instead.
        setAutoExclusive(false);
    }

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QRadioButton::focusInEvent(e);
        m_group->QtFocusIn(e->reason());
    }
    bool event(QEvent *e) override
    {
        if (m_group->QtPageKeyOverride(e))
            return true;
        TWinControl::TTabKeyScope tab(e);
        return QRadioButton::event(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // The arrows choose the previous or next item, as in a group of radio buttons anywhere.
        const int step = (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down)  ? 1
                         : (e->key() == Qt::Key_Left || e->key() == Qt::Key_Up) ? -1
                                                                               : 0;
        if (step == 0 || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            QRadioButton::keyPressEvent(e);
            return;
        }
        e->accept();
        const int to = m_index + step;
        // The choice stops at the first and last item and does not wrap round.
        if (to < 0 || to >= m_group->ButtonCount())
            return;
        bool may = false;
        Dispatch([&] { may = m_group->CanModify(); });
        if (!may)
            return;
        // Copied to a local because handlers run by Chosen may rebuild the group and delete this
        // button; no member is read after that call.
        TCustomRadioGroup *group = m_group;
        Dispatch([group, to] { group->Chosen(to); });
        // Focus follows the item actually chosen, which may differ from the requested one if a
        // handler or the field changed it.
        if (QRadioButton *b = group->Buttons(group->ItemIndex()))
            b->setFocus(Qt::TabFocusReason);
    }
    bool focusNextPrevChild(bool next) override
    {
        return m_group->QtTab(next) || QRadioButton::focusNextPrevChild(next);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (m_group->QtMousePress())
            QRadioButton::mousePressEvent(e);
        else
            e->accept();
    }
    // Replaces Qt's own toggling, so a refused change leaves the check marks as they were.
    // Clicking the checked button does nothing.
    void nextCheckState() override
    {
        if (isChecked())
            return;
        bool may = false;
        Dispatch([&] { may = m_group->CanModify(); });
        if (!may)
            return;
        Dispatch([this] { m_group->Chosen(m_index); });
    }

private:
    TCustomRadioGroup *m_group;
    int m_index;
};

TCustomRadioGroup::TCustomRadioGroup(QWidget *parent, const QString &caption) : TQtWinControl<QGroupBox>(parent)
{
    setTitle(caption);
    // The box itself takes no focus; FocusWidget picks a button to receive it.
    setFocusPolicy(Qt::NoFocus);
    new QGridLayout(this);
}

TCustomRadioGroup::~TCustomRadioGroup() = default;

void TCustomRadioGroup::ApplyColor()
{
    TControl::ApplyColor();
}

void TCustomRadioGroup::SetItems(const QStringList &items)
{
    m_items = items;
    Rebuild();
}

void TCustomRadioGroup::SetColumns(int n)
{
    m_columns = std::max(1, n);
    Rebuild();
}

QRadioButton *TCustomRadioGroup::Buttons(int i) const
{
    return m_buttons.value(i);
}

// Deletes and recreates all buttons, so pointers from Buttons() do not survive a change of items
// or columns. The selected index is kept if it still exists and otherwise becomes -1, without a
// Click.
void TCustomRadioGroup::Rebuild()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    auto *grid = static_cast<QGridLayout *>(layout());
    const int n = int(m_items.size());
    // Rounded up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, so item 3 lands in row 0 of
    // column 1. m_columns is at least 1, which rules out a division by zero.
    const int rows = (n + m_columns - 1) / m_columns;
    for (int i = 0; i < n; ++i) {
        auto *b = new TGroupButton(this, i, m_items.at(i));
        b->setFocusPolicy(Qt::StrongFocus);
        // Items fill the first column from top to bottom, then the next one.
        grid->addWidget(b, rows > 0 ? i % rows : 0, rows > 0 ? i / rows : 0);
        m_buttons.append(b);
    }
    if (m_itemIndex >= n)
        m_itemIndex = -1;
    CheckButton(m_itemIndex);
}

// Only sets the index and the check marks, without any event, so refreshes can use it freely. An
// index out of range unchecks everything.
void TCustomRadioGroup::CheckButton(int i)
{
    m_itemIndex = (i >= 0 && i < m_buttons.size()) ? i : -1;
    for (int k = 0; k < m_buttons.size(); ++k)
        m_buttons.at(k)->setChecked(k == m_itemIndex);
}

void TCustomRadioGroup::SetItemIndex(int i)
{
    if (i < 0 || i >= m_buttons.size())
        i = -1;
    // Setting the same index again raises no Click.
    if (i == m_itemIndex)
        return;
    CheckButton(i);
    Click();
}

void TCustomRadioGroup::Chosen(int i)
{
    CheckButton(i);
    Click();
}

// Prefers the checked button, then the first one, and falls back to the box when there are no
// items.
QWidget *TCustomRadioGroup::FocusWidget() const
{
    if (QRadioButton *b = m_buttons.value(m_itemIndex))
        return b;
    if (!m_buttons.isEmpty())
        return m_buttons.first();
    return const_cast<TCustomRadioGroup *>(this);
}

TDBRadioGroup::TDBRadioGroup(QWidget *parent, const QString &caption) : TCustomRadioGroup(parent, caption)
{
    // No OnUpdateData is needed, because Chosen writes the field immediately and nothing stays
    // pending.
    m_link.OnDataChange = [this] { DataChange(); };
    m_link.OnFocusControl = [this] {
        if (!CanFocus())
            return false;
        SetFocus();
        return true;
    };
}

void TDBRadioGroup::SetDataSource(TDataSource *ds)
{
    m_link.SetDataSource(ds);
    DataChange();
}

void TDBRadioGroup::SetDataField(const QString &name)
{
    m_link.SetFieldName(name);
}

void TDBRadioGroup::SetValues(const QStringList &v)
{
    m_values = v;
    DataChange();
}

// The stored value of an item: its entry in the value list, or its caption if that list is empty.
// With captions Yes, No and values S, N, index 1 gives N. An index past the end gives an empty
// string.
QString TDBRadioGroup::ValueOf(int i) const
{
    if (i < 0)
        return QString();
    return m_values.isEmpty() ? Items().value(i) : m_values.value(i);
}

QString TDBRadioGroup::Value() const
{
    return ValueOf(ItemIndex());
}

void TDBRadioGroup::DataChange()
{
    TField *f = m_link.Field();
    if (!f && !m_link.DataSource())
        return;
    const QString value = f ? f->Text() : QString();
    // The reverse of ValueOf. A value not in the list gives -1 and unchecks all buttons; if a
    // value occurs twice, the first one is taken.
    const int index = int(m_values.isEmpty() ? Items().indexOf(value) : m_values.indexOf(value));
    // Moving between records with the same value leaves the group alone and does not run OnChange.
    if (index == ItemIndex())
        return;
    CheckButton(index);
    if (OnChange)
        OnChange(this);
}

bool TDBRadioGroup::CanModify()
{
    if (m_readOnly)
        return false;
    if (!m_link.DataSource() || m_link.FieldName().isEmpty())
        return true;
    return m_link.EditField();
}

void TDBRadioGroup::Chosen(int i)
{
    if (TField *f = m_link.Field()) {
        // The field's refresh checks the button and runs OnChange.
        f->SetText(ValueOf(i));
    } else {
        CheckButton(i);
        if (OnChange)
            OnChange(this);
    }
    Click();
}

// ---- TDBText ------------------------------------------------------------------------------------

TDBText::TDBText(QWidget *parent) : QLabel(parent), TControl(this)
{
    setTextFormat(Qt::PlainText);
    m_link.OnDataChange = [this] { DataChange(); };
}

void TDBText::SetDataSource(TDataSource *ds)
{
    m_link.SetDataSource(ds);
    DataChange();
}

void TDBText::SetDataField(const QString &name)
{
    m_link.SetFieldName(name);
}

void TDBText::SetAlignment(TAlignment a)
{
    m_alignment = a;
    const Qt::Alignment h = a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    setAlignment(h | Qt::AlignVCenter);
}

void TDBText::DataChange()
{
    TField *f = m_link.Field();
    // A label is never edited, so it always uses the display text and is emptied when there is no
    // field, even without a source.
    setText(f ? f->DisplayText() : QString());
    if (m_autoSize)
        adjustSize();
}

// ---- Date edits ---------------------------------------------------------------------------------

namespace {
// Draws the icon in code, so no image resource is needed: a white sheet with a red band and three
// rows of four dots for the days.
QIcon calendarIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(192, 0, 0));
    for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3)
            p.drawPoint(x, y);
    return QIcon(pm);
}

const QString &dateMask()
{
    static const QString m = QStringLiteral("!99/99/9999;1; ");
    return m;
}
} // namespace

TCustomDateEdit::TCustomDateEdit(QWidget *parent) : TCustomMaskEdit(parent)
{
    SetEditMask(dateMask());
    m_button = addAction(calendarIcon(), QLineEdit::TrailingPosition);
    m_button->setToolTip(QStringLiteral("Calendário"));
    QObject::connect(m_button, &QAction::triggered, this, [this] { Dispatch([this] { DoButtonClick(); }); });
}

bool TCustomDateEdit::IsEmpty() const
{
    return MaskIsBlank(EditMask(), EditText());
}

// Rewrites a valid typed date in the standard dd/mm/yyyy form. Text that is not a date is left as
// typed.
void TCustomDateEdit::WriteBack()
{
    TCustomMaskEdit::WriteBack();
    if (Modified() && ValidDate()) {
        const TDateTime d = Date();
        SetDate(d);
        // Set again after SetDate, so that the reformatted text still counts as the operator's
        // change.
        SetModified(true);
    }
}

bool TCustomDateEdit::ValidDate() const
{
    TDateTime d;
    return !IsEmpty() && TryStrToDate(Text().trimmed(), d);
}

// Gives the default TDateTime for both an empty box and an unreadable date; ValidDate tells a real
// date from these.
TDateTime TCustomDateEdit::Date() const
{
    TDateTime d;
    if (IsEmpty() || !TryStrToDate(Text().trimmed(), d))
        return TDateTime();
    return d;
}

void TCustomDateEdit::SetDate(TDateTime d)
{
    // A zero date empties the box instead of being shown as a date.
    if (d.IsZero())
        SetText(QString());
    else
        SetText(FormatDateTime(QStringLiteral("dd/mm/yyyy"), d));
}

void TCustomDateEdit::SetReadOnly(bool v)
{
    TCustomMaskEdit::SetReadOnly(v);
    m_button->setEnabled(!v);
}

void TCustomDateEdit::DoButtonClick()
{
    // The program's handler runs first; read-only and enabled are tested afterwards, so the
    // handler can still keep the calendar from opening.
    if (OnButtonClick)
        OnButtonClick(this);
    if (ReadOnly() || !isEnabled())
        return;
    // Created on first use and then reused; as its parent, the edit destroys it.
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setGridVisible(true);
        QObject::connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) {
            m_calendar->hide();
            Dispatch([this, d] {
                // Permission is asked before the text changes. For a bound edit this starts
                // editing, and any refresh it causes happens before the chosen date is put in.
                if (CanChangeDate())
                    DateChosen(TDateTime::FromQDate(d));
            });
        });
    }
    const TDateTime current = Date();
    m_calendar->setSelectedDate(current.IsZero() ? QDate::currentDate() : current.ToQDate());
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
}

void TCustomDateEdit::DateChosen(TDateTime d)
{
    SetDate(d);
    SetModified(true);
    // Reports the date like typed input, since setting the text from code is not an edit by the
    // operator.
    UserEdited();
}

TDBDateEdit::TDBDateEdit(QWidget *parent) : TCustomDateEdit(parent), m_binding(this)
{
    m_binding.WriteField = [](TField *f, const QString &text) {
        // Blank text clears the field instead of being handed to SetText.
        if (text.trimmed().isEmpty())
            f->Clear();
        else
            f->SetText(text);
    };
    m_binding.FieldText = [](TField *f, bool editing) { return editing ? f->Text() : f->DisplayText(); };
    // Keeps the date mask set by the base class when the field has no mask of its own.
    m_binding.UseFieldMask = false;
}

void TDBDateEdit::SetDataSource(TDataSource *ds)
{
    m_binding.Link().SetDataSource(ds);
    m_binding.DataChange();
}

void TDBDateEdit::SetDataField(const QString &name)
{
    m_binding.Link().SetFieldName(name);
}

void TDBDateEdit::KeyDown(Word &Key, TShiftState Shift)
{
    TCustomDateEdit::KeyDown(Key, Shift);
    m_binding.KeyDown(Key, Shift);
}

void TDBDateEdit::KeyPress(QChar &Key)
{
    TCustomDateEdit::KeyPress(Key);
    m_binding.KeyPress(Key);
}

void TDBDateEdit::FocusChanged(bool)
{
    // As in TDBEdit, a date not yet written survives a change of focus.
    if (!m_binding.Link().Modified())
        m_binding.DataChange();
}

bool TDBDateEdit::CanChangeDate()
{
    // The base class is asked first, so its refusal never puts the dataset into editing.
    return TCustomDateEdit::CanChangeDate() && m_binding.EnsureEditing();
}
