// The wire codec: see RpcCodec.h for the protocol.
#include "RpcCodec.h"
#include <QCborStreamReader>
#include <QBuffer>
#include <QCborStreamWriter>
#include <QtEndian>
#include <limits>

namespace Rpc {

namespace {

[[noreturn]] void Fail(const QString &why)
{
    throw ERpcProtocolError(QStringLiteral("Mensagem inválida do protocolo do servidor de aplicação: %1.").arg(why));
}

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
        if (depth >= MaxDepth)
            Fail(QStringLiteral("matrizes aninhadas demais"));
        const VariantArray &items = v.ToArray();
        w.startArray(quint64(items.size()));
        for (const Variant &item : items)
            WriteValue(w, item, depth + 1);
        w.endArray();
        break;
    }
    }
}

/** Bytes left in the input from the reader's position: no declared length may exceed them. */
quint64 Remaining(const QCborStreamReader &r, qsizetype total)
{
    const qint64 left = qint64(total) - r.currentOffset();
    return left > 0 ? quint64(left) : 0;
}

void CheckReader(QCborStreamReader &r)
{
    if (r.lastError() != QCborError::NoError)
        Fail(r.lastError().toString());
}

QString ReadText(QCborStreamReader &r, qsizetype total)
{
    if (!r.isLengthKnown())
        Fail(QStringLiteral("texto de comprimento indefinido"));
    if (r.length() > Remaining(r, total))
        Fail(QStringLiteral("texto truncado"));
    QString out;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status != QCborStreamReader::EndOfString)
        Fail(QStringLiteral("texto malformado"));
    return out;
}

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
        if (n == 0 || n > quint64(std::numeric_limits<qint64>::max()) + 1)
            Fail(QStringLiteral("inteiro fora do intervalo"));
        r.next();
        return qint64(0 - n);
    }
    Fail(QStringLiteral("inteiro esperado"));
}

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
    Expect(n <= 16 && n * 2 <= Remaining(r, total), "mapa com entradas demais");
    Expect(r.enterContainer(), "mapa malformado");
    return n;
}

void LeaveContainer(QCborStreamReader &r)
{
    CheckReader(r);
    Expect(!r.hasNext(), "entradas demais");
    Expect(r.leaveContainer(), "contêiner malformado");
}

void CheckEnd(QCborStreamReader &r, const QByteArray &payload)
{
    CheckReader(r);
    Expect(r.currentOffset() == payload.size(), "dados depois do fim da mensagem");
}

VariantArray ReadArgs(QCborStreamReader &r, qsizetype total, int &items)
{
    const Variant v = ReadVariant(r, total, items, 0);
    Expect(v.IsArray(), "lista de argumentos esperada");
    return v.ToArray();
}

/** Appends the payload of a frame whose header is patched once the payload is written. */
template <class F>
QByteArray WriteFrame(F &&body)
{
    QByteArray buf(FrameHeaderBytes, '\0');
    {
        // QCborStreamWriter(QByteArray *) starts over at offset 0: append through a buffer instead.
        QBuffer device(&buf);
        device.open(QIODevice::WriteOnly | QIODevice::Append);
        QCborStreamWriter w(&device);
        body(w);
    }
    const quint32 len = quint32(buf.size() - FrameHeaderBytes);
    qToBigEndian(len, buf.data());
    return buf;
}

}  // namespace

void WriteVariant(QCborStreamWriter &w, const Variant &v)
{
    WriteValue(w, v, 0);
}

Variant ReadVariant(QCborStreamReader &r, qsizetype total, int &items, int depth)
{
    if (++items > MaxItems)
        Fail(QStringLiteral("valores demais"));
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: {
        const qint64 n = ReadInteger(r);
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
        Expect(r.next(), "marca malformada");
        if (tag == TagInt64)
            return Variant(ReadInteger(r));
        if (tag == TagDate)
            return Variant(TDateTime(ReadFloat(r)));
        Fail(QStringLiteral("marca desconhecida"));
    }
    case QCborStreamReader::SimpleType: {
        Variant v;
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
        CheckReader(r);
        Fail(QStringLiteral("fim inesperado dos dados"));
    default: break;
    }
    Fail(QStringLiteral("tipo de valor desconhecido"));
}

QByteArray EncodeVariant(const Variant &v)
{
    QByteArray buf;
    QCborStreamWriter w(&buf);
    WriteVariant(w, v);
    return buf;
}

Variant DecodeVariant(const QByteArray &cbor)
{
    QCborStreamReader r(cbor);
    int items = 0;
    Variant v = ReadVariant(r, cbor.size(), items, 0);
    CheckEnd(r, cbor);
    return v;
}

QByteArray EncodeRequestFrame(const TRpcRequest &req)
{
    return WriteFrame([&](QCborStreamWriter &w) {
        const bool hello = req.Kind == TRpcKind::Hello;
        const bool token = !req.Token.isEmpty();
        w.startMap(hello ? 2 + token : 4 + token + !req.AllRefs);
        w.append(QLatin1String("op"));
        w.append(hello ? QLatin1String("hello") : QLatin1String("call"));
        w.append(QLatin1String("object"));
        w.append(req.Object);
        if (!hello) {
            w.append(QLatin1String("method"));
            w.append(req.Method);
            w.append(QLatin1String("args"));
            w.startArray(quint64(req.Args.size()));
            for (const Variant &a : req.Args)
                WriteVariant(w, a);
            w.endArray();
            if (!req.AllRefs) {
                w.append(QLatin1String("refs"));
                w.startArray(quint64(req.Refs.size()));
                for (int i : req.Refs)
                    w.append(qint64(i));
                w.endArray();
            }
        }
        if (token) {
            w.append(QLatin1String("token"));
            w.append(req.Token);
        }
        w.endMap();
    });
}

TRpcRequest DecodeRequest(const QByteArray &payload)
{
    QCborStreamReader r(payload);
    const qsizetype total = payload.size();
    int items = 0;
    TRpcRequest req;
    bool haveOp = false, haveObject = false, haveMethod = false, haveArgs = false, haveRefs = false,
         haveToken = false;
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
            req.Args = ReadArgs(r, total, items);
        } else if (key == QLatin1String("refs")) {
            once(haveRefs);
            const VariantArray refs = ReadArgs(r, total, items);
            req.AllRefs = false;
            for (const Variant &x : refs) {
                Expect(x.VarType() == TVarType::varInteger && x.ToInt() >= 0, "posição por referência inválida");
                req.Refs.append(x.ToInt());
            }
        } else if (key == QLatin1String("token")) {
            once(haveToken);
            Expect(r.isString(), "token deve ser texto");
            req.Token = ReadText(r, total);
        } else {
            Fail(QStringLiteral("chave desconhecida"));
        }
    }
    LeaveContainer(r);
    CheckEnd(r, payload);
    Expect(haveOp && haveObject, "operação ou objeto ausente");
    if (req.Kind == TRpcKind::Call)
        Expect(haveMethod && haveArgs, "método ou argumentos ausentes");
    else
        Expect(!haveMethod && !haveArgs && !haveRefs, "chamada com dados de abertura");
    for (int i : req.Refs)
        Expect(i < req.Args.size(), "posição por referência inválida");
    return req;
}

QByteArray EncodeAnswerFrame(const TRpcAnswer &ans)
{
    return WriteFrame([&](QCborStreamWriter &w) {
        if (!ans.Ok) {
            w.startMap(1);
            w.append(QLatin1String("error"));
            w.append(ans.Error);
        } else {
            w.startMap(2);
            w.append(QLatin1String("result"));
            WriteVariant(w, ans.Result);
            w.append(QLatin1String("args"));
            w.startArray(quint64(ans.Args.size()));
            for (const Variant &a : ans.Args)
                WriteVariant(w, a);
            w.endArray();
        }
        w.endMap();
    });
}

TRpcAnswer DecodeAnswer(const QByteArray &payload)
{
    QCborStreamReader r(payload);
    const qsizetype total = payload.size();
    int items = 0;
    TRpcAnswer ans;
    bool haveResult = false, haveArgs = false, haveError = false;
    const quint64 n = EnterMap(r, total);
    for (quint64 i = 0; i < n; ++i) {
        const QString key = ReadKey(r, total);
        if (key == QLatin1String("result")) {
            Expect(!haveResult, "chave repetida");
            haveResult = true;
            ans.Result = ReadVariant(r, total, items, 0);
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
        } else {
            Fail(QStringLiteral("chave desconhecida"));
        }
    }
    LeaveContainer(r);
    CheckEnd(r, payload);
    Expect(haveError ? !haveResult && !haveArgs : haveResult && haveArgs, "resposta incompleta");
    return ans;
}

void TFrameReader::Append(const char *data, qsizetype len)
{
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
}

qint64 TFrameReader::PendingLength() const
{
    if (Buffered() < FrameHeaderBytes)
        return 0;
    return qint64(qFromBigEndian<quint32>(m_buf.constData() + m_pos));
}

bool TFrameReader::Next(QByteArray &payload)
{
    if (m_skip > 0 || Buffered() < FrameHeaderBytes)
        return false;
    const qint64 len = PendingLength();
    if (len > m_max) {
        // Drop the frame's bytes as they come, so the next frame is found again.
        m_pos += FrameHeaderBytes;
        const qsizetype here = qsizetype(qMin<qint64>(len, Buffered()));
        m_pos += here;
        m_skip = len - here;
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

void TFrameReader::Clear()
{
    m_buf.clear();
    m_pos = 0;
    m_skip = 0;
}

}  // namespace Rpc
