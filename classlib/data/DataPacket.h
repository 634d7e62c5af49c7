#pragma once
// Data packets: a dataset's field definitions, rows and change log, and their CBOR encoding.
// A row's values live in one compact record buffer (TRecord) with text kept as UTF-8 and
// converted only when a field is read, as record buffers of client datasets classically are.
#include "Variant.h"
#include <QByteArray>
#include <QList>
#include <QString>

enum class TFieldType : quint8 {
    ftUnknown,
    ftString,     // variable-length text, Size = maximum characters
    ftFixedChar,  // fixed-width text, Size = width
    ftInteger,    // 32-bit
    ftLargeint,   // 64-bit
    ftFloat,      // double
    ftDateTime,   // TDateTime
    ftBoolean,
};

struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;  // characters for text fields; 0 otherwise
    friend bool operator==(const TFieldDef &, const TFieldDef &) = default;
};

/**
 * One row's values in a single buffer. Self-describing: each slot has a type tag, so a value can
 * be read without the field definitions. Immutable once built; copying shares the buffer.
 * Layout (private to DataPacket.cpp): count, tags, 8-byte slots, then the UTF-8 text bytes.
 */
class TRecord {
public:
    TRecord() = default;
    /** Builds from variants; each value is stored as its variant kind (texts as UTF-8). */
    static TRecord FromValues(const QList<Variant> &values);

    int Count() const;
    bool IsNull(int i) const;
    Variant Value(int i) const;
    QList<Variant> Values() const;
    /** Fast reads without building a Variant for the matching kinds (texts for StringAt, numbers
     *  and dates for DoubleAt, integers for Int64At); other kinds convert as Variant does.
     *  Null and unassigned read as ""/0. Every read checks i (EDataPacketError when out of range). */
    QString StringAt(int i) const;
    double DoubleAt(int i) const;
    qint64 Int64At(int i) const;
    /** The kind of value i as stored (varEmpty for an unassigned value, varNull for null). */
    TVarType KindAt(int i) const;
    /** A copy with value i replaced. */
    TRecord With(int i, const Variant &v) const;
    bool IsValid() const { return !m_buf.isEmpty(); }
    const QByteArray &Buffer() const { return m_buf; }

    /** Same values of the same kinds, bit for bit (the layout is canonical). */
    friend bool operator==(const TRecord &a, const TRecord &b);

private:
    friend class TRecordWriter;
    friend class TPacketDecoder;
    QByteArray m_buf;
};

/** Appends values one by one into a new record buffer (no per-cell objects). */
class TRecordWriter {
public:
    explicit TRecordWriter(int count);
    void AddNull();
    /** An unassigned value, kept apart from null (it reads as null through IsNull). */
    void AddUnassigned();
    void AddBool(bool v);
    void AddInt32(qint32 v);
    void AddInt64(qint64 v);
    void AddDouble(double v);
    void AddDate(double v);
    /** Raw UTF-8 bytes, stored as they are (the caller guarantees they are valid UTF-8). */
    void AddUtf8(const char *data, qsizetype len);
    void AddString(const QString &v);
    void AddBytes(const char *data, qsizetype len);
    /** Any variant except an array (EDataPacketError: a record holds no arrays). */
    void Add(const Variant &v);
    /** Copies value i of another record as it is stored (no conversion, no Variant). */
    void AddFrom(const TRecord &r, int i);
    /** The finished record; exactly count values must have been added (EDataPacketError otherwise). */
    TRecord Finish();

private:
    friend class TRecord;
    char *Slot(quint8 tag);
    void AddText(quint8 tag, const char *data, qsizetype len);
    int m_count;
    int m_next = 0;
    QByteArray m_buf;
};

enum class TRowStatus : quint8 {
    usUnmodified = 0,
    usInserted = 1,
    usModified = 2,  // Original holds the values before the first change
    usDeleted = 3,   // Original holds the values of the deleted row; Current is empty
};

struct TPacketRow {
    TRowStatus Status = TRowStatus::usUnmodified;
    TRecord Current;
    TRecord Original;  // for usModified and usDeleted
    friend bool operator==(const TPacketRow &, const TPacketRow &) = default;
};

class TDataPacket {
public:
    QList<TFieldDef> FieldDefs;
    QList<TPacketRow> Rows;

    int FieldIndex(const QString &name) const;  // -1 when absent (case-insensitive)

    /** CBOR (RFC 8949). Round trip is exact: values, nulls and row statuses come back the same. */
    QByteArray Encode() const;
    /** Refuses malformed or hostile input (truncation, wrong types, absurd counts or lengths)
     *  with EDataPacketError; never allocates more than the input can justify. */
    static TDataPacket Decode(const QByteArray &cbor);
    /** A packet carried in a variant: a byte string holding its encoding. */
    static TDataPacket FromVariant(const Variant &v);
    Variant ToVariant() const { return Variant(Encode()); }

    friend bool operator==(const TDataPacket &, const TDataPacket &) = default;
};
