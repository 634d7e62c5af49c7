// The wire codec: see RpcCodec.h for the protocol.
#include "RpcCodec.h"
#include "CborWrite.h"
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QIODevice>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace Rpc {

namespace {

// Turns variants, requests and answers into CBOR frames and back, and cuts a byte stream into
// those frames. On the way out TWriter fills a buffer behind room left for the length header; byte
// strings of 64 KiB or more can be kept aside, so that the parted encoders copy them straight into
// their frames. On the way in TFrameReader finds frame ends, the head readers recognise parts and
// chunks by their first bytes, and the Decode functions read through ReadVariant. Lengths are
// checked against the bytes left before memory is taken for them, and whatever breaks the protocol
// ends here as an ERpcProtocolError.
[[noreturn]] void Fail(const QString &why)
{
    throw ERpcProtocolError(QStringLiteral("Mensagem inválida do protocolo do servidor de aplicação: %1.").arg(why));
}

// Integers go out untagged and 64-bit ones behind TagInt64, because ReadVariant narrows an
// untagged number to int when it fits: an Int64 holding 5 would otherwise come back as a plain
// integer. Dates are tagged doubles for the same reason. TWriter::Value has to stay byte for byte
// in step with this.
void WriteValue(QCborStreamWriter &w, const Variant &v, int depth)
{
    switch (v.VarType()) {
    case TVarType::varEmpty: w.append(QCborSimpleType::Undefined); break;
    case TVarType::varNull: w.append(nullptr); break;
    case TVarType::varBoolean: w.append(v.ToBool()); break;
    case TVarType::varInteger: w.append(qint64(v.ToInt())); break;
    case TVarType::varInt64:
        w.append(QCborTag(TagInt64));
        w.append(v.ToInt64());
        break;
    case TVarType::varDouble: w.append(v.ToDouble()); break;
    case TVarType::varString: w.append(v.ToString()); break;
    case TVarType::varDate:
        w.append(QCborTag(TagDate));
        w.append(v.ToDateTime().Value);
        break;
    case TVarType::varBytes: w.append(v.ToBytes()); break;
    case TVarType::varArray: {
        // An outermost array has depth 0, so MaxDepth levels of nesting pass and one more is
        // refused. ReadVariant applies the same bound, so nothing is written here that it would
        // refuse for nesting.
        if (depth >= MaxDepth)
            Fail(QStringLiteral("matrizes aninhadas demais"));
        const VariantArray &items = v.ToArray();
        // The array is opened with its length, since ReadVariant refuses containers of indefinite
        // length.
        w.startArray(quint64(items.size()));
        for (const Variant &item : items)
            WriteValue(w, item, depth + 1);
        w.endArray();
        break;
    }
    }
}

// The protocol's own writer: the same bytes QCborStreamWriter gives for WriteValue's calls,
// without an item-by-item trip through a QIODevice. Byte strings from `spliceFrom` bytes on are
// not copied: their heads are written and the strings kept aside (TAnswerFrames).
struct TWriter {
    // Buf may be larger than what has been written; Len is the end of the written bytes. Whoever
    // uses Buf directly first cuts it to Len.
    QByteArray Buf;
    qsizetype Len = 0;
    qsizetype SpliceFrom = -1;                        // -1: copy every string
    QList<QPair<qsizetype, QByteArray>> Spliced;      // (position in Buf, string)

    // The bytes are copied as they stand under the head of a UTF-8 text (major type 3), so only
    // ASCII literals such as the protocol's keys may come this way.
    void Text(QLatin1StringView t) { CborWrite::WriteString(Buf, Len, 3, t.data(), t.size()); }
    void Text(const QString &t)
    {
        // The head counts UTF-8 bytes, not characters: "não" has three characters and is written
        // with length 4.
        const QByteArray u = t.toUtf8();
        CborWrite::WriteString(Buf, Len, 3, u.constData(), u.size());
    }
    void Tag(quint64 tag) { CborWrite::WriteHead(Buf, Len, 6, tag); }
    void Value(const Variant &v, int depth)
    {
        using namespace CborWrite;
        switch (v.VarType()) {
        // These bytes are CBOR's simple values, major type 7 with 20 to 23: 0xF4 false, 0xF5 true,
        // 0xF6 null, 0xF7 undefined.
        case TVarType::varEmpty: WriteSimple(Buf, Len, 0xF7); break;
        case TVarType::varNull: WriteSimple(Buf, Len, 0xF6); break;
        case TVarType::varBoolean: WriteSimple(Buf, Len, v.ToBool() ? 0xF5 : 0xF4); break;
        case TVarType::varInteger: WriteInteger(Buf, Len, v.ToInt()); break;
        case TVarType::varInt64:
            Tag(TagInt64);
            WriteInteger(Buf, Len, v.ToInt64());
            break;
        case TVarType::varDouble: WriteDouble(Buf, Len, v.ToDouble()); break;
        case TVarType::varString: Text(v.ToString()); break;
        case TVarType::varDate:
            Tag(TagDate);
            WriteDouble(Buf, Len, v.ToDateTime().Value);
            break;
        case TVarType::varBytes: {
            const QByteArray b = v.ToBytes();
            // Only the head of a large string enters Buf. The position noted is Len after that
            // head, the exact place where the string's bytes belong when the payload is put
            // together.
            if (SpliceFrom >= 0 && b.size() >= SpliceFrom) {
                WriteHead(Buf, Len, 2, quint64(b.size()));
                Spliced.append({Len, b});
            } else {
                WriteString(Buf, Len, 2, b.constData(), b.size());
            }
            break;
        }
        case TVarType::varArray: {
            if (depth >= MaxDepth)
                Fail(QStringLiteral("matrizes aninhadas demais"));
            const VariantArray &items = v.ToArray();
            WriteHead(Buf, Len, 4, quint64(items.size()));
            for (const Variant &item : items)
                Value(item, depth + 1);
            break;
        }
        }
    }
    void Answer(const TRpcAnswer &ans)
    {
        using namespace CborWrite;
        // The count in the map head must equal the pairs written below it: a failure has "error"
        // alone, a success "result" and "args", and "busy" adds one to either when it is set.
        // DecodeAnswerAt refuses an answer that mixes "error" with the other two.
        if (!ans.Ok) {
            WriteHead(Buf, Len, 5, ans.Busy ? 2 : 1);
            Text(QLatin1StringView("error"));
            Text(ans.Error);
            if (ans.Busy) {
                Text(QLatin1StringView("busy"));
                WriteHead(Buf, Len, 7, 21);   // true
            }
            return;
        }
        WriteHead(Buf, Len, 5, ans.Busy ? 3 : 2);
        Text(QLatin1StringView("result"));
        Value(ans.Result, 0);
        Text(QLatin1StringView("args"));
        WriteHead(Buf, Len, 4, quint64(ans.Args.size()));
        for (const Variant &a : ans.Args)
            Value(a, 0);
        if (ans.Busy) {
            Text(QLatin1StringView("busy"));
            WriteHead(Buf, Len, 7, 21);   // true
        }
    }
    // Writes the payload's length, header not counted, into the room left at the front. Len must
    // therefore have started at FrameHeaderBytes, and Spliced must be empty, as strings kept aside
    // are not in Buf. Buf is moved out, so the writer is used up afterwards.
    QByteArray Frame()
    {
        Buf.resize(Len);
        qToBigEndian(quint32(Len - FrameHeaderBytes), Buf.data());
        return std::move(Buf);
    }
};

// The decoding side uses the same limit: from this size on DecodeAnswerAt can leave a result in
// place and TakeViewed can hand over its buffer.
constexpr qsizetype kSpliceBytes = 64 * 1024;   // byte strings from this size on are not copied

/** Bytes left in the input from the reader's position: no declared length may exceed them. */
quint64 Remaining(const QCborStreamReader &r, qsizetype total)
{
    const qint64 left = qint64(total) - r.currentOffset();
    // A negative difference turned into an unsigned number would become huge and let every length
    // check pass, so it counts as zero.
    return left > 0 ? quint64(left) : 0;
}

// Turns an error the Qt reader has recorded into the protocol's own exception.
void CheckReader(QCborStreamReader &r)
{
    if (r.lastError() != QCborError::NoError)
        Fail(r.lastError().toString());
}

// Reads a whole text and leaves the reader on the item after it, so callers must not call next()
// as well.
QString ReadText(QCborStreamReader &r, qsizetype total)
{
    if (!r.isLengthKnown())
        Fail(QStringLiteral("texto de comprimento indefinido"));
    // Checked before a byte is read: a head that declares a gigabyte in a 20-byte message fails
    // here and not while memory is being taken.
    if (r.length() > Remaining(r, total))
        Fail(QStringLiteral("texto truncado"));
    QString out;
    auto chunk = r.readString();
    // Qt hands a string out in pieces even when its length is known. Only EndOfString shows that
    // it was read to its end; any other status that leaves the loop is an error.
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status != QCborStreamReader::EndOfString)
        Fail(QStringLiteral("texto malformado"));
    return out;
}

// Works as ReadText does, for byte strings: length checked first, pieces joined, the reader left
// on the next item.
QByteArray ReadBytes(QCborStreamReader &r, qsizetype total)
{
    if (!r.isLengthKnown())
        Fail(QStringLiteral("bytes de comprimento indefinido"));
    if (r.length() > Remaining(r, total))
        Fail(QStringLiteral("bytes truncados"));
    QByteArray out;
    auto chunk = r.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readByteArray();
    }
    if (chunk.status != QCborStreamReader::EndOfString)
        Fail(QStringLiteral("bytes malformados"));
    return out;
}

// Reads an integer of either sign that fits 64 signed bits and steps past it; anything else, such
// as a text behind TagInt64, is refused.
qint64 ReadInteger(QCborStreamReader &r)
{
    if (r.isUnsignedInteger()) {
        const quint64 u = r.toUnsignedInteger();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            Fail(QStringLiteral("inteiro fora do intervalo"));
        r.next();
        return qint64(u);
    }
    if (r.isNegativeInteger()) {
        // Qt gives the magnitude: the value is -n (n == 0 stands for -2^64, out of range).
        const quint64 n = quint64(r.toNegativeInteger());
        // The negative side reaches one further than the positive one: a magnitude of 2^63 is the
        // smallest qint64 and is accepted.
        if (n == 0 || n > quint64(std::numeric_limits<qint64>::max()) + 1)
            Fail(QStringLiteral("inteiro fora do intervalo"));
        r.next();
        // Negated while unsigned, where wrapping is defined: a magnitude of 5 becomes 2^64 - 5,
        // which as qint64 is -5. Negating after the conversion would overflow for 2^63.
        return qint64(0 - n);
    }
    Fail(QStringLiteral("inteiro esperado"));
}

// Accepts all three CBOR widths, since an encoder may shorten a number such as 1.5 without loss;
// widening to double is exact.
double ReadFloat(QCborStreamReader &r)
{
    double d = 0;
    switch (r.type()) {
    case QCborStreamReader::Float16: d = double(float(r.toFloat16())); break;
    case QCborStreamReader::Float: d = double(r.toFloat()); break;
    case QCborStreamReader::Double: d = r.toDouble(); break;
    default: Fail(QStringLiteral("número de ponto flutuante esperado"));
    }
    r.next();
    return d;
}

// A function and not a macro, so the condition runs in every build. Several callers rely on that
// and advance the reader inside it, as in Expect(r.enterContainer(), ...). The message is read as
// UTF-8 because of its accents.
void Expect(bool ok, const char *what)
{
    if (!ok)
        Fail(QString::fromUtf8(what));
}

QString ReadKey(QCborStreamReader &r, qsizetype total)
{
    Expect(r.isString(), "chave de texto esperada");
    return ReadText(r, total);
}

/** Opens a map of known length; returns its number of pairs. */
quint64 EnterMap(QCborStreamReader &r, qsizetype total)
{
    Expect(r.isMap(), "mapa esperado");
    Expect(r.isLengthKnown(), "mapa de comprimento indefinido");
    const quint64 n = r.length();
    // A pair takes at least two bytes, one for the key and one for the value. The bound of 16 is
    // tested first, so that doubling n cannot overflow.
    Expect(n <= 16 && n * 2 <= Remaining(r, total), "mapa com entradas demais");
    Expect(r.enterContainer(), "mapa malformado");
    return n;
}

// Closes a map or array that must have been read to its end. The reader's own error is looked at
// first, so a malformed item is reported as such and not as a surplus entry.
void LeaveContainer(QCborStreamReader &r)
{
    CheckReader(r);
    Expect(!r.hasNext(), "entradas demais");
    Expect(r.leaveContainer(), "contêiner malformado");
}

// The message has to fill the payload exactly; bytes after the outermost item are refused.
void CheckEnd(QCborStreamReader &r, const QByteArray &payload)
{
    CheckReader(r);
    Expect(r.currentOffset() == payload.size(), "dados depois do fim da mensagem");
}

// Reads a list through ReadVariant, so the array itself and everything in it count towards the
// message's `items`.
VariantArray ReadArgs(QCborStreamReader &r, qsizetype total, int &items)
{
    const Variant v = ReadVariant(r, total, items, 0);
    Expect(v.IsArray(), "lista de argumentos esperada");
    return v.ToArray();
}

}  // namespace

void WriteVariant(QCborStreamWriter &w, const Variant &v)
{
    WriteValue(w, v, 0);
}

// Reads one value, nested ones included, and leaves the reader after it. `items` belongs to the
// whole message and is handed on through every call, while `depth` grows only inside arrays.
// Without a shared count, many small arrays could together exceed MaxItems.
Variant ReadVariant(QCborStreamReader &r, qsizetype total, int &items, int depth)
{
    // An array counts as well as its elements: [1, 2] uses three of the MaxItems values.
    if (++items > MaxItems)
        Fail(QStringLiteral("valores demais"));
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: {
        const qint64 n = ReadInteger(r);
        // The size of an untagged number decides its type: 2147483647 gives an int, 2147483648 a
        // 64-bit value. A number that has to stay 64-bit whatever its size comes with TagInt64.
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return Variant(int(n));
        return Variant(n);
    }
    case QCborStreamReader::ByteArray: return Variant(ReadBytes(r, total));
    case QCborStreamReader::String: return Variant(ReadText(r, total));
    case QCborStreamReader::Array: {
        if (depth >= MaxDepth)
            Fail(QStringLiteral("matrizes aninhadas demais"));
        Expect(r.isLengthKnown(), "matriz de comprimento indefinido");
        const quint64 n = r.length();
        // Each element takes at least one byte, so a count above the bytes left cannot be true.
        // This has to come before reserve, which would otherwise take memory for whatever the head
        // claims.
        Expect(n <= Remaining(r, total) && n <= quint64(MaxItems), "matriz truncada");
        Expect(r.enterContainer(), "matriz malformada");
        VariantArray out;
        out.reserve(qsizetype(n));
        while (r.hasNext())
            out.append(ReadVariant(r, total, items, depth + 1));
        LeaveContainer(r);
        return Variant(out);
    }
    case QCborStreamReader::Tag: {
        const quint64 tag = quint64(r.toTag());
        // Steps from the tag to the item it marks; the branches below read that item.
        Expect(r.next(), "marca malformada");
        if (tag == TagInt64)
            return Variant(ReadInteger(r));
        if (tag == TagDate)
            return Variant(TDateTime(ReadFloat(r)));
        Fail(QStringLiteral("marca desconhecida"));
    }
    case QCborStreamReader::SimpleType: {
        Variant v;
        // Undefined leaves `v` as constructed, the counterpart of what the writers send for
        // varEmpty.
        switch (r.toSimpleType()) {
        case QCborSimpleType::False: v = Variant(false); break;
        case QCborSimpleType::True: v = Variant(true); break;
        case QCborSimpleType::Null: v = Variant::Null(); break;
        case QCborSimpleType::Undefined: break;
        default: Fail(QStringLiteral("valor simples desconhecido"));
        }
        r.next();
        return v;
    }
    case QCborStreamReader::Float16:
    case QCborStreamReader::Float:
    case QCborStreamReader::Double: return Variant(ReadFloat(r));
    case QCborStreamReader::Map: Fail(QStringLiteral("mapa onde se esperava um valor"));
    case QCborStreamReader::Invalid:
        // If the reader has recorded an error, its text is reported; without one, the data simply
        // ended where a value was due.
        CheckReader(r);
        Fail(QStringLiteral("fim inesperado dos dados"));
    default: break;
    }
    Fail(QStringLiteral("tipo de valor desconhecido"));
}

// Gives the bare CBOR of one value, without a frame header. SpliceFrom keeps its -1, so strings of
// every size are copied into the buffer.
QByteArray EncodeVariant(const Variant &v)
{
    TWriter w;
    w.Buf.resize(64);
    w.Value(v, 0);
    w.Buf.resize(w.Len);
    return std::move(w.Buf);
}

// The buffer must hold exactly one value, with nothing after it.
Variant DecodeVariant(const QByteArray &cbor)
{
    QCborStreamReader r(cbor);
    int items = 0;
    Variant v = ReadVariant(r, cbor.size(), items, 0);
    CheckEnd(r, cbor);
    return v;
}

namespace {

void WriteRequest(TWriter &w, const TRpcRequest &req)
{
    using namespace CborWrite;
    const bool hello = req.Kind == TRpcKind::Hello;
    const bool token = !req.Token.isEmpty();
    const bool id = !hello && !req.CallId.isEmpty();
    // The bools count as 0 or 1: a call with a token and an identifier but without "refs" has 4 +
    // 1 + 0 + 1 = 6 pairs. A key added below must be added here too, or the map will not match its
    // head.
    WriteHead(w.Buf, w.Len, 5, quint64(hello ? 2 + token : 4 + token + !req.AllRefs + id));
    w.Text(QLatin1StringView("op"));
    w.Text(hello ? QLatin1StringView("hello") : QLatin1StringView("call"));
    w.Text(QLatin1StringView("object"));
    w.Text(req.Object);
    if (!hello) {
        w.Text(QLatin1StringView("method"));
        w.Text(req.Method);
        w.Text(QLatin1StringView("args"));
        WriteHead(w.Buf, w.Len, 4, quint64(req.Args.size()));
        for (const Variant &a : req.Args)
            w.Value(a, 0);
        // Leaving "refs" out and sending an empty list mean different things: DecodeRequest keeps
        // AllRefs unless the key is present, whereas an empty list sets it to false with no
        // positions.
        if (!req.AllRefs) {
            w.Text(QLatin1StringView("refs"));
            WriteHead(w.Buf, w.Len, 4, quint64(req.Refs.size()));
            for (int i : req.Refs)
                WriteInteger(w.Buf, w.Len, i);
        }
    }
    if (token) {
        w.Text(QLatin1StringView("token"));
        w.Text(req.Token);
    }
    if (id) {
        w.Text(QLatin1StringView("id"));
        w.Text(req.CallId);
    }
}

/** The head of a part frame (frame header included) carrying `n` of a message's `total` bytes. */
qsizetype WritePartHead(char *to, quint64 total, quint64 n)
{
    // The front of `head` stays unset until the length is written into it. That length covers the
    // map's bytes and the `n` bytes that the caller has to place right behind what is written
    // here.
    QByteArray head(64, Qt::Uninitialized);
    qsizetype len = FrameHeaderBytes;
    CborWrite::WriteHead(head, len, 5, 2);
    CborWrite::WriteString(head, len, 3, "total", 5);
    CborWrite::WriteHead(head, len, 0, total);
    CborWrite::WriteString(head, len, 3, "part", 4);
    CborWrite::WriteHead(head, len, 2, n);
    qToBigEndian(quint32(quint64(len - FrameHeaderBytes) + n), head.data());
    std::memcpy(to, head.constData(), size_t(len));
    return len;
}

}  // namespace

// Makes one frame whatever the size; EncodeRequestFrames is the variant that divides a large
// request.
QByteArray EncodeRequestFrame(const TRpcRequest &req)
{
    TWriter w;
    w.Buf.resize(256);
    w.Len = FrameHeaderBytes;
    WriteRequest(w, req);
    return w.Frame();
}

// Returns either one ordinary frame or several part frames in a row, ready to be sent as they are.
// Each part repeats the size of the whole message.
QByteArray EncodeRequestFrames(const TRpcRequest &req, qint64 partBytes)
{
    partBytes = qMax<qint64>(1024, partBytes);
    TWriter w;
    w.SpliceFrom = kSpliceBytes;
    w.Buf.resize(256);
    w.Len = FrameHeaderBytes;
    WriteRequest(w, req);
    // Cut to size before the views below are taken: they point into this buffer, which must not
    // change while they are in use.
    w.Buf.resize(w.Len);
    // The payload as pieces: the encoding's own bytes between the large strings, kept aside.
    QList<QByteArrayView> pieces;
    qsizetype at = FrameHeaderBytes;
    // With a string noted at position 300, the pieces are Buf from the header's end up to 300,
    // then the string, then Buf from 300 on. In this order they make up the complete payload.
    for (const auto &[pos, bytes] : std::as_const(w.Spliced)) {
        if (pos > at)
            pieces.append(QByteArrayView(w.Buf).sliced(at, pos - at));
        pieces.append(QByteArrayView(bytes));
        at = pos;
    }
    if (at < w.Buf.size())
        pieces.append(QByteArrayView(w.Buf).sliced(at));
    qint64 total = 0;
    for (const QByteArrayView &p : std::as_const(pieces))
        total += p.size();
    if (total <= partBytes) {
        // With nothing kept aside, Buf already holds the whole payload behind its header room and
        // becomes the frame without a copy.
        if (w.Spliced.isEmpty())
            return w.Frame();
        QByteArray frame(FrameHeaderBytes + total, Qt::Uninitialized);
        qToBigEndian(quint32(total), frame.data());
        char *to = frame.data() + FrameHeaderBytes;
        for (const QByteArrayView &p : std::as_const(pieces)) {
            std::memcpy(to, p.data(), size_t(p.size()));
            to += p.size();
        }
        return frame;
    }
    // In parts, one after the other in one buffer: each large string is copied once, into them.
    const qint64 count = (total + partBytes - 1) / partBytes;
    // The longest head a part can have: map byte, "total" with its length byte, a number of up to
    // 9 bytes, "part" with its length byte, and a string head of up to 9 bytes. It only serves to
    // size the buffer, which is cut to the real length at the end.
    constexpr qsizetype kMostHead = FrameHeaderBytes + 1 + 6 + 9 + 5 + 9;
    QByteArray out(qsizetype(total + count * kMostHead), Qt::Uninitialized);
    char *to = out.data();
    // The place in the pieces carries over from one part to the next, since a piece may be spread
    // over several parts and a part may span several pieces.
    qsizetype piece = 0, offset = 0;
    for (qint64 sent = 0; sent < total;) {
        // With 2,500,000 bytes and parts of 1,000,000, the count above rounds up to 3 and this
        // gives 1,000,000, 1,000,000 and 500,000.
        const qint64 n = qMin(partBytes, total - sent);
        to += WritePartHead(to, quint64(total), quint64(n));
        for (qint64 left = n; left > 0;) {
            const QByteArrayView &p = pieces.at(piece);
            const qint64 take = qMin<qint64>(left, p.size() - offset);
            std::memcpy(to, p.data() + offset, size_t(take));
            to += take;
            left -= take;
            offset += take;
            if (offset == p.size()) {
                ++piece;
                offset = 0;
            }
        }
        sent += n;
    }
    out.truncate(to - out.constData());
    return out;
}

// Accepts the keys in whatever order they come, so rules that involve more than one key are
// checked only after the map has been read. Unknown and repeated keys are refused, which means
// that a new key has to be known to the receiver before a sender uses it.
TRpcRequest DecodeRequest(const QByteArray &payload)
{
    QCborStreamReader r(payload);
    const qsizetype total = payload.size();
    int items = 0;
    TRpcRequest req;
    bool haveOp = false, haveObject = false, haveMethod = false, haveArgs = false, haveRefs = false,
         haveToken = false, haveId = false;
    const quint64 n = EnterMap(r, total);
    for (quint64 i = 0; i < n; ++i) {
        const QString key = ReadKey(r, total);
        auto once = [&](bool &seen) {
            Expect(!seen, "chave repetida");
            seen = true;
        };
        if (key == QLatin1String("op")) {
            once(haveOp);
            Expect(r.isString(), "operação deve ser texto");
            const QString op = ReadText(r, total);
            if (op == QLatin1String("hello"))
                req.Kind = TRpcKind::Hello;
            else if (op == QLatin1String("call"))
                req.Kind = TRpcKind::Call;
            else
                Fail(QStringLiteral("operação desconhecida"));
        } else if (key == QLatin1String("object")) {
            once(haveObject);
            Expect(r.isString(), "objeto deve ser texto");
            req.Object = ReadText(r, total);
        } else if (key == QLatin1String("method")) {
            once(haveMethod);
            Expect(r.isString(), "método deve ser texto");
            req.Method = ReadText(r, total);
        } else if (key == QLatin1String("args")) {
            once(haveArgs);
            // "args" and "refs" add to the same `items`, so the limit covers the message and not
            // each list.
            req.Args = ReadArgs(r, total, items);
        } else if (key == QLatin1String("refs")) {
            once(haveRefs);
            const VariantArray refs = ReadArgs(r, total, items);
            // The presence of the key alone switches this off, even when the list is empty.
            req.AllRefs = false;
            for (const Variant &x : refs) {
                Expect(x.VarType() == TVarType::varInteger && x.ToInt() >= 0, "posição por referência inválida");
                req.Refs.append(x.ToInt());
            }
        } else if (key == QLatin1String("token")) {
            once(haveToken);
            Expect(r.isString(), "token deve ser texto");
            req.Token = ReadText(r, total);
        } else if (key == QLatin1String("id")) {
            once(haveId);
            Expect(r.isString(), "identificador deve ser texto");
            req.CallId = ReadText(r, total);
        } else {
            Fail(QStringLiteral("chave desconhecida"));
        }
    }
    LeaveContainer(r);
    CheckEnd(r, payload);
    // An opening request may carry a token but nothing that belongs to a call; a call needs both
    // its method and its list of arguments, though the list may be empty.
    Expect(haveOp && haveObject, "operação ou objeto ausente");
    if (req.Kind == TRpcKind::Call)
        Expect(haveMethod && haveArgs, "método ou argumentos ausentes");
    else
        Expect(!haveMethod && !haveArgs && !haveRefs && !haveId, "chamada com dados de abertura");
    // The upper bound has to wait until here, because "refs" may have come before "args". With two
    // arguments, positions 0 and 1 are valid and 2 is refused.
    for (int i : req.Refs)
        Expect(i < req.Args.size(), "posição por referência inválida");
    return req;
}

// Makes a single frame with every string copied in, whatever the size; TAnswerFrames handles
// limits and large results.
QByteArray EncodeAnswerFrame(const TRpcAnswer &ans)
{
    TWriter w;
    w.Buf.resize(256);
    w.Len = FrameHeaderBytes;
    w.Answer(ans);
    return w.Frame();
}

// Encodes the answer once and keeps it as pieces that point into m_small and m_large, from which
// Next or NextBuffers then builds the frames. The 64 bytes taken off maxFrameBytes leave room for
// a part's head; parts have at least 1024 bytes.
TAnswerFrames::TAnswerFrames(const TRpcAnswer &ans, qint64 maxFrameBytes, qint64 partBytes)
    : m_partBytes(qMax<qint64>(1024, qMin(partBytes, maxFrameBytes - 64)))
{
    TWriter w;
    w.SpliceFrom = kSpliceBytes;
    // Room for a packet below the splice size (the items of a request) from the start.
    const qsizetype bytes = ans.Result.VarType() == TVarType::varBytes ? ans.Result.ToBytes().size() : 0;
    w.Buf.resize(256 + (bytes < kSpliceBytes ? bytes : 0));
    w.Answer(ans);
    w.Buf.resize(w.Len);
    // Moved into the member before the pieces take addresses in it, as they must stay valid for as
    // long as this object is used. No header room is reserved here, so positions count from 0.
    m_small = std::move(w.Buf);
    qsizetype at = 0;
    for (const auto &[pos, bytes] : std::as_const(w.Spliced)) {
        if (pos > at)
            m_pieces.append({m_small.constData() + at, pos - at});
        // The list keeps a share of the string's data. Growing the list may move the QByteArray
        // objects but not the bytes they refer to, so the pointers already taken remain good.
        m_large.append(bytes);
        m_pieces.append({m_large.constLast().constData(), bytes.size()});
        at = pos;
    }
    if (at < m_small.size())
        m_pieces.append({m_small.constData() + at, m_small.size() - at});
    for (const TPiece &p : std::as_const(m_pieces))
        m_total += p.Size;
    // Decided once, on the size of the whole payload: a message that fits the limit goes as one
    // frame, a larger one only through Next, part by part.
    m_parts = m_total > maxFrameBytes;
}

// Copies the next `n` bytes of the payload and remembers where it stopped. `n` must not exceed
// what is left, since the pieces are not checked for their end.
void TAnswerFrames::Copy(char *to, qint64 n)
{
    while (n > 0) {
        const TPiece &p = m_pieces.at(m_piece);
        const qint64 take = qMin<qint64>(n, p.Size - m_offset);
        std::memcpy(to, p.Data + m_offset, size_t(take));
        to += take;
        n -= take;
        m_offset += take;
        if (m_offset == p.Size) {
            ++m_piece;
            m_offset = 0;
        }
    }
}

// Gives the single frame as a list of buffers to be sent in order, with the large strings shared
// instead of copied. Returns false, with the list empty, when the answer goes in parts or has
// already been given.
bool TAnswerFrames::NextBuffers(QList<QByteArray> &buffers)
{
    buffers.clear();
    if (m_done || m_parts)
        return false;
    QByteArray small;
    small.reserve(FrameHeaderBytes + (m_large.isEmpty() ? m_total : qsizetype(256)));
    small.resize(FrameHeaderBytes);
    qToBigEndian(quint32(m_total), small.data());
    qsizetype large = 0;   // the large strings come in the pieces' order
    for (const TPiece &p : std::as_const(m_pieces)) {
        // A piece is known as a large string by its address. On meeting one, the small bytes
        // gathered so far, header included, are put out first so that the order is kept.
        if (large < m_large.size() && p.Data == m_large.at(large).constData()) {
            if (!small.isEmpty())
                buffers.append(std::exchange(small, QByteArray()));
            buffers.append(m_large.at(large++));
        } else {
            small.append(p.Data, p.Size);
        }
    }
    if (!small.isEmpty())
        buffers.append(small);
    m_done = true;
    return true;
}

// Gives one frame per call until it returns false. An answer that fits the limit is a single
// frame; otherwise each call builds the next part.
bool TAnswerFrames::Next(QByteArray &frame)
{
    if (m_done)
        return false;
    if (!m_parts) {
        QList<QByteArray> buffers;
        NextBuffers(buffers);
        frame = buffers.size() == 1 ? buffers.constFirst() : buffers.join();
        return true;
    }
    // The amount already sent is worked out from the position Copy left behind: the full pieces
    // before m_piece plus the offset within it.
    qint64 sent = 0;
    for (qsizetype i = 0; i < m_piece; ++i)
        sent += m_pieces.at(i).Size;
    sent += m_offset;
    const qint64 n = qMin(m_partBytes, m_total - sent);
    QByteArray head;
    qsizetype len = 0;
    head.resize(64);
    len = FrameHeaderBytes;
    CborWrite::WriteHead(head, len, 5, 2);
    CborWrite::WriteString(head, len, 3, "total", 5);
    CborWrite::WriteHead(head, len, 0, quint64(m_total));
    CborWrite::WriteString(head, len, 3, "part", 4);
    CborWrite::WriteHead(head, len, 2, quint64(n));
    frame.resize(len + n);
    // The head is copied with its length field still unset, and the next line fills that in within
    // the frame itself.
    std::memcpy(frame.data(), head.constData(), size_t(len));
    qToBigEndian(quint32(len - FrameHeaderBytes + n), frame.data());
    Copy(frame.data() + len, n);
    // `sent` is the amount before this part, so adding `n` tells whether it was the last.
    m_done = sent + n == m_total;
    return true;
}

// Looks at the first bytes of a payload of `frameLen` bytes: -1 means it is not a part, 0 that
// more bytes are needed, 1 that `total` and `headLen` are set. It can thus decide before the whole
// frame has arrived. The outputs count only with 1.
int ReadAnswerPartHead(QByteArrayView prefix, qint64 frameLen, quint64 &total, qsizetype &headLen)
{
    static const char tag[] = "\xA2\x65total";
    const qsizetype have = qMin<qsizetype>(prefix.size(), 7);
    // Compares as many bytes as there are. A busy failure also starts with 0xA2 0x65, so it is the
    // third byte, "e" of "error" against "t" of "total", that tells the two apart.
    if (frameLen < 7 || (have > 0 && std::memcmp(prefix.data(), tag, size_t(have)) != 0))
        return -1;
    if (prefix.size() < 7)
        return 0;
    const uchar *const begin = reinterpret_cast<const uchar *>(prefix.data());
    const uchar *p = begin + 7;
    const uchar *end = begin + prefix.size();
    bool short_ = false;
    // Reads one CBOR head of the given major type and moves `p` past it. The low five bits are the
    // value itself below 24, or stand for 1, 2, 4 or 8 further bytes in big-endian order: 0x1A 00
    // 10 00 00 gives 1,048,576. When the bytes run out it sets short_ and leaves `p` alone.
    auto head = [&](quint8 major) -> quint64 {
        if (p >= end) {
            short_ = true;
            return 0;
        }
        if ((*p >> 5) != major)
            Fail(QStringLiteral("parte de mensagem malformada"));
        const quint8 ai = *p & 31;
        const int n = ai < 24 ? 0 : ai == 24 ? 1 : ai == 25 ? 2 : ai == 26 ? 4 : ai == 27 ? 8 : -1;
        if (n < 0)
            Fail(QStringLiteral("parte de mensagem malformada"));
        if (end - p < 1 + n) {
            short_ = true;
            return 0;
        }
        ++p;
        if (n == 0)
            return ai;
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | *p++;
        return v;
    };
    total = head(0);
    if (short_)
        return 0;
    if (end - p < 5)
        return 0;
    if (std::memcmp(p, "\x64part", 5) != 0)
        Fail(QStringLiteral("parte de mensagem malformada"));
    p += 5;
    const quint64 n = head(2);
    if (short_)
        return 0;
    headLen = qsizetype(p - begin);
    // The part has to fill its frame to the last byte and be neither empty nor larger than the
    // message it belongs to.
    if (n == 0 || n != quint64(frameLen - headLen) || n > total)
        Fail(QStringLiteral("parte de mensagem malformada"));
    return 1;
}

// For a payload that is complete, where a head that still wants bytes is an error. `part` points
// into the payload and lasts only as long as it does.
bool ReadAnswerPart(QByteArrayView payload, quint64 &total, QByteArrayView &part)
{
    qsizetype headLen = 0;
    const int r = ReadAnswerPartHead(payload, payload.size(), total, headLen);
    if (r < 0)
        return false;
    if (r == 0)
        Fail(QStringLiteral("parte de mensagem malformada"));
    part = payload.sliced(headLen);
    return true;
}

namespace {
constexpr char kChunkKey[] = "\xA1\x65" "chunk";   // {"chunk": ...
// One map byte, one length byte and the five letters; the literal's closing zero is not part of
// the key.
constexpr qsizetype kChunkKeyLen = 7;
}  // namespace

// Returns only the header and the start of the map. The length written already includes the
// `bytes` bytes of content, which the caller must send right after it.
QByteArray ChunkFrameHead(qint64 bytes)
{
    QByteArray head;
    qsizetype len = FrameHeaderBytes;
    head.resize(32);
    std::memcpy(head.data() + len, kChunkKey, size_t(kChunkKeyLen));
    len += kChunkKeyLen;
    CborWrite::WriteHead(head, len, 2, quint64(bytes));
    head.resize(len);
    qToBigEndian(quint32(len - FrameHeaderBytes + bytes), head.data());
    return head;
}

// Answers as ReadAnswerPartHead does: -1 for another kind of message, 0 when more bytes are
// needed, 1 with `headLen` set.
int ReadAnswerChunkHead(QByteArrayView prefix, qint64 frameLen, qsizetype &headLen)
{
    const qsizetype have = qMin<qsizetype>(prefix.size(), kChunkKeyLen);
    if (frameLen < kChunkKeyLen + 1 || (have > 0 && std::memcmp(prefix.data(), kChunkKey, size_t(have)) != 0))
        return -1;
    if (prefix.size() < kChunkKeyLen + 1)
        return 0;
    const uchar ib = uchar(prefix.at(kChunkKeyLen));
    if ((ib >> 5) != 2)
        Fail(QStringLiteral("trecho de resposta malformado"));
    const quint8 ai = ib & 31;
    const qsizetype argBytes = ai < 24 ? 0 : ai == 24 ? 1 : ai == 25 ? 2 : ai == 26 ? 4 : ai == 27 ? 8 : -1;
    if (argBytes < 0)
        Fail(QStringLiteral("trecho de resposta malformado"));
    // A string head of 0x5A has four length bytes, so the content starts after 7 + 1 + 4 = 12
    // bytes.
    const qsizetype len = kChunkKeyLen + 1 + argBytes;
    if (prefix.size() < len)
        return 0;
    quint64 n = argBytes > 0 ? 0 : ai;
    for (qsizetype i = 0; i < argBytes; ++i)
        n = (n << 8) | uchar(prefix.at(kChunkKeyLen + 1 + i));
    // The content must take up the rest of the frame: a frame of 100,012 bytes with a 12-byte head
    // has to declare 100,000. An empty chunk passes, unlike an empty part.
    if (quint64(frameLen - len) != n)
        Fail(QStringLiteral("trecho de resposta malformado"));
    headLen = len;
    return 1;
}

// Takes a complete payload; `chunk` is a view into it and not a copy.
bool ReadAnswerChunk(QByteArrayView payload, QByteArrayView &chunk)
{
    qsizetype headLen = 0;
    const int r = ReadAnswerChunkHead(payload, payload.size(), headLen);
    if (r < 0)
        return false;
    if (r == 0)
        Fail(QStringLiteral("trecho de resposta malformado"));
    chunk = payload.sliced(headLen);
    return true;
}

namespace {

// `keep`: where a large byte string result lies in the payload, to be kept there.
TRpcAnswer DecodeAnswerAt(const QByteArray &payload, qsizetype *keepAt, qsizetype *keepLen)
{
    QCborStreamReader r(payload);
    const qsizetype total = payload.size();
    int items = 0;
    TRpcAnswer ans;
    bool haveResult = false, haveArgs = false, haveError = false, haveBusy = false;
    const quint64 n = EnterMap(r, total);
    for (quint64 i = 0; i < n; ++i) {
        const QString key = ReadKey(r, total);
        if (key == QLatin1String("result")) {
            Expect(!haveResult, "chave repetida");
            haveResult = true;
            // A large result is only located, not read. Smaller ones and other kinds of value take
            // the ordinary way, as do declared lengths that exceed the data, which ReadBytes then
            // refuses.
            if (keepAt && r.isByteArray() && r.isLengthKnown() && r.length() >= quint64(kSpliceBytes)
                && r.length() <= Remaining(r, total)) {
                // Counted by hand because ReadVariant, which does the counting, is passed over.
                ++items;
                const qsizetype len = qsizetype(r.length());
                // After stepping over the string the reader stands just behind it. As its length
                // was given, its bytes lie in one stretch, so going back `len` bytes finds its
                // start.
                Expect(r.next(), "bytes malformados");
                *keepLen = len;
                *keepAt = qsizetype(r.currentOffset()) - len;
            } else {
                ans.Result = ReadVariant(r, total, items, 0);
            }
        } else if (key == QLatin1String("args")) {
            Expect(!haveArgs, "chave repetida");
            haveArgs = true;
            ans.Args = ReadArgs(r, total, items);
        } else if (key == QLatin1String("error")) {
            Expect(!haveError, "chave repetida");
            haveError = true;
            Expect(r.isString(), "erro deve ser texto");
            ans.Ok = false;
            ans.Error = ReadText(r, total);
        } else if (key == QLatin1String("busy")) {
            Expect(!haveBusy, "chave repetida");
            haveBusy = true;
            Expect(r.isBool(), "ocupado deve ser lógico");
            ans.Busy = r.toBool();
            // Unlike the text readers, toBool does not advance, so the step to the next key is
            // made here.
            Expect(r.next(), "valor malformado");
        } else {
            Fail(QStringLiteral("chave desconhecida"));
        }
    }
    LeaveContainer(r);
    CheckEnd(r, payload);
    // Either "error" stands without the other two or both "result" and "args" are there; "busy"
    // may go with either form.
    Expect(haveError ? !haveResult && !haveArgs : haveResult && haveArgs, "resposta incompleta");
    return ans;
}

}  // namespace

TRpcAnswer DecodeAnswer(const QByteArray &payload)
{
    return DecodeAnswerAt(payload, nullptr, nullptr);
}

// For a caller that gives its payload up: a large byte string result reuses that buffer instead of
// being copied. Otherwise it decodes as the other overload does.
TRpcAnswer DecodeAnswer(QByteArray &&payload)
{
    qsizetype at = -1, len = 0;
    TRpcAnswer ans = DecodeAnswerAt(payload, &at, &len);
    if (at >= 0) {
        // The packet stays where it arrived: the payload's buffer, cut down to the string.
        QByteArray bytes = std::move(payload);
        // The tail goes first because `at + len` counts from the payload's start, which removing
        // the front would shift.
        bytes.truncate(at + len);
        bytes.remove(0, at);
        ans.Result = Variant(bytes);
    }
    return ans;
}

// States what must hold between calls. Q_ASSERT is compiled out where QT_NO_DEBUG is defined, so
// this guards development builds only.
void TFrameReader::CheckState() const
{
    Q_ASSERT(m_pos >= 0 && m_pos <= m_buf.size());
    Q_ASSERT(m_skip >= 0);
    // A refused frame's bytes are dropped as they come: while some are still due, nothing else
    // is buffered.
    Q_ASSERT(m_skip == 0 || Buffered() == 0);
}

void TFrameReader::Append(const char *data, qsizetype len)
{
    Q_ASSERT(len >= 0);
    // The bytes may run past the refused frame: with 100 still due and 150 given, the last 50
    // start the next frame and are kept.
    if (m_skip > 0) {
        const qsizetype dropped = qsizetype(qMin<qint64>(m_skip, len));
        m_skip -= dropped;
        data += dropped;
        len -= dropped;
    }
    // Compact before growing, so a long-lived connection does not keep every frame it received.
    if (m_pos > 0 && (m_pos == m_buf.size() || m_pos > 65536)) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    m_buf.append(data, len);
    CheckState();
}

// Asks for no more than the device already holds, nor more than `most`.
qint64 TFrameReader::ReadFrom(QIODevice &device, qint64 most)
{
    return Read(qMin(most, device.bytesAvailable()), false, [&](char *to, qint64 n) { return device.read(to, n); });
}

// Here `available` is only an upper bound on what the source can give, so reading stops at the end
// of the current frame once its length is known.
qint64 TFrameReader::ReadWith(qint64 available, const std::function<qint64(char *, qint64)> &read)
{
    return Read(available, true, read);
}

// Reads straight into the end of m_buf, without a buffer in between, and returns what `read`
// returned, negative results included. Compacting comes first because `old` and `end` are
// positions in the buffer afterwards. Views from NextView do not survive this call.
qint64 TFrameReader::Read(qint64 available, bool toFrameEnd, const std::function<qint64(char *, qint64)> &read)
{
    if (available <= 0)
        return 0;
    if (m_pos > 0 && (m_pos == m_buf.size() || m_pos > 65536)) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    // Bytes of a refused frame are read and dropped in bounded steps.
    qsizetype want = qsizetype(m_skip > 0 ? qMin<qint64>(available, 1 << 20) : available);
    const qsizetype old = m_buf.size();
    // No room past the end of a frame whose length is known: a large answer is handed over in
    // this buffer (TakeViewed) and keeps no spare capacity. A source that only bounds what it can
    // give (`toFrameEnd`) is asked for no more than that frame's bytes, the rest being read next.
    qint64 end = -1;
    if (m_skip == 0 && Buffered() >= FrameHeaderBytes) {
        end = m_pos + FrameHeaderBytes + PendingLength();
        // With 1,000 bytes buffered of a frame that ends at 5,000, a request for 65,536 is lowered
        // to 4,000. If the frame is already complete, the request stays as it is.
        if (toFrameEnd && end > old)
            want = qsizetype(qMin<qint64>(want, end - old));
    }
    if (m_buf.capacity() < old + want) {
        // Growth by half keeps repeated small reads from reallocating each time, but stops at the
        // frame's end: with 1,000,000 bytes held, 64,000 wanted and the end at 1,200,000, room is
        // made for 1,200,000 and not 1,500,000.
        qsizetype room = qMax(old + want, old + old / 2);
        if (end >= old + want && end < room)
            room = qsizetype(end);
        m_buf.reserve(room);
    }
    m_buf.resize(old + want);
    const qint64 got = read(m_buf.data() + old, want);
    Q_ASSERT(got <= want);
    // Takes back the room that was not filled; on a failed read the buffer returns to its former
    // size.
    m_buf.resize(old + qMax<qint64>(0, got));
    // What was read may hold the end of the refused frame and the start of the next: of 1,000
    // bytes with 300 still due, 700 stay.
    if (got > 0 && m_skip > 0) {
        const qsizetype dropped = qsizetype(qMin<qint64>(m_skip, got));
        m_buf.remove(old, dropped);
        m_skip -= dropped;
    }
    CheckState();
    return got;
}

// The length the next frame's header announces, not yet compared with m_max. Zero stands both for
// an incomplete header and for an empty frame. The result is 64 bits wide so that lengths above
// 2^31 stay positive.
qint64 TFrameReader::PendingLength() const
{
    if (Buffered() < FrameHeaderBytes)
        return 0;
    return qint64(qFromBigEndian<quint32>(m_buf.constData() + m_pos));
}

// Copies the next complete frame's payload out, so it does not depend on this buffer. Returns
// false while bytes are missing, and throws once for a frame above the limit.
bool TFrameReader::Next(QByteArray &payload)
{
    if (m_skip > 0 || Buffered() < FrameHeaderBytes)
        return false;
    const qint64 len = PendingLength();
    if (len > m_max) {
        // Drop the frame's bytes as they come, so the next frame is found again.
        m_pos += FrameHeaderBytes;
        // Of a refused frame of 10,000 bytes with 3,000 here, those are passed over and 7,000 are
        // left for m_skip. All this is set before the throw, so a caller that catches it can go on
        // reading.
        const qsizetype here = qsizetype(qMin<qint64>(len, Buffered()));
        m_pos += here;
        m_skip = len - here;
        CheckState();
        throw ERpcProtocolError(QStringLiteral("Quadro de %1 bytes excede o limite de %2 bytes.").arg(len).arg(m_max));
    }
    if (Buffered() < FrameHeaderBytes + len)
        return false;
    payload = m_buf.mid(m_pos + FrameHeaderBytes, len);
    m_pos += FrameHeaderBytes + len;
    if (m_pos == m_buf.size()) {
        m_buf.resize(0);   // keeps the capacity for the next frame
        m_pos = 0;
    }
    return true;
}

// Gives the payload as a view into m_buf, to be used before the buffer changes again. For that
// reason it does not empty a fully read buffer as Next does; the next Append or Read sees to that.
bool TFrameReader::NextView(QByteArrayView &payload)
{
    if (m_skip > 0 || Buffered() < FrameHeaderBytes)
        return false;
    const qint64 len = PendingLength();
    if (len > m_max) {
        QByteArray ignored;
        return Next(ignored);   // refuses it as Next does
    }
    if (Buffered() < FrameHeaderBytes + len)
        return false;
    payload = QByteArrayView(m_buf.constData() + m_pos + FrameHeaderBytes, qsizetype(len));
    m_pos += FrameHeaderBytes + len;
    return true;
}

// Whatever is buffered after the header of the next frame, so that a part or chunk can be
// recognised before it is complete. If that frame is complete, the view may run on into the
// following one.
QByteArrayView TFrameReader::PendingPrefix() const
{
    if (m_skip > 0 || Buffered() < FrameHeaderBytes)
        return {};
    return QByteArrayView(m_buf.constData() + m_pos + FrameHeaderBytes, Buffered() - FrameHeaderBytes);
}

void TFrameReader::DropPending()
{
    // Only the incomplete frame's first bytes are buffered: the rest of it, read by the caller,
    // comes before anything else.
    Q_ASSERT(m_skip == 0 && Buffered() >= FrameHeaderBytes && Buffered() - FrameHeaderBytes < PendingLength());
    // PendingLength and PendingPrefix lose their data here, so the caller must have taken both
    // before. m_skip stays 0: the next bytes given to this reader are read as a new header.
    m_buf.resize(0);
    m_pos = 0;
}

// Turns the view from NextView into an array of its own, giving away the buffer itself where that
// costs no copy. It has to be called before anything else changes the buffer.
QByteArray TFrameReader::TakeViewed(QByteArrayView payload)
{
    const qsizetype at = payload.data() - m_buf.constData();
    // The payload NextView just handed out: in this buffer, before the reading position.
    Q_ASSERT(at >= FrameHeaderBytes && at + payload.size() <= m_pos);
    // Only a buffer without much spare room is handed over: the answer may be kept for long (a
    // list's packet), and bytes appended as they came (Append) leave the growth's room behind.
    const qsizetype spare = m_buf.capacity() - m_buf.size();
    // The buffer goes only if the payload is large, ends exactly where the buffer ends and nothing
    // unread follows. Spare room may be 4096 bytes or a 64th of the size, whichever is more:
    // 16,384 for a buffer of 1,048,576. In all other cases the bytes are copied and the reader
    // stays as it was.
    if (payload.size() < kSpliceBytes || at < FrameHeaderBytes || at + payload.size() != m_buf.size() || m_pos != m_buf.size()
        || spare > qMax<qsizetype>(4096, m_buf.size() / 64))
        return payload.toByteArray();
    QByteArray out = std::exchange(m_buf, QByteArray());
    m_pos = 0;
    out.remove(0, at);   // the front goes without moving the bytes
    return out;
}

// Forgets half-read and refused frames alike, so the next byte must be the first of a header, as
// on a new connection.
void TFrameReader::Clear()
{
    m_buf.clear();
    m_pos = 0;
    m_skip = 0;
}

}  // namespace Rpc
