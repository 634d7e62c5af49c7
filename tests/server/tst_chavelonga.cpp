// Key arguments longer than their columns, on both engines: a branch, a request number, a company
// or an accounting entry's number that cannot fit its column names nothing, and is answered as a
// key that names nothing, never as a failure of the database.
#include "LancCont.h"
#include "ReembSupriHarness.h"
#include "Store.h"
#include "ReembSupriRegras.h"
#include <QtTest/QtTest>

namespace {

// Sends over-long keys to the reimbursement and accounting objects through a running server and
// compares the answer with the one for a key that does not exist. Cases() is the table: the data
// slot crosses its positions with the database kinds, and the test slot builds the table again and
// picks its row by position. Each row starts its own server on its own database, so rows share no
// state. The account check leaves the server out and calls LancCont::AccountError on a store's
// connection.
const QString kReemb = QStringLiteral("KMR02000.rdmReembSupri");
const QString kLanc = QStringLiteral("Lib00101.LancCont");
// Looked for before the exact text is compared, so a database failure returned as an ordinary
// refusal is reported as such.
const QString kDbError = QStringLiteral("Erro de acesso ao banco de dados");

struct TCase {
    const char *Name;
    QString Op, Object, Method;
    VariantArray Args;
    QString Expected;   // element 0 of the answer; empty: a packet without rows
};

// In each case just one argument is too long and the others have their normal length, so the
// answer can be traced to that argument. The data slot passes on positions in this list, so it
// must give the same order on every call.
QList<TCase> Cases()
{
    // Each is one zero longer than a usual key: "00001" against "0001", and eleven digits against
    // the ten of "0000000001". As numbers they equal the usual ones, so a lookup by value would
    // find a request and fail the test.
    const QString longFili = QStringLiteral("00001"), longNr = QStringLiteral("00000000001");
    const Variant due = Variant(TDateTime::FromQDate(QDate(2025, 3, 21)));
    const QString naoEncontrada = ReembSupriRegras::kNaoEncontrada;
    return {
        {"itens-filial", "ANA", kReemb, "GetItens", {longFili, QStringLiteral("0000000001")}, {}},
        {"itens-numero", "ANA", kReemb, "GetItens", {QStringLiteral("0001"), longNr}, {}},
        {"exclusao-filial", "ANA", kReemb, "SetExclReemb", {longFili, QStringLiteral("0000000001")}, naoEncontrada},
        {"exclusao-numero", "ANA", kReemb, "SetExclReemb", {QStringLiteral("0001"), longNr}, naoEncontrada},
        {"conclusao-numero", "BRUNO", kReemb, "SetConcluiReemb",
         {QStringLiteral("0001"), longNr, QStringLiteral("0001"), QStringLiteral("BRUNO"), due, Variant::Null(), Variant::Null()}, naoEncontrada},
        {"conclusao-filial-proc", "BRUNO", kReemb, "SetConcluiReemb",
         {QStringLiteral("0001"), QStringLiteral("0000000006"), longFili, QStringLiteral("BRUNO"), due, Variant::Null(), Variant::Null()},
         QStringLiteral("Filial de processamento não cadastrada.")},
        {"lancamento-empresa", "ANA", kLanc, "GetLancCont", {QStringLiteral("001"), QStringLiteral("000000000001")},
         QStringLiteral("Lançamento contábil 000000000001 da empresa 001 não encontrado.")},
        {"lancamento-numero", "ANA", kLanc, "GetLancCont", {QStringLiteral("01"), QStringLiteral("0000000000001")},
         QStringLiteral("Lançamento contábil 0000000000001 da empresa 01 não encontrado.")},
    };
}

}  // namespace

class TestChaveLonga : public QObject {
    Q_OBJECT

private slots:
    void answeredAsNotFound_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        QTest::addColumn<int>("index");
        const QList<TCase> cases = Cases();
        for (auto k : TTestDatabase::Kinds())
            for (int i = 0; i < cases.size(); ++i)
                QTest::addRow("%s-%s", qPrintable(TTestDatabase::KindName(k)), cases[i].Name) << k << i;
    }
    void answeredAsNotFound()
    {
        QFETCH(TTestDatabase::TKind, kind);
        QFETCH(int, index);
        THarness h(kind);
        QVERIFY2(h.IsValid(), qPrintable(h.Db.ErrorString()));
        const TCase c = Cases().at(index);
        Variant a;
        try {
            // Call throws when the server answers with an error instead of a value; the catch
            // turns that into a failure that shows the message.
            a = h.Call(c.Op, c.Object, c.Method, c.Args);
        } catch (const Exception &e) {
            QFAIL(qPrintable(QStringLiteral("error answer: ") + e.Message()));
        }
        // The GetItens cases end here: they must give a packet with no rows, not a refusal text.
        if (c.Expected.isEmpty()) {
            QVERIFY2(IsPacket(a), qPrintable(a.DebugString()));
            QCOMPARE(Packet(a).Rows.size(), 0);
            return;
        }
        QVERIFY2(a.IsArray() && a.ArrayLength() > 0, qPrintable(a.DebugString()));
        QVERIFY2(!a[0].ToString().contains(kDbError), qPrintable(a[0].ToString()));
        QCOMPARE(a[0].ToString(), c.Expected);
    }

    // An account the workstation sends back corrected, longer than the chart's column: not in the
    // chart, as on SQLite, rather than a failure of the whole conclusion.
    void accountLongerThanItsColumn_data()
    {
        QTest::addColumn<TTestDatabase::TKind>("kind");
        for (auto k : TTestDatabase::Kinds())
            QTest::addRow("%s", qPrintable(TTestDatabase::KindName(k))) << k;
    }
    void accountLongerThanItsColumn()
    {
        QFETCH(TTestDatabase::TKind, kind);
        TTestDatabase db(kind);
        QVERIFY2(db.IsValid(), qPrintable(db.ErrorString()));
        TStore store(db.Config());
        // 23 characters; the expected message repeats them all, so an account cut to fit before
        // the lookup would fail the comparison.
        const QString account = QStringLiteral("3.1.01.001.000000000001");
        QString error;
        try {
            // The lambda fills `error` by reference, since the result of the check has to outlive
            // the read.
            store.Read([&](QSqlDatabase &c) { error = LancCont::AccountError(c, QStringLiteral("01"), account); });
        } catch (const Exception &e) {
            QFAIL(qPrintable(e.Message()));
        }
        QCOMPARE(error, QStringLiteral("Conta %1 não cadastrada no plano de contas da empresa 01.").arg(account));
    }
};

QTEST_GUILESS_MAIN(TestChaveLonga)
#include "tst_chavelonga.moc"
