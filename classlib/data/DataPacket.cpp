// Record buffers and the CBOR encoding of data packets.
//
// Record buffer (one QByteArray per row, native byte order, never leaves the process):
//   [0..4)              quint32 value count n
//   [4..4+n)            one tag byte per value (TSlotTag)
//   [4+n..4+9n)         one 8-byte slot per value:
//                         bool: 0/1 in byte 0; int32/int64: the integer; double/date: the double;
//                         text/bytes: quint32 offset into the buffer, quint32 length in bytes;
//                         null/unassigned: zeros
//   [4+9n..)            UTF-8 texts and byte strings, in slot order
// Every writer fills the buffer in the same order, so equal values give equal bytes and record
// equality is a byte comparison.
//
// Packet encoding (CBOR, RFC 8949; every array of definite length):
//   packet = [ "KMRDP", 1, fields, rows ]
//   fields = [ * [ name: text, type: uint (TFieldType, never ftUnknown), size: uint ] ]
//   rows   = [ * row ]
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
// The two tags are private to this format. Texts must be valid UTF-8. Writing goes through
// QCborStreamWriter. Reading is a direct bounds-checked reader (see TPacketDecoder) that also
// takes other well-formed spellings of the same values (half/single floats, longer integer heads,
// chunked strings) but nothing else: no maps, no nested arrays in rows, no other tags or simple
// values, no indefinite-length arrays, no data after the packet.
#include "DataPacket.h"
#include "SysUtils.h"
#include <QCborStreamWriter>
#include <QSet>
#include <QUtf8StringView>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

enum TSlotTag : quint8 {
    stNull = 0,
    stUnassigned,
    stBool,
    stInt32,
    stInt64,
    stDouble,
    stDate,
    stText,
    stBytes,
    stNone = 0xFF,  // not written yet
};

constexpr const char kFormatName[] = "KMRDP";
constexpr quint64 kFormatVersion = 1;
constexpr quint64 kTagInt64 = 0x4B4D01;
constexpr quint64 kTagDate = 0x4B4D02;

constexpr qsizetype HeaderSize(qsizetype n) { return 4 + 9 * n; }

[[noreturn]] void Fail(const QString &detail)
{
    throw EDataPacketError(QStringLiteral("Pacote de dados inválido: %1").arg(detail));
}

[[noreturn]] void RecordFail(const QString &detail)
{
    throw EDataPacketError(QStringLiteral("Registro inválido: %1").arg(detail));
}

bool KnownFieldType(quint64 t)
{
    return t >= quint64(TFieldType::ftString) && t <= quint64(TFieldType::ftBoolean);
}

bool KnownStatus(quint64 s)
{
    return s <= quint64(TRowStatus::usDeleted);
}

// Read-only view on a record buffer.
struct TRecordView {
    const char *p = nullptr;
    int n = 0;

    explicit TRecordView(const QByteArray &buf)
    {
        if (!buf.isEmpty()) {
            p = buf.constData();
            quint32 c;
            std::memcpy(&c, p, 4);
            n = int(c);
        }
    }
    void Check(int i) const
    {
        if (i < 0 || i >= n)
            RecordFail(QStringLiteral("índice %1 fora do intervalo (%2 valores)").arg(i).arg(n));
    }
    quint8 Tag(int i) const { return quint8(p[4 + i]); }
    const char *SlotPtr(int i) const { return p + 4 + n + 8 * qsizetype(i); }
    template <typename T> T Get(int i) const
    {
        T v;
        std::memcpy(&v, SlotPtr(i), sizeof(T));
        return v;
    }
    void Text(int i, const char *&data, qsizetype &len) const
    {
        quint32 off, l;
        std::memcpy(&off, SlotPtr(i), 4);
        std::memcpy(&l, SlotPtr(i) + 4, 4);
        data = p + off;
        len = l;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TRecordWriter

TRecordWriter::TRecordWriter(int count) : m_count(count)
{
    if (count < 0)
        RecordFail(QStringLiteral("quantidade de valores negativa"));
    m_buf = QByteArray(HeaderSize(count), '\0');
    const quint32 c = quint32(count);
    std::memcpy(m_buf.data(), &c, 4);
    std::memset(m_buf.data() + 4, stNone, size_t(count));
}

char *TRecordWriter::Slot(quint8 tag)
{
    if (m_next >= m_count)
        RecordFail(QStringLiteral("mais valores que os %1 declarados").arg(m_count));
    char *d = m_buf.data();
    d[4 + m_next] = char(tag);
    return d + 4 + m_count + 8 * qsizetype(m_next++);
}

void TRecordWriter::AddNull() { Slot(stNull); }
void TRecordWriter::AddUnassigned() { Slot(stUnassigned); }

void TRecordWriter::AddBool(bool v)
{
    Slot(stBool)[0] = v ? 1 : 0;
}

void TRecordWriter::AddInt32(qint32 v)
{
    std::memcpy(Slot(stInt32), &v, 4);
}

void TRecordWriter::AddInt64(qint64 v)
{
    std::memcpy(Slot(stInt64), &v, 8);
}

void TRecordWriter::AddDouble(double v)
{
    std::memcpy(Slot(stDouble), &v, 8);
}

void TRecordWriter::AddDate(double v)
{
    std::memcpy(Slot(stDate), &v, 8);
}

void TRecordWriter::AddText(quint8 tag, const char *data, qsizetype len)
{
    const qsizetype off = m_buf.size();
    if (len < 0 || quint64(off) + quint64(len) > std::numeric_limits<quint32>::max())
        RecordFail(QStringLiteral("texto grande demais"));
    char *s = Slot(tag);
    const quint32 o = quint32(off), l = quint32(len);
    std::memcpy(s, &o, 4);
    std::memcpy(s + 4, &l, 4);
    if (len > 0)
        m_buf.append(data, len);
}

void TRecordWriter::AddUtf8(const char *data, qsizetype len) { AddText(stText, data, len); }

void TRecordWriter::AddString(const QString &v)
{
    const QByteArray u = v.toUtf8();
    AddText(stText, u.constData(), u.size());
}

void TRecordWriter::AddBytes(const char *data, qsizetype len) { AddText(stBytes, data, len); }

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
    RecordFail(QStringLiteral("um registro não guarda arrays (valor %1)").arg(m_next + 1));
}

void TRecordWriter::AddFrom(const TRecord &r, int i)
{
    const TRecordView src(r.m_buf);
    src.Check(i);
    const quint8 tag = src.Tag(i);
    if (tag == stText || tag == stBytes) {
        const char *d;
        qsizetype len;
        src.Text(i, d, len);
        AddText(tag, d, len);
    } else {
        std::memcpy(Slot(tag), src.SlotPtr(i), 8);
    }
}

TRecord TRecordWriter::Finish()
{
    if (m_next != m_count)
        RecordFail(QStringLiteral("%1 de %2 valores escritos").arg(m_next).arg(m_count));
    TRecord r;
    r.m_buf = std::move(m_buf);
    m_buf = QByteArray();
    m_next = m_count = 0;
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

int TRecord::Count() const
{
    return TRecordView(m_buf).n;
}

TVarType TRecord::KindAt(int i) const
{
    const TRecordView r(m_buf);
    r.Check(i);
    switch (r.Tag(i)) {
    case stNull: return TVarType::varNull;
    case stUnassigned: return TVarType::varEmpty;
    case stBool: return TVarType::varBoolean;
    case stInt32: return TVarType::varInteger;
    case stInt64: return TVarType::varInt64;
    case stDouble: return TVarType::varDouble;
    case stDate: return TVarType::varDate;
    case stText: return TVarType::varString;
    case stBytes: return TVarType::varBytes;
    default: return TVarType::varNull;
    }
}

bool TRecord::IsNull(int i) const
{
    const TRecordView r(m_buf);
    r.Check(i);
    return r.Tag(i) == stNull || r.Tag(i) == stUnassigned;
}

Variant TRecord::Value(int i) const
{
    const TRecordView r(m_buf);
    r.Check(i);
    switch (r.Tag(i)) {
    case stUnassigned: return Variant();
    case stBool: return Variant(r.SlotPtr(i)[0] != 0);
    case stInt32: return Variant(int(r.Get<qint32>(i)));
    case stInt64: return Variant(r.Get<qint64>(i));
    case stDouble: return Variant(r.Get<double>(i));
    case stDate: return Variant(TDateTime(r.Get<double>(i)));
    case stText: {
        const char *d;
        qsizetype len;
        r.Text(i, d, len);
        return Variant(QString::fromUtf8(d, len));
    }
    case stBytes: {
        const char *d;
        qsizetype len;
        r.Text(i, d, len);
        return Variant(QByteArray(d, len));
    }
    default: return Variant::Null();
    }
}

QList<Variant> TRecord::Values() const
{
    const int n = Count();
    QList<Variant> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(Value(i));
    return out;
}

QString TRecord::StringAt(int i) const
{
    const TRecordView r(m_buf);
    r.Check(i);
    switch (r.Tag(i)) {
    case stNull:
    case stUnassigned: return QString();
    case stText: {
        const char *d;
        qsizetype len;
        r.Text(i, d, len);
        return QString::fromUtf8(d, len);
    }
    default: return Value(i).ToString();
    }
}

double TRecord::DoubleAt(int i) const
{
    const TRecordView r(m_buf);
    r.Check(i);
    switch (r.Tag(i)) {
    case stNull:
    case stUnassigned: return 0.0;
    case stInt32: return double(r.Get<qint32>(i));
    case stInt64: return double(r.Get<qint64>(i));
    case stDouble:
    case stDate: return r.Get<double>(i);
    default: return Value(i).ToDouble();
    }
}

qint64 TRecord::Int64At(int i) const
{
    const TRecordView r(m_buf);
    r.Check(i);
    switch (r.Tag(i)) {
    case stNull:
    case stUnassigned: return 0;
    case stInt32: return r.Get<qint32>(i);
    case stInt64: return r.Get<qint64>(i);
    default: return Value(i).ToInt64();
    }
}

TRecord TRecord::With(int i, const Variant &v) const
{
    const int n = Count();
    TRecordView(m_buf).Check(i);
    TRecordWriter w(n);
    w.m_buf.reserve(m_buf.size() + 64);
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
    return a.m_buf == b.m_buf;
}

// ---------------------------------------------------------------------------------------------
// TDataPacket

int TDataPacket::FieldIndex(const QString &name) const
{
    for (int i = 0; i < FieldDefs.size(); ++i)
        if (FieldDefs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

namespace {

void CheckFieldDef(const QString &name, quint64 type, quint64 size, QSet<QString> &seen)
{
    if (name.isEmpty())
        Fail(QStringLiteral("nome de campo vazio"));
    if (!KnownFieldType(type))
        Fail(QStringLiteral("tipo desconhecido (%1) no campo '%2'").arg(type).arg(name));
    if (size > quint64(std::numeric_limits<int>::max()))
        Fail(QStringLiteral("tamanho inválido no campo '%1'").arg(name));
    const QString key = name.toCaseFolded();
    if (seen.contains(key))
        Fail(QStringLiteral("campo '%1' repetido").arg(name));
    seen.insert(key);
}

void EncodeRecord(QCborStreamWriter &w, const TRecord &rec)
{
    const TRecordView r(rec.Buffer());
    for (int i = 0; i < r.n; ++i) {
        switch (r.Tag(i)) {
        case stNull: w.appendNull(); break;
        case stUnassigned: w.appendUndefined(); break;
        case stBool: w.append(r.SlotPtr(i)[0] != 0); break;
        case stInt32: w.append(qint64(r.Get<qint32>(i))); break;
        case stInt64: {
            const qint64 v = r.Get<qint64>(i);
            if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
                w.append(QCborTag(kTagInt64));
            w.append(v);
            break;
        }
        case stDouble: w.append(r.Get<double>(i)); break;
        case stDate:
            w.append(QCborTag(kTagDate));
            w.append(r.Get<double>(i));
            break;
        case stText: {
            const char *d;
            qsizetype len;
            r.Text(i, d, len);
            w.appendTextString(d, len);
            break;
        }
        case stBytes: {
            const char *d;
            qsizetype len;
            r.Text(i, d, len);
            w.appendByteString(d, len);
            break;
        }
        default: Fail(QStringLiteral("registro com valor não escrito"));
        }
    }
}

}  // namespace

QByteArray TDataPacket::Encode() const
{
    QSet<QString> seen;
    for (const TFieldDef &f : FieldDefs) {
        if (f.Size < 0)
            Fail(QStringLiteral("tamanho inválido no campo '%1'").arg(f.Name));
        CheckFieldDef(f.Name, quint64(f.DataType), quint64(f.Size), seen);
    }
    const int nf = int(FieldDefs.size());
    qsizetype estimate = 64;
    for (const TPacketRow &row : Rows)
        estimate += row.Current.Buffer().size() + row.Original.Buffer().size();

    QByteArray out;
    out.reserve(estimate);
    QCborStreamWriter w(&out);
    w.startArray(4);
    w.append(QLatin1StringView(kFormatName));
    w.append(kFormatVersion);
    w.startArray(quint64(nf));
    for (const TFieldDef &f : FieldDefs) {
        w.startArray(3);
        w.append(f.Name);
        w.append(quint64(f.DataType));
        w.append(quint64(f.Size));
        w.endArray();
    }
    w.endArray();
    w.startArray(quint64(Rows.size()));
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
        w.startArray(1 + quint64(nf) * ((hasCurrent ? 1 : 0) + (hasOriginal ? 1 : 0)));
        w.append(status);
        if (hasCurrent)
            EncodeRecord(w, row.Current);
        if (hasOriginal)
            EncodeRecord(w, row.Original);
        w.endArray();
    }
    w.endArray();
    w.endArray();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Decoder
//
// A direct, bounds-checked reader of the CBOR items this format uses. Every length is checked
// against the bytes left before anything is copied or reserved; text bytes are copied once,
// straight into the record buffer being built. (A general CBOR stream reader costs several
// hundred instructions per item, which dominated the decoding of large packets.)

class TPacketDecoder {
public:
    explicit TPacketDecoder(const QByteArray &in)
        : m_p(reinterpret_cast<const uchar *>(in.constData())), m_end(m_p + in.size())
    {
    }

    TDataPacket Run()
    {
        TDataPacket p;
        if (EnterArray(QStringLiteral("o pacote")) != 4)
            Fail(QStringLiteral("formato não reconhecido"));
        if (ReadText(QStringLiteral("o nome do formato"), 16) != QLatin1StringView(kFormatName))
            Fail(QStringLiteral("formato não reconhecido"));
        const quint64 version = ReadUInt(QStringLiteral("a versão"));
        if (version != kFormatVersion)
            Fail(QStringLiteral("versão %1 não suportada").arg(version));

        // Each definition takes at least 4 bytes (head, name, type, size).
        const quint64 nf = EnterArray(QStringLiteral("a lista de campos"));
        if (nf * 4 > quint64(Remaining()))
            Fail(QStringLiteral("quantidade de campos (%1) maior que os dados restantes").arg(nf));
        p.FieldDefs.reserve(qsizetype(nf));
        QSet<QString> seen;
        for (quint64 i = 0; i < nf; ++i) {
            if (EnterArray(QStringLiteral("uma definição de campo")) != 3)
                Fail(QStringLiteral("definição do campo %1 deve ter 3 elementos").arg(i + 1));
            TFieldDef f;
            f.Name = ReadText(QStringLiteral("o nome do campo"), -1);
            const quint64 type = ReadUInt(QStringLiteral("o tipo do campo"));
            const quint64 size = ReadUInt(QStringLiteral("o tamanho do campo"));
            CheckFieldDef(f.Name, type, size, seen);
            f.DataType = TFieldType(type);
            f.Size = int(size);
            p.FieldDefs.append(f);
        }

        const int n = int(nf);
        const quint64 nrows = EnterArray(QStringLiteral("a lista de linhas"));
        // A well-formed row takes at least its array head, its status and one byte per value:
        // reserve no more rows than the input can hold.
        p.Rows.reserve(qsizetype(qMin(nrows, quint64(Remaining()) / (2 + nf))));
        for (quint64 ri = 0; ri < nrows; ++ri) {
            const quint64 len = EnterArray(QStringLiteral("uma linha"));
            if (len == 0)
                Fail(QStringLiteral("a linha %1 está vazia").arg(ri + 1));
            const quint64 status = ReadUInt(QStringLiteral("a situação da linha"));
            if (!KnownStatus(status))
                Fail(QStringLiteral("situação %1 inválida na linha %2").arg(status).arg(ri + 1));
            TPacketRow row;
            row.Status = TRowStatus(status);
            const bool hasCurrent = row.Status != TRowStatus::usDeleted;
            const bool hasOriginal =
                row.Status == TRowStatus::usModified || row.Status == TRowStatus::usDeleted;
            const quint64 expected = nf * ((hasCurrent ? 1 : 0) + (hasOriginal ? 1 : 0));
            if (len - 1 != expected)
                Fail(QStringLiteral("a linha %1 tem %2 valores; esperados %3")
                         .arg(ri + 1).arg(len - 1).arg(expected));
            if (hasCurrent)
                row.Current = ReadRecord(n);
            if (hasOriginal)
                row.Original = ReadRecord(n);
            p.Rows.append(std::move(row));
        }
        if (m_p != m_end)
            Fail(QStringLiteral("dados após o fim do pacote"));
        return p;
    }

private:
    const uchar *m_p;
    const uchar *m_end;
    // The record being built; reused for every record so that it keeps its capacity.
    QByteArray m_scratch;
    char *m_s = nullptr;
    qsizetype m_len = 0;

    struct Head {
        quint8 major;
        quint8 ai;     // additional information: < 24 inline, 24..27 argument bytes, 31 indefinite
        quint64 arg;   // the integer, length, tag, simple value or float bits
    };

    qsizetype Remaining() const { return m_end - m_p; }

    [[noreturn]] Q_NEVER_INLINE static void Truncated() { Fail(QStringLiteral("fim inesperado dos dados")); }
    [[noreturn]] Q_NEVER_INLINE static void Malformed(quint8 ib)
    {
        Fail(QStringLiteral("CBOR malformado (byte inicial 0x%1)").arg(ib, 2, 16, QLatin1Char('0')));
    }
    [[noreturn]] Q_NEVER_INLINE static void TextTooLong(quint64 len)
    {
        Fail(QStringLiteral("texto de %1 bytes maior que os dados restantes").arg(len));
    }
    [[noreturn]] Q_NEVER_INLINE static void BadUtf8() { Fail(QStringLiteral("texto com UTF-8 inválido")); }
    [[noreturn]] Q_NEVER_INLINE static void OutOfRange() { Fail(QStringLiteral("inteiro fora do intervalo")); }
    [[noreturn]] Q_NEVER_INLINE static void RecordTooLarge() { Fail(QStringLiteral("registro grande demais")); }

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
        case 31:
            if (h.major <= 1 || h.major == 6)
                Malformed(ib);
            return h;  // indefinite length, or the break code (major 7)
        default: Malformed(ib);
        }
    }

    [[noreturn]] static void WrongType(const QString &what)
    {
        Fail(QStringLiteral("tipo inesperado onde se esperava %1").arg(what));
    }

    quint64 EnterArray(const QString &what)
    {
        const Head h = ReadHead();
        if (h.major != 4)
            WrongType(what);
        if (h.ai == 31)
            Fail(QStringLiteral("lista sem comprimento definido"));
        if (h.arg > quint64(Remaining()))
            Fail(QStringLiteral("lista de %1 elementos maior que os dados restantes").arg(h.arg));
        return h.arg;
    }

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
        m_scratch.resize(qMax(m_len + more, 2 * m_scratch.size() + 256));
        m_s = m_scratch.data();
    }

    // Appends the bytes of a text or byte string (definite or in definite chunks) to the scratch
    // buffer; `h` is its head.
    Q_ALWAYS_INLINE void ReadStringBytes(const Head &h)
    {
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
        if (Q_UNLIKELY(h.arg > quint64(std::numeric_limits<qint64>::max())))
            OutOfRange();
        return h.major == 0 ? qint64(h.arg) : -1 - qint64(h.arg);
    }

    static double Float(const Head &h)
    {
        switch (h.ai) {
        case 25: {  // half precision: sign, 5-bit exponent, 10-bit fraction
            const int bits = int(h.arg);
            const int exp = (bits >> 10) & 0x1f, mant = bits & 0x3ff;
            double v;
            if (exp == 0)
                v = std::ldexp(double(mant), -24);
            else if (exp != 31)
                v = std::ldexp(double(mant + 1024), exp - 25);
            else
                v = mant == 0 ? std::numeric_limits<double>::infinity()
                              : std::numeric_limits<double>::quiet_NaN();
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

    // Reads value i of a record of n values into the scratch buffer.
    Q_ALWAYS_INLINE void ReadValue(int n, int i)
    {
        char *tagAt = m_s + 4 + i;
        char *slot = m_s + 4 + n + 8 * qsizetype(i);
        const Head h = ReadHead();
        switch (h.major) {
        case 0:
        case 1: {
            const qint64 v = Integer(h);
            if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
                const qint32 v32 = qint32(v);
                *tagAt = char(stInt32);
                std::memcpy(slot, &v32, 4);
            } else {
                *tagAt = char(stInt64);
                std::memcpy(slot, &v, 8);
            }
            return;
        }
        case 2:
        case 3: {
            const qsizetype start = m_len;
            ReadStringBytes(h);  // may move the buffer: tagAt and slot are recomputed below
            const qsizetype len = m_len - start;
            if (h.major == 3 && !AsciiOnly(m_s + start, len)
                && !QUtf8StringView(m_s + start, len).isValidUtf8())
                BadUtf8();
            if (Q_UNLIKELY(quint64(m_len) > std::numeric_limits<quint32>::max()))
                RecordTooLarge();
            m_s[4 + i] = char(h.major == 3 ? stText : stBytes);
            const quint32 o = quint32(start), l = quint32(len);
            std::memcpy(m_s + 4 + n + 8 * qsizetype(i), &o, 4);
            std::memcpy(m_s + 4 + n + 8 * qsizetype(i) + 4, &l, 4);
            return;
        }
        case 6: {
            const Head t = ReadHead();
            if (h.arg == kTagInt64) {
                if (Q_UNLIKELY(t.major > 1))
                    BadTagged(h.arg);
                const qint64 v = Integer(t);
                *tagAt = char(stInt64);
                std::memcpy(slot, &v, 8);
            } else if (h.arg == kTagDate) {
                if (Q_UNLIKELY(!IsFloat(t)))
                    BadTagged(h.arg);
                const double d = Float(t);
                *tagAt = char(stDate);
                std::memcpy(slot, &d, 8);
            } else {
                BadValue(h);
            }
            return;
        }
        case 7:
            if (IsFloat(h)) {
                const double d = Float(h);
                *tagAt = char(stDouble);
                std::memcpy(slot, &d, 8);
                return;
            }
            switch (h.ai) {
            case 20: *tagAt = char(stBool); slot[0] = 0; return;
            case 21: *tagAt = char(stBool); slot[0] = 1; return;
            case 22: *tagAt = char(stNull); return;
            case 23: *tagAt = char(stUnassigned); return;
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
        if (h.ai == 24 && h.arg < 32)
            Fail(QStringLiteral("CBOR malformado (valor simples %1 em dois bytes)").arg(h.arg));
        Fail(QStringLiteral("valor simples %1 não suportado").arg(h.arg));
    }

    TRecord ReadRecord(int n)
    {
        m_len = 0;
        const qsizetype header = HeaderSize(n);
        Reserve(header);
        const quint32 c = quint32(n);
        std::memcpy(m_s, &c, 4);
        std::memset(m_s + 4, stNull, size_t(n));
        std::memset(m_s + 4 + n, 0, size_t(8) * size_t(n));
        m_len = header;
        for (int i = 0; i < n; ++i)
            ReadValue(n, i);
        TRecord r;
        r.m_buf = QByteArray(m_s, m_len);
        return r;
    }
};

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
    return Decode(v.ToBytes());
}
