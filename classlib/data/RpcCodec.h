#pragma once
/*
 * The application server's wire protocol, shared by the server's listener and the client
 * connection (TNetConnection).
 *
 * Transport: TCP. Each message is one frame: a 4-byte big-endian payload length, then the payload,
 * exactly one CBOR data item (RFC 8949) of that many bytes. A frame longer than the receiver's
 * limit (TServerConfig::MaxFrameBytes on the server) is answered with an error and its bytes are
 * dropped unread; a payload that is not a well-formed message of the shapes below (an empty one
 * included) is answered with an error. Either way the connection goes on with the next frame.
 * A client closes its connection after a transport failure or a timeout, so a late answer can
 * never be taken for the answer of a later call.
 *
 * Values (Variant <-> CBOR), one rule per kind so every kind comes back as it went:
 *   unassigned  -> undefined (simple value 23)       null     -> null
 *   boolean     -> false / true                      32-bit   -> integer (major type 0 or 1)
 *   64-bit      -> tag TagInt64 + integer            double   -> 64-bit float
 *   date-time   -> tag TagDate + 64-bit float (the day count since 30 Dec 1899)
 *   text        -> text string (UTF-8)               bytes    -> byte string (data packets)
 *   array       -> array of values (definite length)
 * Maps, other tags, other simple values and indefinite-length items are refused. An untagged
 * integer outside 32 bits is read as 64-bit. Nesting is limited to MaxDepth arrays and a message to
 * MaxItems values in all.
 *
 * Client -> server, a map with text keys:
 *   hello: {"op": "hello", "object": text, "token"?: text}
 *          sent once when a connection opens; presents the session token (64 hex digits) and the
 *          server object the connection is for. No token: the connection may only call
 *          Kalvora.Sessao.Login.
 *   call:  {"op": "call", "object": text, "method": text, "args": [values], "refs"?: [integers],
 *           "token"?: text, "id"?: text}
 *          positional arguments; "refs" lists the positions passed by reference (absent: all). A
 *          token here overrides the connection's for this call. "id" names a save (the
 *          workstation's random identifier, the same for every repetition of that save): a save
 *          the server already did under that name, for the same operator, is answered as it was
 *          then and done no second time.
 * Server -> client, one answer per frame received, in order:
 *   {"result": value, "args": [values], "busy"?: true}
 *                                         "args" has one element per argument: the final value of a
 *                                         by-reference argument, undefined at the other positions;
 *                                         "busy" as below (a method's refusal of a busy database)
 *   {"error": text, "busy"?: true}        the call (or the hello, or the frame) failed; the text is
 *                                         what the operator reads; "busy": the database was busy
 *                                         with other writers and nothing was written, so the
 *                                         workstation may send the same save again
 * A hello is answered {"result": true, "args": []} or with an error.
 *
 * An answer whose frame would be longer than the sender's frame limit travels in parts, each in a
 * frame of its own (so the limit holds per frame), one right after the other:
 *   {"total": uint, "part": bytes}        the parts' bytes, in order, are the answer's payload
 *                                         (one of the two answers above); "total" is its length,
 *                                         the same in every part, and the last part completes it
 * A client refuses an answer longer than the largest it accepts as soon as the first part (or the
 * frame's length) tells it, with a message saying so.
 *
 * A request whose payload is longer than DefaultPartBytes (a receipt's file) travels in the same
 * part frames, {"total": uint, "part": bytes}, sent one right after the other: the parts' bytes
 * are the request's payload (a call). The server takes the first part's total as the request's
 * length. Above the frame limit it is answered with an error at once and its parts are dropped as
 * they come, the connection going on after the last (as a frame above the limit). Above the limit
 * of a connection without a session, beyond the room the receiver has for it, with totals that
 * disagree, bytes past the total or any other frame before the last part, it is answered with an
 * error and the connection closed, the rest unread. Nothing is kept for it before these checks.
 *
 * A result that is a byte string (a data packet) may instead be streamed while the server still
 * makes it, its length not known when it starts:
 *   {"chunk": bytes}                      the result's next bytes, in order; then one ordinary answer
 *                                         closes the stream: {"result": undefined, "args": [...]},
 *                                         the result being the chunks' bytes together, or
 *                                         {"error": text}, the chunks then being dropped
 * The client bounds the chunks' total as it bounds an answer's length.
 */
#include "SysUtils.h"
#include "Variant.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <limits>

class QCborStreamReader;
class QIODevice;
class QCborStreamWriter;

/** A frame or message that breaks the wire protocol (malformed, truncated, oversized, hostile). */
class ERpcProtocolError : public Exception {
public:
    using Exception::Exception;
};

namespace Rpc {

inline constexpr qint64 DefaultMaxFrameBytes = 64 * 1024 * 1024;
/** Payload bytes of each part of an answer sent in parts. */
inline constexpr qint64 DefaultPartBytes = 4 * 1024 * 1024;
inline constexpr int MaxDepth = 32;
inline constexpr int MaxItems = 1 << 20;
inline constexpr int FrameHeaderBytes = 4;
inline constexpr quint64 TagInt64 = 0x4B4D0001;  // private tags of this protocol
inline constexpr quint64 TagDate = 0x4B4D0002;

/** Writes one value. Arrays nested deeper than MaxDepth throw ERpcProtocolError. */
void WriteVariant(QCborStreamWriter &w, const Variant &v);
/** Reads one value at the reader's position; throws ERpcProtocolError on anything refused above.
 *  `items` counts the values read so far against MaxItems. */
Variant ReadVariant(QCborStreamReader &r, qsizetype totalBytes, int &items, int depth = 0);

/** One value as a whole CBOR item (no frame header). */
QByteArray EncodeVariant(const Variant &v);
Variant DecodeVariant(const QByteArray &cbor);

enum class TRpcKind { Hello, Call };

struct TRpcRequest {
    TRpcKind Kind = TRpcKind::Call;
    QString Object;
    QString Method;
    VariantArray Args;
    bool AllRefs = true;       // no "refs": every argument's final value is returned
    QList<int> Refs;           // positions passed by reference when !AllRefs
    QString Token;             // empty: none presented
    QString CallId;            // the save's name ("id"); empty: none (reads, older workstations)

    bool IsRef(int i) const { return AllRefs || Refs.contains(i); }
};

struct TRpcAnswer {
    bool Ok = true;
    QString Error;
    Variant Result;
    VariantArray Args;
    bool Busy = false;         // the database was busy and nothing was written: the same save may be sent again

    static TRpcAnswer Failure(const QString &text)
    {
        TRpcAnswer a;
        a.Ok = false;
        a.Error = text;
        return a;
    }
};

/** A whole frame (header + payload). */
QByteArray EncodeRequestFrame(const TRpcRequest &req);
/** The frames of one request, one right after the other in one buffer, as they are sent: its
 *  single frame when its payload is no longer than `partBytes`, else part frames of at most
 *  `partBytes` payload bytes each. A large byte string is copied once, into the frames.
 *  ERpcProtocolError when the request cannot be encoded (arrays nested too deep). */
QByteArray EncodeRequestFrames(const TRpcRequest &req, qint64 partBytes = DefaultPartBytes);
QByteArray EncodeAnswerFrame(const TRpcAnswer &ans);
/** Payload (without header) -> message; ERpcProtocolError when it is not one. */
TRpcRequest DecodeRequest(const QByteArray &payload);
TRpcAnswer DecodeAnswer(const QByteArray &payload);
/** As above; a large byte string result (a data packet) is then kept in the payload's buffer
 *  instead of being copied out of it. */
TRpcAnswer DecodeAnswer(QByteArray &&payload);

/**
 * The frames of one answer: a single frame when its payload fits in `maxFrameBytes`, else part
 * frames of at most `partBytes` payload bytes each. Large byte strings of the answer are read
 * from where they are while the frames are made, never copied into a whole encoded answer.
 * ERpcProtocolError when the answer cannot be encoded (arrays nested too deep).
 */
class TAnswerFrames {
public:
    TAnswerFrames(const TRpcAnswer &ans, qint64 maxFrameBytes, qint64 partBytes = DefaultPartBytes);
    /** Length of the answer's payload (all parts together). */
    qint64 PayloadBytes() const { return m_total; }
    bool InParts() const { return m_parts; }
    /** The next frame to send; false when every frame was handed out. */
    bool Next(QByteArray &frame);
    /** The single frame (not InParts()) as buffers to send one after the other, its large byte
     *  strings shared rather than copied into one buffer; false when in parts or handed out. */
    bool NextBuffers(QList<QByteArray> &buffers);

private:
    struct TPiece {
        const char *Data;
        qsizetype Size;
    };
    QByteArray m_small;          // the answer's encoding without its large byte strings
    QList<QByteArray> m_large;   // those strings (shared, not copied)
    QList<TPiece> m_pieces;      // the payload, in order
    qint64 m_total = 0;
    qint64 m_partBytes;
    bool m_parts = false;
    bool m_done = false;
    qsizetype m_piece = 0;       // reading position in m_pieces
    qsizetype m_offset = 0;
    void Copy(char *to, qint64 n);
};

/** A part frame's payload: true with the answer's total length and the part's bytes (a view
 *  into `payload`); false when `payload` is no part (an ordinary answer). ERpcProtocolError when
 *  it is a malformed part. */
bool ReadAnswerPart(QByteArrayView payload, quint64 &total, QByteArrayView &part);
/** The same for a part of a request sent in parts (the server's side). */
inline bool ReadRequestPart(QByteArrayView payload, quint64 &total, QByteArrayView &part)
{
    return ReadAnswerPart(payload, total, part);
}
/** The head of a part frame from the first bytes of its payload (`frameLen` bytes in all): 1 with
 *  the answer's total length and the head's length (the part's bytes follow it to the frame's
 *  end), 0 when more bytes are needed to tell, -1 when the frame is no part. ERpcProtocolError
 *  when it is a malformed part. */
int ReadAnswerPartHead(QByteArrayView prefix, qint64 frameLen, quint64 &total, qsizetype &headLen);

/** The frame header and head of a chunk frame carrying `bytes` bytes of a streamed result (the
 *  bytes follow it). */
QByteArray ChunkFrameHead(qint64 bytes);
/** As ReadAnswerPartHead, for a chunk frame: 1 with the head's length, 0 when more bytes are
 *  needed to tell, -1 when the frame is no chunk. ERpcProtocolError when it is a malformed one. */
int ReadAnswerChunkHead(QByteArrayView prefix, qint64 frameLen, qsizetype &headLen);
/** A chunk frame's payload: true with its bytes (a view into `payload`); false when it is none. */
bool ReadAnswerChunk(QByteArrayView payload, QByteArrayView &chunk);

/**
 * Splits a byte stream into frame payloads. Bytes are appended as they arrive; Next() hands out
 * each complete payload. Allocates only for bytes actually received, never for a declared length.
 */
class TFrameReader {
public:
    explicit TFrameReader(qint64 maxFrameBytes = DefaultMaxFrameBytes) : m_max(maxFrameBytes) {}
    void Append(const char *data, qsizetype len);
    void Append(const QByteArray &data) { Append(data.constData(), data.size()); }
    /** Reads what `device` has available (at most `most` bytes) straight into the reader's
     *  buffer (no copy in between); returns the bytes read, -1 on a read error. */
    qint64 ReadFrom(QIODevice &device, qint64 most = std::numeric_limits<qint64>::max());
    /** As ReadFrom, from any source: `read(to, n)` puts at most `n` bytes at `to` and returns
     *  how many (-1: a read error); `available` bounds what it can give (it may give less). No
     *  more than the end of a frame of known length is asked for at once: what follows it is
     *  read by the next call. */
    qint64 ReadWith(qint64 available, const std::function<qint64(char *, qint64)> &read);
    /** The next complete payload (possibly empty); false when more bytes are needed. Throws
     *  ERpcProtocolError when the declared length is above the limit; that frame's bytes are then
     *  dropped as they arrive, and the frames after it are read as usual. */
    bool Next(QByteArray &payload);
    /** As Next, without copying: `payload` views the reader's buffer until the next call. */
    bool NextView(QByteArrayView &payload);
    /** The payload NextView just gave, as its own array: a large one that ends the bytes received
     *  takes the reader's buffer over (no copy) when it has little spare room (ReadFrom gives a
     *  frame none past its end), anything else is copied. */
    QByteArray TakeViewed(QByteArrayView payload);
    /** Bytes received and not yet handed out. */
    qsizetype Buffered() const { return m_buf.size() - m_pos; }
    /** Length declared by the frame being received; 0 while its header is incomplete. */
    qint64 PendingLength() const;
    /** The bytes received of the incomplete frame being received (its payload's first bytes). */
    QByteArrayView PendingPrefix() const;
    /** Drops those bytes: the caller reads the rest of that frame itself. */
    void DropPending();
    void Clear();

private:
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qint64 m_max;
    qint64 m_skip = 0;   // bytes of a refused frame still to drop
    qint64 Read(qint64 available, bool toFrameEnd, const std::function<qint64(char *, qint64)> &read);
    /** Debug builds: the reading position is inside the buffer, and bytes of a refused frame
     *  still due mean nothing else is buffered (Q_ASSERT). */
    void CheckState() const;
};

}  // namespace Rpc
