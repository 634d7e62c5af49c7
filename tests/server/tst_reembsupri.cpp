// "KMR02000.rdmReembSupri" on the demo database, the same cases on SQLite and embedded Firebird:
// reading with the filter criteria, new requests, header and item saves, deletion, the access
// rules and the stale-save refusal.
#include "ReembSupriHarness.h"
#include <cmath>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

// QFETCH and addColumn carry values through Qt's meta-type system, so the list types used as table
// columns below are declared to it. TValues holds field/value pairs that override a packet row,
// and the lists hold several item rows or the six date bounds of a filter.
Q_DECLARE_METATYPE(TValues)
Q_DECLARE_METATYPE(QList<TValues>)
Q_DECLARE_METATYPE(QList<TDateTime>)

namespace {

// The server's refusal texts are compared whole, accents included. These two constants serve the
// tests that share a message; a change of wording on the server has to be made here as well.
const QString kNaoAltera = QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento.");
const QString kStale = QStringLiteral("A solicitação foi alterada por outro usuário depois de carregada. Atualize a lista (Verificar) e refaça a alteração.");

// Adds the column that KMR_HARNESS fetches under the name "kind". A data function calls this
// first, because its rows are then streamed in column order with the dialect in front.
void AddDialectColumn()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
}

// A macro rather than a function, for two reasons: it leaves the locals kind and h in the test's
// own scope, and QVERIFY2 returns from the function it stands in, so a database that failed to
// open ends the test before the first call. Each table row builds its own THarness, and the
// absolute figures in the tests (35 requests, last number 18) count from that starting state.
#define KMR_HARNESS()                                                                              \
    QFETCH(TTestDatabase::TKind, kind);                                                            \
    THarness h(kind);                                                                              \
    QVERIFY2(h.IsValid(), qPrintable(h.Db.ErrorString()))

// A row per dialect for tests without a table of their own.
void DialectRows()
{
    // The column must exist before the first row is added, since addRow needs the table's layout.
    // The dialect name becomes the row's tag and shows in the test output.
    AddDialectColumn();
    for (auto k : TTestDatabase::Kinds())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

// Loads the unfiltered list on the session of the given operator. The tests use the packet in
// three ways: to check what was stored, as the loaded state that an edit starts from, and for its
// field definitions when a new request is built.
TDataPacket AllRequests(THarness &h, const QString &op = QStringLiteral("ANA"))
{
    return Packet(h.Reemb(op, QStringLiteral("GetReembSupri"), NoFilter()));
}

// Reads the items of one request through the server on ANA's session. A request that does not
// exist gives a packet without rows, so this also serves to check that a deletion took the items
// along.
TDataPacket ItemsOf(THarness &h, const QString &fili, const QString &nr)
{
    return Packet(h.Reemb(QStringLiteral("ANA"), QStringLiteral("GetItens"), {fili, nr}));
}

// The packets a screen sends for a new request of ANA's with two standard items of type 001.
struct TNewRequest {
    TDataPacket Request, Items;
};

// Builds both packets without saving them. The header overrides replace single fields of the
// standard request. An empty item list means the two standard items, not none: a test that wants a
// request without items has to clear Items.Rows afterwards, as insert() does.
TNewRequest NewRequest(THarness &h, const TValues &header = {}, const QList<TValues> &items = {})
{
    TNewRequest n;
    // The packet is loaded for its field definitions and then emptied, so what is sent has the
    // same layout as what the server delivers and cannot drift from it.
    n.Request = AllRequests(h);
    n.Request.Rows.clear();
    // TEMP stands in the key until the server assigns the number. The defaults are chosen to pass:
    // requester ANA, status P without approver, and a period from 17 to 19 March. A refusal test
    // therefore changes one header field and knows that this field caused the answer.
    Insert(n.Request, {{"CDFILISOLI", "0001"}, {"NRSOLISUPRI", "TEMP"}, {"CDFILAPROVSOLI", "0002"}, {"IDSITUSOLISUP", "P"},
                       {"CDCENTCUST", "0001"}, {"IDACERTOSOLISUP", "S"}, {"CDTIPOSUPRI", "001"}, {"CDOPERSOLI", "ANA"},
                       {"DTSOLISUPRI", Day(2025, 3, 14)}, {"CDFORNBENEF", "FOR001"}, {"DTINIUTILIZASUP", Day(2025, 3, 17)},
                       {"DTFINUTILIZASUP", Day(2025, 3, 19)}, {"CDOPERAPROV", ""}, {"DTAPROVSOLISUP", TDateTime()},
                       {"IDFATURASOLISUP", "N"}, {"VRAPROVADOSUP", 0.0}, {"IDREEMBSOLISUPR", "N"}, {"IDTPRECSOLISUPR", "P"},
                       {"DTVENCCONTPG", TDateTime()}, {"IDORIGSOLISUPRI", "2"}, {"NRPROPOSFAS", "PROP-7"}, {"DSOBSSOLISUP", "Viagem a Campinas"}});
    Edit(n.Request, 0, header);   // still an inserted row
    n.Items = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000001"));
    n.Items.Rows.clear();
    // The standard items come to 2 x 45.50 + 3 x 12.25 = 127.75. The first has a limit of 80 that
    // its value respects; the second has limit 0, which stands for no limit.
    const QList<TValues> rows = items.isEmpty()
        ? QList<TValues>{{{"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 2.0}, {"VRLIMITESOLISUP", 80.0}, {"VRITEMSOLISUP", 45.5}},
                         {{"CDPRODSOLISUP", "0000000004"}, {"QTPRODSOLISUP", 3.0}, {"VRLIMITESOLISUP", 0.0}, {"VRITEMSOLISUP", 12.25}}}
        : items;
    for (TValues v : rows) {
        // The key is put on each item here so that callers list only product, quantity and values.
        // The branch is fixed at 0001 and does not follow a CDFILISOLI override in the header.
        v << qMakePair(QStringLiteral("CDFILISOLI"), Variant("0001")) << qMakePair(QStringLiteral("NRSOLISUPRI"), Variant("TEMP"))
          << qMakePair(QStringLiteral("IDREEMBVRPROD"), Variant("S"));
        Insert(n.Items, v);
    }
    return n;
}

// Runs a query on a connection of its own and returns the first column of the first row, so it
// reads any single number and not just counts. The result is -1 when the query fails or returns no
// row, which keeps a broken statement from passing as an expected 0.
int Count(THarness &h, const QString &sql)
{
    QSqlDatabase db = h.Db.OpenOwner(QStringLiteral("count"));
    int n = -1;
    {
        // The inner block ends the query's life before the connection is closed. Qt reports a
        // connection as still in use if a QSqlQuery or QSqlDatabase refers to it when
        // removeDatabase is called.
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            n = q.value(0).toInt();
    }
    db.close();
    // The local handle counts as a user of the connection too, so it is replaced by an empty one
    // before the name is removed. The name is then free for the next call.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

} // namespace

// Each test function is a private slot that Qt Test runs once per row of its _data partner. A test
// opens the harness, builds or loads packets, calls the server as a named operator, compares the
// status text, and then reads the data back through the server or with Count. The second step
// matters as much as the first: a refused save is checked for having left nothing behind, and an
// accepted one for what the server set itself.
class tst_ReembSupri : public QObject {
    Q_OBJECT
private slots:
    // Tests without cases of their own take their rows from DialectRows, so they run once per
    // database kind. The others declare a table and repeat it for each kind.
    void getData_data() { DialectRows(); }
    void getData();
    void packetFields_data() { DialectRows(); }
    void packetFields();
    void filters_data();
    void filters();
    void filterRefusals_data();
    void filterRefusals();
    void getItens_data() { DialectRows(); }
    void getItens();
    void insert_data() { DialectRows(); }
    void insert();
    void insertApproval_data();
    void insertApproval();
    void insertRefusals_data();
    void insertRefusals();
    void itemLimitsFromTheType_data() { DialectRows(); }
    void itemLimitsFromTheType();
    void approvalGrantServesOneSave_data() { DialectRows(); }
    void approvalGrantServesOneSave();
    void concurrentInserts_data() { DialectRows(); }
    void concurrentInserts();
    void update_data() { DialectRows(); }
    void update();
    void updateAccess_data();
    void updateAccess();
    void staleSave_data() { DialectRows(); }
    void staleSave();
    void items_data() { DialectRows(); }
    void items();
    void itemRefusals_data();
    void itemRefusals();
    void remove_data();
    void remove();
};

void tst_ReembSupri::getData()
{
    KMR_HARNESS();
    // The server's date is fixed at 14 March 2025 and arrives as a date variant, not as text.
    // Other tests depend on that day: it is the request date of a new request and the approval
    // date of one approved on save.
    const Variant d = h.Reemb(QStringLiteral("ANA"), QStringLiteral("GetData"), {});
    QCOMPARE(d.VarType(), TVarType::varDate);
    QCOMPARE(d.ToDateTime(), Day(2025, 3, 14));
}

void tst_ReembSupri::packetFields()
{
    KMR_HARNESS();
    // Expected name, type and size of a field. The size of a string field is its width in
    // characters and is 0 for numbers and dates. The widths are also enforced on saving:
    // NRVERPROPFAS has 2 here, and insertRefusals sends it "123" to be refused.
    struct F { const char *Name; TFieldType Type; int Size; };
    const TFieldType S = TFieldType::ftString, X = TFieldType::ftFixedChar, N = TFieldType::ftFloat, D = TFieldType::ftDateTime;
    // The order is part of the check, because the definitions are compared position by position. A
    // column added in the middle of the server's query shifts all that follow and fails at the
    // first one moved.
    const F request[] = {
        {"CDFILISOLI", S, 4}, {"NMFILISOLI", S, 30}, {"NRSOLISUPRI", S, 10}, {"CDFILAPROVSOLI", S, 4}, {"NMFILAPROVSOLI", S, 30},
        {"IDSITUSOLISUP", S, 1}, {"CDCENTCUST", S, 4}, {"NMCENTCUST", S, 40}, {"IDACERTOSOLISUP", S, 1}, {"CDTIPOSUPRI", S, 3},
        {"NMTIPOSUPRI", S, 50}, {"CDOPERSOLI", S, 12}, {"NMOPERSOLI", S, 40}, {"DTSOLISUPRI", D, 0}, {"CDFORNBENEF", S, 21},
        {"NMFANTFORN", S, 40}, {"DTINIUTILIZASUP", D, 0}, {"DTFINUTILIZASUP", D, 0}, {"CDOPERAPROV", S, 12}, {"NMOPERAPROV", S, 40},
        {"DTAPROVSOLISUP", D, 0}, {"IDFATURASOLISUP", S, 1}, {"CDCLIENTE", S, 21}, {"NMFANTCLIE", S, 50}, {"NRPROPOSFAS", S, 20},
        {"NRVERPROPFAS", S, 2}, {"CDTIPOSERV", S, 3}, {"NRSERVPROP", S, 3}, {"VRAPROVADOSUP", N, 0}, {"CDBANCDEST", S, 3},
        {"CDAGENDEST", S, 5}, {"CDCCORDEST", S, 16}, {"NRSOLISUPPREST", S, 10}, {"NRPRESTACONTA", S, 10}, {"SOLICITANTE", X, 1},
        {"BENEFICIARIO", X, 1}, {"APROVACAO", X, 1}, {"DSOBSSOLISUP", S, 2000}, {"NRINSJURFORN", S, 20}, {"NMRAZSOCFORN", S, 40},
        {"NRINSJURCLIE", S, 20}, {"NMRAZSOCCLIE", S, 50}, {"IDTPIJURFORN", S, 1}, {"IDREEMBSOLISUPR", S, 1}, {"IDTPRECSOLISUPR", S, 1},
        {"DTVENCCONTPG", D, 0}, {"IDORIGSOLISUPRI", S, 1}, {"NRLANCCONTDESP", S, 12}, {"CDEMPRESA", S, 2}, {"DTCONCPRESTCONT", D, 0},
    };
    const F item[] = {
        {"SGUNIDADE", S, 10}, {"CDFILISOLI", S, 4}, {"NRSOLISUPRI", S, 10}, {"CDPRODSOLISUP", S, 10}, {"CDARVPROD", S, 20},
        {"NMPRODUTO", S, 50}, {"QTPRODSOLISUP", N, 0}, {"NMFORNSOLISUP", S, 50}, {"VRLIMITESOLISUP", N, 0}, {"VRITEMSOLISUP", N, 0},
        {"VRTOTAL", N, 0}, {"IDREEMBVRPROD", S, 1},
    };
    const TDataPacket r = AllRequests(h);
    // The count is compared first because QCOMPARE leaves the function on a mismatch. The loop
    // after it can then index FieldDefs up to 49 without running past a shorter list.
    QCOMPARE(r.FieldDefs.size(), 50);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(r.FieldDefs[i], (TFieldDef{QString::fromLatin1(request[i].Name), request[i].Type, request[i].Size}));
    const TDataPacket it = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000001"));
    QCOMPARE(it.FieldDefs.size(), 12);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(it.FieldDefs[i], (TFieldDef{QString::fromLatin1(item[i].Name), item[i].Type, item[i].Size}));

    // The joined and display-only columns of one request.
    const int row = RowOf(r, QStringLiteral("0001"), QStringLiteral("0000000006"));
    // RowOf gives -1 for a key that is not in the packet, so the row is checked before it is used
    // as an index.
    QVERIFY(row >= 0);
    QCOMPARE(Value(r, row, "NMFILISOLI").ToString(), QStringLiteral("Matriz São Paulo"));
    QCOMPARE(Value(r, row, "NMOPERAPROV").ToString(), QStringLiteral("Bruno Lima"));
    QCOMPARE(Value(r, row, "NRINSJURFORN").ToString(), QStringLiteral("12345678909"));
    QCOMPARE(Value(r, row, "IDTPIJURFORN").ToString(), QStringLiteral("F"));
    QCOMPARE(Value(r, row, "DTAPROVSOLISUP").ToDateTime(), Day(2025, 2, 13));
    QCOMPARE(Value(r, row, "VRAPROVADOSUP").ToDouble(), 1279.9);
    // The display columns SOLICITANTE and the like are delivered empty, and a date that was not
    // stored comes back as null and not as day zero.
    QVERIFY(Value(r, row, "SOLICITANTE").IsNull());
    QVERIFY(Value(r, row, "DTVENCCONTPG").IsNull());
}

// Each row gives six text filters, six date bounds and the number of requests expected from the
// demo data. The counts check one another: 7 requests of type 003 and 28 of types 001 and 002 make
// the 35 of the unfiltered list, as do 12 pending and 23 in the other statuses.
void tst_ReembSupri::filters_data()
{
    AddDialectColumn();
    QTest::addColumn<QStringList>("strings");   // types, suppliers, branches, statuses, entering, approving
    QTest::addColumn<QList<TDateTime>>("dates");
    QTest::addColumn<int>("count");
    // Six default dates, which the filter takes as no bound at all.
    const QList<TDateTime> none(6);
    // Sets one pair of bounds and leaves the others open. Slot 0 is the request date, 1 the
    // approval date and 2 the due date, so slot 1 fills positions 2 and 3 of the six.
    auto dates = [](int slot, TDateTime from, TDateTime to) {
        QList<TDateTime> d(6);
        d[slot * 2] = from;
        d[slot * 2 + 1] = to;
        return d;
    };
    // An empty text leaves that filter out. Codes travel as a quoted list separated by commas
    // without blanks, and statuses as letters each followed by an underscore.
    const QString e;
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: no restriction", n.data()) << k << QStringList{e, e, e, e, e, e} << none << 35;
        QTest::addRow("%s: one supply type", n.data()) << k << QStringList{"'003'", e, e, e, e, e} << none << 7;
        QTest::addRow("%s: two supply types", n.data()) << k << QStringList{"'001','002'", e, e, e, e, e} << none << 28;
        QTest::addRow("%s: suppliers", n.data()) << k << QStringList{e, "'FOR002','FOR006'", e, e, e, e} << none << 4;
        QTest::addRow("%s: requesting branch", n.data()) << k << QStringList{e, e, "'0002'", e, e, e} << none << 7;
        QTest::addRow("%s: pending", n.data()) << k << QStringList{e, e, e, "P_", e, e} << none << 12;
        QTest::addRow("%s: approved, released, concluded", n.data()) << k << QStringList{e, e, e, "A_L_C_", e, e} << none << 23;
        QTest::addRow("%s: every status", n.data()) << k << QStringList{e, e, e, "P_A_L_C_", e, e} << none << 35;
        QTest::addRow("%s: entering operator", n.data()) << k << QStringList{e, e, e, e, "'ELISA'", e} << none << 10;
        QTest::addRow("%s: approving operator", n.data()) << k << QStringList{e, e, e, e, e, "'CARLA'"} << none << 9;
        // The range ends are dates of stored requests or close to them, so a comparison that left
        // out either bound would change the count.
        QTest::addRow("%s: request dates, bounds inclusive", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(0, Day(2025, 2, 17), Day(2025, 2, 20)) << 5;
        QTest::addRow("%s: approval dates", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(1, Day(2025, 3, 4), Day(2025, 3, 8)) << 9;
        QTest::addRow("%s: due dates", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(2, Day(2025, 2, 23), Day(2025, 3, 1)) << 2;
        QTest::addRow("%s: only a lower bound", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(0, Day(2025, 3, 12), TDateTime()) << 5;
        // 0.75 of a day is 18:00. The bound counts by its day: if the time were kept in the
        // comparison, a request stored at midnight of 14 March would fall below it.
        QTest::addRow("%s: a date with a time of day", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(0, TDateTime(Day(2025, 3, 14).Value + 0.75), TDateTime()) << 1;
        // Ranges that take in much of the stored dates (read in the list's order), at and beyond their ends.
        QTest::addRow("%s: request dates beyond the stored ones", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(0, Day(2024, 1, 1), Day(2025, 12, 31)) << 35;
        QTest::addRow("%s: the first half of the request dates, bounds inclusive", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(0, Day(2025, 1, 15), Day(2025, 2, 12)) << 3;
        QTest::addRow("%s: default request range", n.data()) << k << QStringList{e, e, e, e, e, e} << dates(0, Day(2025, 2, 14), Day(2025, 3, 14)) << 31;
        QTest::addRow("%s: combined", n.data()) << k << QStringList{"'001','003'", e, "'0003'", "A_C_", e, e} << none << 4;
        // The doubled quote is valid quoting for the code FOR'001. No supplier has it, so the
        // answer is an empty packet and not a refusal.
        QTest::addRow("%s: quote inside a code", n.data()) << k << QStringList{e, "'FOR''001'", e, e, e, e} << none << 0;
        // A code is a bound value: text that would change a statement matches nothing.
        QTest::addRow("%s: statement text in a code", n.data()) << k << QStringList{e, "'x'') OR 1=1 --'", e, e, e, e} << none << 0;
    }
}

void tst_ReembSupri::filters()
{
    KMR_HARNESS();
    QFETCH(QStringList, strings);
    QFETCH(QList<TDateTime>, dates);
    QFETCH(int, count);
    // The call takes twelve arguments in a fixed order: types, suppliers, branches and statuses at
    // 0 to 3, the date bounds at 4 to 9, entering and approving operators at 10 and 11. The table
    // keeps the six texts together, so the last two are appended after the dates.
    VariantArray args = {strings[0], strings[1], strings[2], strings[3]};
    for (TDateTime d : dates)
        args << Variant(d);
    args << strings[4] << strings[5];
    // The copy is taken before the call, because the arguments go out by reference and are
    // compared with it afterwards. That is also why this test uses h.Call with a named array,
    // where the others pass a temporary list to h.Reemb.
    const VariantArray sent = args;
    const Variant answer = h.Call(QStringLiteral("ANA"), QStringLiteral("KMR02000.rdmReembSupri"), QStringLiteral("GetReembSupri"), args);
    QVERIFY2(IsPacket(answer), qPrintable(answer.DebugString()));
    QCOMPARE(Packet(answer).Rows.size(), count);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(args[i], sent[i]);   // by-reference strings come back unchanged
}

// The position is the index in the twelve arguments, so 10 and 11 are the operator lists. The
// messages of the first rows name the filter by its screen label; the later ones check only the
// part that gives the reason.
void tst_ReembSupri::filterRefusals_data()
{
    AddDialectColumn();
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: code without quotes", n.data()) << k << 0 << "001" << "Filtro inválido em \"Tipo de Suprimento\"";
        QTest::addRow("%s: blank after the comma", n.data()) << k << 1 << "'FOR001', 'FOR002'" << "Filtro inválido em \"Fornecedor Beneficiário\"";
        QTest::addRow("%s: trailing comma", n.data()) << k << 2 << "'0001'," << "Filtro inválido em \"Filial Solicitante\"";
        QTest::addRow("%s: unclosed quote", n.data()) << k << 10 << "'ANA" << "aspas não fechadas";
        QTest::addRow("%s: empty code", n.data()) << k << 11 << "''" << "código vazio";
        // Five characters for a branch code of four. The width is checked before anything is
        // searched, so a code that could not match is reported rather than answered with an empty
        // list.
        QTest::addRow("%s: code wider than its column", n.data()) << k << 2 << "'00001'" << "mais de 4 caracteres";
        QTest::addRow("%s: unknown status", n.data()) << k << 3 << "X_" << "Filtro inválido em \"Situação\"";
        // The letters must come in the order P, A, L, C. Both letters of A_P_ are valid, so only
        // their order can cause this refusal.
        QTest::addRow("%s: statuses out of order", n.data()) << k << 3 << "A_P_" << "Filtro inválido em \"Situação\"";
        QTest::addRow("%s: status without separator", n.data()) << k << 3 << "PA" << "Filtro inválido em \"Situação\"";
    }
}

void tst_ReembSupri::filterRefusals()
{
    KMR_HARNESS();
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QString, message);
    VariantArray args = NoFilter();
    args[position] = text;
    const Variant answer = h.Reemb(QStringLiteral("ANA"), QStringLiteral("GetReembSupri"), args);
    // A refusal is an array with the message as its single element, where a successful read is a
    // packet. Testing the shape first keeps Status0 from being read out of a packet.
    QVERIFY2(answer.IsArray() && answer.ArrayLength() == 1, qPrintable(answer.DebugString()));
    QVERIFY2(Status0(answer).contains(message), qPrintable(Status0(answer)));
}

void tst_ReembSupri::getItens()
{
    KMR_HARNESS();
    const TDataPacket p = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000001"));
    // The items come in order of product code, which later tests rely on when they address rows by
    // index: here row 0 is product 1 and row 1 is product 3.
    QCOMPARE(p.Rows.size(), 2);
    QCOMPARE(Value(p, 0, "CDPRODSOLISUP").ToString(), QStringLiteral("0000000001"));
    QCOMPARE(Value(p, 0, "CDARVPROD").ToString(), QStringLiteral("101001"));
    QCOMPARE(Value(p, 0, "NMPRODUTO").ToString(), QStringLiteral("Passagem aérea"));
    QCOMPARE(Value(p, 1, "SGUNIDADE").ToString(), QStringLiteral("UN"));
    QCOMPARE(Value(p, 1, "QTPRODSOLISUP").ToDouble(), 3.0);
    QCOMPARE(Value(p, 1, "VRITEMSOLISUP").ToDouble(), 45.5);
    // The line total is quantity times value, 3 x 45.50 = 136.50.
    QCOMPARE(Value(p, 1, "VRTOTAL").ToDouble(), 136.5);
    QCOMPARE(Value(p, 1, "VRLIMITESOLISUP").ToDouble(), 80.0);
    // An unknown request is no error for the read; it has no items.
    QCOMPARE(ItemsOf(h, QStringLiteral("0001"), QStringLiteral("9999999999")).Rows.size(), 0);
    // A limit of 50.01 reads back exactly.
    const TDataPacket office = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000002"));
    QCOMPARE(Value(office, 1, "VRLIMITESOLISUP").ToDouble(), 50.01);
}

void tst_ReembSupri::insert()
{
    KMR_HARNESS();
    TNewRequest n = NewRequest(h);
    const Variant answer = h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {n.Request.ToVariant(), n.Items.ToVariant()});
    QCOMPARE(Status0(answer), QStringLiteral("OK"));
    // The second element of the answer is the key of the new request: four characters of branch
    // followed by the ten-digit number. Branch 0001 stood at 18, so this one gets 19 in place of
    // TEMP.
    QCOMPARE(answer[1].ToString(), QStringLiteral("00010000000019"));

    const TDataPacket all = AllRequests(h);
    const int row = RowOf(all, QStringLiteral("0001"), QStringLiteral("0000000019"));
    QVERIFY(row >= 0);
    QCOMPARE(Value(all, row, "IDSITUSOLISUP").ToString(), QStringLiteral("P"));
    QCOMPARE(Value(all, row, "CDOPERSOLI").ToString(), QStringLiteral("ANA"));
    QCOMPARE(Value(all, row, "DTSOLISUPRI").ToDateTime(), Day(2025, 3, 14));
    // The header was sent with a total of 0. The server works it out from the items: 91.00 + 36.75
    // = 127.75.
    QCOMPARE(Value(all, row, "VRAPROVADOSUP").ToDouble(), 2 * 45.5 + 3 * 12.25);
    QCOMPARE(Value(all, row, "NRPROPOSFAS").ToString(), QStringLiteral("PROP-7"));   // carried as sent
    QCOMPARE(Value(all, row, "DSOBSSOLISUP").ToString(), QStringLiteral("Viagem a Campinas"));
    QCOMPARE(Value(all, row, "DTINIUTILIZASUP").ToDateTime(), Day(2025, 3, 17));
    QVERIFY(Value(all, row, "DTAPROVSOLISUP").IsNull());
    const TDataPacket items = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000019"));
    QCOMPARE(items.Rows.size(), 2);
    QCOMPARE(Value(items, 1, "VRTOTAL").ToDouble(), 36.75);
    // A new request leaves one line in the status history, with its first status and the operator
    // who entered it.
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM HISTSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000019' AND IDSITUNOVA = 'P' AND CDOPERADOR = 'ANA'"), 1);

    // The next one gets the next number of its branch; another branch counts on its own; a new
    // request may go without items.
    n = NewRequest(h);
    QCOMPARE(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {n.Request.ToVariant(), n.Items.ToVariant()})[1].ToString(),
             QStringLiteral("00010000000020"));
    // The items are cleared because NewRequest stamps them with branch 0001, which would not match
    // this header. Branch 0003 answers with 11, so its counter is not touched by the two requests
    // just saved in 0001.
    n = NewRequest(h, {{"CDFILISOLI", "0003"}});
    n.Items.Rows.clear();
    QCOMPARE(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {n.Request.ToVariant(), n.Items.ToVariant()})[1].ToString(),
             QStringLiteral("00030000000011"));
}

// Naming an approver on a new request has two conditions: the approver must manage the beneficiary
// supplier, and must have authenticated on the session unless he is the operator himself. CARLA is
// authenticated in her row, so only the first condition can refuse her.
void tst_ReembSupri::insertApproval_data()
{
    AddDialectColumn();
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("approver");
    QTest::addColumn<bool>("grant");
    QTest::addColumn<QString>("answer");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: another approver, authenticated", n.data()) << k << "ANA" << "BRUNO" << true << "OK";
        QTest::addRow("%s: another approver, not authenticated", n.data()) << k << "ANA" << "BRUNO" << false << "Essa operação deve ser autenticada.";
        QTest::addRow("%s: approver who manages another supplier", n.data()) << k << "ANA" << "CARLA" << true
                                                                           << "Operador não cadastrado para o código e fornecedor informados.";
        QTest::addRow("%s: the operator approves himself", n.data()) << k << "BRUNO" << "BRUNO" << false << "OK";
    }
}

void tst_ReembSupri::insertApproval()
{
    KMR_HARNESS();
    QFETCH(QString, op);
    QFETCH(QString, approver);
    QFETCH(bool, grant);
    QFETCH(QString, answer);
    // The grant has to be in place before the save, on the session of the operator who sends it
    // and for the approver named in the header.
    if (grant)
        h.Grant(op, approver);
    TNewRequest n = NewRequest(h, {{"CDOPERSOLI", op}, {"CDOPERAPROV", approver}, {"IDSITUSOLISUP", "A"}});
    const Variant a = h.Reemb(op, QStringLiteral("SetIncReemb"), {n.Request.ToVariant(), n.Items.ToVariant()});
    QCOMPARE(Status0(a), answer);
    const TDataPacket all = AllRequests(h);
    const int row = RowOf(all, QStringLiteral("0001"), QStringLiteral("0000000019"));
    // A refused approval must not leave the request behind as a pending one, so number 19 may not
    // exist in any status.
    if (answer != QLatin1String("OK")) {
        QCOMPARE(row, -1);
        return;
    }
    QCOMPARE(Value(all, row, "IDSITUSOLISUP").ToString(), QStringLiteral("A"));
    // The packet carried an empty approval date. The server fills in its own date when the request
    // is approved on save.
    QCOMPARE(Value(all, row, "DTAPROVSOLISUP").ToDateTime(), Day(2025, 3, 14));
}

void tst_ReembSupri::itemLimitsFromTheType()
{
    KMR_HARNESS();
    // Type 001: product 3 limited to 80, product 4 listed without a limit, product 5 not listed.
    TNewRequest n = NewRequest(h, {}, {{{"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 1.0}, {"VRLIMITESOLISUP", 0.0}, {"VRITEMSOLISUP", 80.0}},
                                       {{"CDPRODSOLISUP", "0000000004"}, {"QTPRODSOLISUP", 1.0}, {"VRLIMITESOLISUP", 500.0}, {"VRITEMSOLISUP", 0.0}},
                                       {{"CDPRODSOLISUP", "0000000005"}, {"QTPRODSOLISUP", 2.0}, {"VRLIMITESOLISUP", 1.0}, {"VRITEMSOLISUP", 700.0}}});
    // The save succeeds although each sent limit differs from the type's. Product 3 is at exactly
    // 80, which the limit allows; product 4 may have value 0 because it is listed without a limit;
    // product 5 is worth 700 against a sent limit of 1, which does not count.
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {n.Request.ToVariant(), n.Items.ToVariant()})), QStringLiteral("OK"));
    // Stored with the type's limits, not the packet's; the standard item without a limit keeps its 0.
    const TDataPacket items = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000019"));
    QCOMPARE(items.Rows.size(), 3);
    QCOMPARE(Value(items, 0, "VRLIMITESOLISUP").ToDouble(), 80.0);
    QCOMPARE(Value(items, 1, "VRLIMITESOLISUP").ToDouble(), 0.0);
    QCOMPARE(Value(items, 1, "VRITEMSOLISUP").ToDouble(), 0.0);
    QCOMPARE(Value(items, 2, "VRLIMITESOLISUP").ToDouble(), 0.0);
    QCOMPARE(Value(items, 2, "VRTOTAL").ToDouble(), 1400.0);

    // The same rules on the items of a saved request: a raised limit does not let a value past it.
    TDataPacket edit = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000019"));
    Edit(edit, 0, {{"VRLIMITESOLISUP", 1000.0}, {"VRITEMSOLISUP", 90.0}, {"VRTOTAL", 90.0}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetItensReemb"), {edit.ToVariant()})),
             QStringLiteral("Valor do item deve ser menor ou igual ao valor limite."));
    // A fresh packet, so the refused edit of row 0 is not sent along and the zero quantity in row
    // 2 is the only change.
    TDataPacket zero = ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000019"));
    Edit(zero, 2, {{"QTPRODSOLISUP", 0.0}, {"VRTOTAL", 0.0}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetItensReemb"), {zero.ToVariant()})),
             QStringLiteral("A quantidade dever ser informada."));
    // Item 0 still has its 80, so neither refused save wrote anything.
    QCOMPARE(Value(ItemsOf(h, QStringLiteral("0001"), QStringLiteral("0000000019")), 0, "VRITEMSOLISUP").ToDouble(), 80.0);
}

void tst_ReembSupri::approvalGrantServesOneSave()
{
    KMR_HARNESS();
    // BRUNO authenticates once on ANA's session: that approves one save, not the next ones.
    h.Grant(QStringLiteral("ANA"), QStringLiteral("BRUNO"));
    const TValues approved = {{"CDOPERAPROV", "BRUNO"}, {"IDSITUSOLISUP", "A"}};
    TNewRequest first = NewRequest(h, approved);
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {first.Request.ToVariant(), first.Items.ToVariant()})),
             QStringLiteral("OK"));
    // The first save has used up the grant. Repeating the attempt shows that a refusal does not
    // restore it either.
    for (int i = 0; i < 3; ++i) {
        TNewRequest more = NewRequest(h, approved);
        QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {more.Request.ToVariant(), more.Items.ToVariant()})),
                 QStringLiteral("Essa operação deve ser autenticada."));
    }
    // An edit of a saved header naming BRUNO needs his password again as well.
    TDataPacket all = AllRequests(h, QStringLiteral("ANA"));
    const int row = RowOf(all, QStringLiteral("0001"), QStringLiteral("0000000001"));
    Edit(all, row, approved);
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetUpdReemb"), {all.ToVariant(), "0001", "0000000001"})),
             QStringLiteral("Essa operação deve ser autenticada."));
    // The same packet goes through after a new grant. The refused save changed nothing in the
    // database, so the values it was loaded with are still current and it is not taken for stale.
    h.Grant(QStringLiteral("ANA"), QStringLiteral("BRUNO"));
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetUpdReemb"), {all.ToVariant(), "0001", "0000000001"})),
             QStringLiteral("OK"));
    // The approved ones are the first new request and the edited one. No number above 19 exists,
    // so the three refused inserts stored nothing.
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM SOLISUPRI WHERE CDOPERAPROV = 'BRUNO' AND CDFILISOLI = '0001' "
                      "AND NRSOLISUPRI IN ('0000000001', '0000000019')"), 2);
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI > '0000000019'"), 0);
}

// Each row changes one thing in an otherwise valid request and gives the full message expected.
// Where a rule has neighbours, the values are picked so that no other rule applies first; the
// messages would show a change in the order of the checks.
void tst_ReembSupri::insertRefusals_data()
{
    AddDialectColumn();
    QTest::addColumn<TValues>("header");
    QTest::addColumn<QList<TValues>>("items");
    QTest::addColumn<QString>("message");
    // Left empty on purpose: NewRequest then uses its two standard items, so the rows about the
    // header send items that are in order.
    const QList<TValues> standard;
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: requester is not the operator", n.data()) << k << TValues{{"CDOPERSOLI", "BRUNO"}} << standard
                                                                   << "O operador solicitante deve ser o operador conectado.";
        QTest::addRow("%s: unknown requesting branch", n.data()) << k << TValues{{"CDFILISOLI", "0099"}} << standard
                                                               << "Não há filial cadastrada para o código informado.";
        QTest::addRow("%s: no requested branch", n.data()) << k << TValues{{"CDFILAPROVSOLI", ""}} << standard << "Filial Solicitada deve ser informada.";
        QTest::addRow("%s: unknown cost centre", n.data()) << k << TValues{{"CDCENTCUST", "0009"}} << standard
                                                         << "Centro de custo não cadastrado para o código informado.";
        QTest::addRow("%s: not a reimbursement type", n.data()) << k << TValues{{"CDTIPOSUPRI", "004"}} << standard
                                                              << "Tipo de suprimento de reembolso não cadastrado para o código informado.";
        // Type 003 passes the check for a reimbursement type, unlike 004 in the row above, and is
        // refused because ANA is not linked to it.
        QTest::addRow("%s: type not linked to the operator", n.data()) << k << TValues{{"CDTIPOSUPRI", "003"}} << standard
                                                                     << "Tipo de suprimento não permitido para o operador.";
        QTest::addRow("%s: no supplier", n.data()) << k << TValues{{"CDFORNBENEF", ""}} << standard << "Fornecedor deve ser informado.";
        // The standard period starts on 17 March, so an end on the 16th is one day too early.
        QTest::addRow("%s: period ends before it starts", n.data()) << k << TValues{{"DTFINUTILIZASUP", Day(2025, 3, 16)}} << standard
                                                                  << "Data inicial deve ser menor que data final.";
        QTest::addRow("%s: status other than P or A", n.data()) << k << TValues{{"IDSITUSOLISUP", "C"}} << standard
                                                              << "Situação \"C\" não pode ser gravada pela manutenção de solicitações.";
        QTest::addRow("%s: text longer than its field", n.data()) << k << TValues{{"NRVERPROPFAS", "123"}} << standard
                                                                << "O campo NRVERPROPFAS excede 2 caracteres.";
        QTest::addRow("%s: product outside the expense group", n.data())
            << k << TValues{} << QList<TValues>{{{"CDPRODSOLISUP", "0000000010"}, {"QTPRODSOLISUP", 1.0}, {"VRITEMSOLISUP", 10.0}}}
            << "Produto 0000000010 não cadastrado como produto de despesa.";
        // The limit is the supply type's (002: 50.01 for this product), whatever the packet says.
        QTest::addRow("%s: value above the limit", n.data())
            << k << TValues{{"CDTIPOSUPRI", "002"}} << QList<TValues>{{{"CDPRODSOLISUP", "0000000006"}, {"QTPRODSOLISUP", 1.0}, {"VRLIMITESOLISUP", 50.01}, {"VRITEMSOLISUP", 50.02}}}
            << "Valor do item deve ser menor ou igual ao valor limite.";
        // A negative quantity has its own message, different from that of a quantity of zero in
        // the next row.
        QTest::addRow("%s: negative quantity", n.data())
            << k << TValues{} << QList<TValues>{{{"CDPRODSOLISUP", "0000000006"}, {"QTPRODSOLISUP", -1.0}, {"VRITEMSOLISUP", 5.0}}}
            << "Quantidade de itens do suprimento deve ser maior que zero.";
        // The item rules of the screens hold on the server, with the type's limits from the database.
        QTest::addRow("%s: zero quantity", n.data())
            << k << TValues{} << QList<TValues>{{{"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 0.0}, {"VRLIMITESOLISUP", 80.0}, {"VRITEMSOLISUP", 10.0}}}
            << "A quantidade dever ser informada.";
        QTest::addRow("%s: zero value", n.data())
            << k << TValues{} << QList<TValues>{{{"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 1.0}, {"VRLIMITESOLISUP", 80.0}, {"VRITEMSOLISUP", 0.0}}}
            << "Valor do item deve ser informado.";
        QTest::addRow("%s: limit dropped by the client", n.data())
            << k << TValues{} << QList<TValues>{{{"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 1.0}, {"VRLIMITESOLISUP", 0.0}, {"VRITEMSOLISUP", 80.01}}}
            << "Valor do item deve ser menor ou igual ao valor limite.";
        QTest::addRow("%s: limit raised by the client", n.data())
            << k << TValues{} << QList<TValues>{{{"CDPRODSOLISUP", "0000000002"}, {"QTPRODSOLISUP", 1.0}, {"VRLIMITESOLISUP", 9999.0}, {"VRITEMSOLISUP", 351.0}}}
            << "Valor do item deve ser menor ou igual ao valor limite.";
        // Neither NaN nor 1e300 can be turned into a calendar day. They are refused by field name
        // before they could reach a date column.
        QTest::addRow("%s: start of use not a calendar day", n.data()) << k << TValues{{"DTINIUTILIZASUP", TDateTime(std::nan(""))}} << standard
                                                                     << "Data inválida no campo DTINIUTILIZASUP.";
        QTest::addRow("%s: end of use beyond the calendar", n.data()) << k << TValues{{"DTFINUTILIZASUP", TDateTime(1e300)}} << standard
                                                                    << "Data inválida no campo DTFINUTILIZASUP.";
        // Past what the stored doubles hold to the cent (products without a limit in type 002).
        QTest::addRow("%s: value past the ceiling", n.data())
            << k << TValues{{"CDTIPOSUPRI", "002"}} << QList<TValues>{{{"CDPRODSOLISUP", "0000000001"}, {"QTPRODSOLISUP", 1.0}, {"VRITEMSOLISUP", 1e11}}}
            << "Valor do item deve ser no máximo 99.999.999.999,99.";
        // The value of 0.50 keeps the line total at 5e10, below the ceiling, so it is the quantity
        // alone that is refused.
        QTest::addRow("%s: quantity past the ceiling", n.data())
            << k << TValues{{"CDTIPOSUPRI", "002"}} << QList<TValues>{{{"CDPRODSOLISUP", "0000000001"}, {"QTPRODSOLISUP", 1e11}, {"VRITEMSOLISUP", 0.5}}}
            << "Quantidade de itens do suprimento deve ser no máximo 99.999.999.999,99.";
        // Quantity and value are each within bounds, but 2 x 5e10 = 1e11 is just over
        // 99,999,999,999.99.
        QTest::addRow("%s: item total past the ceiling", n.data())
            << k << TValues{{"CDTIPOSUPRI", "002"}} << QList<TValues>{{{"CDPRODSOLISUP", "0000000001"}, {"QTPRODSOLISUP", 2.0}, {"VRITEMSOLISUP", 5e10}}}
            << "Total do item deve ser no máximo 99.999.999.999,99.";
        // Here each line passes as well, with 6e10 and 4e10, and the sum of 1e11 is what exceeds
        // the ceiling. The check on the request total is therefore separate from the one on the
        // items.
        QTest::addRow("%s: request total past the ceiling", n.data())
            << k << TValues{{"CDTIPOSUPRI", "002"}}
            << QList<TValues>{{{"CDPRODSOLISUP", "0000000001"}, {"QTPRODSOLISUP", 1.0}, {"VRITEMSOLISUP", 6e10}},
                              {{"CDPRODSOLISUP", "0000000002"}, {"QTPRODSOLISUP", 1.0}, {"VRITEMSOLISUP", 4e10}}}
            << "Total da solicitação deve ser no máximo 99.999.999.999,99.";
        QTest::addRow("%s: the same product twice", n.data())
            << k << TValues{}
            << QList<TValues>{{{"CDPRODSOLISUP", "0000000005"}, {"QTPRODSOLISUP", 1.0}, {"VRITEMSOLISUP", 5.0}},
                              {{"CDPRODSOLISUP", "0000000005"}, {"QTPRODSOLISUP", 2.0}, {"VRITEMSOLISUP", 5.0}}}
            << "Produto 0000000005 informado mais de uma vez nos itens.";
    }
}

void tst_ReembSupri::insertRefusals()
{
    KMR_HARNESS();
    QFETCH(TValues, header);
    QFETCH(QList<TValues>, items);
    QFETCH(QString, message);
    TNewRequest n = NewRequest(h, header, items);
    const Variant a = h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetIncReemb"), {n.Request.ToVariant(), n.Items.ToVariant()});
    QCOMPARE(Status0(a), message);
    // Nothing half-written: no request, no item, no history, no number used.
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM SOLISUPRI"), 35);
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM ITSOLISUPRI"), 44);
    QCOMPARE(Count(h, "SELECT NRULTIMO FROM NUMSOLISUPRI WHERE CDFILIAL = '0001'"), 18);
}

// Six threads save five requests each in the same branch, so they compete for one counter. The
// test requires that every save succeeds and that the 30 numbers are distinct and without gaps.
void tst_ReembSupri::concurrentInserts()
{
    KMR_HARNESS();
    constexpr int kThreads = 6, kEach = 5;
    // The packets are built once, before the threads start, and the threads only read them. They
    // can all send the same request because the key in it is TEMP.
    const TNewRequest n = NewRequest(h);
    const Variant req = n.Request.ToVariant(), items = n.Items.ToVariant();
    QMutex mutex;
    QStringList keys, failures;
    QList<QThread *> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each client on its own connection, as several workstations would be.
        threads << QThread::create([&] {
            // An exception that left the thread's function would end the whole program, so the
            // expected kind is caught here and reported through the failures list.
            try {
                auto c = h.NewConnection(QStringLiteral("ANA"), QStringLiteral("KMR02000.rdmReembSupri"));
                for (int i = 0; i < kEach; ++i) {
                    // The call takes its arguments by reference, so each save gets an array of its
                    // own.
                    VariantArray args{req, items};
                    const Variant a = THarness::CallOn(*c, QStringLiteral("SetIncReemb"), args);
                    // The lock is taken after the call, and protects just the two lists. Held any
                    // earlier it would put the saves in a queue, and the test would no longer have
                    // them overlap.
                    QMutexLocker lock(&mutex);
                    if (Status0(a) == QLatin1String("OK"))
                        keys << a[1].ToString();
                    else
                        failures << Status0(a);
                }
            } catch (const Exception &e) {
                QMutexLocker lock(&mutex);
                failures << e.Message();
            }
        });
        threads.last()->start();
    }
    // The threads are waited for before the first comparison. They work on this function's locals
    // by reference, and a failing QCOMPARE would return while they were still running.
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    QCOMPARE(failures, QStringList());
    QCOMPARE(keys.size(), kThreads * kEach);
    // A number given out twice would make the set smaller than the list.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), kThreads * kEach);
    // The keys have a fixed width with leading zeros, so text order is number order. With 30
    // distinct keys from 19 to 18 + 30 = 48, none in between can be missing.
    keys.sort();
    QCOMPARE(keys.first(), QStringLiteral("00010000000019"));
    QCOMPARE(keys.last(), QStringLiteral("0001%1").arg(18 + kThreads * kEach, 10, 10, QLatin1Char('0')));
    // Two items for each request, 60 in all, so no save lost its items to another.
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM ITSOLISUPRI WHERE NRSOLISUPRI > '0000000018' AND CDFILISOLI = '0001'"), 2 * kThreads * kEach);
}

void tst_ReembSupri::update()
{
    KMR_HARNESS();
    TDataPacket all = AllRequests(h);
    const int row = RowOf(all, QStringLiteral("0001"), QStringLiteral("0000000001"));
    // The first four fields are ones the operator may change. The total, the request date and the
    // requester are changed too, and the checks below expect the server to ignore those without
    // refusing the save.
    Edit(all, row, {{"CDCENTCUST", "0004"}, {"DSOBSSOLISUP", "Cliente adiou a visita"}, {"NRPROPOSFAS", "P-2025-01"}, {"CDCLIENTE", "CLI9"},
                    {"VRAPROVADOSUP", 1.0}, {"DTSOLISUPRI", Day(2020, 1, 1)}, {"CDOPERSOLI", "CARLA"}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetUpdReemb"), {all.ToVariant(), "0001", "0000000001"})), QStringLiteral("OK"));
    // A save that changes no status is in the request's history too, described.
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM HISTSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001' AND IDSITUANTERIOR = 'P' "
                      "AND IDSITUNOVA = 'P' AND DSEVENTO = 'Solicitação alterada' AND CDOPERADOR = 'ANA'"), 1);
    const TDataPacket back = AllRequests(h);
    const int r = RowOf(back, QStringLiteral("0001"), QStringLiteral("0000000001"));
    QCOMPARE(Value(back, r, "CDCENTCUST").ToString(), QStringLiteral("0004"));
    // The name is not in the edit. It comes from the join on the new code, so it shows that the
    // code itself was stored.
    QCOMPARE(Value(back, r, "NMCENTCUST").ToString(), QStringLiteral("Tecnologia da Informação"));
    QCOMPARE(Value(back, r, "DSOBSSOLISUP").ToString(), QStringLiteral("Cliente adiou a visita"));
    QCOMPARE(Value(back, r, "NRPROPOSFAS").ToString(), QStringLiteral("P-2025-01"));
    QCOMPARE(Value(back, r, "CDCLIENTE").ToString(), QStringLiteral("CLI9"));
    // The total follows the items, the request date and the requester are the server's.
    QCOMPARE(Value(back, r, "VRAPROVADOSUP").ToDouble(), 1200.0 + 3 * 45.5);
    QCOMPARE(Value(back, r, "DTSOLISUPRI").ToDateTime(), Day(2025, 2, 17));
    QCOMPARE(Value(back, r, "CDOPERSOLI").ToString(), QStringLiteral("ANA"));

    // Approving on save: BRUNO approves his own pending request; the history records it.
    TDataPacket again = AllRequests(h);
    const int mine = RowOf(again, QStringLiteral("0001"), QStringLiteral("0000000003"));
    Edit(again, mine, {{"CDOPERAPROV", "BRUNO"}, {"IDSITUSOLISUP", "A"}});
    // The packet holds the whole list, so the branch and number tell the server which request is
    // meant. No grant is needed, as the approver is the operator who is saving.
    QCOMPARE(Status0(h.Reemb(QStringLiteral("BRUNO"), QStringLiteral("SetUpdReemb"), {again.ToVariant(), "0001", "0000000003"})), QStringLiteral("OK"));
    const TDataPacket after = AllRequests(h);
    QCOMPARE(Value(after, RowOf(after, "0001", "0000000003"), "IDSITUSOLISUP").ToString(), QStringLiteral("A"));
    QCOMPARE(Value(after, RowOf(after, "0001", "0000000003"), "DTAPROVSOLISUP").ToDateTime(), Day(2025, 3, 14));
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM HISTSOLISUPRI WHERE NRSOLISUPRI = '0000000003' AND CDFILISOLI = '0001' AND IDSITUANTERIOR = 'P' AND IDSITUNOVA = 'A'"), 1);
}

// Access depends on the status and on who asks. A pending request may be changed by its requester
// or a manager of its supplier, an approved one by a manager and with the approver's
// authentication if that is another operator, a released or concluded one by neither. An empty
// grant means that nobody has authenticated.
void tst_ReembSupri::updateAccess_data()
{
    AddDialectColumn();
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("number");   // of branch 0001
    QTest::addColumn<TValues>("change");
    QTest::addColumn<QString>("grant");
    QTest::addColumn<QString>("answer");
    const TValues obs{{"DSOBSSOLISUP", "alterada"}};
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: pending, requester", n.data()) << k << "ANA" << "0000000001" << obs << "" << "OK";
        QTest::addRow("%s: pending, manager of the supplier", n.data()) << k << "BRUNO" << "0000000001" << obs << "" << "OK";
        QTest::addRow("%s: pending, neither", n.data()) << k << "CARLA" << "0000000001" << obs << "" << kNaoAltera;
        QTest::addRow("%s: approved, requester", n.data()) << k << "ANA" << "0000000006" << obs << "" << kNaoAltera;
        QTest::addRow("%s: approved, manager who is the approver", n.data()) << k << "BRUNO" << "0000000006" << obs << "" << "OK";
        QTest::addRow("%s: approved by another, authenticated", n.data()) << k << "BRUNO" << "0000000010" << obs << "CARLA" << "OK";
        QTest::addRow("%s: approved by another, not authenticated", n.data()) << k << "BRUNO" << "0000000010" << obs << "" << "Essa operação deve ser autenticada.";
        QTest::addRow("%s: released", n.data()) << k << "BRUNO" << "0000000013" << obs << "" << "Operação bloqueada! Solicitação está Liberada.";
        QTest::addRow("%s: concluded", n.data()) << k << "BRUNO" << "0000000015" << obs << "" << "Operação Bloqueada! Solicitação está Concluída.";
        QTest::addRow("%s: approver not a manager of the supplier", n.data())
            << k << "BRUNO" << "0000000001" << TValues{{"CDOPERAPROV", "CARLA"}, {"IDSITUSOLISUP", "A"}} << "CARLA"
            << "Operador não cadastrado para o código e fornecedor informados.";
        QTest::addRow("%s: requester names an approver without authentication", n.data())
            << k << "ANA" << "0000000001" << TValues{{"CDOPERAPROV", "BRUNO"}, {"IDSITUSOLISUP", "A"}} << "" << "Essa operação deve ser autenticada.";
        QTest::addRow("%s: clearing the approver makes it pending", n.data())
            << k << "BRUNO" << "0000000006" << TValues{{"CDOPERAPROV", ""}, {"IDSITUSOLISUP", "P"}} << "" << "OK";
        QTest::addRow("%s: the requesting branch cannot change", n.data())
            << k << "ANA" << "0000000001" << TValues{{"CDFILISOLI", "0002"}} << ""
            << "A filial solicitante e o número de uma solicitação gravada não podem ser alterados.";
    }
}

void tst_ReembSupri::updateAccess()
{
    KMR_HARNESS();
    QFETCH(QString, op);
    QFETCH(QString, number);
    QFETCH(TValues, change);
    QFETCH(QString, grant);
    QFETCH(QString, answer);
    if (!grant.isEmpty())
        h.Grant(op, grant);
    TDataPacket all = AllRequests(h, op);
    // The row is looked up before the edit, since one case changes the branch and the row could
    // not be found under its old key afterwards.
    const int row = RowOf(all, QStringLiteral("0001"), number);
    Edit(all, row, change);
    // As the screen calls it: the current branch and number of the edited request.
    const Variant sentFili = Value(all, row, "CDFILISOLI"), sentNr = Value(all, row, "NRSOLISUPRI");
    QCOMPARE(Status0(h.Reemb(op, QStringLiteral("SetUpdReemb"), {all.ToVariant(), sentFili, sentNr})), answer);
    const TDataPacket back = AllRequests(h);
    const int r = RowOf(back, QStringLiteral("0001"), number);
    if (answer != QLatin1String("OK")) {
        // The whole stored row is compared with the values it was loaded with, so a refused save
        // that wrote just one column would show.
        QCOMPARE(back.Rows[r].Current, all.Rows[row].Original);   // untouched
        return;
    }
    const QString approver = Value(back, r, "CDOPERAPROV").ToString();
    // Status and approver go together after an accepted save: without an approver the request is
    // pending, with one it is approved. This also covers the case where the manager clears the
    // approver.
    QCOMPARE(Value(back, r, "IDSITUSOLISUP").ToString(), approver.isEmpty() ? QStringLiteral("P") : QStringLiteral("A"));
}

void tst_ReembSupri::staleSave()
{
    KMR_HARNESS();
    // ANA and BRUNO load the same pending request; ANA saves first.
    TDataPacket ana = AllRequests(h, QStringLiteral("ANA"));
    TDataPacket bruno = AllRequests(h, QStringLiteral("BRUNO"));
    // The two packets are loaded before either is saved, so both hold the same original values for
    // request 4.
    const int ra = RowOf(ana, "0001", "0000000004"), rb = RowOf(bruno, "0001", "0000000004");
    Edit(ana, ra, {{"DSOBSSOLISUP", "versão da Ana"}});
    Edit(bruno, rb, {{"CDCENTCUST", "0002"}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetUpdReemb"), {ana.ToVariant(), "0001", "0000000004"})), QStringLiteral("OK"));
    // BRUNO changed a different field from ANA's and is refused all the same. The check looks at
    // what he had loaded, not just at the fields he wants to write, so changes of two users are
    // not merged.
    QCOMPARE(Status0(h.Reemb(QStringLiteral("BRUNO"), QStringLiteral("SetUpdReemb"), {bruno.ToVariant(), "0001", "0000000004"})), kStale);
    const TDataPacket back = AllRequests(h);
    const int r = RowOf(back, "0001", "0000000004");
    QCOMPARE(Value(back, r, "DSOBSSOLISUP").ToString(), QStringLiteral("versão da Ana"));
    // The cost centre is still the one from before, so nothing of the refused save was stored.
    QCOMPARE(Value(back, r, "CDCENTCUST").ToString(), QStringLiteral("0003"));

    // Reloaded, BRUNO's change goes through.
    TDataPacket fresh = AllRequests(h, QStringLiteral("BRUNO"));
    Edit(fresh, RowOf(fresh, "0001", "0000000004"), {{"CDCENTCUST", "0002"}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("BRUNO"), QStringLiteral("SetUpdReemb"), {fresh.ToVariant(), "0001", "0000000004"})), QStringLiteral("OK"));

    // Items: the later save of the same item from stale values is refused too.
    TDataPacket i1 = ItemsOf(h, "0001", "0000000004"), i2 = ItemsOf(h, "0001", "0000000004");
    Edit(i1, 0, {{"QTPRODSOLISUP", 5.0}, {"VRTOTAL", 5 * 37.25}});
    Edit(i2, 0, {{"VRITEMSOLISUP", 30.0}, {"VRTOTAL", 4 * 30.0}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetItensReemb"), {i1.ToVariant()})), QStringLiteral("OK"));
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetItensReemb"), {i2.ToVariant()})),
             QStringLiteral("O item do produto 0000000004 foi alterado por outro usuário. Atualize os itens (Verificar) e refaça a alteração."));
    // The value is still 37.25; the 30.00 of the refused save was not written.
    QCOMPARE(Value(ItemsOf(h, "0001", "0000000004"), 0, "VRITEMSOLISUP").ToDouble(), 37.25);
}

void tst_ReembSupri::items()
{
    KMR_HARNESS();
    // Pending 0001/0000000001 of ANA: items 0000000001 and 0000000003.
    TDataPacket p = ItemsOf(h, "0001", "0000000001");
    // One save carries a change, a deletion and an insertion. Row 1 becomes 4 x 45.50 = 182.00.
    Edit(p, 1, {{"QTPRODSOLISUP", 4.0}, {"VRTOTAL", 182.0}});
    Delete(p, 0);
    Insert(p, {{"CDFILISOLI", "0001"}, {"NRSOLISUPRI", "0000000001"}, {"CDPRODSOLISUP", "0000000002"}, {"QTPRODSOLISUP", 2.0},
               {"VRLIMITESOLISUP", 350.0}, {"VRITEMSOLISUP", 300.0}, {"VRTOTAL", 600.0}, {"IDREEMBVRPROD", "S"}, {"NMFORNSOLISUP", "Hotel Central"}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("ANA"), QStringLiteral("SetItensReemb"), {p.ToVariant()})), QStringLiteral("OK"));
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM HISTSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001' "
                      "AND DSEVENTO = 'Itens alterados' AND CDOPERADOR = 'ANA'"), 1);
    // Product 1 is gone and product 2 is new, so in order of product code row 0 is now the
    // inserted item and row 1 the edited one.
    const TDataPacket back = ItemsOf(h, "0001", "0000000001");
    QCOMPARE(back.Rows.size(), 2);
    QCOMPARE(Value(back, 0, "CDPRODSOLISUP").ToString(), QStringLiteral("0000000002"));
    QCOMPARE(Value(back, 0, "NMFORNSOLISUP").ToString(), QStringLiteral("Hotel Central"));
    // The inserted row was sent without a product name, so this one comes from the product table.
    QCOMPARE(Value(back, 0, "NMPRODUTO").ToString(), QStringLiteral("Hospedagem"));
    QCOMPARE(Value(back, 1, "QTPRODSOLISUP").ToDouble(), 4.0);
    QCOMPARE(Value(back, 1, "VRTOTAL").ToDouble(), 182.0);
    const TDataPacket all = AllRequests(h);
    // The header total was not sent by this call. The server brought it up to date with the items:
    // 600.00 + 182.00 = 782.00.
    QCOMPARE(Value(all, RowOf(all, "0001", "0000000001"), "VRAPROVADOSUP").ToDouble(), 782.0);

    // A product may move from one row to another in the same save.
    TDataPacket q = ItemsOf(h, "0001", "0000000001");
    // The product is part of the item's key, so this edit changes the key of a stored row. The
    // server has to find the item under its old product to write the new one.
    Edit(q, 0, {{"CDPRODSOLISUP", "0000000001"}});
    QCOMPARE(Status0(h.Reemb(QStringLiteral("BRUNO"), QStringLiteral("SetItensReemb"), {q.ToVariant()})), QStringLiteral("OK"));
    QCOMPARE(Value(ItemsOf(h, "0001", "0000000001"), 0, "CDPRODSOLISUP").ToString(), QStringLiteral("0000000001"));
}

// Items can be changed only while the request is pending. BRUNO may save the header of approved
// request 6, as updateAccess shows, but not its items. The change column names the edit that
// itemRefusals makes, because a packet edit cannot be written as plain table data.
void tst_ReembSupri::itemRefusals_data()
{
    AddDialectColumn();
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("change");   // "edit", "teto", "deleteAll", "duplicate"
    QTest::addColumn<QString>("message");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: approved request", n.data()) << k << "BRUNO" << "0000000006" << "edit" << "Operação bloqueada! Solicitação está Aprovada.";
        QTest::addRow("%s: released request", n.data()) << k << "BRUNO" << "0000000013" << "edit" << "Operação bloqueada! Solicitação está Liberada.";
        QTest::addRow("%s: concluded request", n.data()) << k << "BRUNO" << "0000000015" << "edit" << "Operação Bloqueada! Solicitação está Concluída.";
        QTest::addRow("%s: neither requester nor manager", n.data()) << k << "ELISA" << "0000000001" << "edit" << kNaoAltera;
        QTest::addRow("%s: every item deleted", n.data()) << k << "ANA" << "0000000001" << "deleteAll" << "Itens do reembolso devem ser informados.";
        QTest::addRow("%s: a quantity past the ceiling", n.data()) << k << "ANA" << "0000000001" << "teto"
                                                                  << "Quantidade de itens do suprimento deve ser no máximo 99.999.999.999,99.";
        QTest::addRow("%s: a product already in the list", n.data()) << k << "ANA" << "0000000001" << "duplicate"
                                                                   << "O produto 0000000003 já está nos itens da solicitação (incluído por outro usuário?). Atualize os itens (Verificar).";
    }
}

void tst_ReembSupri::itemRefusals()
{
    KMR_HARNESS();
    QFETCH(QString, op);
    QFETCH(QString, number);
    QFETCH(QString, change);
    QFETCH(QString, message);
    TDataPacket p = ItemsOf(h, "0001", number);
    // A copy from before the edits, to compare the stored items with after the refusal.
    const TDataPacket before = p;
    if (change == QLatin1String("edit")) {
        // An ordinary quantity, so the refusal comes from the request's status or the operator's
        // rights and not from the item.
        Edit(p, 0, {{"QTPRODSOLISUP", 9.0}});
    } else if (change == QLatin1String("teto")) {
        Edit(p, 0, {{"QTPRODSOLISUP", 1e12}});
    } else if (change == QLatin1String("deleteAll")) {
        // The index runs straight up to the row count, which reaches each row because Delete marks
        // a row and leaves it in the list.
        for (int i = 0; i < p.Rows.size(); ++i)
            Delete(p, i);
    } else {
        // Request 1 already has product 3 as a stored item, which makes this a different case from
        // the same product sent twice in one new request.
        Insert(p, {{"CDFILISOLI", "0001"}, {"NRSOLISUPRI", number}, {"CDPRODSOLISUP", "0000000003"}, {"QTPRODSOLISUP", 1.0}, {"VRITEMSOLISUP", 1.0}});
    }
    QCOMPARE(Status0(h.Reemb(op, QStringLiteral("SetItensReemb"), {p.ToVariant()})), message);
    QCOMPARE(ItemsOf(h, "0001", number).Rows, before.Rows);
}

// The order of the checks shows in the answers. For a released or concluded request even an
// operator without rights is told the status. For an approved one the rights come first: the
// requester gets the permission message, and the manager learns that it was approved.
void tst_ReembSupri::remove_data()
{
    AddDialectColumn();
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("answer");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: pending, requester", n.data()) << k << "ANA" << "0000000001" << "OK";
        QTest::addRow("%s: pending, manager", n.data()) << k << "BRUNO" << "0000000002" << "OK";
        QTest::addRow("%s: pending, neither", n.data()) << k << "CARLA" << "0000000001" << kNaoAltera;
        QTest::addRow("%s: approved, manager", n.data()) << k << "BRUNO" << "0000000006" << "Solicitação de suprimento foi aprovada.";
        QTest::addRow("%s: approved, requester only", n.data()) << k << "ANA" << "0000000006" << kNaoAltera;
        QTest::addRow("%s: released, anyone", n.data()) << k << "ELISA" << "0000000013" << "Solicitação de suprimento foi liberada.";
        QTest::addRow("%s: concluded, anyone", n.data()) << k << "ELISA" << "0000000015" << "Solicitação de suprimento está concluida.";
        QTest::addRow("%s: unknown request", n.data()) << k << "ANA" << "0000000099"
                                                      << "Solicitação de suprimento não encontrada. Ela pode ter sido excluída por outro usuário.";
    }
}

void tst_ReembSupri::remove()
{
    KMR_HARNESS();
    QFETCH(QString, op);
    QFETCH(QString, number);
    QFETCH(QString, answer);
    // Counted before the call, so a refused deletion can be checked for having left the items in
    // place.
    const int itemsBefore = ItemsOf(h, "0001", number).Rows.size();
    QCOMPARE(Status0(h.Reemb(op, QStringLiteral("SetExclReemb"), {"0001", number})), answer);
    const bool gone = answer == QLatin1String("OK");
    // The request must be missing after a successful deletion, and number 99 is missing in any
    // case because it never existed. For the other refusals it must still be in the list.
    QCOMPARE(RowOf(AllRequests(h), "0001", number) < 0, gone || number == QLatin1String("0000000099"));
    QCOMPARE(ItemsOf(h, "0001", number).Rows.size(), gone ? 0 : itemsBefore);
    // The history outlives the request: after the deletion it holds one line with status X for the
    // key.
    if (gone)
        QCOMPARE(Count(h, QStringLiteral("SELECT COUNT(*) FROM HISTSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '%1' AND IDSITUNOVA = 'X'").arg(number)), 1);
}

// Supplies main() with a QCoreApplication, so the test runs without a display. The moc include
// after it is needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ReembSupri)
#include "tst_reembsupri.moc"
