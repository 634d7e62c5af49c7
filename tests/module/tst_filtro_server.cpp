// End to end: what the operator chooses on the filter screen restricts the requests the
// application server returns exactly as the stored data says it should, on every database the
// build can run; and a code list that is not in the agreed form is refused, never run.
#include "filtrofixture.h"
#include "GuiTest.h"
#include <QtTest>

using namespace Cli_kmr02100;
using namespace FiltroTest;

namespace {

// DefineDatas() takes six texts in a fixed order: request date from and to, approval date from and
// to, due date from and to. Six blanks mean no date limit, as the first case, which expects every
// request, relies on.
const QStringList SemDatas = {QString(), QString(), QString(), QString(), QString(), QString()};

// The two controls a criterion needs: the radio button that switches it to a list of codes and the
// button that opens the search list. The pointers are borrowed from the form and hold only while
// it is open.
struct TGrupo {
    TRadioButton *Lista;
    TBtnPesquisa *Pesquisa;
};

// Names are compared one by one and whatever is left falls through to the approval operator, so a
// misspelt criterion in a data row would act on that group instead of failing.
TGrupo Grupo(TfrmFiltroReembSupri *f, const QString &nome)
{
    if (nome == QLatin1String("tipo"))
        return {f->rbtTipoSupList, f->btnPesqTipoSup};
    if (nome == QLatin1String("fornecedor"))
        return {f->rbtFornecedList, f->BtnPesqForneced};
    if (nome == QLatin1String("filial"))
        return {f->rbtListaFili, f->btpFiliSoli};
    if (nome == QLatin1String("lancamento"))
        return {f->rbtListaOperLanc, f->btpOperLanc};
    return {f->rbtListaOperAprov, f->btpOperAprov};
}

// Gives the key column of the search list, not the column of the request: suppliers are picked by
// CDFORNECED but stored as CDFORNBENEF. Both operator criteria share CDOPERADOR.
QString CampoChave(const QString &nome)
{
    if (nome == QLatin1String("tipo"))
        return QStringLiteral("CDTIPOSUPRI");
    if (nome == QLatin1String("fornecedor"))
        return QStringLiteral("CDFORNECED");
    if (nome == QLatin1String("filial"))
        return QStringLiteral("CDFILIAL");
    return QStringLiteral("CDOPERADOR");
}

// Finds a status box by its component name. Any other name gives null, and criterios() clicks the
// result directly, so the data rows must spell these four names exactly.
TCheckBox *Caixa(TfrmFiltroReembSupri *f, const QString &nome)
{
    for (TCheckBox *c : {f->chbPendente, f->chbLiberada, f->chbAprovada, f->chbConcluida})
        if (c->Name() == nome)
            return c;
    return nullptr;
}

} // namespace

// Both tests queue a step in Passos, then call AbreTela(), during which the step drives the filter
// screen. Afterwards the keys loaded on the requests screen are compared with a direct query of
// the database. A step queued after AbreTela() would come too late.
class TstFiltroServidor : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    // Qt Test pairs a test with its rows by name: criterios_data() runs first, then criterios()
    // once for each row. Renaming one without the other leaves the test without data.
    void criterios_data();
    void criterios();
    void listaForaDoFormato_data();
    void listaForaDoFormato();
};

void TstFiltroServidor::criterios_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QStringList>("listas");    // "criterion:code,code" chosen through its search list
    QTest::addColumn<QStringList>("caixas");    // status boxes clicked
    QTest::addColumn<QStringList>("datas");     // the six date edits
    QTest::addColumn<QString>("onde");          // the same choice as a condition on the stored requests
    // Guards the cases themselves: if the demo data changed so that a condition matched every
    // request, the case would pass without showing that the filter restricts anything.
    QTest::addColumn<bool>("restringe");        // the choice leaves some demo requests out

    struct TCaso {
        const char *Nome;
        QStringList Listas, Caixas, Datas;
        const char *Onde;
        bool Restringe;
    };
    // Onde is written by hand, apart from the code under test. Codes are chosen out of order on
    // purpose, as in 003,001. The boxes chbLiberada and chbConcluida go together: clicking either
    // one is expected to bring both L and C.
    const QList<TCaso> casos = {
        {"nada escolhido", {}, {}, SemDatas, "1 = 1", false},
        {"um tipo de suprimento", {"tipo:002"}, {}, SemDatas, "CDTIPOSUPRI = '002'", true},
        {"dois tipos de suprimento", {"tipo:003,001"}, {}, SemDatas, "CDTIPOSUPRI IN ('001', '003')", true},
        {"um fornecedor", {"fornecedor:FOR004"}, {}, SemDatas, "CDFORNBENEF = 'FOR004'", true},
        {"dois fornecedores", {"fornecedor:FOR005,FOR003"}, {}, SemDatas, "CDFORNBENEF IN ('FOR003', 'FOR005')", true},
        {"fornecedor sem solicitações além de uma", {"fornecedor:FOR006"}, {}, SemDatas, "CDFORNBENEF = 'FOR006'", true},
        {"uma filial", {"filial:0002"}, {}, SemDatas, "CDFILISOLI = '0002'", true},
        {"duas filiais", {"filial:0003,0001"}, {}, SemDatas, "CDFILISOLI IN ('0001', '0003')", true},
        {"filial sem solicitações", {"filial:0005"}, {}, SemDatas, "CDFILISOLI = '0005'", true},
        {"pendentes", {}, {"chbPendente"}, SemDatas, "IDSITUSOLISUP = 'P'", true},
        {"aprovadas", {}, {"chbAprovada"}, SemDatas, "IDSITUSOLISUP = 'A'", true},
        {"liberadas levam as concluídas", {}, {"chbLiberada"}, SemDatas, "IDSITUSOLISUP IN ('L', 'C')", true},
        {"pendentes e aprovadas", {}, {"chbAprovada", "chbPendente"}, SemDatas, "IDSITUSOLISUP IN ('P', 'A')", true},
        {"todas as situações", {}, {"chbPendente", "chbAprovada", "chbConcluida"}, SemDatas,
         "IDSITUSOLISUP IN ('P', 'A', 'L', 'C')", false},
        {"um operador de lançamento", {"lancamento:BRUNO"}, {}, SemDatas, "CDOPERSOLI = 'BRUNO'", true},
        {"dois operadores de lançamento", {"lancamento:ELISA,CARLA"}, {}, SemDatas,
         "CDOPERSOLI IN ('CARLA', 'ELISA')", true},
        {"um operador de aprovação", {"aprovacao:CARLA"}, {}, SemDatas, "CDOPERAPROV = 'CARLA'", true},
        {"operador de aprovação sem aprovações", {"aprovacao:ANA"}, {}, SemDatas, "CDOPERAPROV = 'ANA'", true},
        {"solicitação com limites incluídos", {}, {}, {"03/03/2025", "10/03/2025", "", "", "", ""},
         "DTSOLISUPRI >= '2025-03-03' AND DTSOLISUPRI <= '2025-03-10'", true},
        {"solicitação num só dia", {}, {}, {"14/03/2025", "14/03/2025", "", "", "", ""},
         "DTSOLISUPRI = '2025-03-14'", true},
        {"período padrão de um mês", {}, {}, {"14/02/2025", "14/03/2025", "", "", "", ""},
         "DTSOLISUPRI >= '2025-02-14' AND DTSOLISUPRI <= '2025-03-14'", true},
        {"aprovação", {}, {}, {"", "", "04/03/2025", "08/03/2025", "", ""},
         "DTAPROVSOLISUP >= '2025-03-04' AND DTAPROVSOLISUP <= '2025-03-08'", true},
        {"vencimento", {}, {}, {"", "", "", "", "02/03/2025", "16/03/2025"},
         "DTVENCCONTPG >= '2025-03-02' AND DTVENCCONTPG <= '2025-03-16'", true},
        {"tipo, situação e filial juntos", {"tipo:001", "filial:0001"}, {"chbAprovada"}, SemDatas,
         "CDTIPOSUPRI = '001' AND IDSITUSOLISUP = 'A' AND CDFILISOLI = '0001'", true},
        {"fornecedor, aprovador e aprovação juntos", {"fornecedor:FOR005", "aprovacao:CARLA"}, {},
         {"", "", "01/03/2025", "31/03/2025", "", ""},
         "CDFORNBENEF = 'FOR005' AND CDOPERAPROV = 'CARLA' AND DTAPROVSOLISUP >= '2025-03-01' AND "
         "DTAPROVSOLISUP <= '2025-03-31'",
         true},
    };
    // Every case runs on every database kind, and the kind leads the row name so that a failure
    // shows where it happened.
    for (const TTestDatabase::TKind kind : TTestDatabase::Kinds())
        for (const TCaso &c : casos)
            QTest::addRow("%s: %s", qPrintable(TTestDatabase::KindName(kind)), c.Nome)
                << kind << c.Listas << c.Caixas << c.Datas << QString::fromUtf8(c.Onde) << c.Restringe;
}

void TstFiltroServidor::criterios()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QStringList, listas);
    QFETCH(QStringList, caixas);
    QFETCH(QStringList, datas);
    QFETCH(QString, onde);
    QFETCH(bool, restringe);
    // Declared before the environment, so it is destroyed after it and still catches dialogs while
    // the environment is torn down.
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb(kind);
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QString erro;
    // Read straight from the database before any screen opens. The final comparison is between
    // ordered lists, so ChavesSql() and Chaves() have to deliver keys in the same order.
    const QStringList todas = ChavesSql(amb.Db, QStringLiteral("1 = 1"), &erro);
    const QStringList esperadas = ChavesSql(amb.Db, onde, &erro);
    QVERIFY2(erro.isEmpty(), qPrintable(erro));
    // With no stored requests, every comparison below would hold trivially.
    QVERIFY(!todas.isEmpty());
    QCOMPARE(esperadas.size() < todas.size(), restringe);

    // Carried out of the step and checked later, because a QVERIFY inside the lambda would return
    // from the lambda only and let the test go on.
    bool confirmada = false;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        for (const QString &l : listas) {
            // For "tipo:003,001" the part before the colon gives the group tipo, and the rest
            // gives the codes 003 and 001, looked up in CDTIPOSUPRI.
            const QString nome = l.section(u':', 0, 0);
            const TGrupo g = Grupo(f, nome);
            g.Lista->click();
            // The choice has to be queued before the search button is clicked, since the list
            // opens and is answered within that click.
            dlg.ChooseByValues(CampoChave(nome), l.section(u':', 1).split(u','));
            g.Pesquisa->click();
        }
        for (const QString &c : caixas)
            Caixa(f, c)->click();
        DefineDatas(f, datas);
        f->sbtConfirma->click();
        confirmada = f->ModalResult() == mrOk;
    };
    auto *tela = amb.AbreTela();
    QVERIFY(tela);
    // Checked before confirmada, so that if the filter was refused the failure shows the message
    // rather than a bare false.
    QCOMPARE(dlg.Texts(), QStringList());
    QVERIFY(confirmada);
    QCOMPARE(Chaves(tela->cdsReembSupri), esperadas);
}

void TstFiltroServidor::listaForaDoFormato_data()
{
    QTest::addColumn<QString>("lista");
    QTest::addColumn<QString>("mensagem");   // empty: accepted
    QTest::addColumn<QString>("onde");       // accepted: the requests it loads
    const QString formato = QStringLiteral(
        "Filtro inválido em \"Fornecedor Beneficiário\": cada código deve estar entre aspas simples, separados por "
        "vírgula e sem espaços.");
    QTest::addRow("código sem aspas") << "FOR001" << formato << "";
    QTest::addRow("espaço entre os códigos") << "'FOR001', 'FOR002'" << formato << "";
    // Pasted into a condition, this text would close the bracket and add a test that is true for
    // every request. It must be refused for its form, before any query.
    QTest::addRow("texto de comando após a lista") << "'FOR001') OR ('1' = '1" << formato << "";
    // An odd number of quotes has its own message, different from the one for a wrong format.
    QTest::addRow("aspas não fechadas") << "'FOR001" << "Filtro inválido em \"Fornecedor Beneficiário\": aspas não fechadas." << "";
    // A quote inside a code is data: it matches no supplier and changes nothing else.
    QTest::addRow("aspas dentro do código") << "'FOR001'' OR ''1''=''1'" << "" << "1 = 0";
    QTest::addRow("lista no formato") << "'FOR001'" << "" << "CDFORNBENEF = 'FOR001'";
}

void TstFiltroServidor::listaForaDoFormato()
{
    QFETCH(QString, lista);
    QFETCH(QString, mensagem);
    QFETCH(QString, onde);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    // A saved option or automation can put any text into a working string; the server decides.
    QStringList antes;
    bool confirmada = false;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        // Taken before anything is touched, so that a refusal can be shown to leave the saved
        // filter as it was.
        antes = Registro(Filtro);
        f->rbtFornecedList->click();
        // Written straight into the form's string, which lets through text that a choice in the
        // search list would not produce.
        f->ListaFornBenef = lista;
        DefineDatas(f, SemDatas);
        f->sbtConfirma->click();
        confirmada = f->ModalResult() == mrOk;
        // After a refusal the filter screen is still waiting. Cancelling ends it, so that
        // AbreTela() can return and the checks below can run.
        if (!confirmada)
            f->sbtCancel->click();
    };
    auto *tela = amb.AbreTela();
    QVERIFY(tela);
    if (mensagem.isEmpty()) {
        QCOMPARE(dlg.Texts(), QStringList());
        QVERIFY(confirmada);
        QCOMPARE(Chaves(tela->cdsReembSupri), ChavesSql(amb.Db, onde));
        // An accepted list is saved unchanged behind a leading 0: the list 'FOR001' is stored as
        // 0'FOR001'.
        QCOMPARE(Registro(Filtro).at(2), QStringLiteral("0") + lista);
        return;
    }
    QCOMPARE(dlg.Texts(), QStringList{mensagem});
    QVERIFY(!confirmada);
    QCOMPARE(Registro(Filtro), antes);
    // A refused first filter still leaves the requests dataset open, only without rows.
    QVERIFY(tela->cdsReembSupri->Active());
    QCOMPARE(tela->cdsReembSupri->RecordCount(), 0);
}

KMR_GUI_TEST_MAIN(TstFiltroServidor)
#include "tst_filtro_server.moc"
