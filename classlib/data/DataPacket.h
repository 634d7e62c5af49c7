#pragma once
// Data packets: a dataset's field definitions, rows and change log, and their CBOR encoding.
// A row's values live in one compact record (TRecord) with text kept as UTF-8 and converted only
// when a field is read, as record buffers of client datasets classically are.
#include "Variant.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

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

enum class TRowStatus : quint8 {
    usUnmodified = 0,
    usInserted = 1,
    usModified = 2,  // Original holds the values before the first change
    usDeleted = 3,   // Original holds the values of the deleted row; Current is empty
};

/**
 * One row's values, immutable once built; copying shares the bytes. The values are kept as the
 * CBOR items the packet carries (see DataPacket.cpp), so a record costs what its data costs (a
 * null one byte) and a record decoded from a packet is a view on the received bytes, shared by
 * every row of that packet.
 */
class TRecord {
public:
    TRecord() = default;
    /** Builds from variants; each value is stored as its variant kind (texts as UTF-8). */
    static TRecord FromValues(const QList<Variant> &values);

    int Count() const { return m_count < 0 ? 0 : m_count; }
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
    bool IsValid() const { return m_count >= 0; }
    /** The values as consecutive CBOR items, in the one spelling this library writes. */
    QByteArrayView Bytes() const { return QByteArrayView(m_buf.constData() + m_off, m_len); }

    /** Same values of the same kinds, bit for bit (the spelling is canonical). */
    friend bool operator==(const TRecord &a, const TRecord &b);

private:
    friend class TRecordWriter;
    friend class TPacketDecoder;
    friend class TPacketStreamDecoder;
    const char *At(int i) const;   // the item of value i (checks i)
    QByteArray m_buf;    // the record's own bytes, or the whole packet it was decoded from
    quint32 m_off = 0;
    quint32 m_len = 0;
    qint32 m_count = -1;  // -1: no record
};

/** Appends values one by one into a new record (no per-cell objects). */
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
    void Next();
    int m_count;
    int m_next = 0;
    QByteArray m_buf;     // written bytes are the first m_len
    qsizetype m_len = 0;
};

/** Checked and encoded field definitions, made once for a packet layout that is written often. */
class TPacketHead {
public:
    /** EDataPacketError for definitions Encode refuses. */
    explicit TPacketHead(const QList<TFieldDef> &defs);
    int FieldCount() const { return m_fields; }

private:
    friend class TPacketWriter;
    QByteArray m_bytes;   // format, version and the definitions
    int m_fields = 0;
};

/**
 * Writes a packet's encoding straight from values, row by row, with no record or packet objects
 * in between: the list reads of the server go from the database cursor to these bytes. The result
 * is byte for byte what TDataPacket::Encode gives for the same rows.
 */
class TPacketWriter {
public:
    /** Checks the definitions (EDataPacketError as Encode) and starts the packet. */
    explicit TPacketWriter(const QList<TFieldDef> &defs);
    explicit TPacketWriter(const TPacketHead &head);
    int FieldCount() const { return m_fields; }
    /** Starts a row of FieldCount() values (an unmodified or inserted one). */
    void BeginRow(TRowStatus status = TRowStatus::usUnmodified);
    void AddNull();
    void AddBool(bool v);
    void AddInt32(qint32 v);
    void AddInt64(qint64 v);
    void AddDouble(double v);
    void AddDate(double v);
    /** Valid UTF-8 (the caller checks it). */
    void AddUtf8(const char *data, qsizetype len);
    void AddString(const QString &v);
    /** Appends all values of a record as they are stored. */
    void AddRecord(const TRecord &r);
    /** Starts a row of any status: modified rows take the current values, then the original
     *  ones; deleted rows the original ones only. */
    void BeginAnyRow(TRowStatus status);
    /** Ends the row; EDataPacketError unless exactly the row's values were added. */
    void EndRow();
    qsizetype RowCount() const { return m_rows; }
    /** Bytes written so far (a bound on the answer can be checked while the rows come). */
    qsizetype Size() const { return m_len; }
    /** The finished packet; the writer is empty afterwards. Once it has streamed (StreamTo), the
     *  last piece goes to the sink and the result is empty. */
    QByteArray Finish();

    /** Receives the packet's bytes in order, piece by piece; the view is valid during the call. */
    using TSink = std::function<void(QByteArrayView)>;
    /** Once the rows written reach `fromBytes` (0: `pieceBytes`), the packet goes to `sink` in
     *  pieces of about `pieceBytes` as the rows come, the buffer being reused; its rows' array
     *  then has no length (it ends with a break, and their count follows). A packet that stays
     *  smaller is finished as usual, in one piece. Set before the first row. */
    void StreamTo(TSink sink, qsizetype pieceBytes, qsizetype fromBytes = 0);
    /** Some of the packet went to the sink already. */
    bool Streamed() const { return m_streaming; }

private:
    friend class TDataPacket;
    void Value();
    void Flush();
    TSink m_sink;
    qsizetype m_pieceBytes = 0;
    qsizetype m_fromBytes = 0;
    bool m_streaming = false;
    qsizetype m_headLen = 0;   // format, version and the field definitions come first
    QByteArray m_buf;    // room for the rows' array head, then the rows
    qsizetype m_len = 0;
    int m_fields = 0;
    int m_inRow = -1;    // values written in the open row; -1 when no row is open
    int m_rowValues = 0; // values the open row takes
    qsizetype m_rows = 0;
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

/**
 * Decodes a packet while its bytes come: fed the bytes gathered so far (a buffer that only grows
 * at its end), it validates and indexes each row that is complete and keeps its place at a row's
 * boundary; Finish, given the whole packet, decodes the rest and checks the count that follows
 * the rows of a packet written in pieces. The result, its checks and its refusals are exactly
 * those of TDataPacket::Decode on the whole packet: a refusal met while feeding is held, and
 * raised by Finish (with the same text Decode gives). Rows keep offsets into the buffer until
 * Finish, so the buffer being fed is never shared (an append would copy it whole).
 */
class TPacketStreamDecoder {
public:
    TPacketStreamDecoder();
    ~TPacketStreamDecoder();
    TPacketStreamDecoder(const TPacketStreamDecoder &) = delete;
    TPacketStreamDecoder &operator=(const TPacketStreamDecoder &) = delete;

    /** Forgets everything fed (a packet that starts again from its first byte). */
    void Reset();
    /** Decodes the complete rows of `gathered`, the packet's bytes so far (those fed before
     *  and more; they may have moved since). Keeps no pointer to them, and raises nothing for
     *  the packet's content (Finish does). */
    void Feed(QByteArrayView gathered);
    /** Rows decoded so far; -1 before the rows start. */
    qint64 Rows() const;
    /** The packet's row count when it says it ahead (a packet written whole); -1 otherwise. */
    qint64 RowsTotal() const;

    /** The whole packet (what was fed, completed): decodes what is left and checks it all.
     *  EDataPacketError as TDataPacket::Decode. */
    void Finish(const QByteArray &whole);
    /** The same for a packet carried in a variant (TDataPacket::FromVariant's refusals). */
    void Finish(const Variant &packet);

    /** After Finish: the field definitions, and the rows, handed out in order once (each row's
     *  records pointing at the whole packet); the decoder is empty afterwards. */
    const QList<TFieldDef> &FieldDefs() const;
    qsizetype RowCount() const;
    void TakeRows(const std::function<void(TPacketRow &&)> &each);
    TDataPacket TakePacket();

private:
    struct TState;
    std::unique_ptr<TState> d;
};
