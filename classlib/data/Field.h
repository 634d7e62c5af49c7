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

/**
 * A field reads the dataset's current record (or the row a grid is painting, see
 * TDataSet::SetDisplayRow) and writes the record being edited or inserted.
 *
 * Writing: only while the dataset edits or inserts (EDatabaseError otherwise; a write never starts
 * an edit). The value is normalized first (texts cut to Size characters, '' to null, conversions);
 * a conversion that fails throws EConvertError and changes nothing. Every successful write, even of
 * the same value, refreshes the bound controls and then runs OnChange.
 *
 * Reading a null: AsString '', AsInteger 0, AsFloat 0, AsDateTime 0, AsBoolean false.
 */
class TField : public QObject {
    Q_OBJECT
public:
    /** Creates a persistent field of `dataSet` (appended to its field list; the dataset owns it). */
    TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size = 0,
           TFieldKind kind = TFieldKind::fkData);
    ~TField() override;

    const QString &FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    TFieldKind FieldKind() const { return m_kind; }
    bool Calculated() const { return m_kind == TFieldKind::fkCalculated; }
    TDataSet *DataSet() const { return m_dataSet; }
    /** Position in the dataset's field list. */
    int Index() const { return m_index; }

    /** Maximum length in characters for text fields (20 when created with 0); 0 otherwise. */
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString &label) { m_displayLabel = label; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }
    /** Characters a control shows: set explicitly, else Size for texts and 10 for the others. */
    int DisplayWidth() const;
    void SetDisplayWidth(int w) { m_displayWidth = w; }
    /** Restricts typing in bound controls only; the stored value is never reshaped by it. */
    const QString &EditMask() const { return m_editMask; }
    void SetEditMask(const QString &mask) { m_editMask = mask; }
    /** A read-only field refuses writes (EDatabaseError "O campo '<label>' não pode ser modificado."). */
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool r) { m_readOnly = r; }

    bool IsNull() const;
    void Clear();
    /** The value in the field's own kind (a float field gives a double, ...); null when null. */
    Variant Value() const;
    void SetValue(const Variant &v);
    Variant AsVariant() const { return Value(); }
    void SetAsVariant(const Variant &v) { SetValue(v); }
    /** Plain text of the value; never passes through OnGetText. */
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

    /** Turns a value as stored (whatever kind a packet brought) into the field's own kind. Throws
     *  EConvertError when a stored text does not hold a value of the field's kind. */
    Variant Coerce(const Variant &stored) const;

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
    friend class TDataSet;
    TDataSet *m_dataSet;
    QString m_fieldName;
    TFieldType m_dataType;
    int m_size;
    TFieldKind m_kind;
    int m_index = -1;  // kept by the dataset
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
