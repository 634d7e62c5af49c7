#include "FuzzEntry.h"
#include "DataPacket.h"
#include "RpcCodec.h"
#include "SysUtils.h"
#include <cstdio>
#include <cstring>
#include <utility>
#include <cstdlib>

namespace {

constexpr qint64 FrameLimit = 1 << 20;

/** A value that decoded must encode and decode to the very same value. */
void CheckRoundTrip(const Variant &v)
{
    const QString before = v.DebugString();
    const QString after = Rpc::DecodeVariant(Rpc::EncodeVariant(v)).DebugString();
    if (before != after) {
        std::fprintf(stderr, "round trip changed a value:\n  %s\n  %s\n", qPrintable(before), qPrintable(after));
        std::abort();
    }
}

/** Data packets travel as byte strings inside calls: decode every one found. */
void DecodePackets(const Variant &v, int depth = 0)
{
    if (v.VarType() == TVarType::varBytes) {
        try {
            TDataPacket::Decode(v.ToBytes());
        } catch (const Exception &) {
        }
    } else if (v.IsArray() && depth < Rpc::MaxDepth) {
        for (const Variant &item : v.ToArray())
            DecodePackets(item, depth + 1);
    }
}

/** The same bytes decoded as they come, in three pieces cut where their first bytes say: the
 *  packet, or the refusal's text, must be Decode's. */
void CheckInPieces(const QByteArray &payload, const TDataPacket &decoded, const QString &refused)
{
    const qsizetype n = payload.size();
    const qsizetype a = n > 0 ? qsizetype(quint8(payload[0])) * n / 256 : 0;
    const qsizetype b = n > 1 ? a + (n - a) * qsizetype(quint8(payload[1])) / 256 : a;
    TPacketStreamDecoder d;
    QByteArray gathered;
    QString got;
    TDataPacket p;
    try {
        for (qsizetype cut : {a, b}) {
            gathered.append(payload.constData() + gathered.size(), cut - gathered.size());
            d.Feed(gathered);
        }
        gathered.append(payload.constData() + gathered.size(), n - gathered.size());
        d.Finish(gathered);
        p = d.TakePacket();
    } catch (const Exception &e) {
        got = e.Message();
    }
    if (got != refused || !(p == decoded)) {
        std::fprintf(stderr, "decoded in pieces (%lld, %lld) unlike whole:\n  %s\n  %s\n", qlonglong(a), qlonglong(b),
                     qPrintable(got), qPrintable(refused));
        std::abort();
    }
}

void DecodePayload(const QByteArray &payload)
{
    try {
        const Rpc::TRpcRequest req = Rpc::DecodeRequest(payload);
        for (const Variant &a : req.Args) {
            CheckRoundTrip(a);
            DecodePackets(a);
        }
    } catch (const Exception &) {
    }
    try {
        const Rpc::TRpcAnswer ans = Rpc::DecodeAnswer(payload);
        CheckRoundTrip(ans.Result);
        DecodePackets(ans.Result);
    } catch (const Exception &) {
    }
    try {
        CheckRoundTrip(Rpc::DecodeVariant(payload));
    } catch (const Exception &) {
    }
    QString refused;
    TDataPacket decoded;
    try {
        decoded = TDataPacket::Decode(payload);
        // A packet that decoded encodes again and decodes to the same rows.
        const TDataPacket again = TDataPacket::Decode(decoded.Encode());
        if (again.Rows.size() != decoded.Rows.size() || again.FieldDefs != decoded.FieldDefs) {
            std::fprintf(stderr, "packet round trip changed the packet\n");
            std::abort();
        }
    } catch (const Exception &e) {
        refused = e.Message();
    }
    CheckInPieces(payload, decoded, refused);
}

/** What a reader hands out, in order: a payload (true), or a refused frame (false). */
using TEvents = QList<std::pair<bool, QByteArray>>;

TEvents AllAtOnce(const QByteArray &bytes)
{
    Rpc::TFrameReader reader(FrameLimit);
    reader.Append(bytes);
    TEvents out;
    for (int guard = 0; guard < 100000; ++guard) {
        QByteArray payload;
        try {
            if (!reader.Next(payload))
                break;
            out.append({true, payload});
        } catch (const ERpcProtocolError &) {
            out.append({false, QByteArray()});
        }
    }
    return out;
}

/** The same bytes as a socket gives them: in pieces of every size, through ReadWith, handed out
 *  as views and taken over. The frames must be the same as from the bytes all at once. */
TEvents InPieces(const QByteArray &bytes, quint32 seed)
{
    Rpc::TFrameReader reader(FrameLimit);
    TEvents out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        seed = seed * 1664525u + 1013904223u;
        const qint64 offer = qMin<qint64>(bytes.size() - at, 1 + (seed >> 16) % ((seed & 1) ? 7 : 4099));
        const qint64 got = reader.ReadWith(offer, [&](char *to, qint64 n) {
            const qint64 k = qMin(n, offer);
            std::memcpy(to, bytes.constData() + at, size_t(k));
            return k;
        });
        if (got <= 0 || got > offer)
            std::abort();
        at += qsizetype(got);
        for (int guard = 0; guard < 100000; ++guard) {
            QByteArrayView view;
            try {
                if (!reader.NextView(view))
                    break;
                const QByteArray payload = reader.TakeViewed(view);
                out.append({true, payload});
            } catch (const ERpcProtocolError &) {
                out.append({false, QByteArray()});
            }
        }
    }
    return out;
}

}  // namespace

int KmrFuzzOne(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    // As one stream of frames, split at an arbitrary point so partial reads are covered too.
    Rpc::TFrameReader reader(FrameLimit);
    const qsizetype cut = size > 0 ? qsizetype(data[0] % (size + 1)) : 0;
    for (const QByteArray &piece : {bytes.left(cut), bytes.mid(cut)}) {
        reader.Append(piece);
        for (int guard = 0; guard < 1000; ++guard) {
            QByteArray payload;
            try {
                if (!reader.Next(payload))
                    break;
            } catch (const ERpcProtocolError &) {
                continue;   // the oversized frame is dropped; what follows is read on
            }
            DecodePayload(payload);
        }
    }
    const TEvents whole = AllAtOnce(bytes);
    const quint32 seed = size >= 4 ? quint32(data[size - 1]) | quint32(data[size - 2]) << 8 : quint32(size);
    if (InPieces(bytes, seed) != whole) {
        std::fprintf(stderr, "the frames read in pieces differ from the frames read at once\n");
        std::abort();
    }
    // And as one payload straight away, so the decoders see inputs without a header.
    DecodePayload(QByteArray(bytes));
    return 0;
}
