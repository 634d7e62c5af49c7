// The list reads answered as data packets: on SQLite, the database's own API and the Qt driver
// write the same bytes for the same rows, odd stored values included; the packets decode back.
// On Firebird, the client library's API in read-only transactions and the Qt driver do the same.
// A list column added to the catalogue and the two schemas alone is read alike on every path.
#include "CallScope.h"
#include "DataPacket.h"
#include "FirebirdReads.h"
#include "ListColumns.h"
#include "PacketQuery.h"
#include "ReembSupri.h"
#include "Store.h"
#include "TestDatabases.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

// Reads the same lists through pairs of stores that differ only in their direct-read switches,
// demands equal bytes from both, and then decodes a packet to see that known stored values really
// arrived, because two paths could also agree on a wrong answer. One SQLite database is altered
// before the first test and one Firebird database by the first Firebird test that runs; later
// tests share them, so a test that writes to a shared one has to put its rows back. The new-column
// test alters a table and therefore makes its own database for each data row. Lists of dates
// travel as test data, which is why their type is made known to the meta-type system here.
Q_DECLARE_METATYPE(QList<TDateTime>)

class tst_Leituras : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase before any test, then the other slots in the order declared. A
    // slot ending in _data is no test: it fills the rows for the slot of the same name, which runs
    // once per row and picks its values up with QFETCH by column name.
    void initTestCase();
    void bothReadPathsWriteTheSameBytes_data();
    void bothReadPathsWriteTheSameBytes();
    void firebirdReadPathsWriteTheSameBytes_data();
    void firebirdReadPathsWriteTheSameBytes();
    void firebirdBindsOfEveryKind_data();
    void firebirdBindsOfEveryKind();
    void aReadInACallEndsWithTheCall();
    void aNewListColumnIsReadAlikeOnEveryPath_data();
    void aNewListColumnIsReadAlikeOnEveryPath();

private:
    // Filled in initTestCase and shared by the SQLite tests that compare paths and follow a call.
    std::unique_ptr<TTestDatabase> m_db;
    // Null until a Firebird test first needs it. Both Firebird tests create and prepare it in the
    // same way, so either can run alone, and the updates of PrepareFirebird are applied only once.
    std::unique_ptr<TTestDatabase> m_fb;
};

void tst_Leituras::initTestCase()
{
    // A failed check in this slot keeps the test functions from running, so they can rely on m_db
    // being there and altered.
    m_db = std::make_unique<TTestDatabase>(TTestDatabase::TKind::SQLite);
    QVERIFY2(m_db->IsValid(), qPrintable(m_db->ErrorString()));
    QSqlDatabase db = m_db->OpenOwner(QStringLiteral("pacotes-owner"));
    {
        // The query lives in an inner block so that it is destroyed before its connection is
        // removed below; Qt warns of a connection still in use otherwise.
        QSqlQuery q(db);
        // Values a hand-edited or migrated database may hold: column affinities let SQLite keep
        // them as they came (text in a number column, a number and a time in date columns, bytes
        // and a text that is not UTF-8 in text columns).
        const char *updates[] = {
            "UPDATE SOLISUPRI SET DSOBSSOLISUP = 'Ação é ótima: 日本語, emoji 😀, ß', NMFANTCLIE = '', CDCLIENTE = 12345 "
            "WHERE rowid = (SELECT MIN(rowid) FROM SOLISUPRI)",
            "UPDATE SOLISUPRI SET VRAPROVADOSUP = 'abc', DTINIUTILIZASUP = 20240105, DTFINUTILIZASUP = '2024-02-30', "
            "DTAPROVSOLISUP = '2024-01-05 10:00:00', NRPROPOSFAS = 2.5 WHERE rowid = (SELECT MIN(rowid) + 1 FROM SOLISUPRI)",
            "UPDATE SOLISUPRI SET CDCLIENTE = X'C328', DSOBSSOLISUP = CAST(X'61C3286200' AS TEXT), NMFANTCLIE = 1e20, "
            "VRAPROVADOSUP = '12.5' WHERE rowid = (SELECT MIN(rowid) + 2 FROM SOLISUPRI)",
        };
        // The updates address the lowest rowid, the next and the one after, so the first three
        // requests need consecutive rowids. An UPDATE that matches no row still succeeds, hence
        // exec proves only that the statement ran. The literals are UTF-8 and are decoded
        // explicitly.
        for (const char *u : updates)
            QVERIFY2(q.exec(QString::fromUtf8(u)), qPrintable(q.lastError().text()));
    }
    db.close();
    // The local handle counts as a user of the connection too; it is replaced by an empty one
    // before the name is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pacotes-owner"));
}

// Firebird keeps types, so the odd values are of another kind: texts beyond Latin-1, empty texts,
// missing joins, extreme numbers, the dates at the ends of the calendar and the zero date.
static QString PrepareFirebird(TTestDatabase &fb)
{
    // The result is an error text, empty on success. QVERIFY returns without a value and so fits
    // only void functions; the calling test checks the text instead.
    if (!fb.IsValid())
        return fb.ErrorString();
    QSqlDatabase db = fb.OpenOwner(QStringLiteral("pacotes-fb-owner"));
    QString error;
    {
        QSqlQuery q(db);
        const char *updates[] = {
            "UPDATE SOLISUPRI SET DSOBSSOLISUP = 'Ação é ótima: 日本語, emoji 😀, ß', NMFANTCLIE = '', CDCENTCUST = NULL "
            "WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'",
            "UPDATE SOLISUPRI SET VRAPROVADOSUP = 1.0E300, DTAPROVSOLISUP = DATE '1899-12-30', DTINIUTILIZASUP = DATE '0001-01-01', "
            "DTFINUTILIZASUP = DATE '9999-12-31', NRPROPOSFAS = '' WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000002'",
            "UPDATE SOLISUPRI SET VRAPROVADOSUP = -0.1 WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000003'",
            "UPDATE ITSOLISUPRI SET NMFORNSOLISUP = 'Padaria São João 😀', QTPRODSOLISUP = 0.1, VRITEMSOLISUP = 1.0E-300 "
            "WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001' AND CDPRODSOLISUP = '0000000001'",
        };
        for (const char *u : updates) {
            if (!q.exec(QString::fromUtf8(u))) {
                error = q.lastError().text();
                // Leaves the loop and not the function, so the connection is still closed and
                // removed after a failed update.
                break;
            }
        }
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("pacotes-fb-owner"));
    return error;
}

void tst_Leituras::firebirdReadPathsWriteTheSameBytes_data()
{
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QList<TDateTime>>("dates");
    // Round brackets matter: they make six default dates, which the test recognises as zero, that
    // is, as no date given.
    const QList<TDateTime> none(6);
    QList<TDateTime> february = none;
    // Only the first two of the six dates are set, 18 and 28 February 2025; the other four stay
    // zero.
    february[0] = TDateTime::FromQDate(QDate(2025, 2, 18));
    february[1] = TDateTime::FromQDate(QDate(2025, 2, 28));
    QTest::addRow("every request") << QStringList(6) << none;
    // An entry of the filter can be a ready-made list of quoted values, as the branches here at
    // index 2, so the quotes are part of the string.
    QTest::addRow("statuses and branches") << QStringList{QString(), QString(), QStringLiteral("'0001','0002'"), QStringLiteral("P_A_"), QString(), QString()} << none;
    QTest::addRow("dates") << QStringList(6) << february;
    QTest::addRow("no request") << QStringList{QStringLiteral("'ZZZ'"), QString(), QString(), QString(), QString(), QString()} << none;
}

void tst_Leituras::firebirdReadPathsWriteTheSameBytes()
{
    if (!TTestDatabase::Kinds().contains(TTestDatabase::TKind::Firebird))
        QSKIP("no embedded Firebird on this machine");
    QFETCH(QStringList, strings);
    QFETCH(QList<TDateTime>, dates);
    // The database is built on the first data row that gets here and kept for those after it,
    // since its preparation changes the seed only once.
    if (!m_fb) {
        m_fb = std::make_unique<TTestDatabase>(TTestDatabase::TKind::Firebird);
        const QString error = PrepareFirebird(*m_fb);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    TServerConfig direct = m_fb->Config();
    TServerConfig viaQt = direct;
    // The two configurations differ in this one switch, so a difference in the bytes can only come
    // from the read path. Each object gets its own store and with it its own connection state.
    viaQt.DirectFirebirdReads = false;
    TReembSupriObject a(std::make_shared<TStore>(direct)), b(std::make_shared<TStore>(viaQt));
    const Variant listA = a.GetReembSupri(strings, dates), listB = b.GetReembSupri(strings, dates);
    // Checked before the bytes are compared, so that two answers of another kind cannot pass for
    // equal packets.
    QCOMPARE(listA.VarType(), TVarType::varBytes);
    QCOMPARE(listA.ToBytes(), listB.ToBytes());
    // Twice: the kept statement runs again in a transaction of its own.
    QCOMPARE(a.GetReembSupri(strings, dates).ToBytes(), listA.ToBytes());

    const TDataPacket p = TDataPacket::FromVariant(listA);
    const int fili = p.FieldIndex(QStringLiteral("CDFILISOLI")), nr = p.FieldIndex(QStringLiteral("NRSOLISUPRI"));
    // The items of each request listed are compared as well, which exercises the statement with
    // bound keys. With the "no request" row the loop has nothing to do, and the two odd keys below
    // still run it.
    for (const TPacketRow &row : p.Rows) {
        const QString f = row.Current.StringAt(fili), n = row.Current.StringAt(nr);
        QCOMPARE(a.GetItens(f, n).ToBytes(), b.GetItens(f, n).ToBytes());
    }
    // Keys that are no request: longer than the column, and beyond ASCII.
    for (const auto &[f, n] : {std::pair{QStringLiteral("00011"), QStringLiteral("0000000001")},
                               std::pair{QStringLiteral("ção"), QStringLiteral("日本語")}}) {
        const Variant items = a.GetItens(f, n);
        QCOMPARE(items.ToBytes(), b.GetItens(f, n).ToBytes());
        QCOMPARE(TDataPacket::FromVariant(items).Rows.size(), 0);
    }
    // True for the "every request" row alone: "statuses and branches" fills index 2, "dates" sets
    // the first date, and "no request" fills index 0. The first two of those are checked for equal
    // bytes only, as their filters may leave out the altered requests.
    if (strings.at(0).isEmpty() && strings.at(2).isEmpty() && dates.at(0).IsZero()) {
        QVERIFY(p.Rows.size() >= 3);
        const int obs = p.FieldIndex(QStringLiteral("DSOBSSOLISUP")), appr = p.FieldIndex(QStringLiteral("DTAPROVSOLISUP"));
        // The flags gather over all rows, so the tests do not depend on the order of the list.
        // Request 0000000002 was given 1899-12-30 as approval date, which is day zero of
        // TDateTime, and the packet is expected to show it as null.
        bool unicode = false, zeroDate = false;
        for (const TPacketRow &row : p.Rows) {
            unicode |= row.Current.StringAt(obs) == QStringLiteral("Ação é ótima: 日本語, emoji 😀, ß");
            zeroDate |= row.Current.StringAt(nr) == QLatin1String("0000000002") && row.Current.Value(appr).IsNull();
        }
        QVERIFY(unicode);
        QVERIFY(zeroDate);
    } else if (strings.at(0) == QLatin1String("'ZZZ'")) {
        QCOMPARE(p.Rows.size(), 0);
    }
}

void tst_Leituras::firebirdBindsOfEveryKind_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QVariant>("bind");
    // The null still carries a type, so the driver knows what it binds. IS NOT DISTINCT FROM
    // treats two nulls as equal, where = would never hold; PrepareFirebird sets this column to
    // null in one request, so there is something to count.
    QTest::addRow("null text") << "CDCENTCUST IS NOT DISTINCT FROM ?" << QVariant(QMetaType(QMetaType::QString));
    QTest::addRow("null date") << "DTAPROVSOLISUP IS NOT DISTINCT FROM ?" << QVariant(QMetaType(QMetaType::QDate));
    QTest::addRow("date") << "DTSOLISUPRI >= ?" << QVariant(QDate(2025, 2, 18));
    // An int against a floating-point column; the next row binds a double to the same one. The
    // 1.0E300 stored by PrepareFirebird exceeds both bounds, so neither count is zero.
    QTest::addRow("whole number") << "VRAPROVADOSUP > ?" << QVariant(500);
    QTest::addRow("double") << "VRAPROVADOSUP > ?" << QVariant(221.5);
    // Matches the note that PrepareFirebird writes into the first request, which begins with this
    // word.
    QTest::addRow("text beyond ASCII") << "DSOBSSOLISUP STARTING WITH ?" << QVariant(QStringLiteral("Ação"));
}

// Each kind of parameter is given to the engine as it is; the count is the Qt driver's.
void tst_Leituras::firebirdBindsOfEveryKind()
{
    if (!TTestDatabase::Kinds().contains(TTestDatabase::TKind::Firebird))
        QSKIP("no embedded Firebird on this machine");
    QFETCH(QString, where);
    QFETCH(QVariant, bind);
    if (!m_fb) {
        m_fb = std::make_unique<TTestDatabase>(TTestDatabase::TKind::Firebird);
        const QString error = PrepareFirebird(*m_fb);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    TStore store(m_fb->Config());
    // An aggregate without GROUP BY gives exactly one row, whatever the condition. The earliest
    // date is read beside the count, so that two different sets of the same size are more likely
    // to be told apart and a date column is decoded too.
    const QString sql = QStringLiteral("SELECT COUNT(*), MIN(DTSOLISUPRI) FROM SOLISUPRI WHERE ") + where;
    QSqlDatabase db = store.Db();
    TStoreQuery viaQt = StoreExec(db, sql, {bind});
    QVERIFY(viaQt.next());
    const qint64 expected = viaQt.value(0).toLongLong();
    const QDate expectedFirst = TStore::ToQDate(viaQt.value(1));
    // Ends the Qt result before the reader runs the same statement on the same store.
    viaQt.finish();
    // With nothing matched, both paths would agree on zero even if the parameter had been bound
    // wrongly.
    QVERIFY(expected > 0);
    FirebirdReads::TReader *reader = store.FirebirdReader();
    QVERIFY(reader);
    // COUNT cannot give -1, so the comparison at the end fails if the callback never runs or
    // leaves early.
    qint64 count = -1;
    QDate first;
    // A QCOMPARE that fails inside the lambda records the failure but returns from the lambda
    // only; the count then stays at -1. The kinds are checked before Integer and Day are read,
    // since each belongs to its own kind of value.
    QVERIFY(reader->Run(sql, {bind}, [&](const FirebirdReads::TRow &row) {
        QCOMPARE(row.Count(), 2);
        QCOMPARE(row.Value(0).Kind, FirebirdReads::TValue::Int);
        QCOMPARE(row.Value(1).Kind, FirebirdReads::TValue::Date);
        count = row.Value(0).Integer;
        first = row.Value(1).Day;
    }));
    QCOMPARE(count, expected);
    QCOMPARE(first, expectedFirst);
}

void tst_Leituras::bothReadPathsWriteTheSameBytes_data()
{
    // The dates are no column here: the test passes six zero ones for every row.
    QTest::addColumn<QStringList>("strings");
    QTest::addRow("every request") << QStringList(6);
    QTest::addRow("pending and approved") << QStringList{QString(), QString(), QString(), QStringLiteral("P_A_"), QString(), QString()};
    QTest::addRow("no request") << QStringList{QStringLiteral("'ZZZ'"), QString(), QString(), QString(), QString(), QString()};
}

void tst_Leituras::bothReadPathsWriteTheSameBytes()
{
    QFETCH(QStringList, strings);
    TServerConfig direct = m_db->Config();
    TServerConfig viaQt = direct;
    // Only the direct SQLite reads are switched off for the second store; the rest of the
    // configuration is shared.
    viaQt.DirectSqliteReads = false;
    TReembSupriObject a(std::make_shared<TStore>(direct)), b(std::make_shared<TStore>(viaQt));
    const QList<TDateTime> dates(6);
    const Variant listA = a.GetReembSupri(strings, dates), listB = b.GetReembSupri(strings, dates);
    QCOMPARE(listA.VarType(), TVarType::varBytes);
    QCOMPARE(listA.ToBytes(), listB.ToBytes());
    // Twice: the kept statement is reset and bound afresh.
    QCOMPARE(a.GetReembSupri(strings, dates).ToBytes(), listA.ToBytes());

    const TDataPacket p = TDataPacket::FromVariant(listA);
    // Decoding, encoding and decoding again must lose nothing, the odd stored values included.
    QCOMPARE(TDataPacket::Decode(p.Encode()), p);
    const int fili = p.FieldIndex(QStringLiteral("CDFILISOLI")), nr = p.FieldIndex(QStringLiteral("NRSOLISUPRI"));
    for (const TPacketRow &row : p.Rows) {
        const QString f = row.Current.StringAt(fili), n = row.Current.StringAt(nr);
        QCOMPARE(a.GetItens(f, n).ToBytes(), b.GetItens(f, n).ToBytes());
    }
    // Holds for "every request" and also for "pending and approved", whose filter sits at index 3.
    // The altered requests must therefore pass the status filter too, or the accented note would
    // not be found.
    if (strings.at(0).isEmpty()) {
        QVERIFY(p.Rows.size() >= 3);
        const int obs = p.FieldIndex(QStringLiteral("DSOBSSOLISUP"));
        bool unicode = false;
        for (const TPacketRow &row : p.Rows)
            unicode |= row.Current.StringAt(obs) == QStringLiteral("Ação é ótima: 日本語, emoji 😀, ß");
        QVERIFY(unicode);
    } else if (strings.at(0) == QLatin1String("'ZZZ'")) {
        QCOMPARE(p.Rows.size(), 0);
    }
}

// A second connection commits rows while the store under test holds a read open, and the number of
// items seen tells which snapshot a read was given. With 3 items at the start, the counts run 3, 3
// after the first insert, 4 once the answer is out, 5 after the second insert, and 3 again after
// the delete.
void tst_Leituras::aReadInACallEndsWithTheCall()
{
    // Inside a server call a list read keeps its snapshot until the call's answer is out; a write
    // of the call ends it first; outside a call every read sees what was committed.
    auto store = std::make_shared<TStore>(m_db->Config());
    TReembSupriObject obj(store);
    // The inserts go through a connection of their own, so the store under test neither sees them
    // as its own writes nor ends its read because of them.
    QSqlDatabase other = m_db->OpenOwner(QStringLiteral("leituras-outro"));
    QSqlQuery q(other);
    // Any request that has items will do; the rest of the test works on that one.
    QVERIFY(q.exec(QStringLiteral("SELECT CDFILISOLI, NRSOLISUPRI FROM ITSOLISUPRI LIMIT 1")) && q.next());
    const QString fili = q.value(0).toString(), nr = q.value(1).toString();
    // Only products not yet on the request are taken, so that each insert adds an item instead of
    // repeating one already there.
    QVERIFY(q.exec(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDPRODUTO NOT IN (SELECT CDPRODSOLISUP FROM ITSOLISUPRI "
                                  "WHERE CDFILISOLI = '%1' AND NRSOLISUPRI = '%2') ORDER BY 1 LIMIT 2").arg(fili, nr)));
    QStringList products;
    while (q.next())
        products << q.value(0).toString();
    // Each of the two calls to add uses up one product, so fewer than two would index past the end
    // of the list.
    QCOMPARE(products.size(), 2);
    // Reads without a call, so nothing is held afterwards; itemsInCall below differs only in
    // passing the call, and that is what keeps the snapshot.
    auto items = [&] { return TDataPacket::FromVariant(obj.GetItens(fili, nr)).Rows.size(); };
    // No transaction is opened on this connection, so the insert is committed as soon as exec
    // returns.
    auto add = [&](const QString &product) {
        QSqlQuery w(other);
        w.prepare(QStringLiteral("INSERT INTO ITSOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDPRODSOLISUP, QTPRODSOLISUP, VRLIMITESOLISUP, "
                                 "VRITEMSOLISUP, VRTOTAL) VALUES (?, ?, ?, 1, 0, 0, 0)"));
        w.addBindValue(fili);
        w.addBindValue(nr);
        w.addBindValue(product);
        QVERIFY2(w.exec(), qPrintable(w.lastError().text()));
    };
    const qsizetype before = items();

    {
        TCallScope call(nullptr);
        auto itemsInCall = [&] { return TDataPacket::FromVariant(obj.GetItens(fili, nr, &call)).Rows.size(); };
        QCOMPARE(itemsInCall(), before);
        add(products[0]);
        QCOMPARE(itemsInCall(), before);   // the call's own snapshot
        // The scope object is still alive when the next count is taken: it is the answer, not the
        // destructor, that ends the read.
        call.AnswerSent();
        QCOMPARE(items(), before + 1);     // ended with the call's answer
    }
    add(products[1]);
    QCOMPARE(items(), before + 2);   // no call: nothing held

    {
        TCallScope call(nullptr);
        // This read opens a fresh snapshot in the new call, so that the write has one to end.
        QCOMPARE(TDataPacket::FromVariant(obj.GetItens(fili, nr, &call)).Rows.size(), before + 2);
        // The write is given the same call as the read before it. It also takes out both added
        // items, which leaves the shared database as the test found it.
        store->Write(&call, [&](QSqlDatabase &db) {
            StoreExec(db, QStringLiteral("DELETE FROM ITSOLISUPRI WHERE CDFILISOLI = ? AND NRSOLISUPRI = ? AND CDPRODSOLISUP IN (?, ?)"),
                      {fili, nr, products[0], products[1]});
        });
        QCOMPARE(items(), before);   // the write ended the read it found open
    }
    // Counted through the other connection: the delete has to be committed, not just visible to
    // the store that made it.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM ITSOLISUPRI WHERE CDFILISOLI = '%1' AND NRSOLISUPRI = '%2'").arg(fili, nr)) && q.next());
    QCOMPARE(q.value(0).toLongLong(), qint64(before));
    // The query is let go before the connection it belongs to is closed.
    q = QSqlQuery();
    other.close();
}

namespace {

// The ways a column can enter a list: a text, number or date stored in the request's own table, a
// text fetched through a join, and a number in the list of items.
enum class TNewColumn { StoredText, StoredNumber, StoredDate, JoinedText, ItemNumber };

}  // namespace

// Needed for the enum to be a test data column; it has to stand outside the unnamed namespace and
// before the first use in addColumn.
Q_DECLARE_METATYPE(TNewColumn)

void tst_Leituras::aNewListColumnIsReadAlikeOnEveryPath_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<TNewColumn>("column");
    struct TCase { const char *Name; TNewColumn Column; };
    const TCase cases[] = {
        {"stored text", TNewColumn::StoredText},
        {"stored number", TNewColumn::StoredNumber},
        {"stored date", TNewColumn::StoredDate},
        {"joined text", TNewColumn::JoinedText},
        {"item number", TNewColumn::ItemNumber},
    };
    // Gives five rows for each kind of database available on this machine, so Firebird cases
    // appear only where the engine does and no skip is needed in the test.
    for (const TTestDatabase::TKind kind : TTestDatabase::Kinds())
        for (const TCase &c : cases)
            QTest::addRow("%s/%s", qPrintable(TTestDatabase::KindName(kind)), c.Name) << kind << c.Column;
}

// A throwaway column: added to the table in this test's database as both schemas would declare it
// and to a list made here from the catalogue's, with nothing else changed. Every read path gives
// the same bytes, and the packet carries the column and its value.
void tst_Leituras::aNewListColumnIsReadAlikeOnEveryPath()
{
    using namespace ListColumns;
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(TNewColumn, column);
    // A database of its own for each data row, because the ALTER TABLE below would otherwise
    // change the lists read by the other tests.
    TTestDatabase database(kind);
    QVERIFY2(database.IsValid(), qPrintable(database.ErrorString()));
    const bool firebird = kind == TTestDatabase::TKind::Firebird;

    // Table, Name and Declared build the SQL that adds the column; Column is the matching list
    // entry, and Base the list it extends. Base is a reference, so the list must outlive the
    // shape.
    struct TShape { const char *Table, *Name, *Declared; TColumn Column; const TList &Base; };
    // A lambda called on the spot lets the shape be const although a switch chooses it.
    const TShape shape = [&]() -> TShape {
        switch (column) {
        case TNewColumn::StoredText: return {"SOLISUPRI", "DSAPELIDO", "VARCHAR(30)", StoredText("DSAPELIDO", 30), Requests()};
        case TNewColumn::StoredNumber: return {"SOLISUPRI", "VRADIANTADO", "DOUBLE PRECISION", StoredNumber("VRADIANTADO"), Requests()};
        case TNewColumn::StoredDate: return {"SOLISUPRI", "DTREVISAO", "DATE", StoredDate("DTREVISAO"), Requests()};
        // The column is added to the joined table, and the list reaches it through the alias FS,
        // which the list's own statement must define.
        case TNewColumn::JoinedText: return {"FILIAL", "NMAPELIDO", "VARCHAR(20)", JoinedText("NMAPELIDO", 20, "FS.NMAPELIDO"), Requests()};
        case TNewColumn::ItemNumber: return {"ITSOLISUPRI", "VRDESCONTO", "DOUBLE PRECISION", StoredNumber("VRDESCONTO", "I"), Items()};
        }
        // Each enumerator returns above. A new one needs a case here, in the update and in the
        // value check.
        Q_UNREACHABLE();
    }();
    const QDate revision(2025, 3, 1);
    TServerConfig direct = database.Config();
    TStore owner(direct);
    // SQLite is given ADD COLUMN and Firebird plain ADD, as in ALTER TABLE SOLISUPRI ADD DSAPELIDO
    // VARCHAR(30). Names and types cannot be bound as parameters, so they are put into the text.
    owner.Write([&](QSqlDatabase &db) {
        StoreExec(db, QStringLiteral("ALTER TABLE %1 ADD %2%3 %4").arg(QLatin1String(shape.Table), firebird ? QString() : QStringLiteral("COLUMN "),
                                                                       QLatin1String(shape.Name), QLatin1String(shape.Declared)));
    });
    // Firebird makes a new column usable once the statement that added it is committed.
    owner.Write([&](QSqlDatabase &db) {
        // Only the value is bound. The condition added in each case decides which rows should
        // carry it later: one request for the stored columns, all requests of branch 0001 for the
        // joined one.
        const QString set = QStringLiteral("UPDATE %1 SET %2 = ? WHERE ").arg(QLatin1String(shape.Table), QLatin1String(shape.Name));
        switch (column) {
        case TNewColumn::StoredText:
            StoreExec(db, set + QStringLiteral("CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'"), {QStringLiteral("Ação 😀")});
            break;
        case TNewColumn::StoredNumber:
            StoreExec(db, set + QStringLiteral("CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'"), {12.5});
            break;
        case TNewColumn::StoredDate:
            StoreExec(db, set + QStringLiteral("CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'"), {owner.DateParam(revision)});
            break;
        case TNewColumn::JoinedText:
            StoreExec(db, set + QStringLiteral("CDFILIAL = '0001'"), {QStringLiteral("Matriz")});
            break;
        case TNewColumn::ItemNumber:
            // No product is named, so all items of the request get 0.25; the check below counts on
            // that and expects the value in each row.
            StoreExec(db, set + QStringLiteral("CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'"), {0.25});
            break;
        }
    });

    const TList list = shape.Base.With(shape.Column);
    TServerConfig viaQt = direct;
    // Both switches go off, so this store reads through Qt whichever database the row is about.
    viaQt.DirectSqliteReads = viaQt.DirectFirebirdReads = false;
    // Opened after the column exists, so neither store can hold a statement prepared against the
    // old table.
    TStore a(direct), b(viaQt);
    const bool items = column == TNewColumn::ItemNumber;
    const QVariantList keys = {QStringLiteral("0001"), QStringLiteral("0000000001")};
    // The items list takes the two keys, branch first and then request; the request list is read
    // with no extra condition and no parameters.
    auto read = [&](TStore &store) {
        return items ? PacketQuery::Read(store, nullptr, list, keys) : PacketQuery::Read(store, nullptr, list, QString(), {});
    };
    const QByteArray native = read(a), qt = read(b);
    QCOMPARE(native, qt);
    if (firebird) {
        // The native path did read it: the reader takes the statement's columns as they are.
        FirebirdReads::TReader *reader = a.FirebirdReader();
        QVERIFY(reader);
        // Equal bytes would also come out if both stores had read through Qt, so the direct path
        // is asked by itself whether it runs this statement. The rows are of no interest here.
        QVERIFY(reader->Run(list.Statement(), items ? keys : QVariantList(), [](const FirebirdReads::TRow &) {}));
    } else {
        // The same question put to SQLite: the direct path must yield a statement for this text
        // and these keys.
        QVERIFY(a.SqliteStatement(list.Statement(), items ? keys : QVariantList()));
    }

    const TDataPacket p = TDataPacket::Decode(native);
    // With appends the column, so the packet has one field more than the base list, and the new
    // one is last.
    QCOMPARE(p.FieldDefs.size(), shape.Base.Defs().size() + 1);
    QCOMPARE(p.FieldDefs.last().Name, QString::fromLatin1(shape.Name));
    const int at = int(p.FieldDefs.size()) - 1;
    const int fili = p.FieldIndex(QStringLiteral("CDFILISOLI")), nr = p.FieldIndex(QStringLiteral("NRSOLISUPRI"));
    int carried = 0, empty = 0;
    for (const TPacketRow &row : p.Rows) {
        const bool first = row.Current.StringAt(nr) == QLatin1String("0000000001") && row.Current.StringAt(fili) == QLatin1String("0001");
        const bool branch = row.Current.StringAt(fili) == QLatin1String("0001");
        const Variant v = row.Current.Value(at);
        // Request 0001/0000000002, for example, should carry the joined text, because its branch
        // matches, but none of the stored values, which went to 0000000001 alone. In the items
        // list each row counts, as the keys already limit it to the updated request.
        const bool expectValue = column == TNewColumn::JoinedText ? branch : (items || first);
        if (!expectValue) {
            // Rows that the update did not touch must come back as null, not as an empty text or a
            // zero.
            QVERIFY2(v.IsNull(), qPrintable(row.Current.StringAt(nr)));
            ++empty;
            continue;
        }
        switch (column) {
        case TNewColumn::StoredText: QCOMPARE(v.ToString(), QStringLiteral("Ação 😀")); break;
        case TNewColumn::StoredNumber: QCOMPARE(v.ToDouble(), 12.5); break;
        case TNewColumn::StoredDate: QCOMPARE(v.ToDateTime().Value, TDateTime::FromQDate(revision).Value); break;
        case TNewColumn::JoinedText: QCOMPARE(v.ToString(), QStringLiteral("Matriz")); break;
        case TNewColumn::ItemNumber: QCOMPARE(v.ToDouble(), 0.25); break;
        }
        ++carried;
    }
    // Keeps the loop from passing on an empty packet or one without the updated row.
    QVERIFY(carried > 0);
    // A request list must also show rows without the value; for the joined text that takes a
    // request of another branch. The items list has no such rows.
    QVERIFY(items || empty > 0);
    // The packet the catalogue's own list gives is the new one without its last field.
    const QByteArray before = items ? PacketQuery::Read(a, nullptr, shape.Base, keys) : PacketQuery::Read(a, nullptr, shape.Base, QString(), {});
    // A further column must neither drop rows nor multiply them.
    QCOMPARE(TDataPacket::Decode(before).Rows.size(), p.Rows.size());
}

// Runs with a QCoreApplication and needs no display. The class is declared in a .cpp, so its moc
// output has to be included at the end.
QTEST_GUILESS_MAIN(tst_Leituras)
#include "tst_leituras.moc"
