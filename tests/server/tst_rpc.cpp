// The wire codec and the listener, over real loopback sockets: values of every kind, by-reference
// arguments, errors, sessions, lost and refused connections, timeouts, hostile frames, many clients.
#include "ConnectNotices.h"
#include "NetConnection.h"
#include "PacketQuery.h"
#include "DataSet.h"
#include "ScriptedPeer.h"
#include "SlowRelay.h"
#include "Store.h"
#include "TestCertificates.h"
#include "TestDatabases.h"
#include "TlsChannel.h"
#include "TlsClient.h"
#include "rpcfixture.h"
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <malloc.h>

namespace {

// Puts the payload's size in front of it as four big-endian bytes that do not count themselves: a
// one-byte payload f6 becomes 00 00 00 01 f6. The tests that inspect encoded frames undo this with
// mid(4), and the reader tests feed the result to TFrameReader in pieces.
QByteArray Frame(const QByteArray &payload)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

// Goes through the production encoder, so the result already carries its length prefix and can be
// written to a socket as it is. Left without a token, the greeting opens a connection that has no
// session, which some rows need in order to see what the server still allows there.
QByteArray HelloFrame(const QString &object, const QString &token = {})
{
    Rpc::TRpcRequest hello;
    hello.Kind = Rpc::TRpcKind::Hello;
    hello.Object = object;
    hello.Token = token;
    return Rpc::EncodeRequestFrame(hello);
}

/** Hands its bytes out `step` at a time, as a socket does while an answer arrives. */
class TTrickle : public QIODevice {
public:
    // Opened Unbuffered so that QIODevice keeps no bytes of its own ahead of readData:
    // bytesAvailable below counts just what is left in m_data, and a hidden buffer would make it
    // wrong.
    TTrickle(QByteArray data, qint64 step) : m_data(std::move(data)), m_step(step) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    // Reports one step at most, and 0 once the data is spent, which is what ends the loops that
    // drain the device. With 200,004 bytes and a step of 7000 it says 7000 twenty-eight times and
    // then 4004.
    qint64 bytesAvailable() const override { return qMin(m_step, m_data.size() - m_pos); }

protected:
    qint64 readData(char *to, qint64 max) override
    {
        // Clamped by the step as well as by the caller's room, so a reader that asks for more
        // still gets a short read, as from a socket. At the end of the data n is 0 and the copy
        // does nothing.
        const qint64 n = qMin(max, bytesAvailable());
        std::memcpy(to, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_step;
    qint64 m_pos = 0;
};

/** A part frame as the server writes one: the answer's total length and a piece of it. */
QByteArray PartFrame(quint64 total, const QByteArray &piece)
{
    // The head is written by hand, byte for byte, so that tests can give totals and pieces that
    // contradict each other. These 8 bytes end with the marker of an 8-byte integer, so the total
    // lands at offset 8; 6 more bytes and a 4-byte length follow. The head is therefore 26 bytes
    // whatever the numbers are, and Frame adds 4.
    QByteArray p("\xA2\x65total\x1B", 8);
    p.resize(p.size() + 8);
    qToBigEndian(total, p.data() + 8);
    p += QByteArray("\x64part\x5A", 6);
    p.resize(p.size() + 4);
    qToBigEndian(quint32(piece.size()), p.data() + p.size() - 4);
    return Frame(p + piece);
}

/** A chunk frame of a streamed result, as the server writes one. */
QByteArray Chunk(const QByteArray &piece)
{
    // Not wrapped in Frame, unlike a part: ChunkFrameHead is given the piece's size and its result
    // already begins with the frame's length prefix.
    return Rpc::ChunkFrameHead(piece.size()) + piece;
}

Variant Nested(int depth)
{
    // Each turn wraps the value so far in an array of one element: depth 0 gives the plain 1,
    // depth 2 gives [[1]]. The codec tests use it at Rpc::MaxDepth, which must pass, and at one
    // level more, which must be refused.
    Variant v = Variant(1);
    for (int i = 0; i < depth; ++i)
        v = Variant(VariantArray{v});
    return v;
}

/** Rows of about 260 bytes made by the database itself, as many as the call asks: a list read
 *  as the list methods read theirs (PacketQuery::Read inside the call). */
class TListObject : public TRpcObject {
public:
    // Must be set before the first call, since Invoke dereferences it without a check. The tests
    // also read through it directly to get the same list outside a call.
    std::shared_ptr<TStore> Store;
    // These two counters are atomic because Invoke runs on the server's threads while the test
    // thread reads them, in one case polling until the value changes.
    std::atomic<int> Ended{0};   // calls whose read returned
    std::atomic<int> Cut{0};     // calls whose read was ended from outside (a piece not delivered)

    static const PacketQuery::TLayout &Layout()
    {
        // A function-local static is built once, and thread-safely, on first use, so calls running
        // at the same time may share the reference. TEXTO is declared 300 wide, above the 250
        // digits that Sql() pads its text to.
        static const PacketQuery::TLayout layout(
            {{QStringLiteral("N"), TFieldType::ftInteger, 0}, {QStringLiteral("TEXTO"), TFieldType::ftString, 300}}, {0, 1});
        return layout;
    }
    static QString Sql()
    {
        // The recursion starts at 1 and adds rows while i is below the bound parameter, so 10
        // gives the rows 1 to 10 and no table has to be filled first. Row 7 carries 249 zeros and
        // a 7, which lets a test check the content of the last row from its number alone.
        return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                              "SELECT i, printf('%0250d', i) FROM n");
    }
    QString ObjectName() const override { return QStringLiteral("Teste.Lista"); }
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override
    {
        // Checked before the try block, so a wrong method name is not counted as a read that was
        // cut.
        if (method != QLatin1String("Linhas"))
            RpcUnknownMethod(*this, method);
        try {
            // Passing ctx.Call is what ties the read to the running call, so that a long result
            // can be streamed and the read can be ended from outside. The tests that need the
            // whole packet for comparison make the same read with a null call.
            const QByteArray packet = PacketQuery::Read(*Store, ctx.Call, Sql(), {args.value(0).ToInt()}, Layout(), false);
            ++Ended;
            return Variant(packet);
        } catch (const Exception &) {
            // Counted and then raised again: the server still has to learn that the call failed,
            // and the test waits for this counter to know that the read was given up.
            ++Cut;
            throw;
        }
    }
};

/** A server serving TListObject over a SQLite test database of its own, with a session for OP1. */
struct TListServer {
    TTestDatabase Database{TTestDatabase::TKind::SQLite, false};
    std::shared_ptr<TListObject> List = std::make_shared<TListObject>();
    // Declared last so that it is destroyed first: the server goes before the list object and the
    // database that its calls use. Keep this order when adding members.
    TServerFixture Fx;
    /** False when the database or the server could not be made. */
    bool Start()
    {
        // Logged here because the caller sees just false, and its QVERIFY could not tell a missing
        // database from a server that did not start.
        if (!Database.IsValid()) {
            qWarning("%s", qPrintable(Database.ErrorString()));
            return false;
        }
        // The store has to be in place before the object is registered and the server started,
        // because from then on a call may reach Invoke on another thread.
        List->Store = std::make_shared<TStore>(Database.Config());
        Fx.Server->Register(List);
        if (!Fx.Start())
            return false;
        // The token belongs to the process, not to one connection, so connections opened after
        // this present OP1's session. TestRpc::cleanup() takes it away again.
        TNetConnection::SetSessionToken(Fx.NewSession(QStringLiteral("OP1")));
        return true;
    }
};

/** The heap in use in this process (the server runs in it). */
qint64 HeapInUse()
{
    // Both figures are needed: glibc serves large allocations by mmap and counts them in hblkhd,
    // outside uordblks. A list piling up in big buffers would hardly show in the first figure
    // alone.
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks + m.hblkhd);
}

/** A port nobody listens on (taken and released at once). */
quint16 ClosedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Its number has to be read before close(), since a
    // QTcpServer that is not listening reports 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// How bytes reach a frame reader in frameReaderHandsLargeFrameOver.
enum TSource { FromDevice, Appended, Bounded };

}  // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows of the
// one it is named after. The socket tests build their own server or scripted peer, so what passes
// from one test to another is process-wide state: the session token, which cleanup() clears, and
// the TLS client settings, which partsFromAPeer puts back itself.
class TestRpc : public QObject {
    Q_OBJECT

    std::unique_ptr<TNetConnection> Client(const TServerFixture &fx, const QString &object = QStringLiteral("Teste.Sonda"))
    {
        // Configures the connection without opening it; the first Call, or Open(), does that. The
        // port is read here, so the server must already have been started, and the session token
        // must be set before the connection opens, because the greeting carries it.
        auto net = std::make_unique<TNetConnection>();
        net->SetServerName(object);
        net->SetHost(QStringLiteral("127.0.0.1"));
        net->SetPort(fx.Port());
        return net;
    }

private slots:
    void cleanup()
    {
        // Qt Test calls this after each test function and after each data row, also when one
        // failed. Without it a token left by one row would give the next a session it did not ask
        // for, and the row without a token would test nothing.
        TNetConnection::SetSessionToken(QString());
    }

    // ---- codec ----

    void variantRoundTrip_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addRow("unassigned") << Variant();
        QTest::addRow("null") << Variant::Null();
        QTest::addRow("false") << Variant(false);
        QTest::addRow("true") << Variant(true);
        QTest::addRow("int32 zero") << Variant(0);
        QTest::addRow("int32 min") << Variant(std::numeric_limits<qint32>::min());
        QTest::addRow("int32 max") << Variant(std::numeric_limits<qint32>::max());
        // The rows from here on include pairs that are equal as numbers but differ in kind: 7 as
        // int64 against an int32, 3.0 against 3, a zero date against a zero. The kind has to
        // survive the wire, because the receiving code may choose its behaviour by VarType.
        QTest::addRow("int64 small stays int64") << Variant(qint64(7));
        QTest::addRow("int64 min") << Variant(std::numeric_limits<qint64>::min());
        QTest::addRow("int64 max") << Variant(std::numeric_limits<qint64>::max());
        QTest::addRow("double") << Variant(1234.5);
        QTest::addRow("double integral stays double") << Variant(3.0);
        QTest::addRow("double negative zero") << Variant(-0.0);
        QTest::addRow("text with accents") << Variant(QStringLiteral("Concluída ção"));
        QTest::addRow("empty text") << Variant(QString());
        QTest::addRow("date with time") << Variant(TDateTime(45000.75));
        QTest::addRow("zero date stays date") << Variant(TDateTime(0));
        QTest::addRow("bytes") << Variant(QByteArray("\x00\x01\xff", 3));
        QTest::addRow("empty bytes") << Variant(QByteArray());
        QTest::addRow("empty array") << Variant(VariantArray{});
        QTest::addRow("mixed array")
            << VarArrayOf({Variant("OK"), Variant::Null(), Variant(), Variant(qint64(1)), Variant(1),
                           Variant(TDateTime(1.0)), Variant(1.0), VarArrayOf({Variant(QByteArray("x"))})});
        // The deepest value that must still pass. The refused counterpart, one level deeper, is
        // tested for the decoder in variantRefused and for the writer in writerRefusesTooDeep.
        QTest::addRow("deepest nesting allowed") << Nested(Rpc::MaxDepth);
    }
    void variantRoundTrip()
    {
        QFETCH(Variant, value);
        const Variant back = Rpc::DecodeVariant(Rpc::EncodeVariant(value));
        QCOMPARE(back.DebugString(), value.DebugString());   // kind and value, recursively
        // Negative zero equals zero in a comparison, so the sign bit is compared on its own;
        // otherwise a codec that turned -0.0 into 0.0 could pass.
        if (value.VarType() == TVarType::varDouble)
            QCOMPARE(std::signbit(back.ToDouble()), std::signbit(value.ToDouble()));
    }

    void variantRefused_data()
    {
        // Inputs are given with explicit sizes because many hold zero bytes, at which a bare
        // literal would end. Each row must be refused as a whole: the decoder may not return the
        // part of the value it managed to read.
        QTest::addColumn<QByteArray>("cbor");
        QTest::addRow("empty input") << QByteArray();
        // The literal is written in two pieces because a hexadecimal escape takes in all the hex
        // digits that follow it, and the letters a and b are hex digits. Joined, they would become
        // part of the escape.
        QTest::addRow("truncated text") << QByteArray("\x65" "ab", 3);
        // This row and the two after it declare far more than the input holds, here 2,147,483,647
        // bytes of text with a single byte present. The length has to be checked against what is
        // left before room is made for it.
        QTest::addRow("text longer than input") << QByteArray("\x7a\x7f\xff\xff\xff" "a", 6);
        QTest::addRow("bytes longer than input") << QByteArray("\x5b\x00\x00\x00\x10\x00\x00\x00\x00" "a", 10);
        QTest::addRow("array count beyond input") << QByteArray("\x9a\x7f\xff\xff\xff\x01", 6);
        QTest::addRow("indefinite array") << QByteArray("\x9f\x01\xff", 3);
        QTest::addRow("indefinite text") << QByteArray("\x7f\x61" "a" "\xff", 4);
        QTest::addRow("map as value") << QByteArray("\xa1\x01\x02", 3);
        QTest::addRow("unknown tag") << QByteArray("\xc1\x01", 2);
        QTest::addRow("int64 tag on text") << QByteArray("\xda\x4b\x4d\x00\x01\x61" "a", 7);
        QTest::addRow("date tag on integer") << QByteArray("\xda\x4b\x4d\x00\x02\x01", 6);
        // CBOR integers reach 2^64 - 1 and, on the negative side, -2^64, while a Variant holds at
        // most a signed 64-bit value. These two rows check that such numbers are refused and not
        // wrapped round to a wrong one.
        QTest::addRow("integer beyond int64") << QByteArray("\x1b\xff\xff\xff\xff\xff\xff\xff\xff", 9);
        QTest::addRow("negative beyond int64") << QByteArray("\x3b\xff\xff\xff\xff\xff\xff\xff\xff", 9);
        QTest::addRow("simple value 16") << QByteArray("\xf0", 1);
        QTest::addRow("invalid UTF-8") << QByteArray("\x62\xc3\x28", 3);
        // A complete value followed by one more byte: DecodeVariant has to use up its input, so
        // that a message with leftovers is not taken for a good one.
        QTest::addRow("trailing bytes") << QByteArray("\x01\x02", 2);
        QTest::addRow("break alone") << QByteArray("\xff", 1);
        // The bytes are one array head per level, MaxDepth + 1 of them, around a single integer,
        // the same shape Nested makes. They are written by hand because EncodeVariant refuses to
        // produce them.
        QByteArray deep(Rpc::MaxDepth + 1, '\x81');
        deep.append('\x01');
        QTest::addRow("nested too deep") << deep;
    }
    void variantRefused()
    {
        QFETCH(QByteArray, cbor);
        // The type matters as much as the refusal: an exception that is not an ERpcProtocolError
        // fails the row as well.
        QVERIFY_THROWS_EXCEPTION(ERpcProtocolError, Rpc::DecodeVariant(cbor));
    }

    void writerRefusesTooDeep()
    {
        // The writer keeps the same depth limit as the decoder, so a value that is too deep fails
        // where it is sent, before anything goes on the wire.
        QVERIFY_THROWS_EXCEPTION(ERpcProtocolError, Rpc::EncodeVariant(Nested(Rpc::MaxDepth + 1)));
    }

    void frameReaderSplitsAnyChunking()
    {
        // Three frames of 5, 70,004 and 5 bytes, 70,014 together. A large frame between two tiny
        // ones makes the chunk sizes cut at different places: 3 bytes end inside the first length
        // prefix, 4096 inside the large payload, and the last size brings all three frames at
        // once.
        const QByteArray stream = Frame("\x01") + Frame(QByteArray(70000, 'x')) + Frame("\xf6");
        for (int chunk : {1, 3, 4096, int(stream.size())}) {
            Rpc::TFrameReader reader;
            QList<QByteArray> out;
            for (qsizetype i = 0; i < stream.size(); i += chunk) {
                reader.Append(stream.mid(i, chunk));
                QByteArray p;
                // Drained after each piece because one piece may complete several frames. It may
                // also complete none: after the first 3 bytes the prefix is not even whole, and
                // Next must say false and keep them.
                while (reader.Next(p))
                    out << p;
            }
            QCOMPARE(out.size(), 3);
            QCOMPARE(out[1].size(), 70000);
            QCOMPARE(out[2], QByteArray("\xf6"));
            QCOMPARE(reader.Buffered(), 0);
        }
    }

    void frameReaderHandsLargeFrameOver_data()
    {
        // The rows tell whether the payload's memory is handed to the caller or copied. The
        // difference is one of memory and time, not of content, so the test finds it by comparing
        // addresses.
        QTest::addColumn<bool>("more");       // the next frame's bytes came with it
        QTest::addColumn<int>("source");      // how the bytes reach the reader
        QTest::addColumn<bool>("handedOver");
        QTest::addRow("alone") << false << int(FromDevice) << true;
        QTest::addRow("followed") << true << int(FromDevice) << false;
        // Handed in as decrypted bytes once were (Append): copied.
        QTest::addRow("appended") << false << int(Appended) << false;
        // Decrypted into the reader (ReadWith, from a source that only bounds what it gives, as
        // OpenSSL does): read up to the frame's end first, even with the next frame waiting.
        QTest::addRow("bounded") << false << int(Bounded) << true;
        QTest::addRow("bounded, followed") << true << int(Bounded) << true;
    }
    void frameReaderHandsLargeFrameOver()
    {
        // A large payload that ends the bytes received leaves in the reader's buffer, which
        // was given no room past the frame; otherwise it is copied and reading goes on.
        QFETCH(bool, more);
        QFETCH(int, source);
        QFETCH(bool, handedOver);
        const QByteArray large = Pattern(200000);
        QByteArray stream = Frame(large) + (more ? Frame("\xf6") : QByteArray());
        // At 7000 bytes a step, twenty-eight steps bring 196,000 bytes and leave 4004 of the large
        // frame. When another frame follows, the last step is 4009 bytes long and carries the
        // whole next frame too, which is the case in which the buffer cannot simply be given away.
        TTrickle device(stream, 7000);
        Rpc::TFrameReader reader;
        auto readSome = [&] {
            if (source == Appended) {
                QByteArray piece(qsizetype(device.bytesAvailable()), Qt::Uninitialized);
                QVERIFY(device.read(piece.data(), piece.size()) > 0);
                reader.Append(piece);
            } else if (source == Bounded) {
                // Asks for 1000 bytes more than the device has, so the amount is bounded by the
                // source and by the reader. ReadWith passes the callback its own limit n, which is
                // how it can stop at the frame's end even though more was allowed.
                QVERIFY(reader.ReadWith(device.bytesAvailable() + 1000, [&](char *to, qint64 n) { return device.read(to, n); }) > 0);
            } else {
                QVERIFY(reader.ReadFrom(device) > 0);
            }
        };
        QByteArrayView view;
        while (!reader.NextView(view))
            readSome();
        // The view points into the reader's buffer, so it has to be taken before more bytes are
        // read. TakeViewed either gives that buffer away or copies out of it, and in both cases
        // the reader must be able to go on afterwards.
        const QByteArray taken = reader.TakeViewed(view);
        QVERIFY(taken == large);
        // Equal addresses mean that the reader's own buffer left with the payload. The old view is
        // used here for its address alone; its bytes are not read again.
        QCOMPARE(taken.constData() == view.data(), handedOver);
        // No growth room kept with a payload that may live as long as its list.
        QVERIFY(taken.capacity() <= taken.size() + 4);
        // In the bounded case the small frame is still waiting in the device, since reading
        // stopped at the large frame's end. In the other followed case it is already in the reader
        // and this loop has nothing to do.
        while (device.bytesAvailable() > 0)
            readSome();
        if (more) {
            QVERIFY(reader.NextView(view));
            QCOMPARE(reader.TakeViewed(view), QByteArray("\xf6"));
        }
        QCOMPARE(reader.Buffered(), 0);
        QVERIFY(!reader.NextView(view));
    }

    void frameReaderDropsOversizedFrame_data()
    {
        QTest::addColumn<quint32>("length");
        QTest::addColumn<int>("chunk");
        QTest::addRow("one above the limit, whole") << quint32(1025) << 0;
        QTest::addRow("one above the limit, byte by byte") << quint32(1025) << 1;
        QTest::addRow("far above the limit, in pieces") << quint32(300000) << 4000;
    }
    void frameReaderDropsOversizedFrame()
    {
        QFETCH(quint32, length);
        QFETCH(int, chunk);
        // With a limit of 1024 a declared length of 1025 is the smallest that must be refused.
        Rpc::TFrameReader reader(1024);
        QByteArray stream(4, '\0');
        qToBigEndian(length, stream.data());
        // The refused body consists of 01 bytes on purpose: if the reader lost count while
        // skipping it, four of them would be read as a length of 16,843,009 and the two good
        // frames behind it would not come out. The last frame is empty, which must be delivered as
        // an empty payload and not be mistaken for no frame.
        stream += QByteArray(int(length), '\x01') + Frame("\xf6") + Frame(QByteArray());
        const int step = chunk > 0 ? chunk : int(stream.size());
        int refused = 0;
        QList<QByteArray> out;
        for (qsizetype i = 0; i < stream.size(); i += step) {
            reader.Append(stream.mid(i, step));
            // Goes on after a refusal as well as after a frame, because the same piece may hold
            // the frames that follow the refused one. The loop ends when Next returns false,
            // meaning that it needs more bytes.
            for (;;) {
                QByteArray p;
                try {
                    if (!reader.Next(p))
                        break;
                    out << p;
                } catch (const ERpcProtocolError &) {
                    ++refused;
                }
            }
        }
        // The refusal is raised once for the frame, not again for each piece of its body that
        // arrives later; a server relying on this sends one error answer for one bad request.
        QCOMPARE(refused, 1);
        QCOMPARE(out, (QList<QByteArray>{QByteArray("\xf6"), QByteArray()}));
    }

    void messagesRoundTrip()
    {
        Rpc::TRpcRequest call;
        call.Object = QStringLiteral("KMR02000.rdmReembSupri");
        call.Method = QStringLiteral("GetItens");
        call.Args = {Variant("0001"), Variant(TDateTime(2.5)), Variant::Null()};
        // With AllRefs off, Refs lists the zero-based positions of the by-reference arguments:
        // here position 1, the date. That is why IsRef(1) must hold after decoding and IsRef(0)
        // must not.
        call.AllRefs = false;
        call.Refs = {1};
        call.Token = QString(64, u'a');
        const QByteArray frame = Rpc::EncodeRequestFrame(call);
        // The prefix counts the payload without its own four bytes. The decoders take the payload
        // alone, hence the mid(4) below.
        QCOMPARE(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - 4));
        const Rpc::TRpcRequest back = Rpc::DecodeRequest(frame.mid(4));
        QCOMPARE(back.Object, call.Object);
        QCOMPARE(back.Method, call.Method);
        // The lists are wrapped in a Variant and compared by DebugString so that kinds are
        // compared along with values: a null that came back as something else would show.
        QCOMPARE(Variant(back.Args).DebugString(), Variant(call.Args).DebugString());
        QCOMPARE(back.Refs, call.Refs);
        QCOMPARE(back.Token, call.Token);
        QVERIFY(back.IsRef(1) && !back.IsRef(0));

        Rpc::TRpcAnswer error = Rpc::TRpcAnswer::Failure(QStringLiteral("Não há itens."));
        const Rpc::TRpcAnswer errorBack = Rpc::DecodeAnswer(Rpc::EncodeAnswerFrame(error).mid(4));
        QVERIFY(!errorBack.Ok);
        QCOMPARE(errorBack.Error, error.Error);
    }

    void requestRefused_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // Builds a payload with Qt's own CBOR writer, since these are requests our encoder would
        // not write. The result has no length prefix, as DecodeRequest expects. The number given
        // to startMap counts pairs, not items.
        auto map = [](auto &&body) {
            QByteArray b;
            QCborStreamWriter w(&b);
            body(w);
            return b;
        };
        QTest::addRow("not a map") << QByteArray("\x01", 1);
        QTest::addRow("call without args") << map([](QCborStreamWriter &w) {
            w.startMap(3);
            w.append(QLatin1String("op")); w.append(QLatin1String("call"));
            w.append(QLatin1String("object")); w.append(QLatin1String("X"));
            w.append(QLatin1String("method")); w.append(QLatin1String("M"));
            w.endMap();
        });
        // The object is named twice, X and then Y. Taking either one would let two readers of the
        // same bytes disagree about which object is meant, so the request is refused.
        QTest::addRow("repeated key") << map([](QCborStreamWriter &w) {
            w.startMap(3);
            w.append(QLatin1String("op")); w.append(QLatin1String("hello"));
            w.append(QLatin1String("object")); w.append(QLatin1String("X"));
            w.append(QLatin1String("object")); w.append(QLatin1String("Y"));
            w.endMap();
        });
        QTest::addRow("unknown op") << map([](QCborStreamWriter &w) {
            w.startMap(2);
            w.append(QLatin1String("op")); w.append(QLatin1String("drop"));
            w.append(QLatin1String("object")); w.append(QLatin1String("X"));
            w.endMap();
        });
        QTest::addRow("object not text") << map([](QCborStreamWriter &w) {
            w.startMap(2);
            w.append(QLatin1String("op")); w.append(QLatin1String("hello"));
            w.append(QLatin1String("object")); w.append(7);
            w.endMap();
        });
        // There is one argument, at position 0, while refs names position 1. Accepted, it would
        // make the server look for a final value beyond the end of the argument list.
        QTest::addRow("reference beyond the arguments") << map([](QCborStreamWriter &w) {
            w.startMap(5);
            w.append(QLatin1String("op")); w.append(QLatin1String("call"));
            w.append(QLatin1String("object")); w.append(QLatin1String("X"));
            w.append(QLatin1String("method")); w.append(QLatin1String("M"));
            w.append(QLatin1String("args")); w.startArray(1); w.append(1); w.endArray();
            w.append(QLatin1String("refs")); w.startArray(1); w.append(1); w.endArray();
            w.endMap();
        });
    }
    void requestRefused()
    {
        QFETCH(QByteArray, payload);
        QVERIFY_THROWS_EXCEPTION(ERpcProtocolError, Rpc::DecodeRequest(payload));
    }

    // ---- calls over the socket ----

    void byReferenceArgumentsTakeFinalValues()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        // Set before the first call because the connection opens on that call and presents the
        // token then.
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        QString text = QStringLiteral("lista");
        TDateTime date(45000);
        Variant any = Variant(41);
        int n = 9;
        QString byValue = QStringLiteral("fica");
        // Arguments wrapped in ByRef are overwritten with the values the method left in them once
        // the answer arrives. The two passed plainly, byValue and 5, are sent and nothing comes
        // back into them, which the last comparison of this test checks for the text.
        const Variant result = net->AppServer().Call(QStringLiteral("Altera"),
                                                     {ByRef(text), ByRef(date), ByRef(any), byValue, ByRef(n), 5});
        QCOMPARE(result, Variant("feito"));
        QCOMPARE(text, QStringLiteral("lista!"));
        // Exact equality is right here: a date is a double counting days, and 45000 and 45001 are
        // both represented exactly.
        QCOMPARE(date.Value, 45001.0);
        QCOMPARE(any.DebugString(), Variant(42).DebugString());
        QCOMPARE(n, 10);
        QCOMPARE(byValue, QStringLiteral("fica"));
    }

    void valuesTravelIntact()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        const QByteArray packet(200000, '\x5a');
        const Variant echoed = net->Call(QStringLiteral("Eco"),
                                         {Variant::Null(), Variant(), qint64(1), 1, TDateTime(2.25), packet, "ção"});
        // Compared by DebugString to keep apart values that look alike: null from unassigned, and
        // the int64 1 from the int32 1.
        QCOMPARE(echoed.DebugString(),
                 VarArrayOf({Variant::Null(), Variant(), Variant(qint64(1)), Variant(1), Variant(TDateTime(2.25)),
                             Variant(packet), Variant("ção")}).DebugString());
        // The packet is compared directly as well, so that the check of its 200,000 bytes does not
        // rest on how DebugString describes them.
        QCOMPARE(echoed[5].ToBytes(), packet);
    }

    void callErrors_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("expected");
        QTest::addRow("server exception text") << "Teste.Sonda" << "Falha" << "Não há itens para esta solicitação.";
        // An exception of another type must not reach the user with its own text: the answer
        // carries a fixed message in its place, while the row before it passes the server's
        // message on unchanged.
        QTest::addRow("other exception is generic") << "Teste.Sonda" << "Interno" << "Erro interno do servidor.";
        QTest::addRow("unknown method") << "Teste.Sonda" << "Nada"
                                        << "Método desconhecido no servidor de aplicação: Teste.Sonda.Nada";
        // An unknown object is refused while the connection is being opened, so the message starts
        // with the connection error. An unknown method, one row up, is refused by a call on an
        // open connection and has no such start.
        QTest::addRow("unknown object") << "Teste.Outro" << "Eco"
                                        << "Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: "
                                           "Objeto desconhecido no servidor de aplicação: Teste.Outro";
    }
    void callErrors()
    {
        QFETCH(QString, object);
        QFETCH(QString, method);
        QFETCH(QString, expected);
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx, object);
        // The port is known once the server has started, so the row leaves a %1 for it. Rows
        // without the marker are left alone, because QString::arg would warn about a missing one.
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(fx.Port());
        // The argument passed is the very text that the first row expects back: Falha raises what
        // it is given.
        QCOMPARE(ErrorOf([&] { net->Call(method, {QStringLiteral("Não há itens para esta solicitação.")}); }), expected);
        // An error answer is not a broken connection: the next call on it works.
        if (object == QLatin1String("Teste.Sonda")) {
            QVERIFY(net->Connected());
            QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        }
    }

    void callerIsKnownFromTheSession()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP7")));
        auto net = Client(fx);
        // The call passes no operator: the server has to find OP7 from the session, so a client
        // cannot name somebody else in an argument.
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP7"));
    }

    void callWithoutValidSessionRefused_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        // With no token the greeting is accepted and the call is what gets refused, so this
        // message has no connection error in front of it. The other two rows present a token,
        // which is checked during the greeting, and the failure appears as one of connecting.
        QTest::addRow("no token") << QString()
                                  << "Acesso negado: a conexão não apresentou uma sessão. Faça o login no sistema.";
        QTest::addRow("unknown token") << QString(64, u'0')
                                       << "Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: "
                                          "Sessão inválida ou expirada. Faça o login novamente.";
        // Text that does not have the form of a token has to end in the same message as a
        // well-formed token nobody was given.
        QTest::addRow("not a token") << QStringLiteral("' OR 1=1 --")
                                     << "Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: "
                                        "Sessão inválida ou expirada. Faça o login novamente.";
    }
    void callWithoutValidSessionRefused()
    {
        QFETCH(QString, token);
        QFETCH(QString, expected);
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(token);
        auto net = Client(fx);
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(fx.Port());
        QCOMPARE(ErrorOf([&] { net->Call(QStringLiteral("Operador"), {}); }), expected);
    }

    void endedSessionRefusedOnOpenConnection()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        const QString token = fx.NewSession(QStringLiteral("OP1"));
        TNetConnection::SetSessionToken(token);
        auto net = Client(fx);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        // Clients hold the token as hexadecimal text while the server's session table is keyed by
        // its raw bytes, hence the conversion. The open connection itself is not touched.
        fx.Server->Sessions().Remove(QByteArray::fromHex(token.toLatin1()));
        // The session is looked up again on each call, not just when the connection opens. Because
        // the connection stays up, the message arrives without the connection error in front.
        QCOMPARE(ErrorOf([&] { net->Call(QStringLiteral("Operador"), {}); }),
                 QStringLiteral("Sessão inválida ou expirada. Faça o login novamente."));
    }

    void refusedConnectionRaisesClearError()
    {
        const quint16 port = ClosedPort();
        TNetConnection net;
        net.SetServerName(QStringLiteral("Teste.Sonda"));
        net.SetHost(QStringLiteral("127.0.0.1"));
        net.SetPort(port);
        const QString prefix = QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: ").arg(port);
        const QString onOpen = ErrorOf([&] { net.SetConnected(true); });
        // Being longer than the prefix means that a cause follows it; the cause itself comes from
        // the system and is not compared.
        QVERIFY2(onOpen.startsWith(prefix) && onOpen.size() > prefix.size(), qPrintable(onOpen));
        QVERIFY(!net.Connected());
        // A call on a closed connection tries to open it, so it fails with the same kind of
        // message as opening it explicitly.
        const QString onCall = ErrorOf([&] { net.Call(QStringLiteral("Eco"), {}); });
        QVERIFY2(onCall.startsWith(prefix), qPrintable(onCall));
    }

    void lostConnectionRaisesClearError()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        // The server goes away while a call is in progress.
        QThread *stopper = QThread::create([&] {
            // Waits until Lento is running inside the server before stopping it, so the connection
            // is lost in the middle of a call and not before it. The thread is started ahead of
            // the call because the call blocks this one.
            if (fx.Probe->Entered.tryAcquire(1, 10000))
                fx.Server->Stop();
        });
        stopper->start();
        const QString error = ErrorOf([&] { net->Call(QStringLiteral("Lento"), {}); });
        // Lets Lento return, so that the server thread running it can finish. This has to come
        // before waiting for the stopper, whose Stop() may need that thread to be done.
        fx.Probe->Release.release();
        QVERIFY(stopper->wait(10000));
        delete stopper;
        QCOMPARE(error, QStringLiteral("Conexão com o servidor de aplicação perdida."));
        QVERIFY(!net->Connected());
        // The next call tries to connect again and says why it cannot.
        const QString again = ErrorOf([&] { net->Call(QStringLiteral("Operador"), {}); });
        QVERIFY2(again.startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: ").arg(fx.Port())),
                 qPrintable(again));
    }

    void idleConnectionClosedByServerReconnects()
    {
        auto fx = std::make_unique<TServerFixture>();
        QVERIFY(fx->Start());
        // Port and token are read now because the fixture they come from is destroyed below.
        const quint16 port = fx->Port();
        const QString token = fx->NewSession(QStringLiteral("OP1"));
        TNetConnection::SetSessionToken(token);
        auto net = Client(*fx);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        fx.reset();   // server restart: the idle connection is closed
        TServerFixture second;
        second.Config.Port = port;
        // The port is part of the configuration a TRpcServer is built from, so changing Config
        // alone would not move the server that the fixture has already made. The new server knows
        // no objects, hence the registration that follows.
        second.Server = std::make_unique<TRpcServer>(second.Config);
        second.Server->Register(second.Probe);
        // The second server needs the very port the first one gave up, because the client still
        // points there. If something else took it in between, nothing can be concluded, so the
        // test is skipped.
        if (!second.Start())
            QSKIP("the port was taken meanwhile");
        TNetConnection::SetSessionToken(second.NewSession(QStringLiteral("OP3")));
        // No error may surface: the connection was closed while idle, so the call can open a new
        // one before anything is sent. The answer OP3 also proves that it reached the second
        // server with the new token. Compare lostConnectionRaisesClearError, where the call was
        // already under way.
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP3"));
    }

    void callTimesOutAndConnectionRecovers()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        net->SetTimeout(200);
        const QString error = ErrorOf([&] { net->Call(QStringLiteral("Lento"), {}); });
        QCOMPARE(error, QStringLiteral("Tempo esgotado aguardando o servidor de aplicação 127.0.0.1:%1 (método Lento).").arg(fx.Port()));
        // After a timeout the connection is closed, since the answer to Lento might still come
        // later and would then be read as the answer to the next call.
        QVERIFY(!net->Connected());
        fx.Probe->Release.release();
        net->SetTimeout(10000);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    void failedConnectWithoutThrowShowsOnceAndRetries()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        KmrTest::TConnectNotices notices;
        const quint16 closed = ClosedPort();
        // The handler below captures this by reference, so changing it later redirects the next
        // attempt without touching the connection.
        quint16 target = closed;
        int connects = 0;
        TNetConnection net;
        net.SetServerName(QStringLiteral("Teste.Sonda"));
        net.SetThrowException(false);
        // Runs once for each attempt to connect and sets host and port at that moment. The counter
        // therefore shows how many attempts were really made.
        net.BeforeConnect = [&](TNetConnection *c) {
            ++connects;
            c->SetHost(QStringLiteral("127.0.0.1"));
            c->SetPort(target);
        };
        net.SetConnected(true);   // does not raise
        QVERIFY(!net.Connected());
        QCOMPARE(connects, 1);
        QCOMPARE(notices.Texts.size(), 1);
        const QString prefix = QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1: ").arg(closed);
        QVERIFY2(notices.Texts[0].startsWith(prefix), qPrintable(notices.Texts[0]));

        // ThrowException is off, but that concerns opening the connection explicitly: a call has
        // no result to return without a server, so it still raises, and it leaves the list of
        // notices as it was.
        const QString onCall = ErrorOf([&] { net.Call(QStringLiteral("Operador"), {}); });
        QVERIFY2(onCall.startsWith(prefix), qPrintable(onCall));
        QCOMPARE(connects, 2);
        QCOMPARE(notices.Texts.size(), 1);   // a call raises; it shows nothing itself

        // From here the handler points at a running server. The earlier failures must not have
        // left the connection in a state that keeps it from trying a third time.
        target = fx.Port();
        QCOMPARE(net.Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        QCOMPARE(connects, 3);
        QVERIFY(net.Connected());
        QCOMPARE(notices.Texts.size(), 1);
    }

    void oversizedCallGetsClearError()
    {
        // The argument is the frame limit. The call below carries 8000 bytes and exceeds it; the
        // server answers with the error and skips the body, so the connection stays in step and
        // the next call works on it.
        TServerFixture fx(4096);
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        const QString error = ErrorOf([&] { net->Call(QStringLiteral("Eco"), {QByteArray(8000, 'x')}); });
        QVERIFY2(error.contains(QLatin1String("excede o limite de 4096 bytes")), qPrintable(error));
        QVERIFY(net->Connected());
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    // ---- hostile peers ----

    void hostileFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("reusable");   // the same connection is then served again
        QByteArray above(4, '\0');
        // One byte above the limit of 4096 that the test gives the server, with the body sent in
        // full. The server can therefore skip the body and find the next frame, which makes the
        // connection reusable.
        qToBigEndian(quint32(4097), above.data());
        above += QByteArray(4097, 'z');
        QTest::addRow("garbage payload") << Frame("\xff\xfe\xfd\x00\x13") << true;
        QTest::addRow("valid CBOR, no message") << Frame("\x83\x01\x02\x03") << true;
        // Given with an explicit size because a bare literal would end at its first zero byte,
        // here right after the array head.
        QTest::addRow("array count bomb") << Frame(QByteArray("\x9b\x00\xff\xff\xff\xff\xff\xff\xff", 9)) << true;
        QTest::addRow("empty payload") << QByteArray("\x00\x00\x00\x00", 4) << true;
        QTest::addRow("length above limit, body sent") << above << true;
        // The body this length promises does not come, so there is no next frame to find and the
        // row does not ask for the connection to be usable again. The refusal has to come from the
        // length alone.
        QTest::addRow("declared length 4 GiB") << QByteArray("\xff\xff\xff\xff" "abc", 7) << false;
    }
    void hostileFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, reusable);
        TServerFixture fx(4096);
        QVERIFY(fx.Start());
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, fx.Port());
        QVERIFY(raw.waitForConnected(10000));
        raw.write(bytes);
        QVERIFY(raw.waitForBytesWritten(10000));
        const auto ans = ReadAnswer(raw);
        // The peer must be told why: closing the connection without an answer fails the row.
        QVERIFY(ans.has_value());
        QVERIFY(!ans->Ok);
        QVERIFY(!ans->Error.isEmpty());
        if (reusable) {
            // A greeting on the same connection shows that the server knows where the next frame
            // begins. Had it misjudged the length of the bad one, this would be read as part of
            // it.
            raw.write(HelloFrame(QStringLiteral("Teste.Sonda")));
            const auto hello = ReadAnswer(raw);
            QVERIFY(hello.has_value());
            QVERIFY2(hello->Ok, qPrintable(hello->Error));
        }
        // Other clients are still served.
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP2")));
        auto net = Client(fx);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP2"));
    }

    void peerVanishingMidFrameOrMidCall()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        const QString token = fx.NewSession(QStringLiteral("OP1"));
        {
            QTcpSocket raw;   // half a frame, then gone
            raw.connectToHost(QHostAddress::LocalHost, fx.Port());
            QVERIFY(raw.waitForConnected(10000));
            // The prefix promises 256 bytes and three follow, so the server is left waiting for
            // the rest when the connection breaks.
            raw.write(QByteArray("\x00\x00\x01\x00" "abc", 7));
            QVERIFY(raw.waitForBytesWritten(10000));
            raw.abort();
        }
        {
            QTcpSocket raw;   // a call in flight, then gone before the answer
            raw.connectToHost(QHostAddress::LocalHost, fx.Port());
            QVERIFY(raw.waitForConnected(10000));
            Rpc::TRpcRequest call;
            call.Object = QStringLiteral("Teste.Sonda");
            call.Method = QStringLiteral("Lento");
            // No greeting is sent on this socket; the request brings its session with it.
            call.Token = token;
            raw.write(Rpc::EncodeRequestFrame(call));
            QVERIFY(raw.waitForBytesWritten(10000));
            // The break has to come after the method has started. The release further down then
            // lets it finish with nobody left to take the answer, which is the situation under
            // test.
            QVERIFY(fx.Probe->Entered.tryAcquire(1, 10000));
            raw.abort();
        }
        fx.Probe->Release.release();
        TNetConnection::SetSessionToken(token);
        auto net = Client(fx);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    void slowCallDoesNotBlockOtherClients()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        QString slowResult;
        QThread *slow = QThread::create([&] {
            // Made inside the thread because Qt sockets belong to the thread that uses them. No
            // host is set, so this relies on the default one reaching this machine.
            TNetConnection net;
            net.SetServerName(QStringLiteral("Teste.Sonda"));
            net.SetPort(fx.Port());
            slowResult = net.Call(QStringLiteral("Lento"), {}).ToString();
        });
        slow->start();
        // From here on the slow call is known to be running, so the next one really is served
        // beside it and not simply before it.
        QVERIFY(fx.Probe->Entered.tryAcquire(1, 10000));
        auto net = Client(fx);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        fx.Probe->Release.release();
        // The result is written by the other thread, so it may be read once that thread has ended.
        QVERIFY(slow->wait(10000));
        delete slow;
        QCOMPARE(slowResult, QStringLiteral("acordou"));
    }

    // The workers bound the calls running at once: with one, a call waits while another runs.
    void callsBeyondTheWorkersWait()
    {
        TServerFixture fx;
        fx.Config.WorkerThreads = 1;
        // The number of workers is taken from the configuration when the server is built, so the
        // fixture's first server is replaced and the probe registered again.
        fx.Server = std::make_unique<TRpcServer>(fx.Config);
        fx.Server->Register(fx.Probe);
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        QString slowResult;
        std::unique_ptr<QThread> slow(QThread::create([&] {
            TNetConnection net;
            net.SetServerName(QStringLiteral("Teste.Sonda"));
            net.SetPort(fx.Port());
            slowResult = net.Call(QStringLiteral("Lento"), {}).ToString();
        }));
        // A failed check returns from the test at once. This guard still frees Lento and waits for
        // the thread; destroying a QThread that is running would abort the whole test program. It
        // is declared after the thread so that it runs before the thread is destroyed.
        const auto finish = qScopeGuard([&] {
            fx.Probe->Release.release();
            slow->wait(10000);
        });
        slow->start();
        QVERIFY(fx.Probe->Entered.tryAcquire(1, 10000));
        auto net = Client(fx);
        net->SetTimeout(500);
        // Half a second passes without an answer because Lento holds the one worker. The timeout
        // is how the test sees that the call waited.
        QCOMPARE(ErrorOf([&] { net->Call(QStringLiteral("Operador"), {}); }),
                 QStringLiteral("Tempo esgotado aguardando o servidor de aplicação 127.0.0.1:%1 (método Operador).").arg(fx.Port()));
        fx.Probe->Release.release();
        QVERIFY(slow->wait(10000));
        QCOMPARE(slowResult, QStringLiteral("acordou"));
        // The timeout closed the connection, so the next call opens a new one, and with the longer
        // limit it no longer depends on how fast the worker becomes free.
        net->SetTimeout(10000);
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    // With one call slot: while this process's write turn is taken (here by the test itself), a
    // call that waits for it has given its slot back, so another call is served meanwhile.
    void aWriterWaitingForItsTurnLeavesItsSlot()
    {
        TTestDatabase database(TTestDatabase::TKind::SQLite, false);
        QVERIFY2(database.IsValid(), qPrintable(database.ErrorString()));
        auto store = std::make_shared<TStore>(database.Config());
        struct TWriter : TRpcObject {
            std::shared_ptr<TStore> Store;
            QSemaphore Entered;
            QString ObjectName() const override { return QStringLiteral("Teste.Escrita"); }
            Variant Invoke(const QString &, VariantArray &, TCallContext &ctx) override
            {
                // Signals that the call has got its slot. It comes before Write, because Write
                // does not return until the turn is free and the test has to know earlier that the
                // call is running.
                Entered.release();
                // The call is passed in so that the store can give its slot back while it waits
                // for the write turn. The function does nothing because the wait itself is what is
                // tested.
                Store->Write(ctx.Call, [](QSqlDatabase &) {});
                return Variant("gravou");
            }
        };
        auto writer = std::make_shared<TWriter>();
        writer->Store = store;
        TServerFixture fx;
        fx.Config.WorkerThreads = 1;
        fx.Server = std::make_unique<TRpcServer>(fx.Config);
        fx.Server->Register(fx.Probe);
        fx.Server->Register(writer);
        QVERIFY(fx.Start());
        const QString token = fx.NewSession(QStringLiteral("OP1"));
        TNetConnection::SetSessionToken(token);

        // holding tells the test that the write turn has been taken, and done tells the thread
        // that has it to let go.
        QSemaphore holding, done;
        QString written;
        std::unique_ptr<QThread> turn(QThread::create([&] {
            store->Write([&](QSqlDatabase &) {
                holding.release();
                // Keeps the write turn until the test is finished with it. The limit of 30 seconds
                // ends the thread even if nobody releases it, and it is well above the 5 seconds
                // the other client may wait, so the turn cannot become free by itself during that
                // call.
                done.tryAcquire(1, 30000);
            });
        }));
        std::unique_ptr<QThread> waiting(QThread::create([&] {
            TNetConnection net;
            net.SetServerName(QStringLiteral("Teste.Escrita"));
            net.SetPort(fx.Port());
            const QString error = ErrorOf([&] { written = net.Call(QStringLiteral("Grava"), {}).ToString(); });
            // An error is kept in the same variable so that the comparison at the end shows its
            // text instead of an empty string.
            if (!error.isEmpty())
                written = error;
        }));
        const auto finish = qScopeGuard([&] {
            done.release();
            turn->wait(10000);
            waiting->wait(10000);
        });
        turn->start();
        // The order matters: the writer is started once the turn is surely taken. Started earlier,
        // it could get the turn itself and finish, and the test would show nothing.
        QVERIFY(holding.tryAcquire(1, 10000));
        waiting->start();
        QVERIFY(writer->Entered.tryAcquire(1, 10000));
        auto net = Client(fx);
        net->SetTimeout(5000);
        Variant op;
        QCOMPARE(ErrorOf([&] { op = net->Call(QStringLiteral("Operador"), {}); }), QString());   // served while the writer waits
        QCOMPARE(op, Variant("OP1"));
        done.release();
        QVERIFY(waiting->wait(10000));
        QCOMPARE(written, QStringLiteral("gravou"));
    }

    void manyConcurrentClients()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        constexpr int Clients = 24, Calls = 40;
        // Shared by the client threads, hence atomic. A wrong answer that raises nothing adds no
        // failure text, and it is the final count, 24 times 40 or 960, that would reveal it.
        std::atomic<int> good{0};
        QStringList failures;
        QMutex failuresMutex;
        QList<QThread *> threads;
        for (int c = 0; c < Clients; ++c) {
            threads << QThread::create([&, c] {
                TNetConnection net;
                net.SetServerName(QStringLiteral("Teste.Sonda"));
                net.SetPort(fx.Port());
                for (int i = 0; i < Calls; ++i) {
                    try {
                        // Different for each client and call, for example c3-7, which must come
                        // back as c3-7! in the same variable. An answer delivered to the wrong
                        // connection or the wrong call would not match.
                        QString text = QStringLiteral("c%1-%2").arg(c).arg(i);
                        const Variant r = net.Call(QStringLiteral("Altera"), {ByRef(text), i});
                        if (r == Variant("feito") && text == QStringLiteral("c%1-%2!").arg(c).arg(i))
                            ++good;
                    } catch (const Exception &e) {
                        // Several threads may fail at the same moment, and a QStringList is not
                        // safe to change from two of them.
                        QMutexLocker lock(&failuresMutex);
                        failures << e.Message();
                    }
                }
            });
            threads.last()->start();
        }
        for (QThread *t : threads) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        QCOMPARE(failures, QStringList());
        QCOMPARE(good.load(), Clients * Calls);
    }

    // ---- answers longer than a frame ----

    static QByteArray Pattern(int n)
    {
        QByteArray b(n, Qt::Uninitialized);
        // The values repeat every 251 bytes, a length that does not divide the usual block sizes,
        // so a block lost, repeated or put in the wrong place changes the content: moved by 70,000
        // bytes, the pattern no longer matches. The index is a qsizetype, so the product does not
        // overflow at 80 MiB on a 64-bit system.
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char(i * 131 % 251);
        return b;
    }

    void longAnswersTravelInParts_data()
    {
        QTest::addColumn<int>("frameLimit");
        QTest::addColumn<int>("bytes");
        QTest::addRow("fits in one frame") << 256 * 1024 << 200 * 1024;
        // The data alone is as long as the limit, so the few bytes of the answer around it push it
        // over. This is the smallest kind of excess, where a comparison made without those bytes
        // would go wrong.
        QTest::addRow("just above one frame") << 256 * 1024 << 256 * 1024;
        // At least 25 parts of 128 KiB, and the odd 17 bytes keep the data from ending on a part's
        // edge.
        QTest::addRow("many parts") << 128 * 1024 << 3 * 1024 * 1024 + 17;
        QTest::addRow("above the default frame limit") << 64 * 1024 * 1024 << 80 * 1024 * 1024;
    }

    void longAnswersTravelInParts()
    {
        QFETCH(int, frameLimit);
        QFETCH(int, bytes);
        TServerFixture fx(frameLimit);
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        const Variant big = net->Call(QStringLiteral("Grande"), {bytes});
        QCOMPARE(big.VarType(), TVarType::varBytes);
        QVERIFY(big.ToBytes() == Pattern(bytes));
        // The connection is in step for the next call.
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
        // A short answer after the long one, on the same connection: the state used to gather
        // parts must have been put away.
        QVERIFY(net->Call(QStringLiteral("Grande"), {1000}).ToBytes() == Pattern(1000));
    }

    void partsFromAPeer_data()
    {
        // The parts' heads and bytes arrive split anywhere; a peer that breaks the parts' rules
        // is refused, and nothing may follow the answer. Over TLS the records are of any size
        // and split anywhere as well.
        const QByteArray body = Rpc::EncodeAnswerFrame([] {
            Rpc::TRpcAnswer a;
            a.Result = Variant(Pattern(300000));
            a.Args.resize(1);   // as many as the call passes
            return a;
        }()).mid(4);
        QByteArray parts;
        // The body is slightly over 300,000 bytes, so this makes five parts: four of 70,000 bytes
        // and a short one. Each of them repeats the total of the whole body.
        for (qsizetype at = 0; at < body.size(); at += 70000)
            parts += PartFrame(quint64(body.size()), body.mid(at, 70000));
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QString>("error");
        // The chunk is how many bytes the peer writes at a time, independent of the parts. At 1
        // and 9 even the length prefix and the head of a part arrive cut in two.
        for (int chunk : {1, 9, 997, 65536})
            QTest::addRow("in pieces of %d", chunk) << false << parts << chunk << QString();
        QTest::addRow("totals disagree") << false << PartFrame(400000, body.left(1000)) + PartFrame(400001, body.mid(1000, 1000))
                                         << 997 << QStringLiteral("Partes inconsistentes");
        // Two pieces of 1000 bytes against a total of 1500: the second would run past the end of
        // the room made for the answer.
        QTest::addRow("past the total") << false << PartFrame(1500, body.left(1000)) + PartFrame(1500, body.mid(1000, 1000)) << 333
                                        << QStringLiteral("Partes inconsistentes");
        QTest::addRow("bytes after the answer") << false << parts + Frame("\xf6") << 4096 << QStringLiteral("Resposta inesperada");
        for (int chunk : {9, 997, 65536})
            QTest::addRow("TLS, in pieces of %d", chunk) << true << parts << chunk << QString();
        QTest::addRow("TLS, one frame") << true << Frame(body) << 16384 << QString();
        QTest::addRow("TLS, past the total") << true << PartFrame(1500, body.left(1000)) + PartFrame(1500, body.mid(1000, 1000)) << 333
                                             << QStringLiteral("Partes inconsistentes");
        QTest::addRow("TLS, bytes after the answer") << true << parts + Frame("\xf6") << 4096 << QStringLiteral("Resposta inesperada");
        QTest::addRow("TLS, bytes after one frame") << true << Frame(body) + Frame("\xf6") << 65536 << QStringLiteral("Resposta inesperada");
        // A result streamed in chunks, closed by an ordinary answer without a result.
        const QByteArray pattern = Pattern(300000);
        QByteArray chunks;
        for (qsizetype at = 0; at < pattern.size(); at += 70000)
            chunks += Chunk(pattern.mid(at, 70000));
        // The closing answer has no result of its own, because the result is what the chunks
        // brought. It still carries the final values of the arguments, as many as the call passed.
        const QByteArray closing = Rpc::EncodeAnswerFrame([] {
            Rpc::TRpcAnswer a;
            a.Args.resize(1);
            return a;
        }());
        for (int chunk : {1, 9, 997, 65536})
            QTest::addRow("chunks in pieces of %d", chunk) << false << chunks + closing << chunk << QString();
        for (int chunk : {9, 65536})
            QTest::addRow("TLS, chunks in pieces of %d", chunk) << true << chunks + closing << chunk << QString();
        QTest::addRow("chunks closed by an error")
            << false << chunks + Rpc::EncodeAnswerFrame(Rpc::TRpcAnswer::Failure(QStringLiteral("Falhou a leitura."))) << 4096
            << QStringLiteral("Falhou a leitura.");
        // This last answer brings a result although one was already streamed, so it would be
        // unclear which of the two the call returns.
        QTest::addRow("chunks closed by an answer with a result") << false << chunks + Frame(body) << 4096
                                                                  << QStringLiteral("Resposta inesperada");
        // An answer comes either in parts or in chunks. This row and the next mix them, once in
        // each order, and the client has to give up on the answer rather than join pieces of two
        // kinds.
        QTest::addRow("a part among chunks") << false << chunks + parts << 4096 << QStringLiteral("interrompida");
        QTest::addRow("a chunk among parts") << false << PartFrame(quint64(body.size()), body.left(70000)) + chunks << 4096 << QStringLiteral("interrompida");
        // The head promises 9 bytes and 3 follow in the frame. The literal is split after 65
        // because the c of the next word is a hex digit and would be taken into the escape.
        QTest::addRow("chunk of a wrong length") << false << Frame(QByteArray("\xA1\x65" "chunk\x5A\x00\x00\x00\x09", 12) + "abc") << 4096
                                                 << QStringLiteral("malformado");
        QTest::addRow("bytes after the chunks' answer") << false << chunks + closing + Frame("\xf6") << 4096
                                                        << QStringLiteral("Resposta inesperada");
    }

    void partsFromAPeer()
    {
        QFETCH(bool, tls);
        QFETCH(QByteArray, answer);
        QFETCH(int, chunk);
        QFETCH(QString, error);
        std::shared_ptr<ServerTls::TContext> context;
        if (tls) {
            // Static, so the certificates are made once, by the first TLS row, and serve the rows
            // after it.
            static TTestCertificates certs;
            QVERIFY2(certs.IsValid(), qPrintable(certs.ErrorString()));
            QFile cert(certs.Server.Cert), key(certs.Server.Key);
            QVERIFY(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
            QString why;
            context = ServerTls::TContext::Create(cert.readAll(), key.readAll(), certs.Server.Cert, certs.Server.Key, why);
            QVERIFY2(context, qPrintable(why));
            TTlsClientSettings settings;
            settings.Enabled = true;
            settings.CaFile = certs.CaFile();
            TlsClient::SetSettings(settings);
        }
        // The TLS settings belong to the process. Were they left on, the following tests would try
        // to speak TLS to servers that do not.
        const auto plainAgain = qScopeGuard([] { TlsClient::SetSettings({}); });
        Rpc::TRpcAnswer ok;
        ok.Result = Variant(true);
        // The peer replies from its script, one entry for each request: the first answers the
        // greeting and the second the call. It writes in pieces of the row's size and uses TLS
        // when a context is given.
        KmrTest::TScriptedPeer peer({Rpc::EncodeAnswerFrame(ok), answer}, chunk, context);
        QVERIFY(peer.Port() != 0);
        TNetConnection net;
        net.SetServerName(QStringLiteral("Teste.Sonda"));
        net.SetHost(QStringLiteral("127.0.0.1"));
        net.SetPort(peer.Port());
        net.SetTimeout(20000);
        Variant result;
        const QString got = ErrorOf([&] { result = net.Call(QStringLiteral("Grande"), {300000}); });
        if (error.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(got));
            QVERIFY(result.ToBytes() == Pattern(300000));
        } else {
            // Only part of the message is compared, so the rows state what the error must say
            // without repeating its full wording.
            QVERIFY2(got.contains(error), qPrintable(got));
        }
    }

    // ---- requests longer than a part ----

    void longRequestsTravelInParts_data()
    {
        QTest::addColumn<int>("frameLimit");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("frames");   // the request's frames on the wire
        QTest::addColumn<QString>("error");
        const int part = int(Rpc::DefaultPartBytes);
        // Beside `bytes`, the call carries a text and 100,000 bytes more (two large strings).
        QTest::addRow("one frame") << 64 * 1024 * 1024 << part - 120000 << 1 << QString();
        QTest::addRow("just above a part") << 64 * 1024 * 1024 << part - 100000 << 2 << QString();
        QTest::addRow("three parts") << 64 * 1024 * 1024 << 3 * part - 110000 << 3 << QString();
        QTest::addRow("above the server's frame limit") << 8 * 1024 * 1024 << 9 * 1024 * 1024 << 3
                                                        << QStringLiteral("excede o limite de 8388608 bytes");
    }

    void longRequestsTravelInParts()
    {
        QFETCH(int, frameLimit);
        QFETCH(int, bytes);
        QFETCH(int, frames);
        QFETCH(QString, error);
        const QByteArray sent = Pattern(bytes);
        QByteArray thumb = Pattern(100000);
        // Reversed so that the two large arguments differ from each other from the first byte on;
        // with the same pattern in both, bytes of one landing in the other could go unnoticed.
        std::reverse(thumb.begin(), thumb.end());
        // What goes on the wire: the parts of one request, each within a part's size, that
        // gathered are the request's single frame.
        Rpc::TRpcRequest call;
        call.Object = QStringLiteral("Teste.Sonda");
        call.Method = QStringLiteral("Eco");
        call.Args = {Variant(sent), Variant("depois"), Variant(thumb)};
        {
            Rpc::TRpcAnswer ok;
            ok.Result = Variant(true);
            Rpc::TRpcAnswer done = ok;
            done.Args.resize(3);   // as many as the call passes
            KmrTest::TScriptedPeer peer({Rpc::EncodeAnswerFrame(ok), Rpc::EncodeAnswerFrame(done)}, 65536);
            TNetConnection net;
            net.SetServerName(call.Object);
            net.SetHost(QStringLiteral("127.0.0.1"));
            net.SetPort(peer.Port());
            QCOMPARE(net.Call(call.Method, {call.Args[0], call.Args[1], call.Args[2]}), Variant(true));
            // What the peer received, one entry for each request, with the sizes of the frames it
            // came in. This shows the division on the wire, which a call to the real server would
            // not reveal.
            const QList<KmrTest::TScriptedPeer::TRequest> got = peer.Requests();
            QCOMPARE(got.size(), 2);   // the hello, the call
            QCOMPARE(got[1].Frames.size(), frames);
            // The allowance covers what surrounds the data: a head as PartFrame writes it is 26
            // bytes, and the length prefix 4 more.
            for (qsizetype n : got[1].Frames)
                QVERIFY2(n <= Rpc::DefaultPartBytes + 32, qPrintable(QString::number(n)));
            const Rpc::TRpcRequest back = Rpc::DecodeRequest(got[1].Payload);
            QCOMPARE(back.Method, call.Method);
            QVERIFY(back.Args.value(0).ToBytes() == sent);
            QCOMPARE(back.Args.value(1), Variant("depois"));
            QVERIFY(back.Args.value(2).ToBytes() == thumb);
        }
        // The real server gathers them into the call.
        TServerFixture fx(frameLimit);
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        Variant echo;
        const QString got = ErrorOf([&] { echo = net->Call(QStringLiteral("Eco"), {Variant(sent), Variant("depois"), Variant(thumb)}); });
        if (error.isEmpty()) {
            QVERIFY2(got.isEmpty(), qPrintable(got));
            QVERIFY(echo.IsArray() && echo[0].ToBytes() == sent);
            QCOMPARE(echo[1], Variant("depois"));
            QVERIFY(echo[2].ToBytes() == thumb);
        } else {
            // The request is longer than the server accepts, so the caller must get the server's
            // explanation and not a mere broken connection, even though the client was still
            // sending parts.
            QVERIFY2(got.contains(error), qPrintable(got));
        }
        // In step (or connected again) for the next call.
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    void requestPartsFromAHostilePeer_data()
    {
        // A peer writing parts by hand to the real server, split anywhere: those that keep the
        // parts' rules are one call; one too long for the frame limit is answered and its parts
        // dropped as they come; any other is answered once and its connection closed, its room
        // given back.
        QTest::addColumn<bool>("session");
        QTest::addColumn<QByteArray>("frames");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("answers");   // in order; empty: the call's echo; "-": none
        QTest::addColumn<bool>("closes");
        Rpc::TRpcRequest call;
        call.Object = QStringLiteral("Teste.Sonda");
        call.Method = QStringLiteral("Eco");
        call.Args = {Variant(Pattern(5000))};
        // The body is over 5000 bytes, so a part size of 1024 gives at least five parts from a
        // small call. The same call as one frame is kept in body, for the rows that cut it up
        // wrongly.
        const QByteArray parts = Rpc::EncodeRequestFrames(call, 1024);
        const QByteArray body = Rpc::EncodeRequestFrame(call).mid(4);
        const quint64 total = quint64(body.size());
        const QString echo;
        for (int chunk : {1, 9, 997, 65536})
            QTest::addRow("in pieces of %d", chunk) << true << parts << chunk << QStringList{echo} << false;
        // Gathered, then refused by the call's own check, on a connection that goes on.
        QTest::addRow("without a session, small") << false << parts << 997 << QStringList{QStringLiteral("não apresentou uma sessão")} << false;
        QByteArray tooLong;   // 13 MiB, above the frame limit of 12 MiB
        const QByteArray piece = Pattern(int(Rpc::DefaultPartBytes));
        // Each frame names the full 13 MiB, and the last piece is cut to what is left. The content
        // is no valid request, which does not matter, because it is refused for its length before
        // it would be decoded.
        for (quint64 sent = 0, n = 13 * 1024 * 1024; sent < n; sent += quint64(piece.size()))
            tooLong += PartFrame(n, piece.left(qsizetype(qMin<quint64>(quint64(piece.size()), n - sent))));
        QTest::addRow("above the frame limit, then a call")
            << true << tooLong + Frame(body) << 65536 << QStringList{QStringLiteral("excede o limite de 12582912 bytes"), echo} << false;
        // The total is 1 TiB and one part of 1000 bytes comes. The refusal has to follow from the
        // announced total, without waiting for the rest or making room for it.
        QTest::addRow("a huge total, then silence") << true << PartFrame(1ull << 40, body.left(1000)) << 997
                                                    << QStringList{QStringLiteral("excede o limite de")} << true;
        // A total of 100,000 bytes is far below the frame limit but too much for a connection that
        // has shown no session; the small call a few rows up, a little over 5000 bytes, is still
        // gathered there.
        QTest::addRow("more than a connection without a session sends")
            << false << PartFrame(100000, body.left(1000)) << 997 << QStringList{QStringLiteral("conexão sem sessão")} << true;
        // The total of 12 MiB is exactly the frame limit and so passes that check, but it is above
        // the 11 MiB that the test allows a session for requests still arriving.
        QTest::addRow("more than the session's room") << true << PartFrame(12 * 1024 * 1024, body.left(1000)) + PartFrame(12 * 1024 * 1024, body.left(1000))
                                                      << 997 << QStringList{QStringLiteral("dados demais")} << true;
        QTest::addRow("totals disagree") << true << PartFrame(total, body.left(1000)) + PartFrame(total + 1, body.mid(1000))
                                         << 997 << QStringList{QStringLiteral("Partes inconsistentes")} << true;
        QTest::addRow("past the total") << true << PartFrame(1500, body.left(1000)) + PartFrame(1500, body.mid(1000, 1000)) << 333
                                        << QStringList{QStringLiteral("Partes inconsistentes")} << true;
        QTest::addRow("a call among the parts") << true << PartFrame(8 * 1024 * 1024, body.left(1000)) + Frame(body)
                                                << 997 << QStringList{QStringLiteral("Partes inconsistentes")} << true;
        // The head announces 4096 bytes for the piece and three follow in the frame.
        QTest::addRow("a part of a wrong length") << true << Frame(QByteArray("\xA2\x65total\x19\x10\x00\x64part\x59\x10\x00", 18) + "abc")
                                                  << 997 << QStringList{QStringLiteral("malformada")} << true;
        QTest::addRow("stops halfway") << true << PartFrame(total, body.left(1000)) << 997 << QStringList{QStringLiteral("-")} << true;
        // Here 8 MiB are announced, below both the frame limit and the session's room, so the
        // request is accepted and its room taken. Giving that room back when the peer falls silent
        // is what the end of the test checks.
        QTest::addRow("stops halfway through a long one") << true << PartFrame(8 * 1024 * 1024, body.left(1000)) << 997
                                                          << QStringList{QStringLiteral("-")} << true;
    }

    void requestPartsFromAHostilePeer()
    {
        QFETCH(bool, session);
        QFETCH(QByteArray, frames);
        QFETCH(int, chunk);
        QFETCH(QStringList, answers);
        QFETCH(bool, closes);
        TServerFixture fx(12 * 1024 * 1024);
        // A request must be complete within a second, so the rows that stop halfway are over soon.
        // The server is built again below because it takes these settings when it is made.
        fx.Config.FrameSeconds = 1;
        fx.Config.PartialFramesPerSession = 11 * 1024 * 1024;   // less than one request of the frame limit
        fx.Server = std::make_unique<TRpcServer>(fx.Config);
        fx.Server->Register(fx.Probe);
        QVERIFY(fx.Start());
        const QString token = fx.NewSession(QStringLiteral("OP1"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, fx.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(HelloFrame(QStringLiteral("Teste.Sonda"), session ? token : QString()));
        const std::optional<Rpc::TRpcAnswer> hello = ReadAnswer(socket);
        QVERIFY(hello && hello->Ok);
        for (qsizetype at = 0; at < frames.size(); at += chunk) {
            socket.write(frames.mid(at, chunk));
            socket.flush();
            // With tiny pieces the wait sends them one by one, so that the server is likely to
            // meet them split as intended. With large ones it keeps the socket from queueing the
            // whole request in memory.
            if (chunk < 64 || socket.bytesToWrite() > 4 * 1024 * 1024)
                socket.waitForBytesWritten(1000);
        }
        QElapsedTimer waited;
        waited.start();
        for (const QString &expected : std::as_const(answers)) {
            const std::optional<Rpc::TRpcAnswer> ans = ReadAnswer(socket);
            if (expected == QLatin1String("-")) {
                QVERIFY(!ans);
                // Bounds how long the silent connection was kept: the limit is one second, and the
                // margin up to eight allows for a slow machine.
                QVERIFY2(waited.elapsed() < 8000, qPrintable(QString::number(waited.elapsed())));
            } else if (expected.isEmpty()) {
                QVERIFY(ans);
                QVERIFY2(ans->Ok, qPrintable(ans->Error));
                QVERIFY(ans->Result.IsArray() && ans->Result[0].ToBytes() == Pattern(5000));
            } else {
                QVERIFY(ans);
                QVERIFY2(!ans->Ok && ans->Error.contains(expected), qPrintable(ans->Error));
            }
        }
        if (closes)
            QVERIFY(WaitClosed(socket));
        else
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // The session's room is whole again: a request of most of it (with its part being read)
        // goes through.
        TNetConnection::SetSessionToken(token);
        auto net = Client(fx);
        // Big enough to notice room that was not returned: had the 8 MiB of a halted request
        // stayed counted, these 6 MiB would bring the session to 14, above its 11.
        const QByteArray big = Pattern(6 * 1024 * 1024);
        Variant back;
        const QString why = ErrorOf([&] { back = net->Call(QStringLiteral("Eco"), {Variant(big)}); });
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(back[0].ToBytes() == big);
    }

    // ---- a list streamed while it is read ----

    void aLongListIsStreamedAsItIsRead()
    {
        TListServer server;
        QVERIFY(server.Start());
        const std::shared_ptr<TListObject> list = server.List;
        TServerFixture &fx = server.Fx;
        auto net = Client(fx, QStringLiteral("Teste.Lista"));
        int before = 0;   // the hook a screen lets its old list go in: only when chunks come
        for (int rows : {10, 20000}) {
            // The same rows as read outside a call, whole; a long list comes without its row count.
            const QByteArray whole = PacketQuery::Read(*list->Store, nullptr, TListObject::Sql(), {rows}, TListObject::Layout(), false);
            // The hook is for one call, so it is set again for each turn of the loop.
            net->BeforeStreamedResult([&] { ++before; });
            const QByteArray got = net->Call(QStringLiteral("Linhas"), {rows}).ToBytes();
            if (rows == 10) {
                // Ten rows are answered in one piece, byte for byte the packet of the direct read,
                // and the hook is not called because no chunk came.
                QCOMPARE(got, whole);
                QCOMPARE(before, 0);
                continue;
            }
            QCOMPARE(before, 1);
            // The bytes differ because a streamed packet cannot give its number of rows ahead of
            // them, yet both decode to the same packet. So compare decoded packets, not bytes,
            // when a list may have been streamed.
            QVERIFY(got != whole);
            const TDataPacket packet = TDataPacket::Decode(got);
            QCOMPARE(packet, TDataPacket::Decode(whole));
            QCOMPARE(packet.Rows.size(), qsizetype(rows));
            QCOMPARE(packet.Rows.constLast().Current.Int64At(0), qint64(rows));
        }
        // Two, because the direct reads above do not go through Invoke.
        QCOMPARE(list->Ended.load(), 2);
        // Forgotten when its call ends, streamed or not, refused or not.
        net->BeforeStreamedResult([&] { ++before; });
        QVERIFY(!ErrorOf([&] { net->Call(QStringLiteral("Nada"), {}); }).isEmpty());
        net->Call(QStringLiteral("Linhas"), {20000});
        QCOMPARE(before, 1);
    }

    // A list decoded while it comes, through a relay that makes its coming last about a second:
    // the rows are counted in the progress as they arrive, and the dataset takes them decoded.
    void aListIsDecodedAsItComes_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addRow("answered whole") << 10;
        QTest::addRow("streamed") << 20000;
    }

    void aListIsDecodedAsItComes()
    {
        QFETCH(int, rows);
        TListServer server;
        QVERIFY(server.Start());
        const std::shared_ptr<TListObject> list = server.List;
        TServerFixture &fx = server.Fx;
        KmrTest::TSlowRelay relay(QStringLiteral("127.0.0.1"), fx.Port());
        QVERIFY(relay.Port());
        auto net = Client(fx, QStringLiteral("Teste.Lista"));
        net->SetPort(relay.Port());
        // Opened before the relay is slowed down, so that the pace applies to the list and not to
        // the greeting.
        net->Open();
        const QByteArray whole = PacketQuery::Read(*list->Store, nullptr, TListObject::Sql(), {rows}, TListObject::Layout(), false);
        // A thirtieth of the packet every 40 milliseconds spreads it over about 1.2 seconds,
        // whatever the number of rows, so the progress has time to be told more than once.
        relay.SetPace(int(whole.size() / 30), 40);
        QList<TNetProgress> told;
        net->OnProgress = [&](const TNetProgress &p) { told << p; };
        TPacketStreamDecoder decoder;
        net->DecodeStreamedResult(&decoder);
        const Variant got = net->Call(QStringLiteral("Linhas"), {rows});
        relay.SetPace(1, 0);
        // Most rows were decoded before the answer's end; the count moved while they came, never
        // back, of their total when the packet gives it ahead (answered whole; a streamed list's
        // count follows its rows).
        QVERIFY2(decoder.Rows() > rows / 2, qPrintable(QString::number(decoder.Rows())));
        QList<qint64> counted;
        for (const TNetProgress &p : told) {
            // A negative count marks a progress notice that says nothing about rows.
            if (p.Rows < 0)
                continue;
            QCOMPARE(p.RowsTotal, rows > 10 ? qint64(-1) : qint64(rows));
            QVERIFY(counted.isEmpty() || p.Rows >= counted.constLast());
            counted << p.Rows;
        }
        QVERIFY2(counted.size() >= 2 && counted.constFirst() < counted.constLast() && counted.constLast() <= rows,
                 qPrintable(QStringLiteral("%1 counts told").arg(counted.size())));
        TClientDataSet cds;
        // The dataset takes the rows the decoder already has together with the packet they came
        // from. The checks after it compare the outcome with decoding the whole packet in the
        // ordinary way.
        cds.SetData(got, decoder);
        QCOMPARE(cds.RecordCount(), rows);
        cds.Last();
        QCOMPARE(cds.FieldByName(QStringLiteral("N"))->AsInteger(), rows);
        QCOMPARE(cds.DataPacket().Rows, TDataPacket::Decode(whole).Rows);
        // Forgotten when its call ended: the next call's result is not fed to it.
        net->OnProgress = nullptr;
        net->Call(QStringLiteral("Linhas"), {rows});
        QCOMPARE(decoder.Rows(), qint64(-1));
    }

    // A streamed list tells, while it comes, how much of it has come (its length is known only at
    // its end): the line under the busy animation moves during a long list, not only before it.
    void aStreamedListTellsWhatHasCome()
    {
        TListServer server;
        QVERIFY(server.Start());
        const std::shared_ptr<TListObject> list = server.List;
        TServerFixture &fx = server.Fx;
        KmrTest::TSlowRelay relay(QStringLiteral("127.0.0.1"), fx.Port());
        QVERIFY(relay.Port() != 0);
        auto net = Client(fx, QStringLiteral("Teste.Lista"));
        net->SetPort(relay.Port());
        const int rows = 60000;
        // The first call opens the connection, so that the bytes counted around the second one are
        // those of the list alone, without the greeting.
        net->Call(QStringLiteral("Linhas"), {rows});
        const qint64 antes = relay.Down();
        net->Call(QStringLiteral("Linhas"), {rows});
        const qint64 lista = relay.Down() - antes;
        // About a second and a half of it.
        relay.SetPace(int(qMax<qint64>(1, lista / 40)), 40);
        QList<TNetProgress> seen;
        net->OnProgress = [&](const TNetProgress &p) { seen << p; };
        const QByteArray got = net->Call(QStringLiteral("Linhas"), {rows}).ToBytes();
        QCOMPARE(TDataPacket::Decode(got).Rows.size(), qsizetype(rows));
        QVERIFY2(seen.size() > 3, qPrintable(QString::number(seen.size())));
        for (qsizetype i = 1; i < seen.size(); ++i)
            QVERIFY(seen[i].Bytes >= seen[i - 1].Bytes);
        // The last notice must come late in the transfer, past half of what the relay measured for
        // the same list, and may not claim more bytes than that measurement. The total is -1
        // because a streamed length is not known ahead.
        QVERIFY2(seen.last().Bytes > lista / 2, qPrintable(QStringLiteral("%1 of %2").arg(seen.last().Bytes).arg(lista)));
        QVERIFY(seen.last().Bytes <= lista);
        QCOMPARE(seen.last().BytesTotal, qint64(-1));
    }

    // A workstation that stops reading a long list, or goes away in the middle of it: the server
    // holds no more than a bounded part of it meanwhile, the read ends (at the frame deadline, or
    // at once), and the server goes on serving.
    void aListNotTakenEndsItsRead_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addRow("the workstation stops reading") << false;
        QTest::addRow("the connection is cut") << true;
    }

    void aListNotTakenEndsItsRead()
    {
        QFETCH(bool, cut);
        TTestDatabase database(TTestDatabase::TKind::SQLite, false);
        QVERIFY2(database.IsValid(), qPrintable(database.ErrorString()));
        auto list = std::make_shared<TListObject>();
        list->Store = std::make_shared<TStore>(database.Config());
        TServerFixture fx;
        // Two seconds is how long the server keeps a peer that takes nothing. The test is timed
        // around it: the other workstation has to be served in one second, before the read is
        // given up.
        fx.Config.FrameSeconds = 2;
        fx.Config.WorkerThreads = 1;   // one call slot
        fx.Server = std::make_unique<TRpcServer>(fx.Config);
        fx.Server->Register(fx.Probe);
        fx.Server->Register(list);
        QVERIFY(fx.Start());
        const QString token = fx.NewSession(QStringLiteral("OP1"));
        TNetConnection::SetSessionToken(token);
        constexpr int rows = 400000;   // about 105 MB of packet

        QTcpSocket socket;
        // Once 64 KiB are waiting unread, Qt stops reading from the system, the system's buffers
        // fill and the server can send no more. That is how a workstation that stopped reading is
        // imitated.
        socket.setReadBufferSize(64 * 1024);   // what the test does not read stays in the kernel
        socket.connectToHost(QHostAddress::LocalHost, fx.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(HelloFrame(QStringLiteral("Teste.Lista"), token));
        const std::optional<Rpc::TRpcAnswer> hello = ReadAnswer(socket);
        QVERIFY(hello && hello->Ok);
        // Taken after the greeting and before the call, so the growth measured later is due to the
        // list and to serving it.
        const qint64 before = HeapInUse();
        Rpc::TRpcRequest call;
        call.Object = QStringLiteral("Teste.Lista");
        call.Method = QStringLiteral("Linhas");
        call.Args = {Variant(rows)};
        socket.write(Rpc::EncodeRequestFrame(call));
        // The first chunk comes while the rows are still being read.
        QByteArray first;
        // A socket may give fewer bytes than asked, so this collects until there are 16: the 4 of
        // the length prefix and the 12 of a chunk's head.
        while (first.size() < 16 && socket.waitForReadyRead(10000))
            first += socket.read(16 - first.size());
        QCOMPARE(first.mid(4, 7), QByteArray("\xA1\x65" "chunk", 7));
        // The first chunk has come while no read has returned, which proves that the list is sent
        // as it is read and not after it.
        QCOMPARE(list->Ended.load(), 0);
        if (cut) {
            socket.abort();
        } else {
            // The list waiting for this workstation does not hold the only call slot: another
            // workstation is served well before the list's read is given up.
            auto other = Client(fx);
            other->SetTimeout(1000);
            QCOMPARE(other->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
            // Taking nothing more: the server waits with its backlog full, not with the list.
            QThread::msleep(500);
            QCOMPARE(list->Ended.load(), 0);
            const qint64 grown = HeapInUse() - before;
            // The packet would be about 105 MB. Staying under 64 MiB shows that the server does
            // not hold all of it for a peer that is not reading.
            QVERIFY2(grown < 64 * 1024 * 1024, qPrintable(QStringLiteral("%1 bytes").arg(grown)));
        }
        // Polled because the read ends on a server thread at a moment the test does not control:
        // soon after a cut, or at the deadline when the peer merely stopped reading.
        QTRY_COMPARE_WITH_TIMEOUT(list->Cut.load(), 1, 10000);
        QCOMPARE(list->Ended.load(), 0);
        if (!cut)
            QVERIFY(WaitClosed(socket));
        // The next workstation is served, the same list whole.
        auto net = Client(fx, QStringLiteral("Teste.Lista"));
        net->SetTimeout(60000);
        const TDataPacket packet = TDataPacket::Decode(net->Call(QStringLiteral("Linhas"), {rows}).ToBytes());
        QCOMPARE(packet.Rows.size(), qsizetype(rows));
        // The expected text is built the way Sql() pads it, 400000 filled up with zeros to 250
        // digits, so the last row is checked for content and not merely counted.
        QCOMPARE(packet.Rows.constLast().Current.StringAt(1), QStringLiteral("%1").arg(rows, 250, 10, QLatin1Char('0')));
    }

    void answerAboveTheClientsLimitIsRefused()
    {
        TServerFixture fx(64 * 1024);
        QVERIFY(fx.Start());
        TNetConnection::SetSessionToken(fx.NewSession(QStringLiteral("OP1")));
        auto net = Client(fx);
        net->SetMaxAnswerBytes(100000);
        for (int bytes : {150000, 60000 /* in one frame */}) {
            // The limit is lowered along with the size so that both ways of answering are refused:
            // 150,000 bytes exceed the server's 64 KiB frame and come in parts against a limit of
            // 100,000, while 60,000 fit in one frame and meet a limit of 50,000.
            net->SetMaxAnswerBytes(bytes == 60000 ? 50000 : 100000);
            const QString error = ErrorOf([&] { net->Call(QStringLiteral("Grande"), {bytes}); });
            QVERIFY2(error.contains(QStringLiteral("excede o tamanho máximo de %1 bytes aceito por esta estação").arg(net->MaxAnswerBytes())),
                     qPrintable(error));
        }
        // The next call connects again and is served.
        QCOMPARE(net->Call(QStringLiteral("Operador"), {}), Variant("OP1"));
    }

    void partsRebuildTheAnswer_data()
    {
        QTest::addColumn<Variant>("result");
        QTest::addRow("one large byte string") << Variant(Pattern(300000));
        QTest::addRow("two large strings among values")
            << VarArrayOf({Variant(Pattern(70000)), Variant(QStringLiteral("ação")), Variant(Pattern(90000)), Variant(qint64(7))});
        // No value here is large, so the parts have to be cut out of a long run of small ones, in
        // contrast to the rows above, where most of the bytes belong to one or two strings.
        QTest::addRow("many small values") << [] {
            VariantArray a;
            for (int i = 0; i < 20000; ++i)
                a << Variant(QStringLiteral("valor %1").arg(i));
            return Variant(a);
        }();
    }

    void partsRebuildTheAnswer()
    {
        // The parts' bytes, in order, are exactly the single-frame answer's payload; the same
        // answer in one frame decodes as Qt's own CBOR reader reads it.
        QFETCH(Variant, result);
        Rpc::TRpcAnswer ans;
        ans.Result = result;
        ans.Args = {Variant(), Variant(1.5)};
        const QByteArray single = Rpc::EncodeAnswerFrame(ans);
        // Qt's reader serves as an independent judge: were both our writer and our decoder wrong
        // in the same way, they would still agree with each other.
        QCOMPARE(QCborValue::fromCbor(single.mid(4)).toMap().value(QStringLiteral("args")).toArray().size(), 2);
        // The limit is the exact size of the frame, the tightest one that must still give a single
        // frame and nothing after it.
        Rpc::TAnswerFrames one(ans, single.size());
        QByteArray frame;
        QVERIFY(one.Next(frame));
        QVERIFY(frame == single);
        QVERIFY(!one.Next(frame));
        // The same frame as buffers: the same bytes, a large string shared with the answer.
        Rpc::TAnswerFrames pieces(ans, single.size());
        QList<QByteArray> buffers;
        QVERIFY(pieces.NextBuffers(buffers));
        QVERIFY(buffers.join() == single);
        // One buffer must have the same address as the result's own data: the large string is sent
        // from where it is, and not copied into a frame first.
        if (result.VarType() == TVarType::varBytes)
            QVERIFY(std::any_of(buffers.cbegin(), buffers.cend(), [&](const QByteArray &b) { return b.constData() == result.ToBytes().constData(); }));
        // Both ways of asking share one position, so once the buffers have given the frame,
        // neither has anything more to give.
        QVERIFY(!pieces.NextBuffers(buffers) && !pieces.Next(frame));

        Rpc::TAnswerFrames parts(ans, 64 * 1024, 16 * 1024);
        QVERIFY(parts.InParts());
        QByteArray joined;
        int count = 0;
        while (parts.Next(frame)) {
            QVERIFY(frame.size() - 4 <= 64 * 1024);
            quint64 total = 0;
            QByteArrayView part;
            QVERIFY(Rpc::ReadAnswerPart(QByteArrayView(frame).sliced(4), total, part));
            QCOMPARE(qint64(total), qint64(single.size() - 4));
            // Copied because the part is a view into frame, which the next turn of the loop
            // overwrites.
            joined += part.toByteArray();
            ++count;
        }
        QVERIFY(count > 1);
        QVERIFY(joined == single.mid(4));
        const Rpc::TRpcAnswer back = Rpc::DecodeAnswer(QByteArray(joined));
        QCOMPARE(back.Result, result);
    }

    void ownWriterMatchesQtWriter_data()
    {
        QTest::addColumn<Variant>("value");
        QTest::addRow("unassigned") << Variant();
        QTest::addRow("null") << Variant::Null();
        QTest::addRow("booleans") << VarArrayOf({Variant(true), Variant(false)});
        // The values sit on both sides of the points where CBOR changes the width of a number: 23
        // and 24, 255 and 256, 65535 and 65536. A negative number is stored as -1 - n, so -24 and
        // -25 are the same step as 23 and 24.
        QTest::addRow("integers") << VarArrayOf({Variant(0), Variant(23), Variant(24), Variant(255), Variant(256), Variant(65535),
                                                 Variant(65536), Variant(-1), Variant(-24), Variant(-25),
                                                 Variant(std::numeric_limits<int>::min()), Variant(std::numeric_limits<int>::max())});
        // The 5 would fit in an int32, so it checks that both writers mark it as a 64-bit value in
        // the same way.
        QTest::addRow("64-bit") << VarArrayOf({Variant(qint64(5)), Variant(std::numeric_limits<qint64>::min()),
                                               Variant(std::numeric_limits<qint64>::max())});
        QTest::addRow("doubles") << VarArrayOf({Variant(0.0), Variant(-0.0), Variant(1.5), Variant(1e300)});
        QTest::addRow("date") << Variant(TDateTime(45000.75));
        QTest::addRow("texts") << VarArrayOf({Variant(QString()), Variant(QStringLiteral("Ação 日本語 😀")), Variant(QString(300, u'x'))});
        QTest::addRow("bytes") << VarArrayOf({Variant(QByteArray()), Variant(Pattern(70000))});
        QTest::addRow("nested") << VarArrayOf({VarArrayOf({VarArrayOf({})}), Variant(1)});
    }

    void ownWriterMatchesQtWriter()
    {
        QFETCH(Variant, value);
        QByteArray qt;
        {
            QCborStreamWriter w(&qt);
            Rpc::WriteVariant(w, value);
        }
        // The bytes must be identical, not merely decode alike, so that either writer can be used
        // for the same value without the receiver noticing.
        QVERIFY(Rpc::EncodeVariant(value) == qt);
        QCOMPARE(Rpc::DecodeVariant(qt), value);
    }

    // A client that sends many calls before reading any answer: the server stops reading while
    // answers pile up unsent, and reads again once they are gone; every answer comes, in order.
    void callsSentAheadAllAnswered()
    {
        TServerFixture fx;
        QVERIFY(fx.Start());
        constexpr int Calls = 3000;   // some 24 MB of answers: more than the server keeps unsent
        QTcpSocket raw;
        // Together with the sending loop below, this keeps the answers from being taken, so they
        // pile up at the server.
        raw.setReadBufferSize(4096);   // reads (almost) nothing until told otherwise
        raw.connectToHost(QHostAddress::LocalHost, fx.Port());
        QVERIFY(raw.waitForConnected(10000));
        // No such object exists, so each greeting is answered with an error that repeats the name.
        // That makes an answer of over 8000 bytes out of a simple request, and the number at the
        // end tells which request it belongs to.
        const QString name = QString(8000, QLatin1Char('x'));
        for (int i = 0; i < Calls; ++i)
            raw.write(HelloFrame(name + QString::number(i)));
        // Write without reading until the server no longer takes any.
        while (raw.bytesToWrite() > 0 && raw.waitForBytesWritten(500)) {
        }
        QVERIFY(raw.bytesToWrite() > 0);   // the server held back
        // Zero removes the limit on the read buffer, so the answers flow again and the server can
        // go on with the requests still waiting.
        raw.setReadBufferSize(0);
        Rpc::TFrameReader reader(Rpc::DefaultMaxFrameBytes);
        QByteArray payload;
        int answered = 0;
        while (answered < Calls) {
            // Leaves the loop on silence instead of hanging; the comparison after it then fails
            // and shows how many answers did come.
            if (raw.bytesAvailable() == 0 && !raw.waitForReadyRead(20000))
                break;
            reader.Append(raw.readAll());
            while (answered < Calls && reader.Next(payload)) {
                const Rpc::TRpcAnswer ans = Rpc::DecodeAnswer(payload);
                // Checks the order as well as the arrival. The long name in front of the number
                // keeps 2 from being taken for the end of 12.
                QVERIFY2(ans.Error.endsWith(name + QString::number(answered)), qPrintable(ans.Error.right(20)));
                ++answered;
            }
        }
        QCOMPARE(answered, Calls);
        raw.write(HelloFrame(QStringLiteral("Teste.Sonda")));
        const auto hello = ReadAnswer(raw);
        QVERIFY(hello.has_value());
        QVERIFY2(hello->Ok, qPrintable(hello->Error));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in this source file, which is why its moc file has to be included after it.
QTEST_GUILESS_MAIN(TestRpc)
#include "tst_rpc.moc"
