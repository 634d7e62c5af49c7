#include "Variant.h"
#include "Format.h"
#include "SysUtils.h"

#include <cmath>
#include <limits>

namespace {

const char *typeName(TVarType t)
{
    switch (t) {
    case TVarType::varEmpty: return "Unassigned";
    case TVarType::varNull: return "Null";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varInteger: return "Integer";
    case TVarType::varInt64: return "Int64";
    case TVarType::varDouble: return "Double";
    case TVarType::varString: return "String";
    case TVarType::varDate: return "Date";
    case TVarType::varArray: return "Array";
    case TVarType::varBytes: return "Bytes";
    }
    return "?";
}

// Being noreturn, this lets the conversions leave their switch for the refused kinds and end on
// this call, with no value to return after it.
[[noreturn]] void cannotConvert(TVarType from, const char *to)
{
    throw EVariantError(QStringLiteral("Não foi possível converter um variante do tipo (%1) para o tipo (%2).")
                            .arg(QLatin1String(typeName(from)), QLatin1String(to)));
}

[[noreturn]] void notANumber(const QString &text)
{
    throw EVariantError(QStringLiteral("Não foi possível converter o valor '%1' para número.").arg(text));
}

/** Text read as a number with the regional settings (thousands separators allowed). */
bool textToDouble(const QString &text, double &out)
{
    return TryStrToFloat(text, out);
}

/** Rounds to the nearest integer, halves to even, as the class library turns a real into an integer. */
qint64 roundToInt64(double v)
{
    // The two bounds differ on purpose: 2^63 is exact as a double but one past the largest qint64,
    // hence >=, while -2^63 is itself a valid qint64, hence <. NaN passes both comparisons, so
    // isfinite has to catch it. Without this test the cast below would be undefined for such
    // values.
    if (!std::isfinite(v) || v >= 9223372036854775808.0 || v < -9223372036854775808.0)
        throw EVariantError(QStringLiteral("Estouro na conversão do valor %1 para inteiro.").arg(FloatToStr(v)));
    // Under the default rounding mode 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    return qint64(std::nearbyint(v));
}

bool isNumeric(TVarType t)
{
    return t == TVarType::varBoolean || t == TVarType::varInteger || t == TVarType::varInt64
           || t == TVarType::varDouble || t == TVarType::varDate;
}

// The kinds operator== compares as qint64, because a double cannot tell neighbouring integers
// apart above 2^53.
bool isIntegral(TVarType t)
{
    return t == TVarType::varBoolean || t == TVarType::varInteger || t == TVarType::varInt64;
}

// Escapes quotes and backslashes so the closing quote stays unambiguous: a"b is shown as "a\"b".
// Other characters, line breaks included, pass unchanged.
QString quoted(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

Variant::Variant(bool v) : m_v(v) {}
Variant::Variant(int v) : m_v(qint32(v)) {}
Variant::Variant(qint64 v) : m_v(v) {}
Variant::Variant(double v) : m_v(v) {}
Variant::Variant(const QString &v) : m_v(v) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and ranks above the one to QString.
Variant::Variant(const char *v) : m_v(QString::fromUtf8(v)) {}
Variant::Variant(TDateTime v) : m_v(v) {}
// The array goes into a shared, constant block: copies of the Variant share it, and none can
// change it under another. ToArray dereferences the pointer without a test, relying on it being
// set here.
Variant::Variant(const VariantArray &v) : m_v(std::make_shared<const VariantArray>(v)) {}
Variant::Variant(const QByteArray &v) : m_v(v) {}

Variant Variant::Null()
{
    Variant v;
    v.m_v = NullTag{};
    return v;
}

// Reordering the enum or the alternatives alone would relabel values, and the std::get calls
// chosen by kind would then throw std::bad_variant_access.
TVarType Variant::VarType() const
{
    // The alternatives of Storage are in the order of TVarType.
    return TVarType(m_v.index());
}

// Unassigned and null both become empty text, so the difference between them is lost here;
// DebugString keeps it.
QString Variant::ToString() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        return QString();
    case TVarType::varBoolean:
        return std::get<bool>(m_v) ? QStringLiteral("True") : QStringLiteral("False");
    case TVarType::varInteger:
        return QString::number(std::get<qint32>(m_v));
    case TVarType::varInt64:
        return QString::number(std::get<qint64>(m_v));
    case TVarType::varDouble:
        return FloatToStr(std::get<double>(m_v));
    case TVarType::varString:
        return std::get<QString>(m_v);
    case TVarType::varDate:
        return DateTimeToStr(std::get<TDateTime>(m_v));
    case TVarType::varArray:
    case TVarType::varBytes:
        break;
    }
    cannotConvert(VarType(), "String");
}

qint64 Variant::ToInt64() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        return 0;
    case TVarType::varBoolean:
        return std::get<bool>(m_v) ? -1 : 0; // the class library's true is all bits set
    case TVarType::varInteger:
        return std::get<qint32>(m_v);
    case TVarType::varInt64:
        return std::get<qint64>(m_v);
    case TVarType::varDouble:
        return roundToInt64(std::get<double>(m_v));
    case TVarType::varDate:
        return roundToInt64(std::get<TDateTime>(m_v).Value);
    case TVarType::varString: {
        const QString &s = std::get<QString>(m_v);
        qint64 i = 0;
        // Tried before the double so that long whole numbers keep their digits: 9007199254740993
        // read as a double would become 9007199254740992.
        if (TryStrToInt64(s, i))
            return i;
        // Text that is no plain integer may still hold a real, which is rounded like a Double: a
        // text read as 2.5 gives 2.
        double d = 0;
        if (!textToDouble(s, d))
            notANumber(s);
        return roundToInt64(d);
    }
    case TVarType::varArray:
    case TVarType::varBytes:
        break;
    }
    cannotConvert(VarType(), "Int64");
}

int Variant::ToInt() const
{
    const qint64 v = ToInt64();
    // The check follows the rounding in ToInt64, so the double 2147483647.5 becomes 2147483648 and
    // throws instead of wrapping to a negative number.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EVariantError(QStringLiteral("Estouro na conversão do valor %1 para inteiro.").arg(v));
    return int(v);
}

double Variant::ToDouble() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        return 0.0;
    case TVarType::varBoolean:
        // Must agree with ToInt64, where true is -1; otherwise a comparison would depend on
        // whether the other side is an integer or a double.
        return std::get<bool>(m_v) ? -1.0 : 0.0;
    case TVarType::varInteger:
        return std::get<qint32>(m_v);
    case TVarType::varInt64:
        return double(std::get<qint64>(m_v));
    case TVarType::varDouble:
        return std::get<double>(m_v);
    case TVarType::varDate:
        return std::get<TDateTime>(m_v).Value;
    case TVarType::varString: {
        const QString &s = std::get<QString>(m_v);
        double d = 0;
        if (!textToDouble(s, d))
            notANumber(s);
        return d;
    }
    case TVarType::varArray:
    case TVarType::varBytes:
        break;
    }
    cannotConvert(VarType(), "Double");
}

bool Variant::ToBool() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        return false;
    case TVarType::varBoolean:
        return std::get<bool>(m_v);
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varDouble:
    case TVarType::varDate:
        // Tests the unrounded value, so 0.4 is true although ToInt64 turns it into 0.
        return ToDouble() != 0.0;
    case TVarType::varString: {
        const QString s = std::get<QString>(m_v).trimmed();
        // The words come before the number, so the "True" and "False" written by ToString read
        // back as they went.
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d = 0;
        if (textToDouble(s, d))
            return d != 0.0;
        throw EVariantError(QStringLiteral("Não foi possível converter o valor '%1' para lógico.").arg(s));
    }
    case TVarType::varArray:
    case TVarType::varBytes:
        break;
    }
    cannotConvert(VarType(), "Boolean");
}

TDateTime Variant::ToDateTime() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        return TDateTime();
    case TVarType::varDate:
        return std::get<TDateTime>(m_v);
    case TVarType::varBoolean:
    case TVarType::varInteger:
    case TVarType::varInt64:
    case TVarType::varDouble:
        // The number is taken as a day count; true therefore becomes day -1, not day 1.
        return TDateTime(ToDouble());
    case TVarType::varString: {
        const QString &s = std::get<QString>(m_v);
        TDateTime dt;
        // Text gets this one reading: if it is refused there is no second try as a day count,
        // unlike in operator==.
        if (TryStrToDateTime(s, dt))
            return dt;
        throw EVariantError(QStringLiteral("Não foi possível converter o valor '%1' para data.").arg(s));
    }
    case TVarType::varArray:
    case TVarType::varBytes:
        break;
    }
    cannotConvert(VarType(), "Date");
}

// The reference points into the shared block and lives only as long as some Variant holds that
// block, so don't keep one taken from a temporary. Unassigned and null throw here rather than
// passing for an empty array.
const VariantArray &Variant::ToArray() const
{
    if (VarType() != TVarType::varArray)
        cannotConvert(VarType(), "Array");
    return *std::get<std::shared_ptr<const VariantArray>>(m_v);
}

QByteArray Variant::ToBytes() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull:
        return QByteArray();
    case TVarType::varBytes:
        return std::get<QByteArray>(m_v);
    case TVarType::varString:
        return std::get<QString>(m_v).toUtf8();
    default:
        break;
    }
    cannotConvert(VarType(), "Bytes");
}

// Gives 0 for a value that is no array instead of throwing, so a loop up to this length simply
// does nothing.
int Variant::ArrayLength() const
{
    return IsArray() ? int(ToArray().size()) : 0;
}

const Variant &Variant::operator[](int i) const
{
    const VariantArray &a = ToArray();
    // An empty array refuses any index, and its message then shows the range as 0..-1. A value
    // that is no array has already thrown in ToArray.
    if (i < 0 || i >= a.size())
        throw EVariantError(QStringLiteral("Índice %1 fora dos limites do vetor (0..%2).").arg(i).arg(a.size() - 1));
    return a.at(i);
}

// The order of the tests carries the logic: each one settles some kinds, and the later lines rely
// on those being gone. Kinds that don't match give false rather than an exception. The relation is
// not transitive: the texts "1" and "01" differ, yet both equal the integer 1, so don't use it
// where equal values must be interchangeable.
bool operator==(const Variant &a, const Variant &b)
{
    const TVarType ta = a.VarType();
    const TVarType tb = b.VarType();
    const auto isEmptyText = [](const Variant &v) {
        return v.VarType() == TVarType::varString && std::get<QString>(v.m_v).isEmpty();
    };

    // Unassigned equals unassigned and empty text, but neither null nor 0. It must be settled
    // before the null test, which would compare only the kinds.
    if (ta == TVarType::varEmpty || tb == TVarType::varEmpty) {
        const Variant &other = ta == TVarType::varEmpty ? b : a;
        return other.VarType() == TVarType::varEmpty || isEmptyText(other);
    }
    if (ta == TVarType::varNull || tb == TVarType::varNull)
        return ta == tb;
    if (ta == TVarType::varString && tb == TVarType::varString)
        return std::get<QString>(a.m_v) == std::get<QString>(b.m_v);
    if (ta == TVarType::varArray || tb == TVarType::varArray) {
        if (ta != tb)
            return false;
        // The elements are compared by this same operator, so an array holding the integer 1
        // equals one holding the text "1".
        return a.ToArray() == b.ToArray();
    }
    // Bytes equal only bytes; text is not encoded for the comparison, although ToBytes would do
    // so.
    if (ta == TVarType::varBytes || tb == TVarType::varBytes)
        return ta == tb && std::get<QByteArray>(a.m_v) == std::get<QByteArray>(b.m_v);
    // Comes before the general numeric case to stay exact: as doubles, 9007199254740993 and
    // 9007199254740992 would be equal. True equals -1 here, not 1.
    if (isIntegral(ta) && isIntegral(tb))
        return a.ToInt64() == b.ToInt64();
    if (isNumeric(ta) && isNumeric(tb))
        return a.ToDouble() == b.ToDouble();

    // Text against a number or a date: the text is read as one; a text that is none differs.
    const Variant &text = ta == TVarType::varString ? a : b;
    // With the earlier kinds settled, exactly one side is text and the other is a number, boolean
    // or date, so the std::get below cannot fail.
    const Variant &other = ta == TVarType::varString ? b : a;
    const QString &s = std::get<QString>(text.m_v);
    // Text that is no date falls through to the numeric reading, where it can still match the
    // date's day count.
    if (other.VarType() == TVarType::varDate) {
        TDateTime dt;
        if (TryStrToDateTime(s, dt))
            return dt.Value == std::get<TDateTime>(other.m_v).Value;
    }
    // Text other than the two words is compared as a number with -1 or 0, so "1" differs from true
    // here even though ToBool reads "1" as true.
    if (other.VarType() == TVarType::varBoolean) {
        const QString t = s.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return std::get<bool>(other.m_v);
        if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return !std::get<bool>(other.m_v);
    }
    double d = 0;
    if (!textToDouble(s, d))
        return false;
    return d == other.ToDouble();
}

// Names the kind along with the value, so the integer 1 and the text "1", which ToString renders
// alike, can be told apart.
QString Variant::DebugString() const
{
    switch (VarType()) {
    case TVarType::varEmpty:
        return QStringLiteral("Unassigned");
    case TVarType::varNull:
        return QStringLiteral("Null");
    case TVarType::varBoolean:
        return std::get<bool>(m_v) ? QStringLiteral("Boolean(true)") : QStringLiteral("Boolean(false)");
    case TVarType::varInteger:
        return QStringLiteral("Integer(%1)").arg(std::get<qint32>(m_v));
    case TVarType::varInt64:
        return QStringLiteral("Int64(%1)").arg(std::get<qint64>(m_v));
    case TVarType::varDouble:
        // Seventeen significant digits are enough to identify a double exactly, so 0.1 shows as
        // 0.10000000000000001 and tiny differences become visible.
        return QStringLiteral("Double(%1)").arg(QString::number(std::get<double>(m_v), 'g', 17));
    case TVarType::varString:
        return QStringLiteral("String(%1)").arg(quoted(std::get<QString>(m_v)));
    case TVarType::varDate: {
        const TDateTime dt = std::get<TDateTime>(m_v);
        // The raw day count stands beside the formatted date because the text stops at
        // milliseconds and could hide a difference.
        return QStringLiteral("Date(%1 = %2)")
            .arg(QString::number(dt.Value, 'g', 17), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), dt));
    }
    case TVarType::varArray: {
        QStringList items;
        for (const Variant &v : ToArray())
            items << v.DebugString();
        return QStringLiteral("Array[%1]").arg(items.join(QStringLiteral(", ")));
    }
    case TVarType::varBytes: {
        const QByteArray &b = std::get<QByteArray>(m_v);
        // Caps the dump at 32 bytes: a 40-byte value shows its length 40, the first 32 bytes in
        // hex, then an ellipsis.
        const int shown = qMin(int(b.size()), 32);
        return QStringLiteral("Bytes(%1: %2%3)")
            .arg(b.size())
            .arg(QString::fromLatin1(b.left(shown).toHex(' ')), b.size() > shown ? QStringLiteral(" ...") : QString());
    }
    }
    return QStringLiteral("?");
}

// An empty list gives an array of length 0, which is not the same as unassigned. Items may be
// arrays themselves, so calls can be nested.
Variant VarArrayOf(std::initializer_list<Variant> items)
{
    return Variant(VariantArray(items));
}
