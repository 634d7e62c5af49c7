// Record buffers and data packets: exact round trips, and refusal of malformed or hostile input.
#include "DataPacket.h"
#include "SysUtils.h"
#include "Printers.h"
#include <QCborArray>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

// Packets are made here in several ways, by the library's encoder and row writer, by Qt's CBOR
// writer and from raw hex, and the results are checked against one another. Decoding a whole
// buffer is the reference: the stream decoder, fed the same bytes at various cuts, must give an
// equal packet or the same refusal text. Helpers at the top build heads, single rows and single
// values, so a malformed case can be wrong in one place. The table of malformed inputs serves both
// the whole and the piecewise tests. The declaration lets a packet be a column of a data table and
// must stand outside the namespaces.
Q_DECLARE_METATYPE(TDataPacket)

using KmrTest::Describe;

namespace {

/** Same kind and same value; floating-point values bit for bit (NaN and -0.0 included). */
bool Same(const Variant &a, const Variant &b)
{
    // Kind comes first: an int32 5 and an int64 5 are different values for a packet, whatever
    // their numbers.
    if (a.VarType() != b.VarType())
        return false;
    // With ==, NaN would differ from itself and -0.0 would equal 0.0. Comparing the eight bytes
    // makes the first pass and the second fail, as a lossless round trip needs.
    if (a.VarType() == TVarType::varDouble || a.VarType() == TVarType::varDate) {
        const double x = a.ToDouble(), y = b.ToDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    return a == b;
}

// Gives `body` a writer over a fresh buffer. Nothing is closed on its behalf: the body has to end
// the arrays it starts, or the result is a truncated item, and several such results can be joined
// into a larger one.
QByteArray Cbor(const std::function<void(QCborStreamWriter &)> &body)
{
    QByteArray out;
    QCborStreamWriter w(&out);
    body(w);
    return out;
}

/** A packet head: ["KMRDP", 1, fields...] with the given field list already written. */
void Head(QCborStreamWriter &w, int fields)
{
    // The four-element array stays open on return. The caller still has to write the rows' array
    // and then end this one.
    w.startArray(4);
    w.append(QLatin1StringView("KMRDP"));
    w.append(quint64(1));
    w.startArray(quint64(fields));
    for (int i = 0; i < fields; ++i) {
        w.startArray(3);
        w.append(QStringLiteral("F%1").arg(i));
        w.append(quint64(TFieldType::ftString));
        w.append(quint64(10));
        w.endArray();
    }
    w.endArray();
}

/** The first three elements of a packet (format, version, `fields` text fields), under a
 *  four-element head; the caller appends the rows. */
QByteArray Prefix(int fields)
{
    // 0x84 is the head of a four-element array. The parts are encoded one by one and joined as
    // bytes because a caller appends raw rows, some of them malformed, which a stream writer would
    // not produce.
    QByteArray out("\x84");
    out += Cbor([](QCborStreamWriter &w) { w.append(QLatin1StringView("KMRDP")); });
    out += Cbor([](QCborStreamWriter &w) { w.append(quint64(1)); });
    out += Cbor([&](QCborStreamWriter &w) {
        w.startArray(quint64(fields));
        for (int i = 0; i < fields; ++i) {
            w.startArray(3);
            w.append(QStringLiteral("F%1").arg(i));
            w.append(quint64(TFieldType::ftString));
            w.append(quint64(10));
            w.endArray();
        }
        w.endArray();
    });
    return out;
}

/** A one-field packet whose only row is written by `row`. */
QByteArray OneRow(const std::function<void(QCborStreamWriter &)> &row)
{
    // After the row two arrays are closed, the rows' and then the packet's that Head left open.
    return Cbor([&](QCborStreamWriter &w) {
        Head(w, 1);
        w.startArray(1);
        row(w);
        w.endArray();
        w.endArray();
    });
}

/** A one-field packet with one unmodified row holding `value`. */
QByteArray OneValue(const std::function<void(QCborStreamWriter &)> &value)
{
    // The row has two elements, status 0 and then the value, which is the exact count for an
    // unmodified row of one field.
    return OneRow([&](QCborStreamWriter &w) {
        w.startArray(2);
        w.append(quint64(0));
        value(w);
        w.endArray();
    });
}

/** A one-field packet with one unmodified row whose value is the raw CBOR item `hex`. */
QByteArray RawValue(const char *hex)
{
    // 81 opens the array of one row, 82 a row of two elements, and 00 is its status. The hex given
    // must be the one value, unless the test wants trouble there.
    return Prefix(1) + QByteArray::fromHex("818200") + QByteArray::fromHex(hex);
}

// Mixes characters of one to four UTF-8 bytes. The emoji is also two UTF-16 units, so a length
// counted in the wrong unit goes wrong on this text.
const QString kUnicode = QStringLiteral("Ação é ótima: 日本語, emoji 😀, ß");

// Order matters: AllTypeRecord fills its values by position, and tests refer to columns by index,
// such as 4 for the float and 5 for the date.
QList<TFieldDef> AllTypeDefs()
{
    return {
        {QStringLiteral("CDFILISOLI"), TFieldType::ftString, 4},
        {QStringLiteral("SOLICITANTE"), TFieldType::ftFixedChar, 1},
        {QStringLiteral("NRSEQ"), TFieldType::ftInteger, 0},
        {QStringLiteral("NRGRANDE"), TFieldType::ftLargeint, 0},
        {QStringLiteral("VRAPROVADOSUP"), TFieldType::ftFloat, 0},
        {QStringLiteral("DTSOLISUPRI"), TFieldType::ftDateTime, 0},
        {QStringLiteral("IDATIVO"), TFieldType::ftBoolean, 0},
    };
}

// For k = 2 the values are "0002", "N", 2, 2 shifted left by 40, 20.5, the date 45002.5 and true.
// With k = 0 the int64 is 0, which fits an int32 and must still come back as an int64.
TRecord AllTypeRecord(int k)
{
    return TRecord::FromValues({QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0')),
                                Variant(k % 2 ? "S" : "N"), Variant(k), Variant(qint64(k) << 40),
                                Variant(k * 10.25), Variant(TDateTime(45000.0 + k + 0.5)),
                                Variant(k % 2 == 0)});
}

/** A packet that uses every kind of value and every row status. */
TDataPacket MixedPacket()
{
    // Rows 0 to 3 are unmodified, inserted, modified and deleted, in that order. Other tests pick
    // rows by these indexes, so new rows belong at the end.
    TDataPacket p;
    p.FieldDefs = AllTypeDefs();
    p.Rows.append({TRowStatus::usUnmodified, AllTypeRecord(1), {}});
    // Holds the awkward values together: a null, an unassigned, an int64 that would fit an int32,
    // a negative zero and the zero date. The second and third do not match their column's type,
    // which the encoder accepts.
    p.Rows.append({TRowStatus::usInserted,
                   TRecord::FromValues({kUnicode, Variant::Null(), Variant(), Variant(qint64(5)),
                                        Variant(-0.0), Variant(TDateTime()), Variant::Null()}),
                   {}});
    // A modified row has two full records, the current values first and then the original ones.
    p.Rows.append({TRowStatus::usModified, AllTypeRecord(2).With(0, QStringLiteral("0009")),
                   AllTypeRecord(2)});
    // A deleted row has only its original; the current record stays invalid, not a record of
    // nulls.
    p.Rows.append({TRowStatus::usDeleted, {}, AllTypeRecord(3)});
    return p;
}

/** A packet in the form a server streams: five elements, the rows' array without a length, then
 *  their count. */
QByteArray InPieces(const TDataPacket &p)
{
    TDataPacket head;
    head.FieldDefs = p.FieldDefs;
    // A packet without rows ends in the single byte 0x80, the empty rows' array, so its size less
    // one is where the rows' array begins in any packet with these fields.
    const qsizetype headLen = head.Encode().size() - 1;   // without the rows' array head
    const QByteArray full = p.Encode();
    const qsizetype n = p.Rows.size();
    // Size of a CBOR array head: one byte below 24 elements, two below 256, three below 65536,
    // then five. For 4 rows it is 1. These bytes are dropped because the streamed form has no
    // length there.
    const qsizetype rowsHead = n < 24 ? 1 : n < 256 ? 2 : n < 65536 ? 3 : 5;
    // 0x85 replaces the head for four elements, 0x9F opens the array without a length, the rows
    // are copied unchanged, and 0xFF ends that array.
    QByteArray out = QByteArray(1, char(0x85)) + full.mid(1, headLen - 1) + char(0x9F) + full.mid(headLen + rowsHead) + char(0xFF);
    // 0x1B announces an integer in eight bytes, so the count takes nine bytes whatever its value:
    // 4 rows give 1B, seven zero bytes and 04.
    char count[9] = {char(0x1B)};
    qToBigEndian(quint64(n), count + 1);
    return out + QByteArray(count, 9);
}

/** The same packet as the writer streams it, in pieces of at least 4 KiB. */
QByteArray Streamed(const TDataPacket &p)
{
    TPacketWriter w(p.FieldDefs);
    QByteArray out;
    // Each piece is a view, so its bytes are copied inside the callback and not kept by reference.
    w.StreamTo([&](QByteArrayView piece) { out.append(piece.data(), piece.size()); }, 4096);
    for (const TPacketRow &row : p.Rows) {
        // BeginAnyRow is needed here because BeginRow refuses a modified row. The records must
        // follow in the packet's order, current and then original, and only those the status calls
        // for.
        w.BeginAnyRow(row.Status);
        if (row.Status != TRowStatus::usDeleted)
            w.AddRecord(row.Current);
        if (row.Status == TRowStatus::usModified || row.Status == TRowStatus::usDeleted)
            w.AddRecord(row.Original);
        w.EndRow();
    }
    // Finish returns the whole packet if nothing was streamed and nothing once pieces have gone
    // out, so appending its result suits both cases.
    out += w.Finish();
    return out;
}

/** What Decode makes of `bytes`: the packet, or its refusal's text. */
std::pair<TDataPacket, QString> DecodeWhole(const QByteArray &bytes)
{
    // An empty text means accepted. Only the packet's own error is turned into a result; another
    // exception would escape and fail the test.
    try {
        return {TDataPacket::Decode(bytes), QString()};
    } catch (const EDataPacketError &e) {
        return {TDataPacket(), e.Message()};
    }
}

/** What a stream decoder makes of `bytes` fed in pieces ending at `cuts` (ascending), then
 *  finished with all of them; the growing buffer is checked to stay unshared while it is fed. */
std::pair<TDataPacket, QString> DecodeInPieces(const QByteArray &bytes, const QList<qsizetype> &cuts, bool *shared = nullptr)
{
    // Cuts are positions in `bytes`, not lengths: each step appends from the current size up to
    // the cut. With cuts 3 and 8 the steps add three and then five bytes, and a descending cut
    // would ask for a negative length.
    TPacketStreamDecoder d;
    QByteArray gathered;
    qint64 rows = -1;
    for (qsizetype cut : cuts) {
        gathered.append(bytes.constData() + gathered.size(), cut - gathered.size());
        // Feed stands outside the try block on purpose to the result: a bad packet must not throw
        // here. Its refusal is expected from Finish, where the text is captured.
        d.Feed(gathered);
        // A buffer that is no longer detached means that the decoder kept a reference to it. The
        // next append would then copy all bytes gathered so far, once per piece.
        if (shared && !gathered.isEmpty() && !gathered.isDetached())
            *shared = true;
        // Rows already announced may not be taken back while bytes come. The start at -1 lets a
        // first count of 0 pass.
        if (d.Rows() < rows)
            return {TDataPacket(), QStringLiteral("the rows went back from %1 to %2").arg(rows).arg(d.Rows())};
        rows = d.Rows();
    }
    // Whatever lies after the last cut is added, possibly nothing, so Finish sees the complete
    // input for any list of cuts.
    gathered.append(bytes.constData() + gathered.size(), bytes.size() - gathered.size());
    try {
        d.Finish(gathered);
        if (d.RowCount() < rows)
            return {TDataPacket(), QStringLiteral("fewer rows at the end than fed")};
        return {d.TakePacket(), QString()};
    } catch (const EDataPacketError &e) {
        return {TDataPacket(), e.Message()};
    }
}

// Runs from 0 to `size` inclusive, so an empty buffer is fed first and the complete one is fed
// before Finish. Three bytes give the cuts 0, 1, 2 and 3.
QList<qsizetype> EveryByte(qsizetype size)
{
    QList<qsizetype> cuts;
    for (qsizetype i = 0; i <= size; ++i)
        cuts.append(i);
    return cuts;
}

}  // namespace

// A slot ending in _data fills the table for the slot of the same name.
// refusedInPiecesAsWhole_data calls malformed_data as a plain function, so one table drives both
// tests.
class tst_DataPacket : public QObject {
    Q_OBJECT

private slots:
    void recordKeepsEveryKind_data();
    void recordKeepsEveryKind();
    void fastReads_data();
    void fastReads();
    void withReplacesOneValue_data();
    void withReplacesOneValue();
    void recordEquality_data();
    void recordEquality();
    void recordRefusals();
    void roundTrip_data();
    void roundTrip();
    void decodedValuesReadBack();
    void otherValidEncodings_data();
    void otherValidEncodings();
    void malformed_data();
    void malformed();
    void everyTruncationIsRefused();
    void corruptedBytesNeverCrash();
    void encodeRefuses_data();
    void encodeRefuses();
    void fromVariant_data();
    void fromVariant();
    void fieldIndexIgnoresCase();
    void encodingIsWhatQtWrites();
    void packetWriterMatchesEncode();
    void decodedRecordsShareTheInput();
    void decodedWhileTheBytesCome_data();
    void decodedWhileTheBytesCome();
    void refusedInPiecesAsWhole_data();
    void refusedInPiecesAsWhole();
    void corruptedInPiecesAsWhole();
};

void tst_DataPacket::recordKeepsEveryKind_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addRow("null") << Variant::Null();
    QTest::addRow("unassigned") << Variant();
    QTest::addRow("true") << Variant(true);
    QTest::addRow("false") << Variant(false);
    QTest::addRow("int32 zero") << Variant(0);
    QTest::addRow("int32 min") << Variant(std::numeric_limits<qint32>::min());
    QTest::addRow("int32 max") << Variant(std::numeric_limits<qint32>::max());
    // Seven would fit an int32. The value must still come back as int64, so the encoding has to
    // carry the kind as well as the number.
    QTest::addRow("int64 small") << Variant(qint64(7));
    QTest::addRow("int64 negative small") << Variant(qint64(-7));
    QTest::addRow("int64 beyond int32") << Variant(qint64(1) << 33);
    QTest::addRow("int64 min") << Variant(std::numeric_limits<qint64>::min());
    QTest::addRow("int64 max") << Variant(std::numeric_limits<qint64>::max());
    QTest::addRow("money") << Variant(1234567.89);
    QTest::addRow("negative zero") << Variant(-0.0);
    QTest::addRow("huge double") << Variant(1e300);
    QTest::addRow("denormal") << Variant(std::numeric_limits<double>::denorm_min());
    // This row and the negative zero depend on Same comparing bits; with == the first would always
    // fail and the second would not notice a lost sign.
    QTest::addRow("NaN") << Variant(std::numeric_limits<double>::quiet_NaN());
    QTest::addRow("infinity") << Variant(-std::numeric_limits<double>::infinity());
    QTest::addRow("empty text") << Variant(QString());
    QTest::addRow("ascii text") << Variant("0001");
    QTest::addRow("unicode text") << Variant(kUnicode);
    QTest::addRow("long text") << Variant(QString(5000, QChar(u'ç')));
    // A zero character inside the text must not end it, so lengths have to be carried and not
    // found by scanning.
    QTest::addRow("text with NUL") << Variant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::addRow("zero date") << Variant(TDateTime());
    QTest::addRow("date") << Variant(TDateTime(45321.0));
    QTest::addRow("date and time") << Variant(TDateTime(45321.7512345));
    QTest::addRow("date before 1899") << Variant(TDateTime(-700.25));
    QTest::addRow("empty bytes") << Variant(QByteArray());
    QTest::addRow("binary bytes") << Variant(QByteArray("\x00\xff\x01\x80", 4));
}

void tst_DataPacket::recordKeepsEveryKind()
{
    QFETCH(Variant, value);
    // Between two texts, so that offsets into the text area are exercised.
    const TRecord r = TRecord::FromValues({Variant("antes"), value, Variant("depois")});
    // The neighbours are checked as well as the value: a wrong size for the middle one would shift
    // the start of "depois".
    QCOMPARE(r.Count(), 3);
    QCOMPARE(r.KindAt(1), value.VarType());
    QVERIFY2(Same(r.Value(1), value), qPrintable(r.Value(1).DebugString()));
    QCOMPARE(r.StringAt(0), QStringLiteral("antes"));
    QCOMPARE(r.StringAt(2), QStringLiteral("depois"));
    // Null and unassigned both count as null for a record, although KindAt still tells them apart.
    QCOMPARE(r.IsNull(1), value.IsNullOrEmpty());

    TDataPacket p;
    // Field B is declared as text for whatever kind the row brings, so the test also shows that
    // the packet keeps a value's own kind and does not convert it to the column's.
    p.FieldDefs = {{QStringLiteral("A"), TFieldType::ftString, 10},
                   {QStringLiteral("B"), TFieldType::ftString, 10},
                   {QStringLiteral("C"), TFieldType::ftString, 10}};
    p.Rows.append({TRowStatus::usUnmodified, r, {}});
    const TDataPacket back = TDataPacket::Decode(p.Encode());
    QCOMPARE(back.Rows.size(), 1);
    QCOMPARE(back.Rows[0].Current, r);
    QVERIFY2(Same(back.Rows[0].Current.Value(1), value),
             qPrintable(back.Rows[0].Current.Value(1).DebugString()));
}

void tst_DataPacket::fastReads_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<qint64>("integer");
    QTest::addRow("null") << Variant::Null() << QString() << 0.0 << qint64(0);
    QTest::addRow("unassigned") << Variant() << QString() << 0.0 << qint64(0);
    QTest::addRow("int32") << Variant(-42) << QString() << -42.0 << qint64(-42);
    QTest::addRow("int64") << Variant(qint64(1) << 40) << QString() << double(qint64(1) << 40)
                           << (qint64(1) << 40);
    // The NaN is a mark meaning that no number is checked for this row; it is not the expected
    // result of reading a text as a double.
    QTest::addRow("text") << Variant(kUnicode) << kUnicode << qQNaN() << qint64(0);
    QTest::addRow("double") << Variant(2.5) << QString() << 2.5 << qint64(0);
    QTest::addRow("date") << Variant(TDateTime(45000.25)) << QString() << 45000.25 << qint64(0);
}

void tst_DataPacket::fastReads()
{
    QFETCH(Variant, value);
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(qint64, integer);
    // The value sits second, so each read must first step over the integer before it.
    const TRecord r = TRecord::FromValues({Variant(1), value});
    const TVarType kind = value.VarType();
    // Each typed read is checked only for the kinds it is meant for, and for nulls, which give an
    // empty text or zero. What it does on other kinds is not fixed by this test.
    if (value.IsNullOrEmpty() || kind == TVarType::varString)
        QCOMPARE(r.StringAt(1), text);
    if (!std::isnan(number))
        QCOMPARE(r.DoubleAt(1), number);
    if (value.IsNullOrEmpty() || kind == TVarType::varInteger || kind == TVarType::varInt64)
        QCOMPARE(r.Int64At(1), integer);
}

void tst_DataPacket::withReplacesOneValue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<Variant>("value");
    // Four characters become 300, so the bytes of the values after it have to move. The other rows
    // cover a change in the middle and at the end.
    QTest::addRow("first text by a longer one") << 0 << Variant(QString(300, u'x'));
    QTest::addRow("middle number by text") << 1 << Variant(kUnicode);
    QTest::addRow("middle number by null") << 1 << Variant::Null();
    QTest::addRow("text by a number") << 2 << Variant(3.75);
    QTest::addRow("last by bytes") << 3 << Variant(QByteArray("\x01\x02", 2));
    QTest::addRow("last by unassigned") << 3 << Variant();
}

void tst_DataPacket::withReplacesOneValue()
{
    QFETCH(int, index);
    QFETCH(Variant, value);
    const QList<Variant> before{Variant("0001"), Variant(10), Variant("Observação"),
                                Variant(TDateTime(45000.0))};
    const TRecord r = TRecord::FromValues(before);
    const TRecord changed = r.With(index, value);

    // The changed record must equal one built afresh from the edited list, which rules out
    // leftovers of the old value. The loop then names the position that differs, if one does.
    QList<Variant> expected = before;
    expected[index] = value;
    QCOMPARE(changed, TRecord::FromValues(expected));
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(Same(changed.Value(i), expected[i]), qPrintable(QString::number(i)));
    QCOMPARE(r, TRecord::FromValues(before));  // the source record is left alone
}

void tst_DataPacket::recordEquality_data()
{
    QTest::addColumn<QList<Variant>>("a");
    QTest::addColumn<QList<Variant>>("b");
    QTest::addColumn<bool>("equal");
    QTest::addRow("same values") << QList<Variant>{Variant("a"), Variant(1)}
                                 << QList<Variant>{Variant("a"), Variant(1)} << true;
    // Equality is strict about kind, so a changed kind counts as a changed record.
    QTest::addRow("int32 vs int64") << QList<Variant>{Variant(5)} << QList<Variant>{Variant(qint64(5))}
                                    << false;
    QTest::addRow("null vs unassigned") << QList<Variant>{Variant::Null()} << QList<Variant>{Variant()}
                                        << false;
    QTest::addRow("empty text vs null") << QList<Variant>{Variant("")} << QList<Variant>{Variant::Null()}
                                        << false;
    QTest::addRow("double vs date") << QList<Variant>{Variant(1.0)}
                                    << QList<Variant>{Variant(TDateTime(1.0))} << false;
    // Both records hold the letters "abc" in the same order and differ only in where the first
    // text ends, so the lengths must take part in the comparison.
    QTest::addRow("texts swapped") << QList<Variant>{Variant("ab"), Variant("c")}
                                   << QList<Variant>{Variant("a"), Variant("bc")} << false;
    QTest::addRow("different counts") << QList<Variant>{Variant(1)}
                                      << QList<Variant>{Variant(1), Variant(1)} << false;
}

void tst_DataPacket::recordEquality()
{
    QFETCH(QList<Variant>, a);
    QFETCH(QList<Variant>, b);
    QFETCH(bool, equal);
    QCOMPARE(TRecord::FromValues(a) == TRecord::FromValues(b), equal);
}

void tst_DataPacket::recordRefusals()
{
    // An array Variant has no form as a field value and is refused when the record is built,
    // before a packet exists.
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, TRecord::FromValues({Variant(1), VarArrayOf({1, 2})}));
    // The count given to the writer is a contract: Finish refuses a record that is one value
    // short, and below a full one refuses one value more.
    TRecordWriter two(2);
    two.AddInt32(1);
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, two.Finish());
    TRecordWriter one(1);
    one.AddNull();
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, one.AddNull());
    // A record of one value has only index 0, so both 1 and -1 must throw, as must any read from a
    // default record.
    const TRecord r = TRecord::FromValues({Variant(1)});
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, r.Value(1));
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, r.StringAt(-1));
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, TRecord().Value(0));
}

void tst_DataPacket::roundTrip_data()
{
    QTest::addColumn<TDataPacket>("packet");
    QTest::addRow("empty packet") << TDataPacket();
    TDataPacket defsOnly;
    defsOnly.FieldDefs = AllTypeDefs();
    QTest::addRow("field definitions, no rows") << defsOnly;

    TDataPacket unmodified = defsOnly;
    for (int k = 0; k < 5; ++k)
        unmodified.Rows.append({TRowStatus::usUnmodified, AllTypeRecord(k), {}});
    QTest::addRow("unmodified rows") << unmodified;

    TDataPacket inserted = defsOnly;
    inserted.Rows.append({TRowStatus::usInserted, AllTypeRecord(7), {}});
    QTest::addRow("inserted row") << inserted;

    TDataPacket modified = defsOnly;
    // Only column 4 differs from the original, and it becomes null, so the two records of the row
    // also differ in size.
    modified.Rows.append({TRowStatus::usModified, AllTypeRecord(8).With(4, Variant::Null()),
                          AllTypeRecord(8)});
    QTest::addRow("modified row with original") << modified;

    TDataPacket deleted = defsOnly;
    deleted.Rows.append({TRowStatus::usDeleted, {}, AllTypeRecord(9)});
    QTest::addRow("deleted row with original") << deleted;

    QTest::addRow("every status, nulls, unicode") << MixedPacket();

    TDataPacket nulls = defsOnly;
    // One null per field definition; the count has to match the definitions or Encode would refuse
    // the row.
    QList<Variant> allNull(defsOnly.FieldDefs.size(), Variant::Null());
    nulls.Rows.append({TRowStatus::usInserted, TRecord::FromValues(allNull), {}});
    QTest::addRow("row of nulls") << nulls;

    TDataPacket memo;
    memo.FieldDefs = {{QStringLiteral("DSOBSSOLISUP"), TFieldType::ftString, 2000}};
    // Each of the 2000 characters takes two bytes in UTF-8, so the encoded text is 4000 bytes long
    // while the field's size says 2000.
    memo.Rows.append({TRowStatus::usUnmodified, TRecord::FromValues({QString(2000, u'á')}), {}});
    memo.Rows.append({TRowStatus::usModified, TRecord::FromValues({kUnicode.repeated(60)}),
                      TRecord::FromValues({QString()})});
    QTest::addRow("long unicode text") << memo;

    TDataPacket noFields;
    // With no fields a row is just its status. FromValues({}) gives a record of zero values, which
    // is present, unlike the default record that stands for an absent one.
    noFields.Rows.append({TRowStatus::usInserted, TRecord::FromValues({}), {}});
    noFields.Rows.append({TRowStatus::usDeleted, {}, TRecord::FromValues({})});
    QTest::addRow("rows without fields") << noFields;
}

void tst_DataPacket::roundTrip()
{
    QFETCH(TDataPacket, packet);
    const QByteArray bytes = packet.Encode();
    const TDataPacket back = TDataPacket::Decode(bytes);
    QCOMPARE(back, packet);
    QCOMPARE(back.Encode(), bytes);  // deterministic: the same packet gives the same bytes
    // The packet also travels inside a Variant, and that route must lose nothing either.
    QCOMPARE(TDataPacket::FromVariant(packet.ToVariant()), packet);
}

void tst_DataPacket::decodedValuesReadBack()
{
    // Values read from decoded records (texts read in place from the buffer) come back unchanged.
    const TDataPacket p = MixedPacket();
    const TDataPacket back = TDataPacket::Decode(p.Encode());
    QCOMPARE(back.Rows.size(), p.Rows.size());
    for (qsizetype r = 0; r < p.Rows.size(); ++r) {
        // A deleted row has no current record, so its original is read; for the others the current
        // one is compared.
        const TRecord &want = p.Rows[r].Status == TRowStatus::usDeleted ? p.Rows[r].Original
                                                                         : p.Rows[r].Current;
        const TRecord &got = p.Rows[r].Status == TRowStatus::usDeleted ? back.Rows[r].Original
                                                                        : back.Rows[r].Current;
        // Same is used so that the -0.0 in row 1 must come back with its sign and the small int64
        // with its kind.
        for (int i = 0; i < want.Count(); ++i)
            QVERIFY2(Same(got.Value(i), want.Value(i)),
                     qPrintable(QStringLiteral("row %1 value %2: %3").arg(r).arg(i).arg(got.Value(i).DebugString())));
    }
    QCOMPARE(back.Rows[1].Current.StringAt(0), kUnicode);
    // A record that the status leaves out must stay invalid after decoding, so a caller can tell
    // it from a record of nulls.
    QVERIFY(!back.Rows[3].Current.IsValid());
    QVERIFY(!back.Rows[0].Original.IsValid());
}

void tst_DataPacket::otherValidEncodings_data()
{
    // Well-formed CBOR for the same values that our encoder happens not to write.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Variant>("expected");
    // 3e00 has exponent 15, which is a factor of 1, and half of the mantissa's range set: 1 +
    // 512/1024 = 1.5.
    QTest::addRow("half float") << RawValue("f93e00") << Variant(1.5);
    QTest::addRow("half float subnormal") << RawValue("f90001") << Variant(std::ldexp(1.0, -24));
    QTest::addRow("half float -infinity") << RawValue("f9fc00") << Variant(-std::numeric_limits<double>::infinity());
    // The expected value is the single-precision 0.1 widened to a double, which is not the double
    // 0.1. Decoding must widen and not round to a nicer number.
    QTest::addRow("single float") << RawValue("fa3dcccccd") << Variant(double(0.1f));
    // The width used for writing does not choose the kind: 5 written in eight bytes without a tag
    // is an int32.
    QTest::addRow("integer in 8 bytes") << RawValue("1b0000000000000005") << Variant(5);
    // CBOR stores a negative integer as -1 - n, so n = 9 stands for -10.
    QTest::addRow("negative integer in 4 bytes") << RawValue("3a00000009") << Variant(-10);
    // Without a tag the kind follows from the size of the number: 2^33 does not fit an int32 and
    // becomes an int64.
    QTest::addRow("untagged integer beyond int32") << RawValue("1b0000000200000000") << Variant(qint64(1) << 33);
    // The tag 4b4d01 makes this -1 an int64, where the plain item 20 would be an int32.
    QTest::addRow("tagged negative int64") << RawValue("da004b4d0120") << Variant(qint64(-1));
    QTest::addRow("date as single float") << RawValue("da004b4d02fa472fc800") << Variant(TDateTime(45000.0));
    // The pieces are "ab" and "çd"; ff ends the text. The decoder has to join them into one value.
    QTest::addRow("chunked text") << RawValue("7f62616263c3a764ff") << Variant(QStringLiteral("abçd"));
    // c3 and a7 are not valid UTF-8 on their own and form ç only together, so the text must be
    // joined before it is checked.
    QTest::addRow("chunks split inside a character") << RawValue("7f61c361a7ff") << Variant(QStringLiteral("ç"));
    QTest::addRow("empty chunked text") << RawValue("7fff") << Variant(QString());
    QTest::addRow("chunked bytes") << RawValue("5f4101420203ff") << Variant(QByteArray("\x01\x02\x03", 3));
}

void tst_DataPacket::otherValidEncodings()
{
    QFETCH(QByteArray, input);
    QFETCH(Variant, expected);
    const TDataPacket p = TDataPacket::Decode(input);
    QCOMPARE(p.Rows.size(), 1);
    const Variant got = p.Rows[0].Current.Value(0);
    QVERIFY2(Same(got, expected), qPrintable(got.DebugString()));
}

void tst_DataPacket::malformed_data()
{
    QTest::addColumn<QByteArray>("input");
    // Part of the refusal's text. An empty fragment asks only for a refusal with the common
    // opening, since every text contains the empty one.
    QTest::addColumn<QString>("fragment");
    using W = QCborStreamWriter;

    QTest::addRow("empty input") << QByteArray() << "nenhum dado";
    QTest::addRow("not CBOR") << QByteArray("\xff\xff\xff", 3) << "";
    QTest::addRow("an integer") << Cbor([](W &w) { w.append(quint64(5)); }) << "tipo inesperado";
    QTest::addRow("a map") << Cbor([](W &w) { w.startMap(0); w.endMap(); }) << "tipo inesperado";
    QTest::addRow("wrong format name") << Cbor([](W &w) {
        w.startArray(4); w.append(QLatin1StringView("XXXXX")); w.append(quint64(1));
        w.startArray(0); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "formato não reconhecido";
    // Five characters are expected, so a name of 100 has to be refused without being accepted for
    // its first letters.
    QTest::addRow("long format name") << Cbor([](W &w) {
        w.startArray(4); w.append(QString(100, u'K')); w.append(quint64(1));
        w.startArray(0); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "";
    QTest::addRow("unsupported version") << Cbor([](W &w) {
        w.startArray(4); w.append(QLatin1StringView("KMRDP")); w.append(quint64(9));
        w.startArray(0); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "versão 9";
    QTest::addRow("three top elements") << Cbor([](W &w) {
        w.startArray(3); w.append(QLatin1StringView("KMRDP")); w.append(quint64(1));
        w.startArray(0); w.endArray(); w.endArray();
    }) << "formato não reconhecido";
    // Under a four-element head the rows must say their count first; the form without a length
    // belongs to the five-element packet.
    QTest::addRow("indefinite-length rows") << Cbor([](W &w) {
        Head(w, 0); w.startArray(); w.endArray(); w.endArray();
    }) << "comprimento definido";
    QTest::addRow("indefinite-length fields") << Cbor([](W &w) {
        w.startArray(4); w.append(QLatin1StringView("KMRDP")); w.append(quint64(1));
        w.startArray(); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "comprimento definido";
    // Rows written in pieces: five elements, the rows without a length, then their count.
    QByteArray five = Cbor([](W &w) { Head(w, 0); });
    // Patches the head from four elements to five; what Head wrote after it is the same in both
    // forms.
    five[0] = char(0x85);
    const QByteArray one("\x1b\x00\x00\x00\x00\x00\x00\x00\x01", 9);
    // The bytes are an open array, a row holding just status 0, and the end mark. The packet stops
    // where its count should be.
    QTest::addRow("rows in pieces without their count") << five + QByteArray("\x9f\x81\x00\xff", 4) << "sem o total";
    // The count is present here, but the rows' array has a length. Five elements require the open
    // form, so this mix is refused too.
    QTest::addRow("rows in pieces with a definite length") << five + QByteArray("\x81\x81\x00", 3) + one << "sem o total";
    // The array ends at once although the count says one row, so the count really has to be
    // compared with the rows found.
    QTest::addRow("rows in pieces, fewer than their count") << five + QByteArray("\x9f\xff", 2) + one << "tipo inesperado";
    QTest::addRow("rows in pieces, more than their count")
        << five + QByteArray("\x9f\x81\x00\x81\x00\xff", 6) + one << "sem o fim";
    QTest::addRow("rows in pieces, a count above the data")
        << five + QByteArray("\x9f\xff\x1b\x00\x00\x00\x01\x00\x00\x00\x00", 11) << "maior que os dados restantes";
    // A length of 2^32 with only eight bytes after it. Comparing the claim with what remains
    // refuses it before room is made for that many elements.
    const QByteArray hugeArray = QByteArray::fromHex("9b0000000100000000");  // 2^32 elements
    QTest::addRow("absurd field count")
        << QByteArray("\x84") + Cbor([](W &w) { w.append(QLatin1StringView("KMRDP")); })
               + Cbor([](W &w) { w.append(quint64(1)); }) + hugeArray + QByteArray(8, '\0')
        << "maior que os dados restantes";
    QTest::addRow("absurd row count") << Prefix(2) + hugeArray + QByteArray(8, '\0')
                                      << "maior que os dados restantes";
    // 98 28 announces 40 rows, fewer than the 100 bytes that follow, so comparing the count alone
    // would pass. Forty rows of 50 values each need over 2000 bytes, which the input cannot hold.
    QTest::addRow("row count above what the input holds")
        << Prefix(50) + QByteArray::fromHex("9828") + QByteArray(100, '\0')  // 40 rows of 50 values
        << "";
    QTest::addRow("absurd text length")
        << Prefix(1) + QByteArray::fromHex("818200") + QByteArray::fromHex("7b0000000100000000") + "ab"
        << "maior que os dados restantes";
    QTest::addRow("absurd row length")
        << Prefix(1) + QByteArray::fromHex("81") + hugeArray + QByteArray(8, '\0')
        << "maior que os dados restantes";
    QTest::addRow("field def with two elements") << Cbor([](W &w) {
        w.startArray(4); w.append(QLatin1StringView("KMRDP")); w.append(quint64(1));
        w.startArray(1); w.startArray(2); w.append(QLatin1StringView("A")); w.append(quint64(1));
        w.endArray(); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "3 elementos";
    // Builds a packet with one field definition and no rows. The name is written by a callback so
    // that a row can put something other than text there.
    auto oneDef = [](const std::function<void(W &)> &name, quint64 type, quint64 size) {
        return Cbor([&](W &w) {
            w.startArray(4); w.append(QLatin1StringView("KMRDP")); w.append(quint64(1));
            w.startArray(1); w.startArray(3); name(w); w.append(type); w.append(size);
            w.endArray(); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
        });
    };
    // Captures only the pointer, so `n` has to outlive the lambda; the string literals passed here
    // do.
    auto named = [](const char *n) { return [n](W &w) { w.append(QLatin1StringView(n)); }; };
    QTest::addRow("unknown field type") << oneDef(named("A"), 99, 0) << "tipo desconhecido (99)";
    QTest::addRow("ftUnknown field type") << oneDef(named("A"), 0, 0) << "tipo desconhecido (0)";
    QTest::addRow("field name not text") << oneDef([](W &w) { w.append(quint64(1)); }, 1, 0)
                                         << "nome do campo";
    QTest::addRow("empty field name") << oneDef(named(""), 1, 0) << "nome de campo vazio";
    // 2^40 does not fit a 32-bit int; a plain cast would turn it into 0 and hide the error.
    QTest::addRow("absurd field size") << oneDef(named("A"), 1, quint64(1) << 40) << "tamanho inválido";
    QTest::addRow("field type negative") << Cbor([](W &w) {
        w.startArray(4); w.append(QLatin1StringView("KMRDP")); w.append(quint64(1));
        w.startArray(1); w.startArray(3); w.append(QLatin1StringView("A")); w.append(qint64(-1));
        w.append(quint64(0)); w.endArray(); w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "tipo do campo";
    QTest::addRow("duplicate field names") << Cbor([](W &w) {
        w.startArray(4); w.append(QLatin1StringView("KMRDP")); w.append(quint64(1));
        w.startArray(2);
        // The names differ only in case. Fields are looked up without regard to case, so the
        // second one could not be told from the first.
        for (const char *n : {"Nome", "NOME"}) {
            w.startArray(3); w.append(QLatin1StringView(n)); w.append(quint64(1)); w.append(quint64(5));
            w.endArray();
        }
        w.endArray(); w.startArray(0); w.endArray(); w.endArray();
    }) << "repetido";
    // The expected count in the message is that of values, without the status: one field means
    // one.
    QTest::addRow("row with too few values") << OneRow([](W &w) {
        w.startArray(1); w.append(quint64(0)); w.endArray();
    }) << "esperados 1";
    QTest::addRow("row with too many values") << OneRow([](W &w) {
        w.startArray(3); w.append(quint64(1)); w.appendNull(); w.appendNull(); w.endArray();
    }) << "esperados 1";
    QTest::addRow("empty row") << OneRow([](W &w) { w.startArray(0); w.endArray(); }) << "vazia";
    // Status 2 needs the current and the original record, so two values for one field, and only
    // one is given.
    QTest::addRow("modified row without original") << OneRow([](W &w) {
        w.startArray(2); w.append(quint64(2)); w.appendNull(); w.endArray();
    }) << "esperados 2";
    // Status 3 carries the original record alone, so one value is missing after the status.
    QTest::addRow("deleted row without original") << OneRow([](W &w) {
        w.startArray(1); w.append(quint64(3)); w.endArray();
    }) << "esperados 1";
    QTest::addRow("status out of range") << OneRow([](W &w) {
        w.startArray(2); w.append(quint64(4)); w.appendNull(); w.endArray();
    }) << "situação 4 inválida";
    QTest::addRow("status as text") << OneRow([](W &w) {
        w.startArray(2); w.append(QLatin1StringView("0")); w.appendNull(); w.endArray();
    }) << "situação da linha";
    QTest::addRow("row not an array") << OneRow([](W &w) { w.append(quint64(0)); }) << "uma linha";
    QTest::addRow("nested array value") << OneValue([](W &w) { w.startArray(1); w.appendNull(); w.endArray(); })
                                        << "não suportado";
    // Ten thousand arrays inside one another must be refused like a single one, at the outermost,
    // without a recursion as deep as the input.
    QTest::addRow("deeply nested value") << OneValue([](W &w) {
        for (int i = 0; i < 10000; ++i) w.startArray(1);
        w.appendNull();
        for (int i = 0; i < 10000; ++i) w.endArray();
    }) << "não suportado";
    QTest::addRow("map value") << OneValue([](W &w) { w.startMap(0); w.endMap(); }) << "não suportado";
    QTest::addRow("unknown tag") << OneValue([](W &w) { w.append(QCborTag(1)); w.append(1.0); })
                                 << "etiqueta 1";
    // The tag promises an int64 and is followed by text, so the item under a tag has to be checked
    // and not trusted.
    QTest::addRow("int64 tag on text") << OneValue([](W &w) {
        w.append(QCborTag(0x4B4D01)); w.append(QLatin1StringView("1"));
    }) << "tipo inesperado";
    QTest::addRow("date tag on integer") << OneValue([](W &w) {
        w.append(QCborTag(0x4B4D02)); w.append(quint64(1));
    }) << "tipo inesperado";
    QTest::addRow("tag on a tag") << OneValue([](W &w) {
        w.append(QCborTag(0x4B4D02)); w.append(QCborTag(0x4B4D02)); w.append(1.0);
    }) << "tipo inesperado";
    // 2^64 - 1 is legal CBOR but has no place in a signed 64-bit integer; converted blindly it
    // would read as -1.
    QTest::addRow("integer above int64") << OneValue([](W &w) { w.append(std::numeric_limits<quint64>::max()); })
                                         << "fora do intervalo";
    QTest::addRow("integer below int64") << OneValue([](W &w) {
        w.append(QCborNegativeInteger(std::numeric_limits<quint64>::max()));
    }) << "fora do intervalo";
    QTest::addRow("unassigned simple value") << OneValue([](W &w) { w.append(QCborSimpleType(16)); })
                                             << "valor simples 16";
    // c3 opens a two-byte character and 28 is no continuation byte.
    QTest::addRow("invalid UTF-8 text") << OneValue([](W &w) { w.appendTextString("\xc3\x28", 2); })
                                        << "UTF-8 inválido";
    QTest::addRow("invalid UTF-8 field name") << oneDef([](W &w) { w.appendTextString("\xff", 1); }, 1, 0)
                                              << "UTF-8 inválido";
    QTest::addRow("reserved additional information") << RawValue("1c") << "CBOR malformado";
    QTest::addRow("indefinite integer") << RawValue("1f") << "CBOR malformado";
    QTest::addRow("break outside a string") << RawValue("ff") << "CBOR malformado";
    // Simple values below 32 have a one-byte form, and CBOR forbids writing them in two bytes as
    // f8 10 does here.
    QTest::addRow("two-byte simple value below 32") << RawValue("f810") << "CBOR malformado";
    // Pieces of a text must be texts of definite length. This row puts a byte string among them,
    // and the next one opens a second text without a length.
    QTest::addRow("chunk of another type") << RawValue("7f4100ff") << "pedaço inválido";
    QTest::addRow("nested indefinite chunk") << RawValue("7f7fffff") << "pedaço inválido";
    QTest::addRow("unterminated chunked text") << RawValue("7f6161") << "fim inesperado";
    QTest::addRow("truncated double") << RawValue("fb3ff0") << "fim inesperado";
    // A complete and valid packet is the base, so only what is appended can be the cause of the
    // refusal.
    QByteArray trailing = OneValue([](W &w) { w.appendNull(); });
    QTest::addRow("trailing garbage") << trailing + QByteArray("\x00", 1) << "após o fim";
    QTest::addRow("second packet appended") << trailing + trailing << "após o fim";
    // The text comes last in the packet and definite arrays have no closing bytes, so dropping
    // three bytes leaves "abc" where six were announced.
    QTest::addRow("truncated in a text") << OneValue([](W &w) { w.append(QLatin1StringView("abcdef")); }).chopped(3)
                                         << "";
}

void tst_DataPacket::malformed()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, fragment);
    try {
        TDataPacket::Decode(input);
        // Reached only if Decode returned without throwing, which fails the row.
        QFAIL("accepted");
    } catch (const EDataPacketError &e) {
        // Refusals share one opening, so a caller can show the message as it is; the fragment then
        // checks that the right rule refused the input.
        QVERIFY2(e.Message().startsWith(QStringLiteral("Pacote de dados inválido: ")), qPrintable(e.Message()));
        QVERIFY2(e.Message().contains(fragment), qPrintable(e.Message()));
    }
}

void tst_DataPacket::everyTruncationIsRefused()
{
    const QByteArray full = MixedPacket().Encode();
    // Stops before the full size, since the complete packet is valid. The prefix of zero bytes is
    // included.
    for (qsizetype n = 0; n < full.size(); ++n) {
        try {
            TDataPacket::Decode(full.left(n));
            QFAIL(qPrintable(QStringLiteral("prefix of %1 bytes accepted").arg(n)));
        } catch (const EDataPacketError &) {
        }
    }
}

void tst_DataPacket::corruptedBytesNeverCrash()
{
    // Any single corrupted byte either still decodes to some packet or is refused cleanly.
    const QByteArray full = MixedPacket().Encode();
    for (qsizetype i = 0; i < full.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and all eight, so a byte can turn into a
        // neighbouring value, another CBOR type or its complement.
        for (char mask : {'\x01', '\x80', '\xff'}) {
            QByteArray bad = full;
            bad[i] = char(bad[i] ^ mask);
            try {
                const TDataPacket p = TDataPacket::Decode(bad);
                // When a damaged packet still decodes, it must be a packet the library can write
                // again: encoding and decoding it must give the same one.
                QCOMPARE(TDataPacket::Decode(p.Encode()), p);
            } catch (const EDataPacketError &) {
            }
        }
    }
}

void tst_DataPacket::encodeRefuses_data()
{
    QTest::addColumn<TDataPacket>("packet");
    // Each case copies this valid packet and breaks one thing, using the row order of MixedPacket,
    // so the refusal can have a single cause.
    const TDataPacket good = MixedPacket();

    TDataPacket shortRow = good;
    shortRow.Rows[0].Current = TRecord::FromValues({Variant(1)});
    QTest::addRow("row with too few values") << shortRow;

    TDataPacket noCurrent = good;
    // An inserted row needs its current record; a default record marks it as absent.
    noCurrent.Rows[1].Current = TRecord();
    QTest::addRow("inserted row without record") << noCurrent;

    TDataPacket noOriginal = good;
    noOriginal.Rows[2].Original = TRecord();
    QTest::addRow("modified row without original") << noOriginal;

    TDataPacket deletedNoOriginal = good;
    deletedNoOriginal.Rows[3].Original = TRecord();
    QTest::addRow("deleted row without original") << deletedNoOriginal;

    TDataPacket shortOriginal = good;
    // The original is counted like the current record: one value where seven fields are defined
    // must be refused.
    shortOriginal.Rows[3].Original = TRecord::FromValues({Variant::Null()});
    QTest::addRow("original with too few values") << shortOriginal;

    TDataPacket badStatus = good;
    // No row status has this number. The cast compiles, so Encode has to check the value at run
    // time.
    badStatus.Rows[0].Status = TRowStatus(7);
    QTest::addRow("status out of range") << badStatus;

    TDataPacket unknownType = good;
    unknownType.FieldDefs[1].DataType = TFieldType::ftUnknown;
    QTest::addRow("unknown field type") << unknownType;

    TDataPacket duplicate = good;
    // Lower case is enough to collide, the same rule that Decode applies, so Encode cannot produce
    // a packet that Decode would refuse for it.
    duplicate.FieldDefs[1].Name = duplicate.FieldDefs[0].Name.toLower();
    QTest::addRow("duplicate field names") << duplicate;

    TDataPacket negativeSize = good;
    negativeSize.FieldDefs[0].Size = -1;
    QTest::addRow("negative size") << negativeSize;

    TDataPacket unnamed = good;
    unnamed.FieldDefs[0].Name.clear();
    QTest::addRow("empty field name") << unnamed;
}

void tst_DataPacket::encodeRefuses()
{
    QFETCH(TDataPacket, packet);
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, packet.Encode());
}

void tst_DataPacket::fromVariant_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addRow("unassigned") << Variant();
    QTest::addRow("null") << Variant::Null();
    // The text spells a valid packet in hex, but only a Variant of bytes may hold one; text is not
    // converted.
    QTest::addRow("text holding a packet") << Variant(QString::fromLatin1(MixedPacket().Encode().toHex()));
    QTest::addRow("integer") << Variant(1);
    // The array's only element is a valid packet. It must not be unwrapped.
    QTest::addRow("array") << VarArrayOf({Variant(MixedPacket().Encode())});
    QTest::addRow("bytes that are no packet") << Variant(QByteArray("abc"));
}

void tst_DataPacket::fromVariant()
{
    QFETCH(Variant, value);
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, TDataPacket::FromVariant(value));
}

void tst_DataPacket::fieldIndexIgnoresCase()
{
    const TDataPacket p = MixedPacket();
    QCOMPARE(p.FieldIndex(QStringLiteral("dtsolisupri")), 5);
    QCOMPARE(p.FieldIndex(QStringLiteral("CDFILISOLI")), 0);
    // An unknown name gives -1 and not an exception, so callers have to test the result before
    // using it as an index.
    QCOMPARE(p.FieldIndex(QStringLiteral("NAOEXISTE")), -1);
}

void tst_DataPacket::encodingIsWhatQtWrites()
{
    // Our writer and Qt's give the same bytes for the same items, and Qt's reader reads ours.
    const TDataPacket p = MixedPacket();
    const QByteArray qt = Cbor([&](QCborStreamWriter &w) {
        w.startArray(4);
        w.append(QLatin1StringView("KMRDP"));
        w.append(quint64(1));
        w.startArray(quint64(p.FieldDefs.size()));
        for (const TFieldDef &f : p.FieldDefs) {
            w.startArray(3);
            w.append(f.Name);
            w.append(quint64(f.DataType));
            w.append(quint64(f.Size));
            w.endArray();
        }
        w.endArray();
        w.startArray(quint64(p.Rows.size()));
        // Writes one record's values in the kinds' own encodings. A modified row calls it twice,
        // with the current record first.
        auto values = [&](const TRecord &r) {
            for (const Variant &v : r.Values()) {
                switch (v.VarType()) {
                case TVarType::varEmpty: w.appendUndefined(); break;
                case TVarType::varNull: w.appendNull(); break;
                case TVarType::varBoolean: w.append(v.ToBool()); break;
                case TVarType::varInteger: w.append(qint64(v.ToInt())); break;
                case TVarType::varInt64:
                    // The tag is written only when the int64 would fit an int32, since an untagged
                    // number of that size decodes as an int32. The 5 in row 1 needs it; 1 shifted
                    // left by 40 does not.
                    if (v.ToInt64() >= std::numeric_limits<qint32>::min() && v.ToInt64() <= std::numeric_limits<qint32>::max())
                        w.append(QCborTag(0x4B4D01));
                    w.append(v.ToInt64());
                    break;
                case TVarType::varDouble: w.append(v.ToDouble()); break;
                // A date is a double under its own tag; without the tag it would come back as a
                // plain number.
                case TVarType::varDate: w.append(QCborTag(0x4B4D02)); w.append(v.ToDouble()); break;
                case TVarType::varString: w.append(v.ToString()); break;
                case TVarType::varBytes: w.append(v.ToBytes()); break;
                default: QFAIL("unexpected kind");
                }
            }
        };
        for (const TPacketRow &row : p.Rows) {
            const bool cur = row.Status != TRowStatus::usDeleted;
            const bool orig = row.Status == TRowStatus::usModified || row.Status == TRowStatus::usDeleted;
            // One for the status plus the fields once per record present. With seven fields, a
            // modified row has 1 + 7 * 2 = 15 elements and a deleted one has 8.
            w.startArray(1 + quint64(p.FieldDefs.size()) * (int(cur) + int(orig)));
            w.append(quint64(row.Status));
            if (cur)
                values(row.Current);
            if (orig)
                values(row.Original);
            w.endArray();
        }
        w.endArray();
        w.endArray();
    });
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(p.Encode().toHex(), qt.toHex());
    QCborParserError err;
    const QCborValue read = QCborValue::fromCbor(p.Encode(), &err);
    QCOMPARE(err.error, QCborError::NoError);
    // Index 3 is the rows' array, after the format name, the version and the field definitions.
    QCOMPARE(read.toArray().at(3).toArray().size(), p.Rows.size());
}

void tst_DataPacket::packetWriterMatchesEncode()
{
    TDataPacket p;
    p.FieldDefs = AllTypeDefs();
    TPacketWriter w(TPacketHead(p.FieldDefs));
    for (int k = 0; k < 30; ++k) {
        const TRecord r = AllTypeRecord(k);
        p.Rows.append({k % 3 ? TRowStatus::usUnmodified : TRowStatus::usInserted, r, {}});
        w.BeginRow(p.Rows.constLast().Status);
        // The bytes go in as UTF-8 directly. `code` keeps them alive while AddUtf8 reads them, and
        // the result must equal the one Encode makes from the QString.
        const QByteArray code = r.StringAt(0).toUtf8();
        w.AddUtf8(code.constData(), code.size());
        w.AddString(r.StringAt(1));
        // The values are added one call each, in the order of the definitions, and the methods
        // called decide the kinds; a swap would show in the comparison below.
        w.AddInt32(qint32(r.Int64At(2)));
        w.AddInt64(r.Int64At(3));
        w.AddDouble(r.DoubleAt(4));
        w.AddDate(r.DoubleAt(5));
        w.AddBool(r.Value(6).ToBool());
        w.EndRow();
    }
    QCOMPARE(w.RowCount(), qsizetype(30));
    QCOMPARE(w.Finish().toHex(), p.Encode().toHex());
    // Row counts on either side of a head length.
    for (int rows : {0, 23, 24, 255, 256}) {
        // The rows' count is known only at Finish, while the size of its head changes from one
        // byte to two at 24 and to three at 256. These counts check that the head still fits in
        // front of the rows.
        TDataPacket q;
        q.FieldDefs = {{QStringLiteral("A"), TFieldType::ftString, 1}};
        TPacketWriter qw(q.FieldDefs);
        for (int i = 0; i < rows; ++i) {
            q.Rows.append({TRowStatus::usUnmodified, TRecord::FromValues({Variant::Null()}), {}});
            qw.BeginRow();
            qw.AddNull();
            qw.EndRow();
        }
        const QByteArray bytes = qw.Finish();
        QCOMPARE(bytes, q.Encode());
        QCOMPARE(TDataPacket::Decode(bytes), q);
    }
    // Streamed: past the piece size the rows go out as they come, and the pieces together are
    // the same packet (its rows without a count); a small packet is not streamed at all.
    for (int rows : {3, 5000}) {
        TDataPacket q;
        q.FieldDefs = AllTypeDefs();
        TPacketWriter sw(q.FieldDefs);
        QByteArray pieces;
        int count = 0;
        sw.StreamTo([&](QByteArrayView piece) { pieces.append(piece.data(), piece.size()); ++count; }, 4096);
        for (int k = 0; k < rows; ++k) {
            q.Rows.append({TRowStatus::usUnmodified, AllTypeRecord(k), {}});
            sw.BeginRow();
            sw.AddRecord(AllTypeRecord(k));
            sw.EndRow();
            // A row takes over 40 bytes, so by row 200 more than 8000 have been written, past the
            // 4096 of a piece. The check within the loop proves that output left before Finish.
            if (rows > 3 && k == 200)
                QVERIFY(sw.Streamed() && count > 0);   // the first rows left before the last came
        }
        const QByteArray rest = sw.Finish();
        if (rows == 3) {
            // Three rows never reach the piece size, so the callback is not called and Finish
            // returns the ordinary form with its count in front.
            QCOMPARE(count, 0);
            QCOMPARE(rest, q.Encode());
            continue;
        }
        // Once streaming has begun, the end of the packet also goes through the callback and
        // Finish has nothing left to return.
        QVERIFY(rest.isEmpty());
        QVERIFY(count > 10);
        QCOMPARE(TDataPacket::Decode(pieces), q);
    }
    // Streaming may start later than the pieces' size: the first piece holds what came till then.
    {
        TPacketWriter sw(AllTypeDefs());
        QList<qsizetype> sizes;
        // The third argument is the size at which streaming begins; the second still sets the
        // least size of the pieces after the first.
        sw.StreamTo([&](QByteArrayView piece) { sizes.append(piece.size()); }, 4096, 65536);
        for (int k = 0; k < 5000; ++k) {
            sw.BeginRow();
            sw.AddRecord(AllTypeRecord(k));
            sw.EndRow();
        }
        QVERIFY(sw.Finish().isEmpty());
        QVERIFY(sizes.size() > 2);
        QVERIFY(sizes.at(0) >= 65536 - 8);
        // Being below 65536 shows that the larger size applied to the first piece only.
        QVERIFY(sizes.at(1) >= 4096 && sizes.at(1) < 65536);
    }
    // Seven fields are defined and one value is added, so EndRow refuses the row there and does
    // not leave it to Finish.
    TPacketWriter bad(AllTypeDefs());
    bad.BeginRow();
    bad.AddNull();
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, bad.EndRow());
    // BeginRow does not take a modified row, which has two records; BeginAnyRow is the call for
    // that.
    QVERIFY_THROWS_EXCEPTION(EDataPacketError, TPacketWriter(AllTypeDefs()).BeginRow(TRowStatus::usModified));
}

void tst_DataPacket::decodedRecordsShareTheInput()
{
    // Records of a decoded packet point into the received bytes (no copy per row); a null costs
    // one byte; a record rewritten from another spelling equals the canonical one.
    TDataPacket p;
    p.FieldDefs = {{QStringLiteral("A"), TFieldType::ftString, 10}, {QStringLiteral("B"), TFieldType::ftString, 10}};
    for (int k = 0; k < 100; ++k)
        p.Rows.append({TRowStatus::usUnmodified, TRecord::FromValues({Variant::Null(), Variant(QStringLiteral("x%1").arg(k))}), {}});
    const QByteArray bytes = p.Encode();
    const TDataPacket back = TDataPacket::Decode(bytes);
    QCOMPARE(back, p);
    for (const TPacketRow &row : back.Rows) {
        // Both ends of the range are checked: a record that owned a copy would have its data
        // outside `bytes`.
        QVERIFY(row.Current.Bytes().data() >= bytes.constData());
        QVERIFY(row.Current.Bytes().data() < bytes.constData() + bytes.size());
    }
    QCOMPARE(TRecord::FromValues({Variant::Null()}).Bytes().size(), qsizetype(1));
    // 1.5 comes as a half float here, while the encoder writes doubles in full. The equality holds
    // only if decoding rewrites the value in the canonical form.
    const TDataPacket half = TDataPacket::Decode(RawValue("f93e00"));
    QCOMPARE(half.Rows[0].Current, TRecord::FromValues({Variant(1.5)}));
}

void tst_DataPacket::decodedWhileTheBytesCome_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("totalAhead");   // the rows' count known before the last byte; -1 none
    TDataPacket many;
    many.FieldDefs = AllTypeDefs();
    for (int k = 0; k < 120; ++k)
        many.Rows.append({k % 5 ? TRowStatus::usUnmodified : TRowStatus::usInserted, AllTypeRecord(k), {}});
    const QByteArray streamed = Streamed(many);
    // The first byte proves that 120 rows were enough to start streaming. If they were not, the
    // row would silently test the ordinary form.
    QVERIFY(streamed.startsWith(char(0x85)));
    TDataPacket empty;
    empty.FieldDefs = AllTypeDefs();
    QTest::addRow("every status, whole") << MixedPacket().Encode() << qint64(4);
    QTest::addRow("every status, in pieces") << InPieces(MixedPacket()) << qint64(-1);
    QTest::addRow("120 rows, as the writer streams them") << streamed << qint64(-1);
    // The whole form ends in the empty array's head, 0x80. With the last byte held back, the count
    // is still unknown.
    QTest::addRow("no rows, whole (their count is the last byte)") << empty.Encode() << qint64(-1);
    QTest::addRow("no rows, in pieces") << InPieces(empty) << qint64(-1);
    // Values in other spellings are rewritten, whichever piece they came in.
    QTest::addRow("other spellings") << Prefix(1) + QByteArray::fromHex("8382007f62616263c3a764ff8200f93e00820060") << qint64(3);
}

void tst_DataPacket::decodedWhileTheBytesCome()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, totalAhead);
    const TDataPacket whole = TDataPacket::Decode(bytes);
    // Byte by byte: the buffer fed is never shared, the rows only grow, and the result is Decode's.
    bool shared = false;
    // The hardest split: each head, length and character is cut at every position, and the decoder
    // has to wait for the rest and not refuse it.
    const auto [byByte, byByteError] = DecodeInPieces(bytes, EveryByte(bytes.size()), &shared);
    QVERIFY2(byByteError.isEmpty(), qPrintable(byByteError));
    QCOMPARE(byByte, whole);
    QVERIFY(!shared);
    // Every split in two.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        const auto [two, error] = DecodeInPieces(bytes, {cut});
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(error)));
        QVERIFY2(two == whole, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    // All but the end fed: the rows are decoded then, and counted (of their total when the
    // packet says it ahead); the finished rows point at the whole packet.
    TPacketStreamDecoder d;
    QByteArray gathered = bytes.first(bytes.size() - 1);
    d.Feed(gathered);
    // With one byte held back only the last row can be incomplete, so the others must already have
    // been decoded.
    QVERIFY(d.Rows() >= whole.Rows.size() - 1);
    QCOMPARE(d.RowsTotal(), totalAhead);
    gathered.append(bytes.back());
    d.Finish(gathered);
    // After Finish the total is known in both forms, also where it was -1 while the bytes came.
    QCOMPARE(d.RowsTotal(), qint64(whole.Rows.size()));
    const TDataPacket taken = d.TakePacket();
    QCOMPARE(taken, whole);
    for (const TPacketRow &row : taken.Rows) {
        const QByteArrayView b = row.Status == TRowStatus::usDeleted ? row.Original.Bytes() : row.Current.Bytes();
        // Rows with other spellings are rewritten into storage of their own, so only the remaining
        // tables can demand that the records point into `gathered`.
        if (QTest::currentDataTag() != QByteArray("other spellings"))
            QVERIFY(b.data() >= gathered.constData() && b.data() + b.size() <= gathered.constData() + gathered.size());
    }
    // Started again, a decoder reads another packet from its first byte.
    d.Reset();
    // Leaves the decoder in the middle of another packet. Reset must drop those 40 bytes and the
    // rows read from them, or the next Finish would mix two packets.
    d.Feed(MixedPacket().Encode().first(40));
    d.Reset();
    d.Finish(bytes);
    QCOMPARE(d.TakePacket(), whole);
}

void tst_DataPacket::refusedInPiecesAsWhole_data()
{
    malformed_data();
}

void tst_DataPacket::refusedInPiecesAsWhole()
{
    // Hostile input split anywhere is refused with the text Decode gives for it whole.
    QFETCH(QByteArray, input);
    // The text that Decode gives is the expected one, so the table's fragment column is not read
    // here.
    const QString whole = DecodeWhole(input).second;
    QVERIFY(!whole.isEmpty());
    const auto [p, byByte] = DecodeInPieces(input, EveryByte(input.size()));
    QCOMPARE(byByte, whole);
    // Short inputs are cut at every byte. Long ones step by a 200th of their size, so about 10000
    // bytes are cut at every 50th, which bounds the time without leaving the end untested by
    // byte-wise feeding.
    for (qsizetype cut = 0; cut <= input.size(); cut += qMax<qsizetype>(1, input.size() / 200)) {
        const auto [q, two] = DecodeInPieces(input, {cut});
        QVERIFY2(two == whole, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(two)));
    }
    // A variant that holds no packet is refused as FromVariant refuses it.
    TPacketStreamDecoder d;
    try {
        // Finish also takes a Variant. An integer holds no bytes to decode and is refused with the
        // text for that case.
        d.Finish(Variant(5));
        QFAIL("accepted");
    } catch (const EDataPacketError &e) {
        QVERIFY(e.Message().contains(QStringLiteral("não contém um pacote")));
    }
}

void tst_DataPacket::corruptedInPiecesAsWhole()
{
    // Any byte of a packet corrupted, in either form: fed in three pieces around it, the packet
    // or the refusal is the one Decode gives.
    TDataPacket q = MixedPacket();
    // The extra rows put plain rows after the deleted one, ten in all, so damage in an early row
    // has many later bytes to throw off.
    for (int k = 0; k < 6; ++k)
        q.Rows.append({TRowStatus::usUnmodified, AllTypeRecord(k + 10), {}});
    for (const QByteArray &full : {q.Encode(), InPieces(q)}) {
        for (qsizetype i = 0; i < full.size(); ++i) {
            for (char mask : {'\x01', '\x80', '\xff'}) {
                QByteArray bad = full;
                bad[i] = char(bad[i] ^ mask);
                const auto whole = DecodeWhole(bad);
                // The damaged byte is the last one of the second piece, so the decoder meets it
                // with nothing after it, and the rest arrives only afterwards. For i = 10 the cuts
                // are 5 and 11.
                const auto pieces = DecodeInPieces(bad, {i / 2, i + 1});
                QVERIFY2(pieces.second == whole.second,
                         qPrintable(QStringLiteral("byte %1 ^ %2: %3 / %4").arg(i).arg(int(quint8(mask))).arg(pieces.second, whole.second)));
                // When both refuse, these are two default packets and equal; when both accept,
                // this is the comparison that counts.
                QVERIFY(pieces.first == whole.first);
            }
        }
    }
}

// Creates a core application without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(tst_DataPacket)
#include "tst_datapacket.moc"
