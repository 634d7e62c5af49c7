#pragma once
// TDateEditPlus and TDBDateEditPlus: the suite's date edits. The text is typed in a "dd/mm/yyyy"
// mask; the weekday of a valid date is shown at the right inside the edit, and a valid date can be
// shown in its own colour. Date 0 is the empty edit.
#include "Controls.h"
#include "DataSource.h"
#include "DateTime.h"
#include <QLineEdit>
#include <QStringList>

class QLabel;

class TDateEditPlus : public TQtWinControl<QLineEdit> {
public:
    explicit TDateEditPlus(QWidget *parent);

    /** The date of the text; 0 for an empty edit and for a text that is no valid date. Without
     *  SaveTime the date has no time part. */
    TDateTime GetDate() const;
    /** Shows `date` ("dd/mm/yyyy"); 0 empties the edit. */
    void SetDate(TDateTime date);
    TDateTime Date() const { return GetDate(); }
    /** The text as shown; "" when nothing is typed. */
    QString Text() const;
    /** A date text ("1/2/2024", "01/02/24") is shown as its date; an empty text empties the edit;
     *  any other text is put into the mask as typed (CheckValidDate then refuses it). */
    void SetText(const QString &text);
    void Clear() { SetDate(TDateTime()); }
    /** Nothing typed. */
    bool IsEmpty() const;
    /** The text is a valid date (an empty edit is not). */
    bool ValidDate() const;

    /**
     * Refuses a text that is no valid date: shows InvalidDateMessage() as an error and ends the
     * operation (so a check on leaving keeps the focus here). An empty edit passes.
     */
    void CheckValidDate();
    QString InvalidDateMessage() const { return m_invalidMessage; }
    void SetInvalidDateMessage(const QString &m) { m_invalidMessage = m; }

    /** Keep the time part of the date given to SetDate (false: date only, the default). */
    bool SaveTime() const { return m_saveTime; }
    void SetSaveTime(bool v) { m_saveTime = v; }
    /** Weekday names shown beside a valid date, Sunday first (7 entries). */
    const QStringList &DayNames() const { return m_dayNames; }
    void SetDayNames(const QStringList &names);
    /** Show the weekday (default true). */
    bool ShowWeekDay() const { return m_showWeekDay; }
    void SetShowWeekDay(bool v);
    /** The text colour of a valid date (invalid: the font colour, as for any text). */
    QColor ValidDateColor() const { return m_validColor; }
    void SetValidDateColor(const QColor &c);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool v) { setReadOnly(v); }

    /** The weekday shown ("" when none); for tests and for screens that read it. */
    QString WeekDayText() const;

    /** Leaving the edit: a valid date typed short ("1/3/25") is shown whole ("01/03/2025"). */
    void WriteBack() override;

    /** Runs after every change of the text (typed or set by code). */
    std::function<void(QObject *Sender)> OnChange;

protected:
    void ApplyFont() override;
    void resizeEvent(QResizeEvent *e) override;
    /** The text changed (typed or by code); runs OnChange. */
    virtual void Changed();
    /** Sets the shown text without running OnChange from Qt's signal. */
    void SetShownText(const QString &text);
    bool m_settingByCode = false;

private:
    void UpdateLook();
    QLabel *m_weekDay;
    QStringList m_dayNames;
    QString m_invalidMessage = QStringLiteral("Data inválida.");
    QColor m_validColor;
    bool m_saveTime = false;
    bool m_showWeekDay = true;
};

/**
 * A date edit bound to a date-time field: shows the field's date (null: empty), puts a browsed
 * dataset into edit state when the operator types (a refused edit drops the keystroke), and writes
 * the date back into the field when left or before the record is posted (an empty edit clears
 * the field; a text that is no valid date is refused as CheckValidDate does).
 */
class TDBDateEditPlus : public TDateEditPlus, public TDataLink {
public:
    explicit TDBDateEditPlus(QWidget *parent);
    ~TDBDateEditPlus() override;

    QString DataField() const { return m_dataField; }
    void SetDataField(const QString &name);
    /** The bound field (nullptr when the dataset is closed or has no such field). */
    TField *Field() const;

    /** Writes the pending text into the field now (when the operator or code changed it). */
    void WriteBack() override;
    void KeyDown(Word &Key, TShiftState Shift) override;
    void KeyPress(QChar &Key) override;

    // TDataLink
    void ActiveChanged() override { Load(); }
    void DataSetChanged() override { Load(); }
    void RecordChanged(TField *field) override;
    void EditingChanged() override {}
    void UpdateData() override { WriteBack(); }
    bool FocusControl(TField *field) override;

protected:
    void Changed() override;

private:
    /** Puts the dataset into edit state for a typed key; false when that was refused. */
    bool EditForTyping();
    void Load();
    QString m_dataField;
    bool m_modified = false;
    bool m_loading = false;
    bool m_typingEdit = false;
};
