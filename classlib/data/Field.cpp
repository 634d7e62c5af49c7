/*
 * Turns whatever kind of value the dataset stores for the current record into the field's own
 * kind, and carries written values the other way. Reads run from Value through Coerce, and the
 * typed getters then convert that result and replace null with a neutral value. Writes from the
 * typed setters meet in SetValue, which hands the raw value to the dataset. Normalize holds the
 * rules for shaping a written value. Text events sit on top of this: Text, DisplayText and SetText
 * go to a handler when one is assigned and to the plain conversions otherwise. The field holds no
 * copy of its value, so a read without a dataset gives null.
 */
#include "Field.h"
#include "DataSet.h"
#include "DataSource.h"
#include "Format.h"
#include "SysUtils.h"
#include <cmath>
#include <limits>

namespace {

bool isText(TFieldType t)
{
    return t == TFieldType::ftString || t == TFieldType::ftFixedChar;
}

/** Writing '' stores null; an empty text that arrives in a packet reads the same way (and a
 *  blank one in a number or date field). */
bool storedTextIsNull(const QString &s, TFieldType t)
{
    // Blanks count as content in a text field but not elsewhere: "   " is a value for ftString and
    // null for ftInteger.
    return isText(t) ? s.isEmpty() : s.trimmed().isEmpty();
}

/** The first `n` characters (code points, so a surrogate pair is never split). */
QString cutToChars(const QString &s, int n)
{
    // A limit of zero or less means no cutting. The size test is enough for short texts, because a
    // text never has more characters than UTF-16 units.
    if (n <= 0 || s.size() <= n)
        return s;
    qsizetype units = 0;
    int chars = 0;
    while (units < s.size() && chars < n) {
        // Advances over a complete surrogate pair as one character; a lone half counts as one too.
        // With n = 2, a text of one pair followed by "ab" keeps three units: the pair and "a".
        units += (s.at(units).isHighSurrogate() && units + 1 < s.size()
                  && s.at(units + 1).isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    return s.left(units);
}

// AsString writes these two words and parseBool matches against them, so changing one changes both
// the output and the accepted input.
const QString &trueText()
{
    static const QString t = QStringLiteral("True");
    return t;
}

const QString &falseText()
{
    static const QString t = QStringLiteral("False");
    return t;
}

/** Like the class library: any non-empty beginning of "True" / "False", case-insensitively. */
bool parseBool(const QString &text, const TField *f)
{
    const QString t = text.trimmed();
    // The emptiness test is needed because every text starts with the empty text. "t" and "TRU"
    // give true, "f" gives false, while "1" or "yes" reaches the throw.
    if (!t.isEmpty() && trueText().startsWith(t, Qt::CaseInsensitive))
        return true;
    if (!t.isEmpty() && falseText().startsWith(t, Qt::CaseInsensitive))
        return false;
    throw EConvertError(QStringLiteral("'%1' não é um valor lógico válido para o campo '%2'.")
                            .arg(text, f->DisplayLabel()));
}

/** Rounds to the nearest integer, halves to even, as the class library's Round does. */
qint64 roundHalfEven(double d)
{
    // The limits lie a little inside the qint64 range, so the cast below cannot overflow. NaN and
    // infinities are refused here as well, since casting them is undefined.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18)
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(FloatToStr(d)));
    // nearbyint follows the current floating-point rounding mode; the default one sends 2.5 to 2
    // and 3.5 to 4.
    return qint64(std::nearbyint(d));
}

// Narrows with a range check, so a value beyond 32 bits raises EConvertError instead of wrapping.
int toInt32(qint64 v)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' não é um valor inteiro válido").arg(v));
    return int(v);
}

} // namespace

// The size matters only for text kinds: zero or a negative one becomes 20, and other kinds get 0
// whatever was passed. AddField runs while only the TField part exists, so a virtual call made on
// the field from there would not reach a subclass override.
TField::TField(TDataSet *dataSet, const QString &fieldName, TFieldType type, int size, TFieldKind kind)
    : QObject(dataSet), m_dataSet(dataSet), m_fieldName(fieldName), m_dataType(type),
      m_size(isText(type) ? (size > 0 ? size : 20) : 0), m_kind(kind)
{
    setObjectName(fieldName);
    if (m_dataSet)
        m_dataSet->AddField(this);
}

TField::~TField()
{
    if (m_dataSet)
        m_dataSet->RemoveField(this);
}

int TField::DisplayWidth() const
{
    if (m_displayWidth > 0)
        return m_displayWidth;
    return isText(m_dataType) ? m_size : 10;
}

// Tests the stored value without converting it. A stored "abc" in an integer field is therefore
// simply not null here, whereas Value would throw EConvertError.
bool TField::IsNull() const
{
    if (!m_dataSet)
        return true;
    const Variant raw = m_dataSet->FieldValue(m_index);
    if (raw.IsNullOrEmpty())
        return true;
    return raw.VarType() == TVarType::varString && storedTextIsNull(raw.ToString(), m_dataType);
}

void TField::Clear()
{
    SetValue(Variant::Null());
}

// Nulls and texts that count as null leave first, so the branches below work on real content. A
// value already of the right kind is returned as it is; texts are parsed, and other kinds are
// converted numerically. Texts are not cut to m_size here, so one that arrives longer than the
// field reads back whole.
Variant TField::Coerce(const Variant &stored) const
{
    if (stored.IsNullOrEmpty())
        return Variant::Null();
    const TVarType k = stored.VarType();
    if (k == TVarType::varString && storedTextIsNull(stored.ToString(), m_dataType))
        return Variant::Null();
    switch (m_dataType) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return k == TVarType::varString ? stored : Variant(stored.ToString());
    case TFieldType::ftInteger:
        if (k == TVarType::varInteger)
            return stored;
        if (k == TVarType::varString)
            return Variant(StrToInt(stored.ToString()));
        // Fractions are rounded only when the source is numeric: a stored double 2.5 becomes 2,
        // but the text form of 2.5 goes through StrToInt above and throws.
        if (k == TVarType::varDouble || k == TVarType::varDate)
            return Variant(toInt32(roundHalfEven(stored.ToDouble())));
        return Variant(toInt32(stored.ToInt64()));
    case TFieldType::ftLargeint:
        if (k == TVarType::varInt64)
            return stored;
        if (k == TVarType::varString)
            return Variant(StrToInt64(stored.ToString()));
        if (k == TVarType::varDouble || k == TVarType::varDate)
            return Variant(roundHalfEven(stored.ToDouble()));
        return Variant(stored.ToInt64());
    case TFieldType::ftFloat:
        if (k == TVarType::varDouble)
            return stored;
        if (k == TVarType::varString)
            return Variant(StrToFloat(stored.ToString()));
        return Variant(stored.ToDouble());
    case TFieldType::ftDateTime:
        if (k == TVarType::varDate)
            return stored;
        if (k == TVarType::varString)
            return Variant(StrToDateTime(stored.ToString()));
        return Variant(TDateTime(stored.ToDouble()));
    case TFieldType::ftBoolean:
        if (k == TVarType::varBoolean)
            return stored;
        if (k == TVarType::varString)
            return Variant(parseBool(stored.ToString(), this));
        return Variant(stored.ToBool());
    case TFieldType::ftUnknown:
        break;
    }
    // A field of unknown kind passes the stored value through unchanged, which is why the getters
    // below still check for varString.
    return stored;
}

Variant TField::Value() const
{
    if (!m_dataSet)
        return Variant::Null();
    return Coerce(m_dataSet->FieldValue(m_index));
}

// Cutting to m_size happens here and not in Coerce. For a text field of size 3, "abcd" becomes
// "abc" and the integer 12345 becomes "123", since numbers are turned into text before the cut.
Variant TField::Normalize(const Variant &v) const
{
    if (v.IsNullOrEmpty())
        return Variant::Null();
    if (v.VarType() == TVarType::varString) {
        // A text written to any field: '' is null; numbers and dates are parsed with the
        // regional settings (blanks around ignored).
        const QString s = v.ToString();
        if (isText(m_dataType))
            return s.isEmpty() ? Variant::Null() : Variant(cutToChars(s, m_size));
        if (s.trimmed().isEmpty())
            return Variant::Null();
        return Coerce(v);
    }
    if (isText(m_dataType)) {
        const QString s = v.ToString();
        return s.isEmpty() ? Variant::Null() : Variant(cutToChars(s, m_size));
    }
    return Coerce(v);
}

// Checks only that there is a dataset; the field is passed along so that the dataset can apply
// this field's rules. Clear and the typed setters all end here.
void TField::SetValue(const Variant &v)
{
    if (!m_dataSet)
        throw EDatabaseError(QStringLiteral("O campo '%1' não pertence a um conjunto de dados.").arg(m_fieldName));
    m_dataSet->SetFieldValue(this, v);
}

// Formats by the declared kind after Value has converted, so it can throw EConvertError when the
// stored text does not fit that kind. Handlers may call it freely, because it does not run
// OnGetText.
QString TField::AsString() const
{
    const Variant v = Value();
    if (v.IsNullOrEmpty())
        return QString();
    switch (m_dataType) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        return v.ToString();
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
        return IntToStr(v.ToInt64());
    case TFieldType::ftFloat:
        return FloatToStr(v.ToDouble());
    case TFieldType::ftDateTime:
        return DateTimeToStr(v.ToDateTime());
    case TFieldType::ftBoolean:
        return v.ToBool() ? trueText() : falseText();
    case TFieldType::ftUnknown:
        break;
    }
    return v.ToString();
}

void TField::SetAsString(const QString &v)
{
    SetValue(Variant(v));
}

double TField::AsFloat() const
{
    const Variant v = Value();
    if (v.IsNullOrEmpty())
        return 0.0;
    // Reached by text fields, whose content is parsed at the time of reading: "abc" throws, while
    // an empty text has already returned 0.
    if (v.VarType() == TVarType::varString)
        return StrToFloat(v.ToString());
    return v.ToDouble();
}

void TField::SetAsFloat(double v)
{
    SetValue(Variant(v));
}

int TField::AsInteger() const
{
    const Variant v = Value();
    if (v.IsNullOrEmpty())
        return 0;
    switch (v.VarType()) {
    case TVarType::varString:
        return StrToInt(v.ToString());
    case TVarType::varDouble:
    case TVarType::varDate:
        // Float and date fields are rounded half to even, then range-checked: 3.5 gives 4, and 3e9
        // throws because it exceeds int.
        return toInt32(roundHalfEven(v.ToDouble()));
    default:
        return toInt32(v.ToInt64());
    }
}

void TField::SetAsInteger(int v)
{
    SetValue(Variant(v));
}

TDateTime TField::AsDateTime() const
{
    const Variant v = Value();
    if (v.IsNullOrEmpty())
        return TDateTime();
    if (v.VarType() == TVarType::varString)
        return StrToDateTime(v.ToString());
    if (v.VarType() == TVarType::varDate)
        return v.ToDateTime();
    return TDateTime(v.ToDouble());
}

void TField::SetAsDateTime(TDateTime v)
{
    SetValue(Variant(v));
}

bool TField::AsBoolean() const
{
    const Variant v = Value();
    if (v.IsNullOrEmpty())
        return false;
    if (v.VarType() == TVarType::varString)
        return parseBool(v.ToString(), this);
    return v.ToBool();
}

void TField::SetAsBoolean(bool v)
{
    SetValue(Variant(v));
}

// Hook for subclasses that format differently. The base gives the same text for editing and for
// display, so it ignores the flag.
QString TField::DefaultText(bool /*displayText*/) const
{
    return AsString();
}

QString TField::Text() const
{
    if (OnGetText) {
        QString text;
        // The handler starts with an empty text, and what it leaves there is the result, even if
        // it leaves nothing. The cast is needed because the event takes a non-const sender. A
        // handler that calls Text or DisplayText on the same field would recurse.
        OnGetText(const_cast<TField *>(this), text, false);
        return text;
    }
    return DefaultText(false);
}

QString TField::DisplayText() const
{
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField *>(this), text, true);
        return text;
    }
    return DefaultText(true);
}

void TField::SetText(const QString &text)
{
    // With a handler assigned nothing is stored here; the value changes only if the handler writes
    // it, for example through SetAsString. Calling SetText again from the handler would recurse.
    if (OnSetText)
        OnSetText(this, text);
    else
        SetAsString(text);
}

void TField::FocusControl()
{
    // Like every notification to controls, suppressed while the dataset's controls are disabled.
    if (!m_dataSet || m_dataSet->ControlsDisabled())
        return;
    // The loop walks a local copy of the list, so a change to the dataset's own list during a
    // focus move does not disturb the iteration. It stops at the first source that reports
    // success.
    const QList<TDataSource *> sources = m_dataSet->DataSources();
    for (TDataSource *ds : sources)
        if (ds->FocusControl(this))
            return;
}

TStringField::TStringField(TDataSet *ds, const QString &name, int size, bool fixedChar, TFieldKind kind)
    : TField(ds, name, fixedChar ? TFieldType::ftFixedChar : TFieldType::ftString, size, kind)
{
}

// This and the constructors below only fix the data type; the conversions switch on that type, not
// on the class. The size of 0 has no effect for these kinds.
TFloatField::TFloatField(TDataSet *ds, const QString &name, TFieldKind kind)
    : TField(ds, name, TFieldType::ftFloat, 0, kind)
{
}

TIntegerField::TIntegerField(TDataSet *ds, const QString &name, TFieldKind kind)
    : TField(ds, name, TFieldType::ftInteger, 0, kind)
{
}

TDateTimeField::TDateTimeField(TDataSet *ds, const QString &name, TFieldKind kind)
    : TField(ds, name, TFieldType::ftDateTime, 0, kind)
{
}

TBooleanField::TBooleanField(TDataSet *ds, const QString &name, TFieldKind kind)
    : TField(ds, name, TFieldType::ftBoolean, 0, kind)
{
}
