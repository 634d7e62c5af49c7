/*
 * A masked date edit that shows the weekday beside the date, and a data-aware version bound to a
 * field. Text set by code goes through SetShownText, whose flag keeps textChanged from reporting
 * it as typing; the setters then call Changed themselves when the shown text differs. UpdateLook
 * recomputes the weekday label and the text colour after changes of text, font, size or settings.
 * In TDBDateEditPlus, Load brings the field's value in, Changed marks it modified, a key is let
 * through only if the record can be edited, and WriteBack checks the date before storing it.
 */
#include "DateEditPlus.h"

#include "Application.h"
#include "Consiste.h"
#include "Field.h"
#include "SysUtils.h"

#include <QLabel>
#include <QResizeEvent>

namespace {

// The character after the semicolon is the mask's blank, a space. The slashes are always shown,
// even when nothing has been typed.
const QString kMask = QStringLiteral("99/99/9999; ");

QStringList defaultDayNames()
{
    QStringList names;
    for (int d = 1; d <= 7; ++d)   // day 1 (31 Dec 1899) was a Sunday: days 1..7 run Sunday..Saturday
        names.append(Consiste::NomeSemana(TDateTime(double(d))));
    return names;
}

// Decides emptiness throughout: an empty edit still displays its slashes, so comparing with an
// empty string would not work.
bool hasDigit(const QString &s)
{
    for (QChar c : s)
        if (c.isDigit())
            return true;
    return false;
}

} // namespace

// ---- TDateEditPlus ------------------------------------------------------------------------------

TDateEditPlus::TDateEditPlus(QWidget *parent) : TQtWinControl<QLineEdit>(parent), m_dayNames(defaultDayNames())
{
    setInputMask(kMask);
    m_weekDay = new QLabel(this);
    m_weekDay->setObjectName(QStringLiteral("lblDiaSemana"));
    // Clicks on the weekday pass through to the edit beneath.
    m_weekDay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_weekDay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette p = m_weekDay->palette();
    p.setColor(QPalette::WindowText, clGray);
    m_weekDay->setPalette(p);
    // Connected after the mask is set and the label exists, because UpdateLook uses the label. The
    // look follows each change, but Changed runs from here only for changes not made through
    // SetShownText.
    QObject::connect(this, &QLineEdit::textChanged, this, [this] {
        UpdateLook();
        if (!m_settingByCode)
            Dispatch([this] { Changed(); });
    });
    UpdateLook();
}

QString TDateEditPlus::Text() const
{
    const QString shown = displayText();
    return hasDigit(shown) ? shown.trimmed() : QString();
}

bool TDateEditPlus::IsEmpty() const
{
    return !hasDigit(displayText());
}

bool TDateEditPlus::ValidDate() const
{
    TDateTime d;
    return !IsEmpty() && TryStrToDate(Text(), d);
}

// Empty and invalid text both give the zero date; ValidDate or IsEmpty tells them apart.
TDateTime TDateEditPlus::GetDate() const
{
    TDateTime d;
    if (IsEmpty() || !TryStrToDate(Text(), d))
        return TDateTime();
    return d;
}

void TDateEditPlus::SetShownText(const QString &text)
{
    // The previous value is restored rather than false, so a nested call does not end the outer
    // one's protection.
    const bool was = m_settingByCode;
    m_settingByCode = true;
    setText(text);
    m_settingByCode = was;
    UpdateLook();
}

void TDateEditPlus::SetDate(TDateTime date)
{
    const QString before = displayText();
    if (date.IsZero())
        SetShownText(QString());
    else
        SetShownText(FormatDateTime(QStringLiteral("dd/mm/yyyy"), m_saveTime ? date : DateOf(date)));
    if (displayText() != before)
        Changed();
}

// Text without digits clears the edit and a readable date is shown in full form. Anything else is
// shown as the mask accepts it, for CheckValidDate to refuse later.
void TDateEditPlus::SetText(const QString &text)
{
    TDateTime d;
    if (!hasDigit(text)) {
        SetDate(TDateTime());
        return;
    }
    if (TryStrToDate(text.trimmed(), d)) {
        SetDate(d);
        return;
    }
    const QString before = displayText();
    SetShownText(text);
    if (displayText() != before)
        Changed();
}

void TDateEditPlus::CheckValidDate()
{
    if (IsEmpty() || ValidDate())
        return;
    // Ends the operation with EAbort, so a caller such as TDBDateEditPlus::WriteBack never reaches
    // its store step.
    Consiste::MensErro(m_invalidMessage, true);
}

void TDateEditPlus::WriteBack()
{
    // Invalid text stays as typed; only a readable date is rewritten in full form.
    if (IsEmpty() || !ValidDate())
        return;
    const QString whole = FormatDateTime(QStringLiteral("dd/mm/yyyy"), GetDate());
    if (Text() != whole) {
        SetShownText(whole);
        Changed();
    }
}

void TDateEditPlus::SetDayNames(const QStringList &names)
{
    // The list is indexed by weekday from Sunday, so one without exactly seven names is replaced
    // by the defaults.
    m_dayNames = names.size() == 7 ? names : defaultDayNames();
    UpdateLook();
}

void TDateEditPlus::SetShowWeekDay(bool v)
{
    m_showWeekDay = v;
    UpdateLook();
}

void TDateEditPlus::SetValidDateColor(const QColor &c)
{
    m_validColor = c;
    UpdateLook();
}

QString TDateEditPlus::WeekDayText() const
{
    if (!m_showWeekDay || !ValidDate())
        return QString();
    // DayOfWeek counts from 1 for Sunday, so Sunday takes index 0 and Saturday index 6.
    return m_dayNames.value(DayOfWeek(GetDate()) - 1);
}

void TDateEditPlus::Changed()
{
    if (OnChange)
        OnChange(Widget());
}

void TDateEditPlus::ApplyFont()
{
    TQtWinControl<QLineEdit>::ApplyFont();
    UpdateLook();
}

void TDateEditPlus::resizeEvent(QResizeEvent *e)
{
    TQtWinControl<QLineEdit>::resizeEvent(e);
    UpdateLook();
}

void TDateEditPlus::UpdateLook()
{
    const bool valid = ValidDate();
    QString day;
    if (valid && m_showWeekDay) {
        const int dow = DayOfWeek(GetDate());
        day = m_dayNames.value(dow - 1);
    }
    QFont small = font();
    small.setBold(false);
    m_weekDay->setFont(small);
    // The date itself must stay readable: in a narrow edit the weekday shrinks to its first three
    // letters, and goes away when even those do not fit.
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000")) + 12;
    auto widthOf = [this](const QString &t) { return t.isEmpty() ? 0 : m_weekDay->fontMetrics().horizontalAdvance(t) + 6; };
    // For example, with an edit 120 wide, a date needing 82 and a full name needing 81, 120 - 81 -
    // 4 = 35 is too little. Three letters needing 26 leave 90, so they stay.
    if (!day.isEmpty() && width() - widthOf(day) - 4 < dateWidth)
        day = day.left(3);
    if (!day.isEmpty() && width() - widthOf(day) - 4 < dateWidth)
        day.clear();
    m_weekDay->setText(day);
    const int w = widthOf(day);
    m_weekDay->setGeometry(width() - w - 4, 0, w, height());
    m_weekDay->setVisible(!day.isEmpty());
    // Reserves the label's width on the right, so the typed text does not run beneath it; with no
    // weekday the margin is 0.
    setTextMargins(0, 0, w, 0);

    QPalette p = palette();
    const QColor text = valid && m_validColor.isValid() ? m_validColor : Font().Color();
    // Sets the palette only when the colour differs, which avoids needless change events and
    // repaints.
    if (p.color(QPalette::Text) != text) {
        p.setColor(QPalette::Text, text);
        setPalette(p);
    }
}

// ---- TDBDateEditPlus ----------------------------------------------------------------------------

TDBDateEditPlus::TDBDateEditPlus(QWidget *parent) : TDateEditPlus(parent) {}

TDBDateEditPlus::~TDBDateEditPlus()
{
    // Detaches from the data source while this object's own members still exist.
    SetDataSource(nullptr);
}

void TDBDateEditPlus::SetDataField(const QString &name)
{
    m_dataField = name;
    Load();
}

TField *TDBDateEditPlus::Field() const
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || m_dataField.isEmpty())
        return nullptr;
    return ds->FindField(m_dataField);
}

void TDBDateEditPlus::Load()
{
    if (m_typingEdit)
        return;   // the record entered edit state for a key being typed: keep what is shown
    m_loading = true;
    TField *f = Field();
    const QString before = displayText();
    // A null field and a zero date both show as an empty edit.
    if (!f || f->IsNull() || f->AsDateTime().IsZero())
        SetShownText(QString());
    else
        SetShownText(FormatDateTime(QStringLiteral("dd/mm/yyyy"), SaveTime() ? f->AsDateTime() : DateOf(f->AsDateTime())));
    m_modified = false;
    m_loading = false;
    // Calls the base version by name: OnChange runs, but the override would mark the freshly
    // loaded value as modified.
    if (displayText() != before)
        TDateEditPlus::Changed();
}

void TDBDateEditPlus::RecordChanged(TField *field)
{
    // A null field stands for the whole record, so it reloads too.
    if (!field || field->FieldName().compare(m_dataField, Qt::CaseInsensitive) == 0)
        Load();
}

void TDBDateEditPlus::Changed()
{
    if (!m_loading)
        m_modified = true;
    TDateEditPlus::Changed();
}

// Returns true only when the record is in edit state, or could be put there through AutoEdit; the
// key handlers drop the key otherwise.
bool TDBDateEditPlus::EditForTyping()
{
    TField *f = Field();
    if (!f || ReadOnly() || f->ReadOnly())
        return false;
    TDataSet *ds = DataSet();
    if (IsEditing(ds))
        return true;
    if (!DataSource()->AutoEdit())
        return false;
    // While set, Load does nothing. It must be cleared on both paths, or the edit would stop
    // following the record.
    m_typingEdit = true;
    try {
        const bool ok = Edit();   // a refusing BeforeEdit throws: the dispatcher drops the key
        m_typingEdit = false;
        return ok;
    } catch (...) {
        m_typingEdit = false;
        throw;
    }
}

void TDBDateEditPlus::KeyDown(Word &Key, TShiftState Shift)
{
    TDateEditPlus::KeyDown(Key, Shift);
    // Delete is handled here; printable characters and Backspace go through KeyPress. The
    // inherited handler runs first and may already have changed the key.
    if (Key == VK_DELETE && !EditForTyping())
        Key = 0;
}

void TDBDateEditPlus::KeyPress(QChar &Key)
{
    TDateEditPlus::KeyPress(Key);
    if (Key.isNull())
        return;
    if (Key.isPrint() || Key == QChar(u'\b')) {
        if (!EditForTyping())
            Key = QChar();
    }
}

void TDBDateEditPlus::WriteBack()
{
    if (!m_modified)
        return;
    TField *f = Field();
    if (!f)
        return;
    TDataSet *ds = DataSet();
    if (!IsEditing(ds))
        return;
    // Throws on an invalid date, leaving m_modified true, so the next WriteBack checks the text
    // again.
    CheckValidDate();
    // Cleared before the field is written, since storing a value may notify this control through
    // RecordChanged.
    m_modified = false;
    if (IsEmpty())
        f->Clear();
    else
        f->SetAsDateTime(GetDate());
}

bool TDBDateEditPlus::FocusControl(TField *field)
{
    if (!field || field->FieldName().compare(m_dataField, Qt::CaseInsensitive) != 0)
        return false;
    if (!CanFocus())
        return false;
    SetFocus();
    return true;
}
