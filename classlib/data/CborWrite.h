#pragma once
// Writing CBOR items (RFC 8949) into a QByteArray used as a buffer of which the first `len` bytes
// are written, in the one spelling the data packets and the wire protocol use: heads as short as
// their argument allows, definite lengths, floats as 64-bit doubles. (QCborStreamWriter writes the
// same bytes for the same calls, one item at a time through a QIODevice, which cost more than the
// values themselves on the hot paths.) Private to the class library's data half.
#include <QByteArray>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace CborWrite {

inline Q_NEVER_INLINE void Grow(QByteArray &buf, qsizetype len, qsizetype more)
{
    buf.resize(qMax(len + more, 2 * buf.size() + 256));
}

Q_ALWAYS_INLINE char *Room(QByteArray &buf, qsizetype &len, qsizetype more)
{
    if (Q_UNLIKELY(len + more > buf.size()))
        Grow(buf, len, more);
    char *p = buf.data() + len;
    len += more;
    return p;
}

Q_ALWAYS_INLINE int HeadSize(quint64 v)
{
    return v < 24 ? 1 : v < 0x100 ? 2 : v < 0x10000 ? 3 : v <= 0xFFFFFFFFu ? 5 : 9;
}

Q_ALWAYS_INLINE char *PutHead(char *p, quint8 major, quint64 v)
{
    const quint8 m = quint8(major << 5);
    if (v < 24) {
        *p++ = char(m | v);
    } else if (v < 0x100) {
        *p++ = char(m | 24);
        *p++ = char(v);
    } else if (v < 0x10000) {
        *p++ = char(m | 25);
        qToBigEndian(quint16(v), p);
        p += 2;
    } else if (v <= 0xFFFFFFFFu) {
        *p++ = char(m | 26);
        qToBigEndian(quint32(v), p);
        p += 4;
    } else {
        *p++ = char(m | 27);
        qToBigEndian(quint64(v), p);
        p += 8;
    }
    return p;
}

Q_ALWAYS_INLINE void WriteHead(QByteArray &buf, qsizetype &len, quint8 major, quint64 v)
{
    char *p = Room(buf, len, HeadSize(v));
    PutHead(p, major, v);
}

Q_ALWAYS_INLINE void WriteSimple(QByteArray &buf, qsizetype &len, quint8 byte)
{
    *Room(buf, len, 1) = char(byte);
}

Q_ALWAYS_INLINE void WriteInteger(QByteArray &buf, qsizetype &len, qint64 v)
{
    if (v >= 0)
        WriteHead(buf, len, 0, quint64(v));
    else
        WriteHead(buf, len, 1, quint64(-1 - v));
}

/** A 64-bit integer of the data packets: tagged when its value would fit in 32 bits. */
Q_ALWAYS_INLINE void WriteInt64(QByteArray &buf, qsizetype &len, qint64 v)
{
    static constexpr uchar tagHead[5] = {0xDA, 0x00, 0x4B, 0x4D, 0x01};
    if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max())
        std::memcpy(Room(buf, len, 5), tagHead, 5);
    WriteInteger(buf, len, v);
}

Q_ALWAYS_INLINE void WriteDouble(QByteArray &buf, qsizetype &len, double d)
{
    char *p = Room(buf, len, 9);
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    *p = char(0xFB);
    qToBigEndian(bits, p + 1);
}

/** A date-time of the data packets. */
Q_ALWAYS_INLINE void WriteDate(QByteArray &buf, qsizetype &len, double d)
{
    static constexpr uchar tagHead[5] = {0xDA, 0x00, 0x4B, 0x4D, 0x02};
    std::memcpy(Room(buf, len, 5), tagHead, 5);
    WriteDouble(buf, len, d);
}

Q_ALWAYS_INLINE void WriteString(QByteArray &buf, qsizetype &len, quint8 major, const char *data, qsizetype n)
{
    char *p = Room(buf, len, HeadSize(quint64(n)) + n);
    p = PutHead(p, major, quint64(n));
    if (n > 0)
        std::memcpy(p, data, size_t(n));
}


} // namespace CborWrite
