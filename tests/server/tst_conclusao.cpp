// Concluding reimbursements on the demo database (each outcome of the eight-element answer arising
// from its data), corrected accounting entries sent back, the accounting-entry reader and the
// saved screen options; the same cases on SQLite and embedded Firebird, over a loopback socket.
#include "ReembSupriHarness.h"
#include <QSqlQuery>
#include <cmath>

namespace {

// Drives SetConcluiReemb through the harness and checks both its answer and what the database
// holds afterwards. Conclude sends the call and wraps the answer, ErrorLines counts the faulty
// entries in a returned packet, and Request and Count read the stored state back, one through the
// server and the other by direct SQL. The correction tests work in rounds: the entry packets of
// one answer are edited and sent with the next call, so the order of the calls matters within a
// test. Each data row builds its own THarness, so a conclusion made in one row is not carried into
// the next by the test.
const QString kObj = QStringLiteral("KMR02000.rdmReembSupri");

// The answer of SetConcluiReemb. Element 0 is the overall result, 1 the status of the expense
// entries and 2 their packet, 3 the message about the items, 4 the status of the payable, 5 that
// of its entries and 6 their packet, and 7 reports a locked document. Text uses value(), so an
// index past the end of a short answer reads a default Variant and does not fail on the access.
struct TAnswer {
    VariantArray V;
    QString Text(int i) const { return V.value(i).ToString(); }
};

// Sends one conclusion as op. An empty argOp repeats op as the operator argument; another value
// lets a test name someone other than the session's operator. The corrected payable entries
// (conta) go before the expense entries (desp), although the answer returns them the other way
// round, in elements 6 and 2.
TAnswer Conclude(THarness &h, const QString &op, const QString &fili, const QString &nr, TDateTime due = Day(2025, 3, 21),
                 const Variant &conta = Variant::Null(), const Variant &desp = Variant::Null(), const QString &filiProc = QStringLiteral("0001"),
                 const QString &argOp = QString())
{
    const Variant a = h.Reemb(op, QStringLiteral("SetConcluiReemb"), {fili, nr, filiProc, argOp.isEmpty() ? op : argOp, due, conta, desp});
    // An answer that is no array becomes element 0 of a list of one, so the comparison of Text(0)
    // shows what the server said.
    return {a.IsArray() ? a.ToArray() : VariantArray{a}};
}

// Counts the rows whose DSERRO is filled. Without entries the element is null or empty, which
// counts as 0 and is not decoded as a packet.
int ErrorLines(const Variant &entries)
{
    if (entries.IsNullOrEmpty())
        return 0;
    const TDataPacket p = Packet(entries);
    int n = 0;
    for (int i = 0; i < p.Rows.size(); ++i)
        if (!Value(p, i, "DSERRO").ToString().isEmpty())
            ++n;
    return n;
}

// Runs a counting query on the owner's connection, past the server. The result is -1 when the
// query fails, so a mistake in the SQL cannot pass for a count of zero. The connection name is
// fixed, therefore each call must remove it before the next one opens it.
int Count(THarness &h, const QString &sql)
{
    QSqlDatabase db = h.Db.OpenOwner(QStringLiteral("count"));
    int n = -1;
    {
        // The query lives in its own block because it must be destroyed before the connection is
        // closed and removed.
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            n = q.value(0).toInt();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
}

// Fetches one request as the server lists it, reading as DIEGO whichever operator the case
// concludes with. The packet returned has the full field list and one row, or no row when the
// request is not found, so callers can read row 0 only of a request that exists.
TDataPacket Request(THarness &h, const QString &fili, const QString &nr)
{
    VariantArray f = NoFilter();
    // Element 2 filters by requesting branch and takes a quoted value, for example '0003'.
    f[2] = QStringLiteral("'%1'").arg(fili);
    TDataPacket p = Packet(h.Reemb(QStringLiteral("DIEGO"), QStringLiteral("GetReembSupri"), f));
    const int row = RowOf(p, fili, nr);
    TDataPacket one;
    one.FieldDefs = p.FieldDefs;
    if (row >= 0)
        one.Rows << p.Rows[row];
    return one;
}

// A macro and not a function: h must stay alive in the test that uses it, and QVERIFY2 has to
// return from that test when the database could not be set up.
#define KMR_HARNESS()                                                                              \
    QFETCH(TTestDatabase::TKind, kind);                                                            \
    THarness h(kind);                                                                              \
    QVERIFY2(h.IsValid(), qPrintable(h.Db.ErrorString()))

// One row for each database kind, for the tests whose only parameter is the kind.
void DialectRows()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    for (auto k : TTestDatabase::Kinds())
        QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name and the suffix _data, so a
// new test here needs both.
class tst_Conclusao : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data();
    void outcomes();
    void success_data() { DialectRows(); }
    void success();
    void correctedEntries_data() { DialectRows(); }
    void correctedEntries();
    void correctionOnlyOfEntriesInError_data() { DialectRows(); }
    void correctionOnlyOfEntriesInError();
    void lancCont_data() { DialectRows(); }
    void lancCont();
    void opcoes_data() { DialectRows(); }
    void opcoes();
    void unreadableArguments_data();
    void unreadableArguments();
};

// Each row names who concludes which request and what must come back. ERROCONCLUI in element 0
// means that a later element tells the cause; an early refusal puts its message in element 0 and
// leaves the other statuses OK.
void tst_Conclusao::outcomes_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("fili");
    QTest::addColumn<QString>("nr");
    QTest::addColumn<TDateTime>("due");
    QTest::addColumn<QString>("filiProc");
    QTest::addColumn<QString>("argOp");
    QTest::addColumn<QStringList>("expected");   // elements 0, 1, 3, 4, 5, 7
    // Elements 2 and 6 are packets, so they are compared by their number of lines in error and not
    // as text.
    QTest::addColumn<int>("expenseErrors");
    QTest::addColumn<int>("payableErrors");
    const TDateTime due = Day(2025, 3, 21);
    const QString E = QStringLiteral("ERROCONCLUI"), OK = QStringLiteral("OK");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: concluded", n.data()) << k << "BRUNO" << "0001" << "0000000007" << due << "0001" << "" << QStringList{OK, OK, OK, OK, OK, OK} << 0 << 0;
        QTest::addRow("%s: no items", n.data()) << k << "BRUNO" << "0001" << "0000000012" << due << "0001" << ""
                                               << QStringList{E, OK, "Reembolso sem itens não pode ser concluído.", OK, OK, OK} << 0 << 0;
        QTest::addRow("%s: expense account missing", n.data()) << k << "DIEGO" << "0003" << "0000000005" << due << "0003" << ""
                                                              << QStringList{E, "ERROCTB", OK, OK, OK, OK} << 1 << 0;
        QTest::addRow("%s: payable not parametrised", n.data()) << k << "BRUNO" << "0001" << "0000000009" << due << "0001" << ""
                                                               << QStringList{E, OK, OK, "PARAMETRIZACAO", OK, OK} << 0 << 0;
        QTest::addRow("%s: document already registered", n.data()) << k << "BRUNO" << "0001" << "0000000010" << due << "0001" << ""
                                                                  << QStringList{E, OK, OK, "DOC_INF", OK, OK} << 0 << 0;
        // Element 4 has the same ERROGERACONTA as for a faulty payable entry; what tells the lock
        // apart is ALT_BLOQ in element 7, with element 5 still OK.
        QTest::addRow("%s: document locked by another session", n.data()) << k << "BRUNO" << "0001" << "0000000011" << due << "0001" << ""
                                                                         << QStringList{E, OK, OK, "ERROGERACONTA", OK, "ALT_BLOQ"} << 0 << 0;
        // The request belongs to branch 0002 but is processed by 0001, so the two branch arguments
        // differ here.
        QTest::addRow("%s: payable account not in the chart", n.data()) << k << "BRUNO" << "0002" << "0000000004" << due << "0001" << ""
                                                                       << QStringList{E, OK, OK, "ERROGERACONTA", "erro_contab", OK} << 0 << 1;
        // Both sides fail at once and both are reported: the error in the expenses does not keep
        // the payable's entries from being checked in the same call.
        QTest::addRow("%s: both entries in error", n.data()) << k << "DIEGO" << "0003" << "0000000006" << due << "0001" << ""
                                                            << QStringList{E, "ERROCTB", OK, "ERROGERACONTA", "erro_contab", OK} << 1 << 1;
        QTest::addRow("%s: operator without the right", n.data()) << k << "ANA" << "0001" << "0000000007" << due << "0001" << ""
                                                                 << QStringList{"Oper_naoconclui", OK, OK, OK, OK, OK} << 0 << 0;
        QTest::addRow("%s: pending request", n.data()) << k << "BRUNO" << "0001" << "0000000001" << due << "0001" << ""
                                                      << QStringList{"Somente solicitação de suprimento aprovada pode ser concluída.", OK, OK, OK, OK, OK} << 0 << 0;
        QTest::addRow("%s: already concluded", n.data()) << k << "DIEGO" << "0001" << "0000000015" << due << "0001" << ""
                                                        << QStringList{"Solicitação de suprimento já está concluída.", OK, OK, OK, OK, OK} << 0 << 0;
        // The 13th is one day before 14/03/2025, the date that success() finds stored as the
        // conclusion date.
        QTest::addRow("%s: due date before the entry date", n.data()) << k << "BRUNO" << "0001" << "0000000007" << Day(2025, 3, 13) << "0001" << ""
                                                                     << QStringList{"Data de Vencimento deve ser maior ou igual à Data de Entrada.", OK, OK, OK, OK, OK} << 0 << 0;
        QTest::addRow("%s: unknown processing branch", n.data()) << k << "BRUNO" << "0001" << "0000000007" << due << "0099" << ""
                                                                << QStringList{"Filial de processamento não cadastrada.", OK, OK, OK, OK, OK} << 0 << 0;
        // Day numbers that are no date of the calendar: refused, not compared nor stored.
        const QList<QPair<const char *, double>> noDates = {{"NaN", std::nan("")}, {"infinite", HUGE_VAL}, {"1e300", 1e300}, {"year 10000", 2958466.0}};
        // Day 2958465 is 31/12/9999, so 2958466 is the first day past the four-digit years. NaN
        // needs a check of its own, since every ordering comparison with it is false and a plain
        // due < entry test would let it through.
        for (const auto &[name, value] : noDates)
            QTest::addRow("%s: due date %s", n.data(), name) << k << "BRUNO" << "0001" << "0000000007" << TDateTime(value) << "0001" << ""
                                                           << QStringList{"Data de Vencimento inválida.", OK, OK, OK, OK, OK} << 0 << 0;
        // BRUNO may conclude this request, as the first row shows, and ANA may not. The message is
        // about the operator argument and not Oper_naoconclui, so the mismatch is what gets
        // reported.
        QTest::addRow("%s: operator argument not the session's", n.data()) << k << "ANA" << "0001" << "0000000007" << due << "0001" << "BRUNO"
                                                                          << QStringList{"O operador informado não é o operador conectado.", OK, OK, OK, OK, OK} << 0 << 0;
    }
}

void tst_Conclusao::outcomes()
{
    KMR_HARNESS();
    QFETCH(QString, op);
    QFETCH(QString, fili);
    QFETCH(QString, nr);
    QFETCH(TDateTime, due);
    QFETCH(QString, filiProc);
    QFETCH(QString, argOp);
    QFETCH(QStringList, expected);
    QFETCH(int, expenseErrors);
    QFETCH(int, payableErrors);
    // Taken before the call, because the refusals are judged by comparing the stored state before
    // and after.
    const TDataPacket before = Request(h, fili, nr);
    const int entriesBefore = Count(h, "SELECT COUNT(*) FROM LANCCONT");
    const TAnswer a = Conclude(h, op, fili, nr, due, Variant::Null(), Variant::Null(), filiProc, argOp);
    QCOMPARE(a.V.size(), 8);
    // The list skips elements 2 and 6 and must keep the order of the expected column: 0, 1, 3, 4,
    // 5, 7.
    QCOMPARE((QStringList{a.Text(0), a.Text(1), a.Text(3), a.Text(4), a.Text(5), a.Text(7)}), expected);
    QCOMPARE(ErrorLines(a.V[2]), expenseErrors);
    QCOMPARE(ErrorLines(a.V[6]), payableErrors);
    // Applies to early refusals and to ERROCONCLUI alike: a conclusion that fails in one part must
    // leave nothing of the other parts behind.
    if (expected[0] != QLatin1String("OK")) {
        // Nothing written: the request as it was, no entry, no payable.
        QCOMPARE(Request(h, fili, nr).Rows, before.Rows);
        QCOMPARE(Count(h, "SELECT COUNT(*) FROM LANCCONT"), entriesBefore);
    }
}

// Follows one conclusion through the tables it touches: the request, the payable, the status
// history and the expense entry, which is then read back through the accounting object.
void tst_Conclusao::success()
{
    KMR_HARNESS();
    const int payables = Count(h, "SELECT COUNT(*) FROM CONTAPAGAR");
    // Kept in a variable because CallRef passes the arguments by reference, and the check of
    // args[4] needs the value as it is after the call.
    VariantArray args{"0001", "0000000007", "0001", "BRUNO", Day(2025, 3, 21), Variant::Null(), Variant::Null()};
    const Variant a = h.CallRef(QStringLiteral("BRUNO"), kObj, QStringLiteral("SetConcluiReemb"), args);
    QCOMPARE(a[0].ToString(), QStringLiteral("OK"));
    QCOMPARE(args[4].ToDateTime(), Day(2025, 3, 21));   // the due date comes back unchanged

    const TDataPacket r = Request(h, "0001", "0000000007");
    QCOMPARE(Value(r, 0, "IDSITUSOLISUP").ToString(), QStringLiteral("C"));
    QCOMPARE(Value(r, 0, "DTCONCPRESTCONT").ToDateTime(), Day(2025, 3, 14));
    QCOMPARE(Value(r, 0, "DTVENCCONTPG").ToDateTime(), Day(2025, 3, 21));
    QCOMPARE(Value(r, 0, "CDEMPRESA").ToString(), QStringLiteral("01"));
    // This number and company 01 are the key with which GetLancCont reads the entry further down.
    QCOMPARE(Value(r, 0, "NRLANCCONTDESP").ToString(), QStringLiteral("000000000011"));
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM CONTAPAGAR"), payables + 1);
    // The document number is the branch followed by the request number: 0001 and 0000000007 give
    // 00010000000007.
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM CONTAPAGAR WHERE NRDOCUMENTO = '00010000000007' AND CDFILIAL = '0001' AND VRDOCUMENTO = 260 AND CDFORNECED = 'FOR002'"), 1);
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM HISTSOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000007' AND IDSITUANTERIOR = 'A' AND IDSITUNOVA = 'C' AND CDOPERADOR = 'BRUNO'"), 1);

    // The expense entry as the accounting command reads it.
    const TDataPacket e = Packet(h.Call(QStringLiteral("ANA"), QStringLiteral("Lib00101.LancCont"), QStringLiteral("GetLancCont"), {"01", "000000000011"}));
    QCOMPARE(e.Rows.size(), 3);
    QCOMPARE(Value(e, 0, "CDCONTA").ToString(), QStringLiteral("3.1.01.003"));
    QCOMPARE(Value(e, 0, "VRLANC").ToDouble(), 210.0);
    QCOMPARE(Value(e, 1, "IDDEBCRED").ToString(), QStringLiteral("D"));
    QCOMPARE(Value(e, 2, "IDDEBCRED").ToString(), QStringLiteral("C"));
    // The credit equals the 260 of the payable's VRDOCUMENTO; the first line carries 210 of it.
    QCOMPARE(Value(e, 2, "VRLANC").ToDouble(), 260.0);
    QCOMPARE(Value(e, 2, "CDCONTA").ToString(), QStringLiteral("2.1.05.001"));

    // A second conclusion of the same request is refused.
    QCOMPARE(Conclude(h, QStringLiteral("BRUNO"), "0001", "0000000007").Text(0), QStringLiteral("Solicitação de suprimento já está concluída."));
}

// Concludes a request with an error on both sides in several rounds: both reported, one correction
// taken and the other not, changed values refused, and at last success. Each round builds on the
// packets of an earlier answer.
void tst_Conclusao::correctedEntries()
{
    KMR_HARNESS();
    // 0003/0000000006: Estacionamento has no expense account in company 02, and branch 0004's
    // payable credits an account missing from the chart.
    TAnswer a = Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006");
    QCOMPARE(a.Text(1), QStringLiteral("ERROCTB"));
    QCOMPARE(a.Text(5), QStringLiteral("erro_contab"));
    TDataPacket desp = Packet(a.V[2]), conta = Packet(a.V[6]);
    QCOMPARE(desp.Rows.size(), 3);
    QCOMPARE(Value(desp, 1, "DSERRO").ToString(), QStringLiteral("Conta de despesa não parametrizada para o produto 0000000009 na empresa 02."));
    QCOMPARE(Value(conta, 1, "DSERRO").ToString(), QStringLiteral("Conta 2.1.99.999 não cadastrada no plano de contas da empresa 02."));

    // A synthetic account is still an error; the payable's correction is taken.
    Edit(desp, 1, {{"CDCONTA", "3.1"}});
    Edit(conta, 1, {{"CDCONTA", "2.1.01.001"}});
    // Conclude takes the payable's entries first and the expenses' second; swapped, each packet
    // would be checked against the wrong entry.
    a = Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006", Day(2025, 3, 21), conta.ToVariant(), desp.ToVariant());
    QCOMPARE(a.Text(0), QStringLiteral("ERROCONCLUI"));
    QCOMPARE(a.Text(1), QStringLiteral("ERROCTB"));
    // The conclusion as a whole still fails, but the payable's side is now OK, which leaves only
    // the expenses to correct.
    QCOMPARE(a.Text(4), QStringLiteral("OK"));
    QCOMPARE(Value(Packet(a.V[2]), 1, "DSERRO").ToString(), QStringLiteral("Conta 3.1 não é analítica: não recebe lançamentos."));

    // Entries whose values were changed are refused.
    TDataPacket forged = Packet(a.V[2]);
    // The account is the one accepted in the last round, so the refusal can only come from the
    // value, changed to 1 from the 30 checked at the end.
    Edit(forged, 1, {{"CDCONTA", "3.1.03.003"}, {"VRLANC", 1.0}});
    // The answer is not assigned to a, whose elements 2 and 6 must keep the packets of the
    // previous round for the final correction.
    QCOMPARE(Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006", Day(2025, 3, 21), a.V[6], forged.ToVariant()).Text(0),
             QStringLiteral("Os lançamentos contábeis das despesas devolvidos não correspondem aos da solicitação. Conclua o reembolso novamente."));

    // Corrected with an analytic account, the conclusion goes through with the chosen accounts.
    TDataPacket fixedDesp = Packet(a.V[2]);
    Edit(fixedDesp, 1, {{"CDCONTA", "3.1.03.003"}});
    a = Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006", Day(2025, 3, 21), a.V[6], fixedDesp.ToVariant());
    QCOMPARE(a.Text(0), QStringLiteral("OK"));
    const QString nr = Value(Request(h, "0003", "0000000006"), 0, "NRLANCCONTDESP").ToString();
    QCOMPARE(Count(h, QStringLiteral("SELECT COUNT(*) FROM LANCCONT WHERE CDEMPRESA = '02' AND NRLANCCONT = '%1' AND CDCONTA = '3.1.03.003' AND VRLANC = 30").arg(nr)), 1);
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM LANCCONT WHERE CDEMPRESA = '02' AND CDCONTA = '2.1.01.001' AND IDDEBCRED = 'C' AND VRLANC = 45"), 1);
}

// An operator may change the account only on lines the server marked with DSERRO. Each half of the
// test corrects the faulty lines properly and alters one line that had no error, so that this line
// alone explains the refusal.
void tst_Conclusao::correctionOnlyOfEntriesInError()
{
    KMR_HARNESS();
    // 0003/0000000006: line 2 of the expenses and line 2 of the payable are in error, the others not.
    TAnswer a = Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006");
    QCOMPARE(a.Text(1), QStringLiteral("ERROCTB"));
    TDataPacket desp = Packet(a.V[2]), conta = Packet(a.V[6]);
    QVERIFY(Value(desp, 0, "DSERRO").ToString().isEmpty());
    QVERIFY(Value(conta, 0, "DSERRO").ToString().isEmpty());
    const int entries = Count(h, "SELECT COUNT(*) FROM LANCCONT");

    // Correcting the entries in error and, besides, re-routing one that had none (the credit of
    // the expenses to another analytic account; the payable's debit): refused, nothing stored.
    Edit(desp, 1, {{"CDCONTA", "3.1.03.003"}});
    Edit(conta, 1, {{"CDCONTA", "2.1.01.001"}});
    // A copy, because desp with its proper correction alone is needed again for the payable's case
    // and for the final conclusion.
    TDataPacket rerouted = desp;
    // Index 2 is the entry the message calls lançamento 3. The account itself is a valid one,
    // accepted elsewhere in this test for the payable.
    Edit(rerouted, 2, {{"CDCONTA", "2.1.01.001"}});
    a = Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006", Day(2025, 3, 21), conta.ToVariant(), rerouted.ToVariant());
    QCOMPARE(a.Text(0), QStringLiteral("O lançamento 3 dos lançamentos contábeis das despesas não está em erro e não pode ser alterado. "
                                       "Conclua o reembolso novamente."));
    // The same for the payable: index 0 is lançamento 1, sent this time with the properly
    // corrected expenses.
    TDataPacket payable = conta;
    Edit(payable, 0, {{"CDCONTA", "3.1.03.003"}});
    a = Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006", Day(2025, 3, 21), payable.ToVariant(), desp.ToVariant());
    QCOMPARE(a.Text(0), QStringLiteral("O lançamento 1 dos lançamentos contábeis da conta a pagar não está em erro e não pode ser alterado. "
                                       "Conclua o reembolso novamente."));
    QCOMPARE(Count(h, "SELECT COUNT(*) FROM LANCCONT"), entries);
    // Still approved (A), so the request can be concluded by the call that follows.
    QCOMPARE(Value(Request(h, "0003", "0000000006"), 0, "IDSITUSOLISUP").ToString(), QStringLiteral("A"));

    // The entries in error alone corrected: concluded.
    QCOMPARE(Conclude(h, QStringLiteral("DIEGO"), "0003", "0000000006", Day(2025, 3, 21), conta.ToVariant(), desp.ToVariant()).Text(0),
             QStringLiteral("OK"));
}

// Checks the reader on an entry already in the demo data: the field layout, the line values and
// the answer for an entry that does not exist.
void tst_Conclusao::lancCont()
{
    KMR_HARNESS();
    const QString obj = QStringLiteral("Lib00101.LancCont");
    const TDataPacket p = Packet(h.Call(QStringLiteral("ELISA"), obj, QStringLiteral("GetLancCont"), {"01", "000000000001"}));
    QCOMPARE(p.FieldDefs.size(), 8);
    // The last member is the size, 0 for an integer and 200 for the text of DSERRO.
    QCOMPARE(p.FieldDefs[2], (TFieldDef{QStringLiteral("NRSEQLANC"), TFieldType::ftInteger, 0}));
    QCOMPARE(p.FieldDefs[7], (TFieldDef{QStringLiteral("DSERRO"), TFieldType::ftString, 200}));
    QCOMPARE(p.Rows.size(), 3);
    QCOMPARE(Value(p, 0, "NRSEQLANC").ToInt(), 1);
    QCOMPARE(Value(p, 0, "VRLANC").ToDouble(), 1100.0);
    QCOMPARE(Value(p, 2, "VRLANC").ToDouble(), 1240.0);
    // The error column is part of the layout even for a stored entry, where it is empty.
    QCOMPARE(Value(p, 2, "DSERRO").ToString(), QString());
    // An unknown entry is answered with a message in element 0 in place of a packet, so it is read
    // with Status0.
    const Variant missing = h.Call(QStringLiteral("ELISA"), obj, QStringLiteral("GetLancCont"), {"01", "999999999999"});
    QCOMPARE(Status0(missing), QStringLiteral("Lançamento contábil 999999999999 da empresa 01 não encontrado."));
}

void tst_Conclusao::opcoes()
{
    KMR_HARNESS();
    const QString obj = QStringLiteral("Kalvora.Opcoes");
    // Quotes, line breaks and accented letters are there to prove that the text comes back
    // character for character.
    const QString text = QStringLiteral("stTipoSup='001','003'\ndepDeSol=14/02/2025\nação=ç");
    QCOMPARE(Status0(h.Call(QStringLiteral("ANA"), obj, QStringLiteral("Grava"), {"KMR02100", text})), QStringLiteral("OK"));
    QCOMPARE(h.Call(QStringLiteral("ANA"), obj, QStringLiteral("Le"), {"KMR02100"}).ToString(), text);
    // Each operator has his own options; a screen without options reads empty.
    QCOMPARE(h.Call(QStringLiteral("BRUNO"), obj, QStringLiteral("Le"), {"KMR02100"}).ToString(), QString());
    QCOMPARE(h.Call(QStringLiteral("ANA"), obj, QStringLiteral("Le"), {"KMR02000"}).ToString(), QString());
    // A second Grava for the same screen replaces the whole text; the read after it finds nothing
    // of the first.
    QCOMPARE(Status0(h.Call(QStringLiteral("ANA"), obj, QStringLiteral("Grava"), {"KMR02100", "stFiliSoli='0002'"})), QStringLiteral("OK"));
    QCOMPARE(h.Call(QStringLiteral("ANA"), obj, QStringLiteral("Le"), {"KMR02100"}).ToString(), QStringLiteral("stFiliSoli='0002'"));
    // The screen code has 21 characters, against 8 in KMR02100, and is refused with a message in
    // place of OK.
    QCOMPARE(Status0(h.Call(QStringLiteral("ANA"), obj, QStringLiteral("Grava"), {QString(21, u'X'), "x"})),
             QStringLiteral("Código de tela inválido para as opções salvas."));
}

void tst_Conclusao::unreadableArguments_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<Variant>("due");
    QTest::addColumn<QString>("text");
    for (auto k : TTestDatabase::Kinds()) {
        const QByteArray n = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: due date a word", n.data()) << k << Variant(QStringLiteral("amanhã")) << "Não foi possível converter o valor 'amanhã' para data.";
        // An empty text means that the wording is not fixed; the test then asks only for some
        // message in element 0.
        QTest::addRow("%s: due date an array", n.data()) << k << Variant(VariantArray{Variant(1)}) << "";
    }
}

void tst_Conclusao::unreadableArguments()
{
    // Arguments the server cannot read still give the eight elements the screen examines.
    KMR_HARNESS();
    QFETCH(Variant, due);
    QFETCH(QString, text);
    // Calls the harness directly because the due parameter of Conclude is a TDateTime and could
    // not hold a word or an array.
    const Variant a = h.Reemb(QStringLiteral("BRUNO"), QStringLiteral("SetConcluiReemb"),
                              {"0001", "0000000007", "0001", "BRUNO", due, Variant::Null(), Variant::Null()});
    QVERIFY(a.IsArray());
    const VariantArray v = a.ToArray();
    QCOMPARE(v.size(), 8);
    if (!text.isEmpty())
        QCOMPARE(v[0].ToString(), text);
    QVERIFY(!v[0].ToString().isEmpty());
    // ERROCONCLUI would send the reader to the other elements for a cause, and here they are all
    // OK, so element 0 itself must hold the message.
    QVERIFY(v[0].ToString() != QLatin1String("OK") && v[0].ToString() != QLatin1String("ERROCONCLUI"));
    for (int i : {1, 3, 4, 5, 7})
        QCOMPARE(v[i].ToString(), QStringLiteral("OK"));
    // The same request is concluded in success(), so the unreadable due date is what kept it at A
    // here.
    QCOMPARE(Value(Request(h, "0001", "0000000007"), 0, "IDSITUSOLISUP").ToString(), QStringLiteral("A"));
}

QTEST_GUILESS_MAIN(tst_Conclusao)
#include "tst_conclusao.moc"
