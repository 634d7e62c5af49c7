#pragma once
// Variant: the class library's dynamically typed value, the currency of server calls and fields.
#include "DateTime.h"
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>
#include <variant>

enum class TVarType : quint8 {
    varEmpty,    // unassigned
    varNull,
    varBoolean,
    varInteger,  // 32-bit
    varInt64,
    varDouble,
    varString,
    varDate,     // TDateTime
    varArray,    // one-dimensional, index 0 first
    varBytes,    // byte string (a data packet travels as one)
};

class Variant;
using VariantArray = QList<Variant>;

class Variant {
public:
    Variant() = default;                      // unassigned
    Variant(bool v);
    Variant(int v);
    Variant(qint64 v);
    Variant(double v);
    Variant(const QString &v);
    Variant(const char *v);                   // UTF-8
    Variant(TDateTime v);
    Variant(const VariantArray &v);
    Variant(const QByteArray &v);

    static Variant Null();
    static Variant Empty() { return Variant(); }

    TVarType VarType() const;
    bool IsEmpty() const { return VarType() == TVarType::varEmpty; }
    bool IsNull() const { return VarType() == TVarType::varNull; }
    /** Unassigned or null: both read as empty text and as 0. */
    bool IsNullOrEmpty() const { return IsEmpty() || IsNull(); }
    bool IsArray() const { return VarType() == TVarType::varArray; }

    /** Conversions as the class library makes them: null/unassigned -> "" / 0 / false / zero date;
     *  numbers and dates to text with the regional settings (a double as FloatToStr, a date as
     *  DateTimeToStr, a boolean as "True"/"False"); text to numbers and dates parsed with them
     *  (StrToFloat, StrToDateTime). A real becomes an integer rounded half to even; true reads as
     *  -1. An impossible conversion throws EVariantError, for text that holds no number
     *  "Não foi possível converter o valor '<x>' para número."; arrays and byte strings have no
     *  text, number or date (ToBytes gives a text's UTF-8). */
    QString ToString() const;
    int ToInt() const;
    qint64 ToInt64() const;
    double ToDouble() const;
    bool ToBool() const;
    TDateTime ToDateTime() const;
    /** The elements of an array; any other variant throws EVariantError. */
    const VariantArray &ToArray() const;
    QByteArray ToBytes() const;

    /** Length of an array (0 for anything else). */
    int ArrayLength() const;
    /** Element i of an array; EVariantError when not an array or out of range. */
    const Variant &operator[](int i) const;

    /** Comparison as variants: two texts exactly; two numbers (dates included) numerically; text
     *  against a number converts the text (a text that holds none is unequal, never an error);
     *  null equals null only; unassigned equals unassigned and the empty text; arrays element by
     *  element; byte strings only byte strings. */
    friend bool operator==(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }

    /** Readable form for test failures and logs (never used for data). */
    QString DebugString() const;

private:
    struct NullTag {};
    using Storage = std::variant<std::monostate, NullTag, bool, qint32, qint64, double, QString,
                                 TDateTime, std::shared_ptr<const VariantArray>, QByteArray>;
    Storage m_v;
};

/** Builds a variant array (VarArrayOf). */
Variant VarArrayOf(std::initializer_list<Variant> items);

Q_DECLARE_METATYPE(Variant)
