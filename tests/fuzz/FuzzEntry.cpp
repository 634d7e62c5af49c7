#include "FuzzEntry.h"
#include "DataPacket.h"
#include "RpcCodec.h"
#include "SysUtils.h"
#include <cstdio>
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
    try {
        const TDataPacket p = TDataPacket::Decode(payload);
        // A packet that decoded encodes again and decodes to the same rows.
        const TDataPacket again = TDataPacket::Decode(p.Encode());
        if (again.Rows.size() != p.Rows.size() || again.FieldDefs != p.FieldDefs) {
            std::fprintf(stderr, "packet round trip changed the packet\n");
            std::abort();
        }
    } catch (const Exception &) {
    }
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
    // And as one payload straight away, so the decoders see inputs without a header.
    DecodePayload(QByteArray(bytes));
    return 0;
}
