// Variant: kinds, the class library's conversions and comparison as variants.
#include "DateTime.h"
#include "SysUtils.h"
#include "Variant.h"
#include "Printers.h"

#include <QtTest/QTest>

// Pins down how a Variant reports its kind, converts and compares. Where a test has a function
// ending in _data, QtTest runs it first and then calls the test once for each row. The rows follow
// Brazilian formats, with a decimal comma, points between thousands and day before month. A
// conversion that makes no sense must raise EVariantError and not return a default, whereas
// comparing unlike values just gives false.
class tst_Variant : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void toString_data();
    void toString();
    void toNumber_data();
    void toNumber();
    void textThatIsNoNumber_data();
    void textThatIsNoNumber();
    void toBoolAndDate();
    void arrays();
    void bytes();
    void compare_data();
    void compare();
    void metaType();
};

void tst_Variant::kinds_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("type");
    QTest::addRow("default is unassigned") << Variant() << int(TVarType::varEmpty);
    QTest::addRow("null") << Variant::Null() << int(TVarType::varNull);
    QTest::addRow("bool") << Variant(true) << int(TVarType::varBoolean);
    QTest::addRow("int") << Variant(5) << int(TVarType::varInteger);
    QTest::addRow("int64") << Variant(qint64(5)) << int(TVarType::varInt64);
    QTest::addRow("double") << Variant(2.5) << int(TVarType::varDouble);
    QTest::addRow("QString") << Variant(QStringLiteral("a")) << int(TVarType::varString);
    // A plain char literal is taken as UTF-8 and becomes text like a QString.
    QTest::addRow("UTF-8 literal") << Variant("Não") << int(TVarType::varString);
    QTest::addRow("date") << Variant(EncodeDate(2025, 1, 1)) << int(TVarType::varDate);
    QTest::addRow("array") << VarArrayOf({1, "x"}) << int(TVarType::varArray);
    // The length is given because the data starts with a zero byte, which would end a C string at
    // once.
    QTest::addRow("bytes") << Variant(QByteArray("\x00\x01", 2)) << int(TVarType::varBytes);
}

void tst_Variant::kinds()
{
    QFETCH(Variant, value);
    QFETCH(int, type);
    QCOMPARE(int(value.VarType()), type);
    // Relies on the order of the enum: varEmpty and varNull come before the kinds that hold a
    // value.
    QCOMPARE(value.IsNullOrEmpty(), type <= int(TVarType::varNull));
}

void tst_Variant::toString_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("unassigned") << Variant() << "";
    QTest::addRow("null") << Variant::Null() << "";
    QTest::addRow("int") << Variant(-42) << "-42";
    // 2 to the power of 40, which an int cannot hold.
    QTest::addRow("int64") << Variant(qint64(1) << 40) << "1099511627776";
    QTest::addRow("double with regional decimals") << Variant(1234.5) << "1234,5";
    QTest::addRow("integral double") << Variant(3.0) << "3";
    // A date whose day fraction is zero prints without a time.
    QTest::addRow("date alone") << Variant(EncodeDate(2004, 3, 15)) << "15/03/2004";
    // The fraction counts parts of a day: 0.75 of 24 hours is 18:00.
    QTest::addRow("date with time") << Variant(TDateTime(EncodeDate(2004, 3, 15).Value + 0.75)) << "15/03/2004 18:00:00";
    QTest::addRow("text kept") << Variant(" Não ") << " Não ";
    QTest::addRow("bool") << Variant(true) << "True";
}

void tst_Variant::toString()
{
    QFETCH(Variant, value);
    QFETCH(QString, expected);
    QCOMPARE(value.ToString(), expected);
}

void tst_Variant::toNumber_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<int>("asInt");
    QTest::addRow("unassigned") << Variant() << 0.0 << 0;
    QTest::addRow("null") << Variant::Null() << 0.0 << 0;
    QTest::addRow("int") << Variant(7) << 7.0 << 7;
    // A tie goes to the even neighbour, so 2.5 gives 2, and 1234.5 below gives 1234. Other
    // fractions go to the nearest integer, as -3.6 to -4.
    QTest::addRow("double rounds half to even") << Variant(2.5) << 2.5 << 2;
    QTest::addRow("double rounds") << Variant(-3.6) << -3.6 << -4;
    QTest::addRow("regional text") << Variant("1.234,5") << 1234.5 << 1234;
    QTest::addRow("integer text") << Variant(" 12 ") << 12.0 << 12;
    // Days are counted from 30/12/1899, so 1 January 1900 is day 2.
    QTest::addRow("date is its day count") << Variant(EncodeDate(1900, 1, 1)) << 2.0 << 2;
    QTest::addRow("true is -1") << Variant(true) << -1.0 << -1;
}

void tst_Variant::toNumber()
{
    QFETCH(Variant, value);
    QFETCH(double, asDouble);
    QFETCH(int, asInt);
    QCOMPARE(value.ToDouble(), asDouble);
    QCOMPARE(value.ToInt(), asInt);
    // The rows hold only values that fit an int, so one expected column serves both integer
    // conversions.
    QCOMPARE(value.ToInt64(), qint64(asInt));
}

void tst_Variant::textThatIsNoNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addRow("letters") << "abc";
    QTest::addRow("empty text") << "";
    // A point is accepted only between groups of three digits: "1.234,5" is a number, "1.23.4" is
    // not.
    QTest::addRow("misplaced groups") << "1.23.4";
}

void tst_Variant::textThatIsNoNumber()
{
    QFETCH(QString, text);
    const QString expected = QStringLiteral("Não foi possível converter o valor '%1' para número.").arg(text);
    try {
        Variant(text).ToDouble();
        // Reached only if the conversion returned; it fails the test and leaves the function.
        QFAIL("no exception");
    } catch (const EVariantError &e) {
        QCOMPARE(e.Message(), expected);
    }
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(text).ToInt());
}

void tst_Variant::toBoolAndDate()
{
    QCOMPARE(Variant().ToBool(), false);
    QCOMPARE(Variant(0).ToBool(), false);
    // A number is true when it is not zero, and a fraction counts too. Text must spell true or
    // false, in either case; another word raises.
    QCOMPARE(Variant(2.5).ToBool(), true);
    QCOMPARE(Variant("TRUE").ToBool(), true);
    QCOMPARE(Variant("false").ToBool(), false);
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant("talvez").ToBool());

    // Null gives the default date and does not raise.
    QCOMPARE(Variant::Null().ToDateTime(), TDateTime());
    QCOMPARE(Variant(38061.5).ToDateTime(), TDateTime(38061.5));
    QCOMPARE(Variant("15/03/2004").ToDateTime(), EncodeDate(2004, 3, 15));
    // Noon is half a day, so 15/03/2004, day 38061, becomes 38061.5.
    QCOMPARE(Variant("15/03/2004 12:00").ToDateTime(), TDateTime(38061.5));
    // The format is right, but February has no 31st; the day must not roll over into March.
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant("31/02/2004").ToDateTime());
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(QByteArray("x")).ToDateTime());

    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(1e300).ToInt());
    // The value fits ToInt64 but not an int, and it must raise rather than lose its upper bits.
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(qint64(1) << 40).ToInt());
}

void tst_Variant::arrays()
{
    const Variant a = VarArrayOf({"OK", 3, VarArrayOf({Variant::Null()})});
    QVERIFY(a.IsArray());
    QCOMPARE(a.ArrayLength(), 3);
    QCOMPARE(a[0], Variant("OK"));
    QCOMPARE(a[1].ToInt(), 3);
    QVERIFY(a[2][0].IsNull());
    QCOMPARE(a.ToArray().size(), 3);
    // Valid indexes run from 0 to the length less 1, here 0 to 2; both sides of the range raise.
    QVERIFY_THROWS_EXCEPTION(EVariantError, a[3]);
    QVERIFY_THROWS_EXCEPTION(EVariantError, a[-1]);
    QVERIFY_THROWS_EXCEPTION(EVariantError, a.ToString());
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant("OK")[0]);
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(1).ToArray());
    // Asking the length of a value that is no array gives 0, while ToArray and indexing raise.
    QCOMPARE(Variant(1).ArrayLength(), 0);
    QCOMPARE(VarArrayOf({}).ArrayLength(), 0);

    // Copies share nothing that can be changed: building from a list copies it.
    VariantArray items{1, 2};
    const Variant b(items);
    // Changes the source list after b was built from it; b must still hold 1.
    items[0] = 9;
    QCOMPARE(b[0].ToInt(), 1);
}

void tst_Variant::bytes()
{
    // The explicit length keeps the leading zero byte.
    const QByteArray raw("\x00\xff\x10", 3);
    const Variant v(raw);
    QCOMPARE(v.ToBytes(), raw);
    QCOMPARE(Variant().ToBytes(), QByteArray());
    // Text turns into its UTF-8 bytes, two for this letter. The reverse is not offered: bytes
    // raise on ToString.
    QCOMPARE(Variant("ã").ToBytes(), QByteArray("\xc3\xa3"));
    QVERIFY_THROWS_EXCEPTION(EVariantError, v.ToString());
    QVERIFY_THROWS_EXCEPTION(EVariantError, v.ToDouble());
    QVERIFY_THROWS_EXCEPTION(EVariantError, Variant(5).ToBytes());
    QCOMPARE(v.DebugString(), QStringLiteral("Bytes(3: 00 ff 10)"));
}

void tst_Variant::compare_data()
{
    QTest::addColumn<Variant>("a");
    QTest::addColumn<Variant>("b");
    QTest::addColumn<bool>("equal");
    const TDateTime d = EncodeDate(2004, 3, 15);
    QTest::addRow("same text") << Variant("OK") << Variant("OK") << true;
    QTest::addRow("text case matters") << Variant("ok") << Variant("OK") << false;
    QTest::addRow("text blanks matter") << Variant("OK ") << Variant("OK") << false;
    QTest::addRow("array element") << VarArrayOf({"OK"})[0] << Variant("OK") << true;
    QTest::addRow("int and double") << Variant(3) << Variant(3.0) << true;
    QTest::addRow("int and int64") << Variant(3) << Variant(qint64(3)) << true;
    // 2 to the power of 53 plus 1, against 2 to the power of 53. As doubles both would be the same
    // number, so integers have to be compared as integers.
    QTest::addRow("large int64s") << Variant(qint64(9007199254740993LL)) << Variant(qint64(9007199254740992LL)) << false;
    QTest::addRow("different numbers") << Variant(3) << Variant(3.5) << false;
    QTest::addRow("date and its day count") << Variant(d) << Variant(38061) << true;
    QTest::addRow("text read as number") << Variant("12,5") << Variant(12.5) << true;
    // The point separates thousands, so the text is read as 1234.
    QTest::addRow("number against text") << Variant(1234) << Variant("1.234") << true;
    QTest::addRow("text that is no number") << Variant("abc") << Variant(0) << false;
    QTest::addRow("text read as date") << Variant("15/03/2004") << Variant(d) << true;
    QTest::addRow("null and null") << Variant::Null() << Variant::Null() << true;
    // Null equals only another null among these rows, not even the unassigned value.
    QTest::addRow("null and unassigned") << Variant::Null() << Variant() << false;
    QTest::addRow("null and empty text") << Variant::Null() << Variant("") << false;
    QTest::addRow("null and zero") << Variant::Null() << Variant(0) << false;
    QTest::addRow("unassigned and unassigned") << Variant() << Variant() << true;
    QTest::addRow("unassigned and empty text") << Variant() << Variant("") << true;
    QTest::addRow("empty text and unassigned") << Variant("") << Variant() << true;
    // Not equal, although ToInt gives 0 for an unassigned value.
    QTest::addRow("unassigned and zero") << Variant() << Variant(0) << false;
    QTest::addRow("bools") << Variant(true) << Variant(true) << true;
    QTest::addRow("bool and text") << Variant(false) << Variant("False") << true;
    // Elements are compared by the same rules as single values, so 1 and 1.0 match inside an array
    // too.
    QTest::addRow("equal arrays") << VarArrayOf({1, "a"}) << VarArrayOf({1.0, "a"}) << true;
    QTest::addRow("arrays of other length") << VarArrayOf({1}) << VarArrayOf({1, 2}) << false;
    QTest::addRow("array and element") << VarArrayOf({1}) << Variant(1) << false;
    QTest::addRow("equal bytes") << Variant(QByteArray("ab")) << Variant(QByteArray("ab")) << true;
    QTest::addRow("bytes and text") << Variant(QByteArray("ab")) << Variant("ab") << false;
}

// Each pair is compared in both directions, so a rule that looks only at the kind of the left side
// shows up, and != must be the exact opposite of ==.
void tst_Variant::compare()
{
    QFETCH(Variant, a);
    QFETCH(Variant, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void tst_Variant::metaType()
{
    // Variants travel through Qt's own containers (QVariant) unchanged.
    const QVariant q = QVariant::fromValue(VarArrayOf({"OK", 1}));
    QCOMPARE(q.value<Variant>(), VarArrayOf({"OK", 1}));
    // A quote inside the text is escaped, so the end of the value stays recognisable in test
    // output.
    QCOMPARE(Variant("a\"b").DebugString(), QStringLiteral("String(\"a\\\"b\")"));
    QCOMPARE(VarArrayOf({Variant(), 2}).DebugString(), QStringLiteral("Array[Unassigned, Integer(2)]"));
}

// Runs without an application object, which these tests do not need as they use neither widgets
// nor an event loop.
QTEST_APPLESS_MAIN(tst_Variant)
#include "tst_variant.moc"
