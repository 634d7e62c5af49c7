#pragma once
// Fields of a dataset: typed views on the current record, with labels, masks and text events.
#include "DataPacket.h"
#include "Variant.h"
#include <QObject>
#include <QString>
#include <functional>

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField *Sender)>;
/** OnGetText(Sender, Text, DisplayText): DisplayText true for the display text, false for the
 *  edit text. The handler replaces the default formatting entirely. */
using TFieldGetTextEvent = std::function<void(TField *Sender, QString &Text, bool DisplayText)>;
/** OnSetText replaces the assignment of Text. */
using TFieldSetTextEvent = std::function<void(TField *Sender, const QString &Text)>;

enum class TFieldKind : quint8 { fkData, fkCalculated };

class TField : public QObject {
    Q_OBJECT
public:
    /** Creates a persistent field of `dataSet` (appended to its field list). */
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size = 0,
           TFieldKind kind = TFieldKind::fkData);
    ~TField() override;

    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_kind; }
    bool Calculated() const { return m_kind == TFieldKind::fkCalculated; }
    TDataSet *DataSet() const { return m_dataSet; }
    /** Position in the dataset's field list. */
    int Index() const;

    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    int DisplayWidth() const;
    void SetDisplayWidth(int w) { m_displayWidth = w; }
    const QString &EditMask() const { return m_editMask; }
    void SetEditMask(const QString &mask) { m_editMask = mask; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool r) { m_readOnly = r; }

    bool IsNull() const;
    void Clear();
    Variant Value() const;
    void SetValue(const Variant &v);
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant &v) { SetValue(v); }
    QString AsString() const;
    void SetAsString(const QString &v);
    double AsFloat() const;
    void SetAsFloat(double v);
    int AsInteger() const;
    void SetAsInteger(int v);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime v);
    bool AsBoolean() const;
    void SetAsBoolean(bool v);

    /** Edit text: OnGetText(DisplayText=false) or the default edit text. */
    QString Text() const;
    /** OnSetText when assigned, otherwise the default parse of the text into the value. */
    void SetText(const QString &text);
    /** Display text: OnGetText(DisplayText=true) or the default display text. */
    QString DisplayText() const;

    /** Asks the first control bound to this field for the focus (through the data links). */
    void FocusControl();

    TFieldNotifyEvent OnChange;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    /** Default text of the kind: a float as a plain number with the regional decimal separator,
     *  a date-time as the regional short date (with the time only when it has one). */
    virtual QString DefaultText(bool displayText) const;
    /** Turns a value written to the field into what it stores (texts cut to Size, '' to null for
     *  numbers and dates, conversions); throws EConvertError for impossible values. */
    virtual Variant Normalize(const Variant &v) const;

private:
    TDataSet *m_dataSet;
    QString m_fieldName;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    QString m_displayLabel;
    QString m_editMask;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
};

class TStringField : public TField {
    Q_OBJECT
public:
    /** Size 0 means the class library's default of 20 characters. */
    TStringField(TDataSet *ds, const QString &name, int size = 0, bool fixedChar = false,
                 TFieldKind kind = TFieldKind::fkData);
    bool FixedChar() const { return DataType() == TFieldType::ftFixedChar; }
};

class TFloatField : public TField {
    Q_OBJECT
public:
    TFloatField(TDataSet *ds, const QString &name, TFieldKind kind = TFieldKind::fkData);
};

class TIntegerField : public TField {
    Q_OBJECT
public:
    TIntegerField(TDataSet *ds, const QString &name, TFieldKind kind = TFieldKind::fkData);
};

class TDateTimeField : public TField {
    Q_OBJECT
public:
    TDateTimeField(TDataSet *ds, const QString &name, TFieldKind kind = TFieldKind::fkData);
};

class TBooleanField : public TField {
    Q_OBJECT
public:
    TBooleanField(TDataSet *ds, const QString &name, TFieldKind kind = TFieldKind::fkData);
};
