// Records and the CBOR encoding of data packets.
//
// Packet encoding (CBOR, RFC 8949; every array of definite length):
//   packet = [ "KMRDP", 1, fields, rows ]
//   fields = [ * [ name: text, type: uint (TFieldType, never ftUnknown), size: uint ] ]
//   rows   = [ * row ]
// or, for a packet written out in pieces before its last row was read:
//   packet = [ "KMRDP", 1, fields, [_ * row ], count ]   the rows' array of indefinite length, then
//                                         their count as a 64-bit unsigned (0x1B and 8 bytes), so
//                                         that a reader can size its list before it reads them
//   row    = [ 0, v1..vn ]               unmodified
//          | [ 1, v1..vn ]               inserted
//          | [ 2, v1..vn, o1..on ]       modified: current values, then the original ones
//          | [ 3, o1..on ]               deleted: the original values
//   value  = null (null) | undefined (unassigned) | false | true
//          | integer (a 32-bit integer when it fits in one, otherwise a 64-bit integer)
//          | tag 0x4B4D01 integer        (a 64-bit integer whose value would fit in 32 bits)
//          | float (double)
//          | tag 0x4B4D02 float          (date-time: days since 30/12/1899, fraction = time)
//          | text string (UTF-8) | byte string
// The two tags are private to this format. Texts must be valid UTF-8.
//
// The writer uses one spelling of each value (the canonical one below, which is also what Qt's
// QCborStreamWriter writes for the same calls): heads as short as their argument allows,
// definite-length strings, every float as a 64-bit double, the int64 tag only on values that fit
// in 32 bits. A record is its values in that spelling, one item after another, so record equality
// is a byte comparison and encoding a packet copies each record's bytes as they are.
//
// Reading is a direct bounds-checked pass that validates every item; it also takes other
// well-formed spellings of the same values (half/single floats, longer integer heads, chunked
// strings, the int64 tag on a large value), rewriting such a record in the canonical spelling, but
// nothing else: no maps, no nested arrays in rows, no other tags or simple values, no
// indefinite-length arrays but the rows' own in the five-element form, no data after the packet. A record read in canonical spelling (all
// that this library writes) is not copied: it is a view on the received bytes.
#include "DataPacket.h"
#include "CborWrite.h"
#include "SysUtils.h"
#include <QSet>
#include <QUtf8StringView>
#include <QVarLengthArray>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

using namespace CborWrite;

namespace {

// The value types a record keeps apart. They are deduced from the CBOR bytes and never written
// themselves, and the same number can appear as stInt32, stInt64, stDouble or stDate depending on
// its head or tag.
enum TKind : quint8 {
    stNull = 0,
    stUnassigned,
    stBool,
    stInt32,
    stInt64,
    stDouble,
    stDate,
    stText,
    stBytes,
};

// Declared as an array, not a pointer, so that sizeof minus the terminating zero gives the length
// (5) when the packet head is written.
constexpr const char kFormatName[] = "KMRDP";
constexpr quint64 kFormatVersion = 1;
// CborWrite.h spells this tag and the next one out as ready-made bytes: DA 00 4B 4D 01 is major
// type 6 with a 4-byte argument of 0x004B4D01. Changing either constant means changing those bytes
// too, or the reader refuses what the writer produces.
constexpr quint64 kTagInt64 = 0x4B4D01;
constexpr quint64 kTagDate = 0x4B4D02;

// Errors of a packet go through here and errors of a single record through RecordFail; both throw
// EDataPacketError and differ in the message prefix. Being noreturn, they can end a branch of a
// function that must return a value.
[[noreturn]] Q_NEVER_INLINE void Fail(const QString &detail)
{
    throw EDataPacketError(QStringLiteral("Pacote de dados inválido: %1").arg(detail));
}

[[noreturn]] Q_NEVER_INLINE void RecordFail(const QString &detail)
{
    throw EDataPacketError(QStringLiteral("Registro inválido: %1").arg(detail));
}

// A range test over the enumerators from ftString to ftBoolean, so a field type placed outside
// that range would be refused in both writing and reading. It takes quint64 so that a number from
// the input is checked before it is cast to the enum.
bool KnownFieldType(quint64 t)
{
    return t >= quint64(TFieldType::ftString) && t <= quint64(TFieldType::ftBoolean);
}

// One comparison is enough because the argument is unsigned: the statuses run from 0 to 3, and a
// negative one cast to quint64 becomes huge and fails.
bool KnownStatus(quint64 s)
{
    return s <= quint64(TRowStatus::usDeleted);
}

// ---- reading of trusted, canonical items (records built or validated by this file)

Q_ALWAYS_INLINE quint64 ArgOf(const uchar *p, int &headLen)
{
    // The low five bits are either the argument itself (below 24) or say how many bytes hold it.
    // For example 18 64 gives 100 with headLen 2, and 05 gives 5 with headLen 1. Nothing is
    // bounds-checked, so p must point into a finished record.
    const quint8 ai = p[0] & 31;
    switch (ai) {
    case 24: headLen = 2; return p[1];
    case 25: headLen = 3; return qFromBigEndian<quint16>(p + 1);
    case 26: headLen = 5; return qFromBigEndian<quint32>(p + 1);
    case 27: headLen = 9; return qFromBigEndian<quint64>(p + 1);
    default: headLen = 1; return ai;
    }
}

Q_ALWAYS_INLINE const uchar *Skip(const uchar *p)
{
    // Steps over one item, tag included. For DA 00 4B 4D 01 05 the first turn skips the 5-byte tag
    // head, the second the integer, 6 bytes in all. Strings add their length to the head; a double
    // needs no case of its own because its 8 bytes are the argument of its head, so headLen is
    // already 9.
    for (;;) {
        int h;
        const quint64 arg = ArgOf(p, h);
        switch (p[0] >> 5) {
        case 2:
        case 3: return p + h + arg;
        case 6: p += h; continue;   // the tagged item follows
        default: return p + h;
        }
    }
}

// One decoded value. Kind says which members count: Int for booleans and integers, Real for
// doubles and dates, Data and Len for texts and bytes. Data points into the record's buffer and is
// valid only while that buffer lives.
struct TItem {
    TKind Kind;
    qint64 Int = 0;
    double Real = 0;
    const char *Data = nullptr;
    qsizetype Len = 0;
};

Q_ALWAYS_INLINE double DoubleAtItem(const uchar *p)
{
    const quint64 bits = qFromBigEndian<quint64>(p + 1);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// CBOR stores a negative number n as -1 - n under major type 1, so argument 0 means -1 and
// argument 9 means -10.
Q_ALWAYS_INLINE qint64 IntOf(quint8 major, quint64 arg)
{
    return major == 0 ? qint64(arg) : qint64(-1 - qint64(arg));
}

// Decodes the item at p without moving p; a caller that walks a record advances with Skip. It
// relies on the item being canonical, as it checks neither lengths nor tags.
TItem ReadItem(const uchar *p)
{
    TItem it{stNull};
    int h;
    const quint64 arg = ArgOf(p, h);
    const quint8 major = p[0] >> 5;
    switch (major) {
    case 0:
    case 1:
        it.Int = IntOf(major, arg);
        // An untagged integer gets its type from its value: 7 is stInt32, 5000000000 is stInt64. A
        // 64-bit integer holding 7 would lose its type this way, which is why WriteInt64 tags it.
        it.Kind = it.Int >= std::numeric_limits<qint32>::min() && it.Int <= std::numeric_limits<qint32>::max() ? stInt32 : stInt64;
        return it;
    case 2:
    case 3:
        it.Kind = major == 3 ? stText : stBytes;
        it.Data = reinterpret_cast<const char *>(p + h);
        it.Len = qsizetype(arg);
        return it;
    case 6: {
        const uchar *q = p + h;
        if (arg == kTagInt64) {
            int h2;
            it.Int = IntOf(q[0] >> 5, ArgOf(q, h2));
            // The tag alone decides the type here, whatever the size of the value.
            it.Kind = stInt64;
        } else {
            // A record holds just the two private tags, so anything but the int64 one is a date,
            // whose double starts right after the tag head.
            it.Real = DoubleAtItem(q);
            it.Kind = stDate;
        }
        return it;
    }
    default:
        switch (p[0]) {
        case 0xF4: it.Kind = stBool; it.Int = 0; break;
        case 0xF5: it.Kind = stBool; it.Int = 1; break;
        case 0xF7: it.Kind = stUnassigned; break;
        case 0xFB: it.Kind = stDouble; it.Real = DoubleAtItem(p); break;
        default: it.Kind = stNull; break;
        }
        return it;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TRecordWriter

TRecordWriter::TRecordWriter(int count) : m_count(count)
{
    if (count < 0)
        RecordFail(QStringLiteral("quantidade de valores negativa"));
    // m_buf.size() is the room available and m_len the bytes written, because Room compares
    // against size(). Hence resize and not reserve. Two bytes per value is a first guess (10
    // values give 36 bytes); Room grows the buffer when it falls short.
    m_buf.resize(qsizetype(count) * 2 + 16);
}

// Counts a value before it is written, so that one too many throws while the buffer is still
// unchanged.
void TRecordWriter::Next()
{
    if (m_next >= m_count)
        RecordFail(QStringLiteral("mais valores que os %1 declarados").arg(m_count));
    ++m_next;
}

void TRecordWriter::AddNull()
{
    Next();
    WriteSimple(m_buf, m_len, 0xF6);
}

void TRecordWriter::AddUnassigned()
{
    Next();
    WriteSimple(m_buf, m_len, 0xF7);
}

void TRecordWriter::AddBool(bool v)
{
    Next();
    WriteSimple(m_buf, m_len, v ? 0xF5 : 0xF4);
}

// Written without a tag, so it reads back as a 32-bit integer.
void TRecordWriter::AddInt32(qint32 v)
{
    Next();
    WriteInteger(m_buf, m_len, v);
}

// The type survives the trip: 5 is written as tag plus integer (6 bytes), while 5000000000 needs
// no tag since its size already shows the type.
void TRecordWriter::AddInt64(qint64 v)
{
    Next();
    WriteInt64(m_buf, m_len, v);
}

// Whole numbers are not shortened to integers: 1.0 still takes nine bytes and reads back as a
// double.
void TRecordWriter::AddDouble(double v)
{
    Next();
    WriteDouble(m_buf, m_len, v);
}

void TRecordWriter::AddDate(double v)
{
    Next();
    WriteDate(m_buf, m_len, v);
}

// len counts bytes, not characters. The bytes are copied as given, so they must be valid UTF-8:
// decoding a packet that holds anything else throws.
void TRecordWriter::AddUtf8(const char *data, qsizetype len)
{
    if (len < 0)
        RecordFail(QStringLiteral("texto grande demais"));
    Next();
    WriteString(m_buf, m_len, 3, data, len);
}

// Converted first because the head carries the UTF-8 byte count: a single "é" is two bytes, so its
// head is 0x62. A null QString is written as an empty text (0x60), not as a CBOR null.
void TRecordWriter::AddString(const QString &v)
{
    const QByteArray u = v.toUtf8();
    AddUtf8(u.constData(), u.size());
}

// Major type 2 instead of 3, so the same bytes stored as text and as binary data give different
// records.
void TRecordWriter::AddBytes(const char *data, qsizetype len)
{
    if (len < 0)
        RecordFail(QStringLiteral("texto grande demais"));
    Next();
    WriteString(m_buf, m_len, 2, data, len);
}

// Picks the spelling from the variant's own type, not from its value: a varInt64 holding 5 stays a
// 64-bit integer. A type that returns from no case ends in the failure after the switch.
void TRecordWriter::Add(const Variant &v)
{
    switch (v.VarType()) {
    case TVarType::varEmpty: AddUnassigned(); return;
    case TVarType::varNull: AddNull(); return;
    case TVarType::varBoolean: AddBool(v.ToBool()); return;
    case TVarType::varInteger: AddInt32(v.ToInt()); return;
    case TVarType::varInt64: AddInt64(v.ToInt64()); return;
    case TVarType::varDouble: AddDouble(v.ToDouble()); return;
    case TVarType::varString: AddString(v.ToString()); return;
    case TVarType::varDate: AddDate(v.ToDateTime().Value); return;
    case TVarType::varBytes: {
        const QByteArray b = v.ToBytes();
        AddBytes(b.constData(), b.size());
        return;
    }
    case TVarType::varArray: break;
    }
    // Next has not run for this value, so m_next + 1 is its position counted from 1.
    RecordFail(QStringLiteral("um registro não guarda arrays (valor %1)").arg(m_next + 1));
}

void TRecordWriter::AddFrom(const TRecord &r, int i)
{
    const uchar *p = reinterpret_cast<const uchar *>(r.At(i));
    const uchar *e = Skip(p);
    Q_ASSERT(e > p && e <= reinterpret_cast<const uchar *>(r.Bytes().data() + r.Bytes().size()));
    Next();
    std::memcpy(Room(m_buf, m_len, e - p), p, size_t(e - p));
}

TRecord TRecordWriter::Finish()
{
    if (m_next != m_count)
        RecordFail(QStringLiteral("%1 de %2 valores escritos").arg(m_next).arg(m_count));
    if (quint64(m_len) > std::numeric_limits<quint32>::max())
        RecordFail(QStringLiteral("texto grande demais"));
    Q_ASSERT(m_len <= m_buf.size());
    TRecord r;
    m_buf.resize(m_len);
    r.m_buf = std::move(m_buf);
    r.m_len = quint32(m_len);
    r.m_count = m_count;
    m_buf = QByteArray();
    m_next = m_count = 0;
    m_len = 0;
    return r;
}

// ---------------------------------------------------------------------------------------------
// TRecord

TRecord TRecord::FromValues(const QList<Variant> &values)
{
    TRecordWriter w(int(values.size()));
    for (const Variant &v : values)
        w.Add(v);
    return w.Finish();
}

const char *TRecord::At(int i) const
{
    if (i < 0 || i >= m_count)
        RecordFail(QStringLiteral("índice %1 fora do intervalo (%2 valores)").arg(i).arg(Count()));
    Q_ASSERT(qsizetype(m_off) + qsizetype(m_len) <= m_buf.size());
    const uchar *p = reinterpret_cast<const uchar *>(m_buf.constData() + m_off);
    for (int k = 0; k < i; ++k)
        p = Skip(p);
    // Value i of a record of m_count values starts inside its m_len bytes.
    Q_ASSERT(p < reinterpret_cast<const uchar *>(m_buf.constData() + m_off + m_len));
    return reinterpret_cast<const char *>(p);
}

TVarType TRecord::KindAt(int i) const
{
    switch (ReadItem(reinterpret_cast<const uchar *>(At(i))).Kind) {
    case stNull: return TVarType::varNull;
    case stUnassigned: return TVarType::varEmpty;
    case stBool: return TVarType::varBoolean;
    case stInt32: return TVarType::varInteger;
    case stInt64: return TVarType::varInt64;
    case stDouble: return TVarType::varDouble;
    case stDate: return TVarType::varDate;
    case stText: return TVarType::varString;
    case stBytes: return TVarType::varBytes;
    }
    return TVarType::varNull;
}

// Counts both null and unassigned as null. The first byte settles it: no other item in a record
// begins with F6 or F7.
bool TRecord::IsNull(int i) const
{
    const uchar b = uchar(*At(i));
    return b == 0xF6 || b == 0xF7;
}

namespace {

// Texts and bytes are copied into the variant, so the result stays valid after the record and its
// buffer are gone.
Variant ValueOf(const TItem &it)
{
    switch (it.Kind) {
    case stUnassigned: return Variant();
    case stBool: return Variant(it.Int != 0);
    case stInt32: return Variant(int(it.Int));
    case stInt64: return Variant(it.Int);
    case stDouble: return Variant(it.Real);
    case stDate: return Variant(TDateTime(it.Real));
    case stText: return Variant(QString::fromUtf8(it.Data, it.Len));
    case stBytes: return Variant(QByteArray(it.Data, it.Len));
    case stNull: break;
    }
    return Variant::Null();
}

}  // namespace

Variant TRecord::Value(int i) const
{
    return ValueOf(ReadItem(reinterpret_cast<const uchar *>(At(i))));
}

QList<Variant> TRecord::Values() const
{
    const int n = Count();
    QList<Variant> out;
    out.reserve(n);
    Q_ASSERT(qsizetype(m_off) + qsizetype(m_len) <= m_buf.size());
    const uchar *p = reinterpret_cast<const uchar *>(m_buf.constData() + m_off);
    for (int i = 0; i < n; ++i) {
        out.append(ValueOf(ReadItem(p)));
        p = Skip(p);
    }
    // The record's values are exactly its bytes, one item after another.
    Q_ASSERT(p == reinterpret_cast<const uchar *>(m_buf.constData() + m_off + m_len));
    return out;
}

QString TRecord::StringAt(int i) const
{
    const TItem it = ReadItem(reinterpret_cast<const uchar *>(At(i)));
    // Null and unassigned give a null string instead of an error; values that are not text are
    // converted by the rules of Variant.
    switch (it.Kind) {
    case stNull:
    case stUnassigned: return QString();
    case stText: return QString::fromUtf8(it.Data, it.Len);
    default: return ValueOf(it).ToString();
    }
}

// Null and unassigned read as 0. A date gives its day number, and integers beyond 2^53 in size may
// be rounded. Booleans, texts and bytes are left to Variant's conversion.
double TRecord::DoubleAt(int i) const
{
    const TItem it = ReadItem(reinterpret_cast<const uchar *>(At(i)));
    switch (it.Kind) {
    case stNull:
    case stUnassigned: return 0.0;
    case stInt32:
    case stInt64: return double(it.Int);
    case stDouble:
    case stDate: return it.Real;
    default: return ValueOf(it).ToDouble();
    }
}

// Integers are returned without passing through double, so large ones stay exact. Null and
// unassigned give 0; other types follow Variant's conversion.
qint64 TRecord::Int64At(int i) const
{
    const TItem it = ReadItem(reinterpret_cast<const uchar *>(At(i)));
    switch (it.Kind) {
    case stNull:
    case stUnassigned: return 0;
    case stInt32:
    case stInt64: return it.Int;
    default: return ValueOf(it).ToInt64();
    }
}

// Builds a new record and leaves this one as it is. Value i is encoded afresh and may change type;
// the others keep their bytes.
TRecord TRecord::With(int i, const Variant &v) const
{
    const int n = Count();
    // Called for its exception alone. Without it an index out of range would match no j in the
    // loop and an unchanged copy would be returned.
    At(i);   // checks i
    TRecordWriter w(n);
    // The other values fit in the old length, and 64 spare bytes hold most replacements without a
    // growth; a longer one makes Room grow the buffer.
    w.m_buf.resize(m_len + 64);
    for (int j = 0; j < n; ++j) {
        if (j == i)
            w.Add(v);
        else
            w.AddFrom(*this, j);
    }
    return w.Finish();
}

bool operator==(const TRecord &a, const TRecord &b)
{
    // The offsets are left out, so a view on a packet equals a record built in memory. Types
    // count: a 32-bit 5 differs from a 64-bit 5. Doubles are compared by bits, so 0.0 and -0.0
    // differ and a NaN equals one with the same bits.
    return a.m_count == b.m_count && a.m_len == b.m_len
        && (a.m_len == 0 || std::memcmp(a.m_buf.constData() + a.m_off, b.m_buf.constData() + b.m_off, a.m_len) == 0);
}

// ---------------------------------------------------------------------------------------------
// TDataPacket and TPacketWriter

int TDataPacket::FieldIndex(const QString &name) const
{
    // A linear search that returns the zero-based position of the first match. Both encoding and
    // decoding refuse names that differ only in case, so such packets have at most one.
    for (int i = 0; i < FieldDefs.size(); ++i)
        if (FieldDefs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

// Shared by the encoder and the decoder so that both accept the same definitions. Type and size
// come as quint64 so that numbers from the input are judged at full width, before the casts to
// TFieldType and int could change them.
void CheckFieldDef(const QString &name, quint64 type, quint64 size)
{
    if (name.isEmpty())
        Fail(QStringLiteral("nome de campo vazio"));
    if (!KnownFieldType(type))
        Fail(QStringLiteral("tipo desconhecido (%1) no campo '%2'").arg(type).arg(name));
    if (size > quint64(std::numeric_limits<int>::max()))
        Fail(QStringLiteral("tamanho inválido no campo '%1'").arg(name));
}

/** Refuses two fields whose names differ only in case. */
void CheckUniqueNames(const QList<TFieldDef> &defs)
{
    if (defs.size() < 2)
        return;
    QSet<QString> seen;
    seen.reserve(defs.size());
    for (const TFieldDef &f : defs) {
        // Case folding gives "Nome" and "NOME" the same key, so the set finds a repeat without
        // comparing every pair. The message shows the name as it was given.
        const QString key = f.Name.toCaseFolded();
        if (seen.contains(key))
            Fail(QStringLiteral("campo '%1' repetido").arg(f.Name));
        seen.insert(key);
    }
}

// Room for the head of the rows' array, whose length is known only at the end.
constexpr qsizetype kRowsHeadRoom = 9;

}  // namespace

TPacketHead::TPacketHead(const QList<TFieldDef> &defs) : m_fields(int(defs.size()))
{
    for (const TFieldDef &f : defs) {
        if (f.Size < 0)
            Fail(QStringLiteral("tamanho inválido no campo '%1'").arg(f.Name));
        CheckFieldDef(f.Name, quint64(f.DataType), quint64(f.Size));
    }
    CheckUniqueNames(defs);
    qsizetype len = 0;
    m_bytes.resize(64 + 32 * defs.size());
    // Opens the packet's array of four: name, version, fields and rows. The first three are
    // written here; the rows' array comes from TPacketWriter, so these bytes are not a whole
    // packet. One head can start several packets with the same fields without checking and
    // encoding them again.
    WriteHead(m_bytes, len, 4, 4);
    WriteString(m_bytes, len, 3, kFormatName, qsizetype(sizeof kFormatName - 1));
    WriteHead(m_bytes, len, 0, kFormatVersion);
    WriteHead(m_bytes, len, 4, quint64(defs.size()));
    for (const TFieldDef &f : defs) {
        // Each field is an array of three: name, type, size.
        WriteHead(m_bytes, len, 4, 3);
        const QByteArray name = f.Name.toUtf8();
        WriteString(m_bytes, len, 3, name.constData(), name.size());
        WriteHead(m_bytes, len, 0, quint64(f.DataType));
        WriteHead(m_bytes, len, 0, quint64(f.Size));
    }
    // Must be cut to the exact length, because TPacketWriter takes m_bytes.size() as the length of
    // the head.
    m_bytes.resize(len);
}

TPacketWriter::TPacketWriter(const QList<TFieldDef> &defs) : TPacketWriter(TPacketHead(defs)) {}

TPacketWriter::TPacketWriter(const TPacketHead &head) : m_fields(head.m_fields)
{
    m_headLen = head.m_bytes.size();
    m_buf.resize(qMax<qsizetype>(4096, m_headLen + kRowsHeadRoom + 1024));
    std::memcpy(Room(m_buf, m_len, m_headLen), head.m_bytes.constData(), size_t(m_headLen));
    // Only moves m_len forward by nine bytes, the longest head HeadSize can give; the gap is
    // filled in Finish.
    Room(m_buf, m_len, kRowsHeadRoom);
}

// Opens a row that has one set of values. Modified and deleted rows carry original values and are
// opened through BeginAnyRow, as Encode does.
void TPacketWriter::BeginRow(TRowStatus status)
{
    if (status != TRowStatus::usUnmodified && status != TRowStatus::usInserted)
        Fail(QStringLiteral("situação %1 exige o registro original").arg(int(status)));
    BeginAnyRow(status);
}

void TPacketWriter::BeginAnyRow(TRowStatus status)
{
    // m_inRow is negative between rows and otherwise counts the values written in the open row;
    // the Add methods and EndRow depend on it.
    if (m_inRow >= 0)
        Fail(QStringLiteral("linha %1 não terminada").arg(m_rows + 1));
    if (!KnownStatus(quint64(status)))
        Fail(QStringLiteral("situação %1 inválida na linha %2").arg(int(status)).arg(m_rows + 1));
    const bool hasCurrent = status != TRowStatus::usDeleted;
    const bool hasOriginal = status == TRowStatus::usModified || status == TRowStatus::usDeleted;
    // A row has one set of values, or two when it is modified. With 5 fields a modified row
    // expects 10 values and its array head says 11, the status being the first element.
    m_rowValues = m_fields * ((hasCurrent ? 1 : 0) + (hasOriginal ? 1 : 0));
    WriteHead(m_buf, m_len, 4, 1 + quint64(m_rowValues));
    WriteHead(m_buf, m_len, 0, quint64(status));
    m_inRow = 0;
}

// Guards the Add methods: it throws when no row is open or the open row is full. It runs before
// the write, so a refused value leaves no bytes behind. The array head already promised the count,
// and one item more would shift everything after it.
void TPacketWriter::Value()
{
    if (Q_UNLIKELY(m_inRow < 0 || m_inRow >= m_rowValues))
        Fail(QStringLiteral("valores demais na linha %1").arg(m_rows + 1));
    ++m_inRow;
}

void TPacketWriter::AddNull()
{
    Value();
    WriteSimple(m_buf, m_len, 0xF6);
}

void TPacketWriter::AddBool(bool v)
{
    Value();
    WriteSimple(m_buf, m_len, v ? 0xF5 : 0xF4);
}

void TPacketWriter::AddInt32(qint32 v)
{
    Value();
    WriteInteger(m_buf, m_len, v);
}

void TPacketWriter::AddInt64(qint64 v)
{
    Value();
    WriteInt64(m_buf, m_len, v);
}

void TPacketWriter::AddDouble(double v)
{
    Value();
    WriteDouble(m_buf, m_len, v);
}

void TPacketWriter::AddDate(double v)
{
    Value();
    WriteDate(m_buf, m_len, v);
}

void TPacketWriter::AddUtf8(const char *data, qsizetype len)
{
    Value();
    WriteString(m_buf, m_len, 3, data, len);
}

void TPacketWriter::AddString(const QString &v)
{
    const QByteArray u = v.toUtf8();
    AddUtf8(u.constData(), u.size());
}

// Adds all values of a record at once. A record has no head of its own, so its bytes can go
// straight into the row's array. A modified row takes two calls, current values first and then the
// original ones.
void TPacketWriter::AddRecord(const TRecord &r)
{
    if (m_inRow < 0 || m_inRow + r.Count() > m_rowValues)
        Fail(QStringLiteral("valores demais na linha %1").arg(m_rows + 1));
    m_inRow += r.Count();
    const QByteArrayView b = r.Bytes();
    if (!b.isEmpty())
        std::memcpy(Room(m_buf, m_len, b.size()), b.data(), size_t(b.size()));
}

void TPacketWriter::EndRow()
{
    if (m_inRow != m_rowValues)
        Fail(QStringLiteral("a linha %1 tem %2 valores; esperados %3").arg(m_rows + 1).arg(qMax(0, m_inRow)).arg(m_rowValues));
    Q_ASSERT(m_rows >= 0);
    m_inRow = -1;
    ++m_rows;
    if (m_sink && m_len >= (m_streaming ? m_pieceBytes : m_fromBytes))
        Flush();
}

void TPacketWriter::StreamTo(TSink sink, qsizetype pieceBytes, qsizetype fromBytes)
{
    Q_ASSERT(!m_streaming);
    m_sink = std::move(sink);
    m_pieceBytes = qMax<qsizetype>(4096, pieceBytes);
    m_fromBytes = fromBytes > 0 ? qMax(fromBytes, m_pieceBytes) : m_pieceBytes;
}

void TPacketWriter::Flush()
{
    char *d = m_buf.data();
    qsizetype from = 0;
    if (!m_streaming) {
        // The first piece: the rows' array gets the indefinite head in the last byte of its room.
        from = kRowsHeadRoom - 1;
        std::memmove(d + from, d, size_t(m_headLen));
        Q_ASSERT(quint8(d[from]) == 0x84);
        d[from] = char(0x85);   // the count follows the rows
        d[m_headLen + from] = char(0x9F);
        m_streaming = true;
    }
    m_sink(QByteArrayView(d + from, m_len - from));
    m_len = 0;   // the buffer is reused for the next piece
}

QByteArray TPacketWriter::Finish()
{
    if (m_inRow >= 0)
        Fail(QStringLiteral("linha %1 não terminada").arg(m_rows + 1));
    if (m_streaming) {
        // The last piece and the rows' break; nothing is left to answer.
        WriteSimple(m_buf, m_len, 0xFF);
        char *c = Room(m_buf, m_len, 9);
        c[0] = char(0x1B);
        qToBigEndian(quint64(m_rows), c + 1);
        m_sink(QByteArrayView(m_buf.constData(), m_len));
        m_buf = QByteArray();
        m_len = 0;
        m_rows = 0;
        m_streaming = false;
        return QByteArray();
    }
    // [head][room][rows] -> [head][rows' head][rows]: the head moves right by the room not used.
    const qsizetype headLen = m_headLen;
    const int h = HeadSize(quint64(m_rows));
    const qsizetype shift = kRowsHeadRoom - h;
    // The room after the head holds the longest rows' head; the rows follow it.
    Q_ASSERT(shift >= 0);
    Q_ASSERT(m_len >= headLen + kRowsHeadRoom && m_len <= m_buf.size());
    char *d = m_buf.data();
    PutHead(d + headLen + shift, 4, quint64(m_rows));
    std::memmove(d + shift, d, size_t(headLen));
    m_buf.resize(m_len);
    m_buf.remove(0, shift);
    if (m_buf.capacity() - m_buf.size() > qMax<qsizetype>(64 * 1024, m_buf.size() / 8))
        m_buf.squeeze();   // a large packet gives back what its last growth reserved
    QByteArray out = std::move(m_buf);
    m_buf = QByteArray();
    m_len = 0;
    m_rows = 0;
    return out;
}

QByteArray TDataPacket::Encode() const
{
    const int nf = int(FieldDefs.size());
    // All rows are checked before anything is written, so a bad row is reported with its number,
    // counted from 1, before the buffer is allocated.
    for (qsizetype ri = 0; ri < Rows.size(); ++ri) {
        const TPacketRow &row = Rows[ri];
        const quint64 status = quint64(row.Status);
        if (!KnownStatus(status))
            Fail(QStringLiteral("situação %1 inválida na linha %2").arg(status).arg(ri + 1));
        const bool hasCurrent = row.Status != TRowStatus::usDeleted;
        const bool hasOriginal =
            row.Status == TRowStatus::usModified || row.Status == TRowStatus::usDeleted;
        if (hasCurrent && !row.Current.IsValid())
            Fail(QStringLiteral("falta o registro atual na linha %1").arg(ri + 1));
        if (hasCurrent && row.Current.Count() != nf)
            Fail(QStringLiteral("a linha %1 tem %2 valores; esperados %3")
                     .arg(ri + 1).arg(row.Current.Count()).arg(nf));
        if (hasOriginal && !row.Original.IsValid())
            Fail(QStringLiteral("falta o registro original na linha %1").arg(ri + 1));
        if (hasOriginal && row.Original.Count() != nf)
            Fail(QStringLiteral("o registro original da linha %1 tem %2 valores; esperados %3")
                     .arg(ri + 1).arg(row.Original.Count()).arg(nf));
    }
    TPacketWriter w(FieldDefs);
    qsizetype estimate = w.Size() + 16;
    // Twelve bytes cover a row's array head (at most 9) and its status (1). Both records are
    // counted even if the status uses just one, so the sum may be high but saves repeated growth.
    for (const TPacketRow &row : Rows)
        estimate += 12 + row.Current.Bytes().size() + row.Original.Bytes().size();
    // Enlarges the room without moving the write position, which is kept apart in m_len.
    if (w.m_buf.size() < estimate)
        w.m_buf.resize(estimate);
    for (const TPacketRow &row : Rows) {
        w.BeginAnyRow(row.Status);
        if (row.Status != TRowStatus::usDeleted)
            w.AddRecord(row.Current);
        if (row.Status == TRowStatus::usModified || row.Status == TRowStatus::usDeleted)
            w.AddRecord(row.Original);
        w.EndRow();
    }
    return w.Finish();
}
// ---------------------------------------------------------------------------------------------
// Decoder
//
// A direct, bounds-checked reader of the CBOR items this format uses. Every length is checked
// against the bytes left before anything is copied or reserved. A record in canonical spelling is
// validated in place and kept as a view on the input; another spelling is rewritten into a record
// of its own. (A general CBOR stream reader costs several hundred instructions per item, which
// dominated the decoding of large packets.)

class TPacketDecoder {
public:
    /** A length or an item that runs past the end of a packet's first bytes: more is to come. */
    struct TNeedMore {};

    TPacketDecoder() = default;
    explicit TPacketDecoder(const QByteArray &in) { Attach(in, 0, false); }

    /** Reads `in` from offset `at`. With `partial`, `in` is the start of a packet whose bytes are
     *  still coming: whatever would run past its end raises TNeedMore instead of a refusal, so
     *  that what is read of it is read exactly as it is in the whole packet. */
    void Attach(const QByteArray &in, qsizetype at, bool partial)
    {
        m_in = &in;
        m_base = reinterpret_cast<const uchar *>(in.constData());
        m_p = m_base + at;
        m_end = m_base + in.size();
        m_partial = partial;
        // Records are views when their offsets fit their 32 bits (checked for each record while
        // the size is not known).
        m_views = partial || quint64(in.size()) <= std::numeric_limits<quint32>::max();
    }
    /** Reads the start of a packet still coming (partial), from offset `at`; records are then
     *  only spans (ReadRecordSpan), never views on it. */
    void Attach(QByteArrayView in, qsizetype at)
    {
        m_in = nullptr;
        m_base = reinterpret_cast<const uchar *>(in.data());
        m_p = m_base + at;
        m_end = m_base + in.size();
        m_partial = true;
        m_views = true;
    }
    void Detach() { m_in = nullptr; m_base = m_p = m_end = nullptr; }
    qsizetype Offset() const { return m_p - m_base; }
    void Seek(qsizetype at) { m_p = m_base + at; }
    qsizetype Remaining() const { return m_end - m_p; }
    quint8 Peek() const { return *m_p; }
    const uchar *End() const { return m_end; }

    TDataPacket Run()
    {
        TDataPacket p;
        const quint64 top = ReadPacketHead(p.FieldDefs);
        const quint64 nf = quint64(p.FieldDefs.size());
        const int n = int(nf);
        // The rows of a packet written in pieces have no length ahead: their count is its last item.
        const bool open = top == 5;
        quint64 nrows = 0;
        if (open) {
            if (Remaining() < 11 || *m_p != 0x9F || m_end[-9] != 0x1B)
                Fail(QStringLiteral("lista de linhas sem o total"));
            ++m_p;
            nrows = qFromBigEndian<quint64>(m_end - 8);
            if (nrows > quint64(Remaining()))
                Fail(QStringLiteral("lista de %1 elementos maior que os dados restantes").arg(nrows));
        } else {
            nrows = EnterArray(QStringLiteral("a lista de linhas"));
        }
        // A well-formed row takes at least its array head, its status and one byte per value:
        // reserve no more rows than the input can hold.
        p.Rows.reserve(qsizetype(qMin(nrows, quint64(Remaining()) / (2 + nf))));
        for (quint64 ri = 0; ri < nrows; ++ri) {
            TPacketRow row;
            row.Status = ReadRowHead(ri, nf);
            if (row.Status != TRowStatus::usDeleted)
                row.Current = ReadRecord(n);
            if (row.Status == TRowStatus::usModified || row.Status == TRowStatus::usDeleted)
                row.Original = ReadRecord(n);
            p.Rows.append(std::move(row));
        }
        Q_ASSERT(quint64(p.Rows.size()) == nrows);
        if (open) {
            if (Remaining() != 10 || *m_p != 0xFF)
                Fail(QStringLiteral("lista de linhas sem o fim"));
            m_p = m_end;   // the count, read above
        }
        if (m_p != m_end)
            Fail(QStringLiteral("dados após o fim do pacote"));
        return p;
    }

    /** The packet's array head, format, version and field definitions; returns the length of the
     *  packet's array (4: rows counted ahead, 5: the count after them) and leaves the position at
     *  the rows' array. */
    quint64 ReadPacketHead(QList<TFieldDef> &defs)
    {
        const quint64 top = EnterArray(QStringLiteral("o pacote"));
        if (top != 4 && top != 5)
            Fail(QStringLiteral("formato não reconhecido"));
        if (ReadText(QStringLiteral("o nome do formato"), 16) != QLatin1StringView(kFormatName))
            Fail(QStringLiteral("formato não reconhecido"));
        const quint64 version = ReadUInt(QStringLiteral("a versão"));
        if (version != kFormatVersion)
            Fail(QStringLiteral("versão %1 não suportada").arg(version));

        // Each definition takes at least 4 bytes (head, name, type, size).
        const quint64 nf = EnterArray(QStringLiteral("a lista de campos"));
        if (nf * 4 > quint64(Remaining())) {
            MoreToCome();
            Fail(QStringLiteral("quantidade de campos (%1) maior que os dados restantes").arg(nf));
        }
        defs.clear();
        defs.reserve(qsizetype(nf));
        for (quint64 i = 0; i < nf; ++i) {
            if (EnterArray(QStringLiteral("uma definição de campo")) != 3)
                Fail(QStringLiteral("definição do campo %1 deve ter 3 elementos").arg(i + 1));
            TFieldDef f;
            f.Name = ReadText(QStringLiteral("o nome do campo"), -1);
            const quint64 type = ReadUInt(QStringLiteral("o tipo do campo"));
            const quint64 size = ReadUInt(QStringLiteral("o tamanho do campo"));
            CheckFieldDef(f.Name, type, size);
            f.DataType = TFieldType(type);
            f.Size = int(size);
            defs.append(f);
        }
        CheckUniqueNames(defs);
        return top;
    }

    /** Row `ri`'s array head and status, checked against the `nf` fields; the records follow. */
    TRowStatus ReadRowHead(quint64 ri, quint64 nf)
    {
        const quint64 len = EnterArray(QStringLiteral("uma linha"));
        if (len == 0)
            Fail(QStringLiteral("a linha %1 está vazia").arg(ri + 1));
        const quint64 status = ReadUInt(QStringLiteral("a situação da linha"));
        if (!KnownStatus(status))
            Fail(QStringLiteral("situação %1 inválida na linha %2").arg(status).arg(ri + 1));
        const TRowStatus st = TRowStatus(status);
        const bool hasCurrent = st != TRowStatus::usDeleted;
        const bool hasOriginal = st == TRowStatus::usModified || st == TRowStatus::usDeleted;
        const quint64 expected = nf * ((hasCurrent ? 1 : 0) + (hasOriginal ? 1 : 0));
        if (len - 1 != expected)
            Fail(QStringLiteral("a linha %1 tem %2 valores; esperados %3").arg(ri + 1).arg(len - 1).arg(expected));
        return st;
    }

    /** Reads a record of `n` values. True when it is a view: its bytes, from `start` to the
     *  position, are in canonical spelling at offsets that fit 32 bits; otherwise `own` holds it
     *  rewritten. */
    Q_ALWAYS_INLINE bool ReadRecordSpan(int n, const uchar *&start, TRecord &own)
    {
        start = m_p;
        bool canonical = m_views;
        for (int i = 0; i < n; ++i)
            canonical &= ReadValue(nullptr);
        // A view stays inside the input, and its offset and length fit the record's 32 bits.
        Q_ASSERT(m_p >= start && m_p <= m_end);
        if (Q_LIKELY(canonical && quint64(m_p - m_base) <= std::numeric_limits<quint32>::max()))
            return true;
        // Another spelling of the same values: rewritten, so that equal values stay equal bytes.
        m_p = start;
        TRecordWriter w(n);
        for (int i = 0; i < n; ++i)
            ReadValue(&w);
        own = w.Finish();
        return false;
    }

    quint32 OffsetOf(const uchar *at) const { return quint32(at - m_base); }

    /** A record of `n` values that is the bytes [off, off + len) of `buf`. */
    static TRecord View(const QByteArray &buf, quint32 off, quint32 len, int n)
    {
        TRecord r;
        r.m_buf = buf;
        r.m_off = off;
        r.m_len = len;
        r.m_count = n;
        return r;
    }

    /** Raises TNeedMore when the bytes read are the start of a packet still coming. */
    Q_ALWAYS_INLINE void MoreToCome() const
    {
        if (m_partial)
            throw TNeedMore{};
    }

    quint64 EnterArray(const QString &what)
    {
        const Head h = ReadHead();
        if (h.major != 4)
            WrongType(what);
        if (h.ai == 31)
            Fail(QStringLiteral("lista sem comprimento definido"));
        if (h.arg > quint64(Remaining())) {
            MoreToCome();
            Fail(QStringLiteral("lista de %1 elementos maior que os dados restantes").arg(h.arg));
        }
        return h.arg;
    }

private:
    const QByteArray *m_in = nullptr;
    const uchar *m_base = nullptr;
    const uchar *m_p = nullptr;
    const uchar *m_end = nullptr;
    bool m_views = false;     // records can be views on the input (their offsets fit in 32 bits)
    bool m_partial = false;   // the input is the start of a packet still coming
    // Field names and chunked strings are assembled here; reused so that it keeps its capacity.
    QByteArray m_scratch;
    char *m_s = nullptr;
    qsizetype m_len = 0;

    struct Head {
        quint8 major;
        quint8 ai;     // additional information: < 24 inline, 24..27 argument bytes, 31 indefinite
        quint64 arg;   // the integer, length, tag, simple value or float bits
    };

    [[noreturn]] Q_NEVER_INLINE void Truncated() const
    {
        MoreToCome();
        Fail(QStringLiteral("fim inesperado dos dados"));
    }
    [[noreturn]] Q_NEVER_INLINE static void Malformed(quint8 ib)
    {
        Fail(QStringLiteral("CBOR malformado (byte inicial 0x%1)").arg(ib, 2, 16, QLatin1Char('0')));
    }
    [[noreturn]] Q_NEVER_INLINE void TextTooLong(quint64 len) const
    {
        MoreToCome();
        Fail(QStringLiteral("texto de %1 bytes maior que os dados restantes").arg(len));
    }
    [[noreturn]] Q_NEVER_INLINE static void BadUtf8() { Fail(QStringLiteral("texto com UTF-8 inválido")); }
    [[noreturn]] Q_NEVER_INLINE static void OutOfRange() { Fail(QStringLiteral("inteiro fora do intervalo")); }
    [[noreturn]] Q_NEVER_INLINE static void RecordTooLarge() { Fail(QStringLiteral("registro grande demais")); }

    // Reads one head and moves past it, but not past the contents of a string or array. For 19 01
    // 2C it returns major 0 and argument 300. It only makes sure the argument bytes exist; whether
    // the argument makes sense is left to the caller.
    Q_ALWAYS_INLINE Head ReadHead()
    {
        if (Q_UNLIKELY(m_p == m_end))
            Truncated();
        const quint8 ib = *m_p++;
        Head h{quint8(ib >> 5), quint8(ib & 31), 0};
        if (h.ai < 24) {
            h.arg = h.ai;
            return h;
        }
        switch (h.ai) {
        case 24:
            if (Q_UNLIKELY(Remaining() < 1))
                Truncated();
            h.arg = *m_p++;
            return h;
        case 25:
            if (Q_UNLIKELY(Remaining() < 2))
                Truncated();
            h.arg = qFromBigEndian<quint16>(m_p);
            m_p += 2;
            return h;
        case 26:
            if (Q_UNLIKELY(Remaining() < 4))
                Truncated();
            h.arg = qFromBigEndian<quint32>(m_p);
            m_p += 4;
            return h;
        case 27:
            if (Q_UNLIKELY(Remaining() < 8))
                Truncated();
            h.arg = qFromBigEndian<quint64>(m_p);
            m_p += 8;
            return h;
        // Strings, arrays and maps may have an indefinite length and major type 7 uses 31 as the
        // break code. Integers and tags have no such form.
        case 31:
            if (h.major <= 1 || h.major == 6)
                Malformed(ib);
            return h;  // indefinite length, or the break code (major 7)
        // Values 28 to 30 are reserved by the CBOR standard.
        default: Malformed(ib);
        }
    }

    [[noreturn]] static void WrongType(const QString &what)
    {
        Fail(QStringLiteral("tipo inesperado onde se esperava %1").arg(what));
    }

    // Accepts longer spellings too, such as 18 01 for 1, and returns the full 64-bit range;
    // callers check the limits of what they read.
    quint64 ReadUInt(const QString &what)
    {
        const Head h = ReadHead();
        if (h.major != 0)
            WrongType(what);
        return h.arg;
    }

    // Ensures room for `more` bytes after m_len in the scratch buffer.
    Q_ALWAYS_INLINE void Reserve(qsizetype more)
    {
        if (Q_UNLIKELY(m_len + more > m_scratch.size()))
            Grow(more);
    }

    Q_NEVER_INLINE void Grow(qsizetype more)
    {
        // Doubling keeps the number of reallocations low when a string comes in many chunks.
        m_scratch.resize(qMax(m_len + more, 2 * m_scratch.size() + 256));
        m_s = m_scratch.data();
    }

    // Appends the bytes of a text or byte string (definite or in definite chunks) to the scratch
    // buffer; `h` is its head.
    Q_ALWAYS_INLINE void ReadStringBytes(const Head &h)
    {
        // ReadChunks calls back into this method for each chunk but refuses a chunk that is itself
        // chunked, so the recursion goes no deeper than one level.
        if (Q_UNLIKELY(h.ai == 31)) {
            ReadChunks(h.major);
            return;
        }
        if (Q_UNLIKELY(h.arg > quint64(Remaining())))
            TextTooLong(h.arg);
        const qsizetype len = qsizetype(h.arg);
        if (len == 0)
            return;
        Reserve(len);
        std::memcpy(m_s + m_len, m_p, size_t(len));
        m_len += len;
        m_p += len;
    }

    Q_NEVER_INLINE void ReadChunks(quint8 major)
    {
        for (;;) {
            const Head c = ReadHead();
            if (c.major == 7 && c.ai == 31)
                return;
            // Chunks must be of the same major type as the string and have a definite length, so a
            // text cannot contain a piece of binary data.
            if (c.major != major || c.ai == 31)
                Fail(QStringLiteral("pedaço inválido num texto dividido"));
            ReadStringBytes(c);
        }
    }

    QString ReadText(const QString &what, qsizetype maxLen)
    {
        const Head h = ReadHead();
        if (h.major != 3)
            WrongType(what);
        // The text is appended at start and m_len is put back at once, which frees the space for
        // the next string. The bytes stay in place until then, long enough for the checks and the
        // copy into a QString.
        const qsizetype start = m_len;
        ReadStringBytes(h);
        const qsizetype len = m_len - start;
        m_len = start;
        if (maxLen >= 0 && len > maxLen)
            Fail(QStringLiteral("texto longo demais onde se esperava %1").arg(what));
        const QUtf8StringView text(m_s + start, len);
        if (!text.isValidUtf8())
            Fail(QStringLiteral("texto com UTF-8 inválido em %1").arg(what));
        return text.toString();
    }

    // Collects the bytes with OR and tests their top bits at the end: ASCII never sets 0x80, while
    // "é" (C3 A9) sets it in both bytes. It works eight bytes at a time, with memcpy because s may
    // be unaligned. Tail bytes land in the lowest byte, which the mask covers as well.
    static bool AsciiOnly(const char *s, qsizetype len)
    {
        quint64 acc = 0;
        qsizetype i = 0;
        for (; i + 8 <= len; i += 8) {
            quint64 w;
            std::memcpy(&w, s + i, 8);
            acc |= w;
        }
        for (; i < len; ++i)
            acc |= quint8(s[i]);
        return (acc & 0x8080808080808080ULL) == 0;
    }

    static qint64 Integer(const Head &h)
    {
        // CBOR can carry arguments up to 2^64 - 1, twice what qint64 holds. The limit suits both
        // signs: the largest argument allowed gives -1 - (2^63 - 1), the smallest qint64.
        if (Q_UNLIKELY(h.arg > quint64(std::numeric_limits<qint64>::max())))
            OutOfRange();
        return h.major == 0 ? qint64(h.arg) : -1 - qint64(h.arg);
    }

    static double Float(const Head &h)
    {
        switch (h.ai) {
        case 25: {  // half precision: sign, 5-bit exponent, 10-bit fraction
            const int bits = int(h.arg);
            // For 0x3C00 exp is 15 and mant 0, so the value is 1024 * 2^(15 - 25) = 1. Exponent 0
            // marks zero and subnormals, which lack the implicit 1024, and exponent 31 marks
            // infinity or NaN.
            const int exp = (bits >> 10) & 0x1f, mant = bits & 0x3ff;
            double v;
            if (exp == 0)
                v = std::ldexp(double(mant), -24);
            else if (exp != 31)
                v = std::ldexp(double(mant + 1024), exp - 25);
            else
                v = mant == 0 ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
            // The sign is applied last, so that it also reaches zero and infinity: 0x8000 gives
            // -0.0.
            return (bits & 0x8000) ? -v : v;
        }
        case 26: {
            const quint32 bits = quint32(h.arg);
            float f;
            std::memcpy(&f, &bits, 4);
            return double(f);
        }
        default: {
            double d;
            std::memcpy(&d, &h.arg, 8);
            return d;
        }
        }
    }

    static bool IsFloat(const Head &h) { return h.major == 7 && h.ai >= 25 && h.ai <= 27; }

    // Tells whether a head is as short as its argument allows, the mirror of HeadSize. 18 05 is
    // not, since 5 fits in the first byte; 18 64 is. It does not apply to floats, whose argument
    // is a bit pattern.
    static bool Canonical(const Head &h)
    {
        switch (h.ai) {
        case 24: return h.arg >= 24;
        case 25: return h.arg >= 0x100;
        case 26: return h.arg >= 0x10000;
        case 27: return h.arg > 0xFFFFFFFFu;
        default: return h.ai < 24;
        }
    }

    // Must use the same limits as WriteInt64. If they differed, ReadValue could accept as
    // canonical a spelling the writer does not produce, and equal values could end up with unequal
    // bytes.
    Q_ALWAYS_INLINE static bool Fits32(qint64 v)
    {
        return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    }

    // Checks the bytes of a text string (definite or chunked) and hands them out; `h` is its head.
    // Chunks are assembled in the scratch buffer.
    Q_ALWAYS_INLINE void StringBytes(const Head &h, const char *&data, qsizetype &len)
    {
        if (Q_LIKELY(h.ai != 31)) {
            if (Q_UNLIKELY(h.arg > quint64(Remaining())))
                TextTooLong(h.arg);
            // A definite string is not copied: data points into the input. In the chunked case it
            // points into the scratch buffer and holds only until the next string read there.
            data = reinterpret_cast<const char *>(m_p);
            len = qsizetype(h.arg);
            m_p += len;
        } else {
            // Starts the scratch buffer afresh, as ReadChunks appends at m_len.
            m_len = 0;
            ReadChunks(h.major);
            data = m_s;
            len = m_len;
        }
        // The cheap ASCII test spares most texts the full validation. A chunked text is checked as
        // a whole after joining; byte strings may hold anything.
        if (h.major == 3 && !AsciiOnly(data, len) && !QUtf8StringView(data, len).isValidUtf8())
            BadUtf8();
    }

    // Reads and checks one value; writes it in canonical spelling to `w` when given. Returns
    // whether the input spelled it canonically.
    Q_ALWAYS_INLINE bool ReadValue(TRecordWriter *w)
    {
        const Head h = ReadHead();
        switch (h.major) {
        case 0:
        case 1: {
            const qint64 v = Integer(h);
            if (w) {
                // An untagged integer is 32-bit or 64-bit by its value alone, just as ReadItem
                // will judge it later.
                if (Fits32(v))
                    w->AddInt32(qint32(v));
                else
                    w->AddInt64(v);
            }
            return Canonical(h);
        }
        case 2:
        case 3: {
            const char *data;
            qsizetype len;
            StringBytes(h, data, len);
            if (w) {
                if (h.major == 3)
                    w->AddUtf8(data, len);
                else
                    w->AddBytes(data, len);
            }
            return h.ai != 31 && Canonical(h);
        }
        case 6: {
            // A tag is followed by the item it applies to. Only its head is read, which is enough
            // since integers and floats lie entirely in their head; a nested tag or a string is
            // refused by the checks below.
            const Head t = ReadHead();
            if (h.arg == kTagInt64) {
                if (Q_UNLIKELY(t.major > 1))
                    BadTagged(h.arg);
                const qint64 v = Integer(t);
                if (w)
                    w->AddInt64(v);
                // Canonical needs three things: the tag in its 4-byte form (ai 26), the shortest
                // integer head, and a value that fits in 32 bits. A tagged 5000000000 is accepted
                // but reported as not canonical, because the writer leaves its tag out.
                return h.ai == 26 && Canonical(t) && Fits32(v);
            }
            if (h.arg == kTagDate) {
                if (Q_UNLIKELY(!IsFloat(t)))
                    BadTagged(h.arg);
                if (w)
                    w->AddDate(Float(t));
                return h.ai == 26 && t.ai == 27;
            }
            BadValue(h);
        }
        case 7:
            if (IsFloat(h)) {
                if (w)
                    w->AddDouble(Float(h));
                // Half and single floats are accepted and widened, but only the 64-bit form counts
                // as canonical.
                return h.ai == 27;
            }
            switch (h.ai) {
            // These four values have a single spelling here, one byte from F4 to F7, so they are
            // always canonical.
            case 20: if (w) w->AddBool(false); return true;
            case 21: if (w) w->AddBool(true); return true;
            case 22: if (w) w->AddNull(); return true;
            case 23: if (w) w->AddUnassigned(); return true;
            default: BadValue(h);
            }
        default: BadValue(h);
        }
    }

    [[noreturn]] Q_NEVER_INLINE static void BadTagged(quint64 tag)
    {
        WrongType(tag == kTagInt64 ? QStringLiteral("um inteiro de 64 bits") : QStringLiteral("uma data"));
    }

    [[noreturn]] Q_NEVER_INLINE static void BadValue(const Head &h)
    {
        if (h.major == 6)
            Fail(QStringLiteral("etiqueta %1 não suportada").arg(h.arg));
        if (h.major != 7)
            Fail(QStringLiteral("valor de tipo não suportado (listas e mapas não são valores)"));
        if (h.ai == 31)
            Fail(QStringLiteral("CBOR malformado (fim de lista fora de lugar)"));
        // The standard forbids the two-byte form for simple values below 32, so this is malformed
        // input and not merely an unsupported value.
        if (h.ai == 24 && h.arg < 32)
            Fail(QStringLiteral("CBOR malformado (valor simples %1 em dois bytes)").arg(h.arg));
        Fail(QStringLiteral("valor simples %1 não suportado").arg(h.arg));
    }

    TRecord ReadRecord(int n)
    {
        Q_ASSERT(m_in);
        const uchar *start;
        TRecord own;
        if (!ReadRecordSpan(n, start, own))
            return own;
        return View(*m_in, OffsetOf(start), quint32(m_p - start), n);
    }
};

// Decodes a whole packet or throws EDataPacketError. Its records may share cbor's data, so keeping
// the result can also keep the received bytes alive.
TDataPacket TDataPacket::Decode(const QByteArray &cbor)
{
    if (cbor.isEmpty())
        Fail(QStringLiteral("nenhum dado"));
    TPacketDecoder d(cbor);
    return d.Run();
}

TDataPacket TDataPacket::FromVariant(const Variant &v)
{
    if (v.VarType() != TVarType::varBytes)
        Fail(QStringLiteral("a variante não contém um pacote de dados"));
    // The array returned by ToBytes may be a temporary: the decoder uses it only during this call,
    // and records that are views hold their own reference to its data.
    return Decode(v.ToBytes());
}

// ---------------------------------------------------------------------------------------------
// TPacketStreamDecoder
//
// The decoder reads the bytes fed so far as the start of the packet (TPacketDecoder's partial
// mode): whatever it can read there it reads exactly as in the whole packet, and a length or item
// that runs past their end leaves it at the last row's boundary, to resume with more. So a refusal
// met while feeding is the one Decode meets at the same place. Decode checks two things before the
// rows that only the whole packet can show, the count after the rows of a packet written in
// pieces and that the count fits the bytes; Finish checks them first, then raises a refusal held
// from the rows (when its row is among those counted: the rows past the count would be Decode's
// "lista de linhas sem o fim").

struct TPacketStreamDecoder::TState {
    enum class TPhase { Head, Rows, RowsEnd, Failed, Finished, Taken };
    static constexpr quint32 kOwn = 0xFFFFFFFF;   // a span's length: its record is Own[Off]
    static constexpr qint64 kBlockRows = 8192;
    struct TSpan {
        quint32 Off = 0;
        quint32 Len = 0;
    };
    // A row as offsets into the packet: a list of these grows in blocks, never moved or copied.
    struct TRowRef {
        TSpan Current;
        TSpan Original;
        TRowStatus Status;
    };

    TPacketDecoder Dec;
    TPhase Phase = TPhase::Head;
    qsizetype Pos = 0;        // where decoding resumes: the rows' start or a row's boundary
    qsizetype RowsAt = 0;     // the rows' array head
    quint64 Top = 0;          // 4: the rows counted ahead; 5: their count after them
    quint64 Declared = 0;     // the rows' count ahead (5: the one after them, once finished)
    qint64 Count = 0;         // rows decoded
    QList<TFieldDef> Defs;
    std::vector<std::unique_ptr<TRowRef[]>> Blocks;
    QList<TRecord> Own;       // records rewritten in canonical spelling
    std::exception_ptr Error; // a refusal met while feeding
    bool ErrorInRows = false;
    qint64 ErrorRow = 0;      // the row it was met in (from 0)
    QByteArray Whole;

    // Reads the row at the position; it is kept only once all of it was read.
    void ReadRow()
    {
        const int n = int(Defs.size());
        TRowRef r;
        r.Status = Dec.ReadRowHead(quint64(Count), quint64(n));
        const bool hasCurrent = r.Status != TRowStatus::usDeleted;
        const bool hasOriginal = r.Status == TRowStatus::usModified || r.Status == TRowStatus::usDeleted;
        const uchar *cs = nullptr, *os = nullptr;
        qsizetype ce = 0;
        TRecord cown, oown;
        bool cview = true, oview = true;
        if (hasCurrent) {
            cview = Dec.ReadRecordSpan(n, cs, cown);
            ce = Dec.Offset();
        }
        if (hasOriginal)
            oview = Dec.ReadRecordSpan(n, os, oown);
        if (hasCurrent) {
            if (cview) {
                r.Current = TSpan{Dec.OffsetOf(cs), quint32(ce - Dec.OffsetOf(cs))};
            } else {
                Own.append(std::move(cown));
                r.Current = TSpan{quint32(Own.size() - 1), kOwn};
            }
        }
        if (hasOriginal) {
            if (oview) {
                r.Original = TSpan{Dec.OffsetOf(os), quint32(Dec.Offset() - Dec.OffsetOf(os))};
            } else {
                Own.append(std::move(oown));
                r.Original = TSpan{quint32(Own.size() - 1), kOwn};
            }
        }
        if (Count % kBlockRows == 0)
            Blocks.push_back(std::make_unique_for_overwrite<TRowRef[]>(size_t(kBlockRows)));
        Blocks.back()[size_t(Count % kBlockRows)] = r;
        ++Count;
    }

    // The head and field definitions, up to the rows; at the rows' array head of a packet in
    // pieces only its first byte is looked at here (its count is at the end).
    void ReadStart()
    {
        Top = Dec.ReadPacketHead(Defs);
        RowsAt = Dec.Offset();
        if (Top == 5) {
            if (Dec.Remaining() < 1)
                Dec.MoreToCome();
            if (Dec.Remaining() < 1 || Dec.Peek() != 0x9F)
                Fail(QStringLiteral("lista de linhas sem o total"));
            Dec.Seek(RowsAt + 1);
        } else {
            Declared = Dec.EnterArray(QStringLiteral("a lista de linhas"));
        }
        Pos = Dec.Offset();
        Phase = TPhase::Rows;
    }

    TRecord Record(const TSpan &s, int n)
    {
        if (s.Len == kOwn)
            return std::move(Own[s.Off]);
        return TPacketDecoder::View(Whole, s.Off, s.Len, n);
    }
};

TPacketStreamDecoder::TPacketStreamDecoder() : d(std::make_unique<TState>()) {}

TPacketStreamDecoder::~TPacketStreamDecoder() = default;

void TPacketStreamDecoder::Reset()
{
    d = std::make_unique<TState>();
}

void TPacketStreamDecoder::Feed(QByteArrayView gathered)
{
    TState &s = *d;
    using P = TState::TPhase;
    if ((s.Phase != P::Head && s.Phase != P::Rows) || gathered.size() <= s.Pos)
        return;
    s.Dec.Attach(gathered, s.Pos);
    try {
        if (s.Phase == P::Head)
            s.ReadStart();
        while (s.Phase == P::Rows) {
            if (s.Top == 5) {
                if (s.Dec.Remaining() == 0)
                    break;
                if (s.Dec.Peek() == 0xFF) {   // the rows' end: the count follows, checked by Finish
                    s.Phase = P::RowsEnd;
                    break;
                }
            } else if (quint64(s.Count) == s.Declared) {
                s.Phase = P::RowsEnd;
                break;
            }
            s.ReadRow();
            s.Pos = s.Dec.Offset();
        }
    } catch (const TPacketDecoder::TNeedMore &) {
        // The rest of the row (or of the head) is still to come: read again from Pos.
    } catch (const EDataPacketError &) {
        s.Error = std::current_exception();
        s.ErrorInRows = s.Phase == P::Rows;
        s.ErrorRow = s.Count;
        s.Phase = P::Failed;
    }
    s.Dec.Detach();
}

qint64 TPacketStreamDecoder::Rows() const
{
    return d->Phase == TState::TPhase::Head || (d->Phase == TState::TPhase::Failed && !d->ErrorInRows) ? -1 : d->Count;
}

qint64 TPacketStreamDecoder::RowsTotal() const
{
    using P = TState::TPhase;
    if (d->Phase == P::Finished || d->Phase == P::Taken)
        return qint64(d->Declared);
    if (d->Top == 4 && (d->Phase == P::Rows || d->Phase == P::RowsEnd || (d->Phase == P::Failed && d->ErrorInRows)))
        return qint64(d->Declared);
    return -1;
}

void TPacketStreamDecoder::Finish(const Variant &packet)
{
    if (packet.VarType() != TVarType::varBytes)
        Fail(QStringLiteral("a variante não contém um pacote de dados"));
    Finish(packet.ToBytes());
}

void TPacketStreamDecoder::Finish(const QByteArray &whole)
{
    using P = TState::TPhase;
    if (d->Phase == P::Finished || d->Phase == P::Taken || whole.size() < d->Pos)
        Reset();   // not the packet fed: read from its start
    TState &s = *d;
    try {
        if (whole.isEmpty())
            Fail(QStringLiteral("nenhum dado"));
        s.Dec.Attach(whole, s.Pos, false);
        if (s.Phase == P::Failed && !s.ErrorInRows)
            std::rethrow_exception(s.Error);
        if (s.Phase == P::Head)
            s.ReadStart();
        if (s.Top == 5) {
            s.Dec.Seek(s.RowsAt);
            const uchar *end = s.Dec.End();
            if (s.Dec.Remaining() < 11 || s.Dec.Peek() != 0x9F || end[-9] != 0x1B)
                Fail(QStringLiteral("lista de linhas sem o total"));
            s.Dec.Seek(s.RowsAt + 1);
            s.Declared = qFromBigEndian<quint64>(end - 8);
            if (s.Declared > quint64(s.Dec.Remaining()))
                Fail(QStringLiteral("lista de %1 elementos maior que os dados restantes").arg(s.Declared));
            if (quint64(s.Count) > s.Declared || (s.Phase == P::Failed && quint64(s.ErrorRow) >= s.Declared))
                Fail(QStringLiteral("lista de linhas sem o fim"));
        }
        if (s.Phase == P::Failed)
            std::rethrow_exception(s.Error);
        s.Dec.Seek(s.Pos);
        while (quint64(s.Count) < s.Declared)
            s.ReadRow();
        if (s.Top == 5) {
            if (s.Dec.Remaining() != 10 || s.Dec.Peek() != 0xFF)
                Fail(QStringLiteral("lista de linhas sem o fim"));
            s.Dec.Seek(whole.size());   // the count, read above
        }
        if (s.Dec.Offset() != whole.size())
            Fail(QStringLiteral("dados após o fim do pacote"));
    } catch (...) {
        s.Dec.Detach();
        s.Blocks.clear();
        s.Own.clear();
        s.Phase = P::Failed;
        s.ErrorInRows = false;
        s.Error = std::current_exception();
        throw;
    }
    s.Dec.Detach();
    s.Whole = whole;
    s.Phase = P::Finished;
}

const QList<TFieldDef> &TPacketStreamDecoder::FieldDefs() const
{
    return d->Defs;
}

qsizetype TPacketStreamDecoder::RowCount() const
{
    return d->Phase == TState::TPhase::Finished ? qsizetype(d->Count) : 0;
}

void TPacketStreamDecoder::TakeRows(const std::function<void(TPacketRow &&)> &each)
{
    TState &s = *d;
    if (s.Phase != TState::TPhase::Finished)
        Fail(QStringLiteral("pacote não terminado"));
    s.Phase = TState::TPhase::Taken;
    const int n = int(s.Defs.size());
    for (qint64 i = 0; i < s.Count; ++i) {
        const qint64 b = i / TState::kBlockRows;
        const TState::TRowRef &r = s.Blocks[size_t(b)][size_t(i % TState::kBlockRows)];
        TPacketRow row;
        row.Status = r.Status;
        if (r.Status != TRowStatus::usDeleted)
            row.Current = s.Record(r.Current, n);
        if (r.Status == TRowStatus::usModified || r.Status == TRowStatus::usDeleted)
            row.Original = s.Record(r.Original, n);
        if ((i + 1) % TState::kBlockRows == 0)
            s.Blocks[size_t(b)].reset();   // given out: its memory goes as the rows are taken
        each(std::move(row));
    }
    Reset();
}

TDataPacket TPacketStreamDecoder::TakePacket()
{
    TDataPacket p;
    p.FieldDefs = d->Defs;
    p.Rows.reserve(RowCount());
    TakeRows([&](TPacketRow &&row) { p.Rows.append(std::move(row)); });
    return p;
}
