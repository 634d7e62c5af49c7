// The filter screen as the operator uses it: what the first opening proposes, the status codes it
// sends, its checks with their messages and focus, cancelling, the list searches, and the saved
// options kept per operator by the application server. Real server on loopback, demo database,
// real widgets offscreen; every run of the screen goes through the modal driver.
#include "filtrofixture.h"
#include "GuiTest.h"
#include "Menus.h"
#include "NetConnection.h"
#include "Showavi.h"
#include <QtTest>

using namespace Cli_kmr02100;
using namespace FiltroTest;
using ModuleTest::Despacha;

namespace {

// Six empty texts in the order used by Datas and DefineDatas: start and end of the request date,
// of the approval date and of the due date.
const QStringList SemDatas = {QString(), QString(), QString(), QString(), QString(), QString()};

/** The radio button "Lista" of the criterion `nome` (the name of its group). */
TRadioButton *Lista(TfrmFiltroReembSupri *f, const QString &grupo)
{
    // Names that match none of the tests fall through to the approval operator, so a misspelt
    // group would silently act on that criterion.
    if (grupo == QLatin1String("grbTipoSup"))
        return f->rbtTipoSupList;
    if (grupo == QLatin1String("grbForneced"))
        return f->rbtFornecedList;
    if (grupo == QLatin1String("grbFiliSoli"))
        return f->rbtListaFili;
    if (grupo == QLatin1String("grbOperLanc"))
        return f->rbtListaOperLanc;
    return f->rbtListaOperAprov;
}

// The same group names as in Lista, giving the search button. The two functions must stay in step,
// as pesquisas uses one name for both.
TBtnPesquisa *Pesquisa(TfrmFiltroReembSupri *f, const QString &grupo)
{
    if (grupo == QLatin1String("grbTipoSup"))
        return f->btnPesqTipoSup;
    if (grupo == QLatin1String("grbForneced"))
        return f->BtnPesqForneced;
    if (grupo == QLatin1String("grbFiliSoli"))
        return f->btpFiliSoli;
    if (grupo == QLatin1String("grbOperLanc"))
        return f->btpOperLanc;
    return f->btpOperAprov;
}

// Gives nullptr for an unknown name. situacoes clicks the result unchecked, so the names in its
// data must be those of the widgets.
TCheckBox *Caixa(TfrmFiltroReembSupri *f, const QString &nome)
{
    for (TCheckBox *c : {f->chbPendente, f->chbLiberada, f->chbAprovada, f->chbConcluida})
        if (c->Name() == nome)
            return c;
    return nullptr;
}

// An empty text stands for no focus, so it can be compared like a name.
QString NomeDoFoco(TfrmFiltroReembSupri *f)
{
    TWinControl *c = f->ActiveControl();
    return c ? c->Name() : QString();
}

// Goes through Despacha so that an error raised by the click comes up as an error dialog, as it
// would for the operator. The tests notice it when they compare dlg.Texts().
void Salva(TfrmFiltroReembSupri *f)
{
    Despacha([f] { f->btfSaveOpc->Click(); });
}

void Carrega(TfrmFiltroReembSupri *f)
{
    Despacha([f] { f->btfLoadOpc->Click(); });
}

} // namespace

// The screen is modal, so each test queues in amb.Passos what the operator does and then opens it;
// one step is used for each run. A step must end by closing the screen. Steps copy what they see
// into local variables, and the comparisons come after the run, because a failed check inside a
// step would return from it before the screen is closed.
class TstFiltro : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void primeiraAbertura_data();
    void primeiraAbertura();
    void situacoes_data();
    void situacoes();
    void verificacoes_data();
    void verificacoes();
    void cancelarNaPrimeiraAbertura_data();
    void cancelarNaPrimeiraAbertura();
    void cancelarDepoisMantemListaEFiltro();
    void todosEnviaEGuardaListaVazia();
    void pesquisas_data();
    void pesquisas();
    void saidaDaData_data();
    void saidaDaData();
    void dataInvalidaNaConfirmacao_data();
    void dataInvalidaNaConfirmacao();
    void falhaAoCriarRestauraCursor();

    void opcoesDatas_data();
    void opcoesDatas();
    void opcoesChavesNaOrdem();
    void opcoesListaCarregadaComTodos();
    void opcoesNadaSalvo_data();
    void opcoesNadaSalvo();
    void opcoesSalvarCancelarReabrir();
    void opcoesSobrevivemAoReinicio();
};

// ---------------------------------------------------------------------------- first opening

void TstFiltro::primeiraAbertura_data()
{
    QTest::addColumn<QString>("processamento");   // ISO date of branch 0001; empty: no row
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("ate");
    // The start is the same day one month earlier, cut to that month's last day: 31 March 2025
    // would give 31 February and becomes 28, or 29 in the leap year 2024.
    QTest::addRow("31 de março: fim de fevereiro") << "2025-03-31" << "28/02/2025" << "31/03/2025";
    QTest::addRow("31 de março de ano bissexto") << "2024-03-31" << "29/02/2024" << "31/03/2024";
    QTest::addRow("dia que o mês anterior tem") << "2025-03-14" << "14/02/2025" << "14/03/2025";
    // Going back from January changes the year as well.
    QTest::addRow("janeiro volta a dezembro") << "2025-01-15" << "15/12/2024" << "15/01/2025";
    // With no processing date for the branch there is nothing to count from, and both ends stay
    // empty.
    QTest::addRow("filial sem data de processamento") << "" << "" << "";
}

void TstFiltro::primeiraAbertura()
{
    QFETCH(QString, processamento);
    QFETCH(QString, de);
    QFETCH(QString, ate);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));
    // The date is prepared before AbreTela, because the proposal is made when the screen is
    // created.
    if (processamento.isEmpty())
        QVERIFY2(amb.Executa(QStringLiteral("DELETE FROM DATAPROCFILIAL WHERE CDFILIAL = '0001'")), qPrintable(amb.Erro));
    else
        QVERIFY2(amb.Executa(QStringLiteral("UPDATE DATAPROCFILIAL SET DTPROCESSO = '%1' WHERE CDFILIAL = '0001'")
                                 .arg(processamento)),
                 qPrintable(amb.Erro));

    QString selecao, caixas, caption, codTela;
    QStringList datas, listas;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        selecao = Selecao(f);
        caixas = Caixas(f);
        datas = Datas(f);
        listas = Listas(f);
        caption = f->Caption();
        codTela = f->lblCodTela->Caption();
        f->sbtCancel->click();
    };
    auto *tela = amb.AbreTela();
    QVERIFY(tela);
    // Opening the maintenance screen brings up the filter once by itself.
    QCOMPARE(amb.Execucoes, 1);
    QCOMPARE(caption, QStringLiteral("Filtro de Reembolso de Suprimento de Valores"));
    QCOMPARE(codTela, QStringLiteral("KMR02100"));
    QCOMPARE(selecao, QStringLiteral("T-T-T-T-T-"));
    QCOMPARE(caixas, QStringLiteral("0000"));
    QCOMPARE(datas, (QStringList{de, ate, QString(), QString(), QString(), QString()}));
    // QStringList(6) is six empty texts, not an empty list.
    QCOMPARE(listas, QStringList(6));
    // The layout other tests index into: entry 0 is the supply type, 3 the status boxes and codes,
    // 4 to 6 the date ranges as start|end, 8 the approval operator. A "1" means all. The proposed
    // dates are in the record although the run was cancelled.
    QCOMPARE(Registro(Filtro), (QStringList{"1", "1", "1", "0000|", de + u'|' + ate, "|", "|", "1", "1"}));
    // Closing hides the screen without destroying it, so the created flag stays set.
    QVERIFY(boIdCriado);
    QCOMPARE(dlg.Texts(), QStringList());
}

// ---------------------------------------------------------------------------- status codes

void TstFiltro::situacoes_data()
{
    // The order of the clicks matters, as one box can tick or untick others.
    QTest::addColumn<QStringList>("cliques");
    QTest::addColumn<QString>("caixas");    // Pendente, Liberada, Aprovada, Concluída
    QTest::addColumn<QString>("codigos");
    QTest::addRow("nenhuma marcada: lista vazia") << QStringList() << "0000" << "";
    // The boxes and the codes have different orders. "1101" is Pendente, Liberada and Concluída in
    // box order, while the codes follow P, A, L, C and give P_L_C_.
    QTest::addRow("pendente e concluída marcam liberada")
        << QStringList{"chbPendente", "chbConcluida"} << "1101" << "P_L_C_";
    // Liberada is not clicked, yet ends up ticked because Pendente and Concluída both are.
    QTest::addRow("todas na ordem P A L C")
        << QStringList{"chbConcluida", "chbAprovada", "chbPendente"} << "1111" << "P_A_L_C_";
    QTest::addRow("só aprovada") << QStringList{"chbAprovada"} << "0010" << "A_";
    QTest::addRow("liberada marca concluída") << QStringList{"chbLiberada"} << "0101" << "L_C_";
    // The first click ticks Liberada and Concluída together; the second unticks Concluída and
    // takes Liberada with it.
    QTest::addRow("concluída desmarca as duas")
        << QStringList{"chbLiberada", "chbConcluida"} << "0000" << "";
}

void TstFiltro::situacoes()
{
    QFETCH(QStringList, cliques);
    QFETCH(QString, caixas);
    QFETCH(QString, codigos);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QString marcadas;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        for (const QString &c : cliques)
            Caixa(f, c)->click();
        // Read before the confirmation, so this is the effect of the clicks alone.
        marcadas = Caixas(f);
        f->sbtConfirma->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    QCOMPARE(marcadas, caixas);
    // The codes must agree in the screen's own list and in the shared filter record.
    QCOMPARE(frmFiltroReembSupri->ListaSituacao, codigos);
    QCOMPARE(Filtro.Situacao.Codigos, codigos);
    // Takes what stands before the first bar, the four flags.
    const QString flags = Registro(Filtro).at(3).section(u'|', 0, 0);
    // The record keeps the boxes in its own order: Pendente, Liberada, Aprovada, Concluída.
    QCOMPARE(flags, caixas);
}

// ---------------------------------------------------------------------------- checks

void TstFiltro::verificacoes_data()
{
    QTest::addColumn<QStringList>("listas");     // groups whose "Lista" is selected without codes
    QTest::addColumn<QStringList>("datas");      // the six date edits
    QTest::addColumn<QString>("mensagem");       // empty: confirmed
    QTest::addColumn<QString>("foco");           // "=": where it was

    // A valid request range, so that in the list rows the missing codes are the one thing that can
    // be refused.
    const QStringList sol = {"01/03/2025", "14/03/2025", "", "", "", ""};
    QTest::addRow("tipo de suprimento") << QStringList{"grbTipoSup"} << sol
                                        << "Tipo de Suprimento deve ser informado" << "rbtTipoSupList";
    QTest::addRow("fornecedor") << QStringList{"grbForneced"} << sol << "Fornecedor Beneficiário deve ser informado"
                                << "rbtFornecedList";
    QTest::addRow("filial") << QStringList{"grbFiliSoli"} << sol << "Filial Solicitante deve ser informada"
                            << "rbtListaFili";
    QTest::addRow("operador de lançamento") << QStringList{"grbOperLanc"} << sol
                                            << "Operador de Lançamento deve ser informado." << "rbtListaOperLanc";
    QTest::addRow("operador de aprovação") << QStringList{"grbOperAprov"} << sol
                                           << "Operador de Aprovação deve ser informado." << "rbtListaOperAprov";

    // With one end missing, the message names the range and the focus goes to the empty edit. The
    // other two ranges are empty at both ends, which is accepted.
    QTest::addRow("solicitação sem início") << QStringList() << QStringList{"", "14/03/2025", "", "", "", ""}
                                            << "Data inicial em \"Data da Solicitação\" deve ser informada" << "depDeSol";
    QTest::addRow("solicitação sem fim") << QStringList() << QStringList{"01/03/2025", "", "", "", "", ""}
                                         << "Data final em \"Data da Solicitação\" deve ser informada" << "depAteSol";
    // A reversed range has no single wrong edit, so the focus is expected to stay where it was.
    // The dates are one day apart, the smallest difference that must be refused.
    QTest::addRow("solicitação invertida") << QStringList() << QStringList{"14/03/2025", "13/03/2025", "", "", "", ""}
                                           << "Data inicial deve ser menor ou igual à data final" << "=";
    QTest::addRow("aprovação só com o fim") << QStringList() << QStringList{"", "", "", "10/03/2025", "", ""}
                                            << "Data inicial em \"Data da Aprovação\" deve ser informada" << "depDeApr";
    QTest::addRow("aprovação sem fim") << QStringList() << QStringList{"", "", "01/03/2025", "", "", ""}
                                       << "Data final em \"Data da Aprovação\" deve ser informada" << "depAteApr";
    QTest::addRow("aprovação invertida") << QStringList() << QStringList{"", "", "10/03/2025", "01/03/2025", "", ""}
                                         << "Data inicial deve ser menor ou igual à data final" << "=";
    QTest::addRow("vencimento sem início") << QStringList() << QStringList{"", "", "", "", "", "20/03/2025"}
                                           << "Data inicial em \"Data de Vencimento\" deve ser informada"
                                           << "depDataVenDe";
    QTest::addRow("vencimento sem fim") << QStringList() << QStringList{"", "", "", "", "20/03/2025", ""}
                                        << "Data final em \"Data de Vencimento\" deve ser informada" << "depDataVenAte";
    QTest::addRow("vencimento invertido") << QStringList() << QStringList{"", "", "", "", "02/04/2025", "01/04/2025"}
                                          << "Data inicial deve ser menor ou igual à data final" << "=";

    // The first failing check in the order of confirmation wins.
    QTest::addRow("fornecedor antes de filial") << QStringList{"grbFiliSoli", "grbForneced"} << sol
                                                << "Fornecedor Beneficiário deve ser informado" << "rbtFornecedList";
    // Three things are wrong here and one message is expected. The branch list comes before the
    // request dates, and the approval operator is not reached.
    QTest::addRow("listas antes das datas") << QStringList{"grbOperAprov", "grbFiliSoli"}
                                            << QStringList{"", "14/03/2025", "", "", "", ""}
                                            << "Filial Solicitante deve ser informada" << "rbtListaFili";
    // The operator lists are not checked together with the other lists: the due date is checked
    // before the launch operator.
    QTest::addRow("vencimento antes do operador de lançamento")
        << QStringList{"grbOperLanc"} << QStringList{"", "", "", "", "", "20/03/2025"}
        << "Data inicial em \"Data de Vencimento\" deve ser informada" << "depDataVenDe";
    QTest::addRow("solicitação antes da aprovação") << QStringList()
                                                    << QStringList{"01/03/2025", "", "", "10/03/2025", "", ""}
                                                    << "Data final em \"Data da Solicitação\" deve ser informada"
                                                    << "depAteSol";

    // Start and end on the same day are accepted in all three ranges, so the check refuses a start
    // later than the end and not an equal one.
    QTest::addRow("datas iguais passam") << QStringList()
                                         << QStringList{"03/03/2025", "03/03/2025", "04/03/2025", "04/03/2025",
                                                        "15/03/2025", "15/03/2025"}
                                         << "" << "=";
    QTest::addRow("dois vazios passam") << QStringList() << SemDatas << "" << "=";
}

void TstFiltro::verificacoes()
{
    QFETCH(QStringList, listas);
    QFETCH(QStringList, datas);
    QFETCH(QString, mensagem);
    QFETCH(QString, foco);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QStringList antes, mostradas;
    QString focoAntes, focoDepois, selecao;
    QList<TMsgDlgType> tipos;
    bool aberta = false;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        // Taken inside the run, when the creation has already put its proposal into the record.
        antes = Registro(Filtro);
        for (const QString &g : listas)
            Lista(f, g)->click();
        DefineDatas(f, datas);
        // Noted after the clicks and the dates, just before confirming, because "=" in the data
        // means this focus.
        focoAntes = NomeDoFoco(f);
        f->sbtConfirma->click();
        mostradas = dlg.Texts();
        for (const auto &m : dlg.Shown)
            tipos << m.Type;
        focoDepois = NomeDoFoco(f);
        // mrNone means that the confirmation did not end the modal run. The step then has to
        // cancel, or AbreTela would not return.
        aberta = f->ModalResult() == mrNone;
        selecao = Selecao(f);
        if (aberta)
            f->sbtCancel->click();
    };
    auto *tela = amb.AbreTela();
    QVERIFY(tela);
    if (mensagem.isEmpty()) {
        QCOMPARE(mostradas, QStringList());
        QVERIFY(!aberta);
        QVERIFY(tela->cdsReembSupri->Active());
        // Entries 4 to 6 are the three ranges, so an accepted confirmation must have stored
        // exactly the typed texts.
        QCOMPARE(Registro(Filtro).mid(4, 3),
                 (QStringList{datas[0] + u'|' + datas[1], datas[2] + u'|' + datas[3], datas[4] + u'|' + datas[5]}));
        return;
    }
    QCOMPARE(mostradas, QStringList{mensagem});
    // One error dialog, so a refusal stops at its first message.
    QCOMPARE(tipos, QList<TMsgDlgType>{TMsgDlgType::mtError});
    QCOMPARE(focoDepois, foco == QLatin1String("=") ? focoAntes : foco);
    // The hidden screen still exists after the cancel and can be read.
    QVERIFY(aberta);
    // The choices stay on the screen as the operator left them; nothing was stored or loaded.
    QCOMPARE(Datas(frmFiltroReembSupri), datas);
    for (const QString &g : listas)
        QVERIFY(Lista(frmFiltroReembSupri, g)->Checked());
    QCOMPARE(Registro(Filtro), antes);
    // After a cancelled first opening the list is open but empty, which differs from a closed
    // dataset.
    QVERIFY(tela->cdsReembSupri->Active());
    QCOMPARE(tela->cdsReembSupri->RecordCount(), 0);
}

// ---------------------------------------------------------------------------- cancelling

void TstFiltro::cancelarNaPrimeiraAbertura_data()
{
    QTest::addColumn<bool>("pelaJanela");
    QTest::addRow("botão Cancelar") << false;
    QTest::addRow("botão de fechar da janela") << true;
}

void TstFiltro::cancelarNaPrimeiraAbertura()
{
    QFETCH(bool, pelaJanela);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QStringList antes;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        // Read at the start of the step, after the creation has filled the record; a copy taken
        // before AbreTela would miss the proposed dates.
        antes = Registro(Filtro);
        // A box, a criterion and the dates are all changed, so a cancel that stored any of them
        // would alter the record.
        f->chbPendente->click();
        f->rbtListaFili->click();
        DefineDatas(f, SemDatas);
        // The window's own close must have the same result as the Cancelar button.
        if (pelaJanela)
            f->Close();
        else
            f->sbtCancel->click();
    };
    auto *tela = amb.AbreTela();
    QVERIFY(tela);
    QCOMPARE(dlg.Texts(), QStringList());
    QVERIFY(tela->cdsReembSupri->Active());
    QCOMPARE(tela->cdsReembSupri->RecordCount(), 0);
    QCOMPARE(Registro(Filtro), antes);
    // The screen is hidden but still exists, ready for the next opening.
    QVERIFY(!frmFiltroReembSupri->Visible());
    QCOMPARE(boIdCriado, true);
}

// Three runs: one confirmed, one changed and cancelled, and one that shows which choices survived.
void TstFiltro::cancelarDepoisMantemListaEFiltro()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    // First run: supply type 002 by the list, pending only, no date range.
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        f->rbtTipoSupList->click();
        // The answer is prepared before the click, because the click itself opens the choice
        // dialog and returns when it has been answered.
        dlg.ChooseByValues(QStringLiteral("CDTIPOSUPRI"), {QStringLiteral("002")});
        f->btnPesqTipoSup->click();
        f->chbPendente->click();
        DefineDatas(f, SemDatas);
        f->sbtConfirma->click();
    };
    auto *tela = amb.AbreTela();
    QVERIFY(tela);
    QCOMPARE(dlg.Texts(), QStringList());
    // The keys of the loaded requests. They must not be empty, or the later comparison would prove
    // nothing.
    const QStringList carregadas = Chaves(tela->cdsReembSupri);
    QVERIFY(!carregadas.isEmpty());
    const QStringList confirmado = Registro(Filtro);
    // In this entry the "0" says that a list applies, and the quoted code follows it.
    QCOMPARE(confirmado.at(0), QStringLiteral("0'002'"));

    // Second run: shows the confirmed choices; the operator changes everything and cancels.
    QString selecao2, caixas2;
    QStringList listas2;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        selecao2 = Selecao(f);
        caixas2 = Caixas(f);
        listas2 = Listas(f);
        // The search button can be clicked at once: the list option is still selected from the
        // confirmed run.
        dlg.ChooseByValues(QStringLiteral("CDTIPOSUPRI"), {QStringLiteral("001")});
        f->btnPesqTipoSup->click();
        f->chbAprovada->click();
        f->rbtListaOperLanc->click();
        DefineDatas(f, {"01/01/2025", "31/01/2025", "", "", "", ""});
        f->sbtCancel->click();
    };
    Despacha([tela] { tela->sbtFiltroClick(nullptr); });
    QCOMPARE(amb.Execucoes, 2);
    QCOMPARE(selecao2, QStringLiteral("L+T-T-T-T-"));
    QCOMPARE(caixas2, QStringLiteral("1000"));
    // The six lists are supply type, supplier, branch, status codes, launch operator and approval
    // operator. The status stands fourth, hence P_ in that place.
    QCOMPARE(listas2, (QStringList{"'002'", "", "", "P_", "", ""}));
    // Neither the loaded requests nor the record may show anything of the cancelled run.
    QCOMPARE(Chaves(tela->cdsReembSupri), carregadas);
    QCOMPARE(Registro(Filtro), confirmado);
    // Between runs the hidden screen keeps what the cancelled run left in it.
    QCOMPARE(frmFiltroReembSupri->ListaTipoSup, QStringLiteral("'001'"));
    QCOMPARE(Datas(frmFiltroReembSupri).at(0), QStringLiteral("01/01/2025"));

    // Third run: the last confirmed choices again.
    QString selecao3, caixas3;
    QStringList listas3, datas3;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        selecao3 = Selecao(f);
        caixas3 = Caixas(f);
        listas3 = Listas(f);
        datas3 = Datas(f);
        f->sbtCancel->click();
    };
    Despacha([tela] { tela->sbtFiltroClick(nullptr); });
    // Opening copies the record back over the leftovers: type 001 and the January dates give way
    // to 002 and to empty dates.
    QCOMPARE(selecao3, QStringLiteral("L+T-T-T-T-"));
    QCOMPARE(caixas3, QStringLiteral("1000"));
    QCOMPARE(listas3, (QStringList{"'002'", "", "", "P_", "", ""}));
    QCOMPARE(datas3, SemDatas);
    QCOMPARE(dlg.Texts(), QStringList());
}

void TstFiltro::todosEnviaEGuardaListaVazia()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QString escolhida, mantida;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        f->rbtListaFili->click();
        dlg.ChooseByValues(QStringLiteral("CDFILIAL"), {QStringLiteral("0003")});
        f->btpFiliSoli->click();
        escolhida = f->ListaFiliSoli;
        f->rbtTodasFili->click();
        mantida = f->ListaFiliSoli;
        DefineDatas(f, SemDatas);
        f->sbtConfirma->click();
    };
    auto *tela = amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    QCOMPARE(escolhida, QStringLiteral("'0003'"));
    QCOMPARE(mantida, escolhida);
    QCOMPARE(frmFiltroReembSupri->ListaFiliSoli, QString());
    QCOMPARE(Registro(Filtro).at(1), QStringLiteral("1"));
    // The condition 1 = 1 selects every request in the database, so the equality shows that branch
    // 0003 no longer filters anything.
    QCOMPARE(Chaves(tela->cdsReembSupri), ChavesSql(amb.Db, QStringLiteral("1 = 1")));
}

// ---------------------------------------------------------------------------- list searches

void TstFiltro::pesquisas_data()
{
    QTest::addColumn<QString>("grupo");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QStringList>("codigos");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<int>("linhas");
    // The codes are expected in quotes, separated by commas and in the order they were chosen: 005
    // before 001, CARLA before BRUNO.
    QTest::addColumn<QString>("lista");
    // Only reimbursement supply types are offered (004 is an advance), whatever the operator.
    QTest::addRow("tipos de suprimento") << "grbTipoSup" << "CDTIPOSUPRI" << QStringList{"005", "001"}
                                         << "Tipo de Suprimentos" << 4 << "'005','001'";
    QTest::addRow("fornecedores") << "grbForneced" << "CDFORNECED" << QStringList{"FOR006"}
                                  << "Fornecedor Beneficiário" << 6 << "'FOR006'";
    QTest::addRow("filiais") << "grbFiliSoli" << "CDFILIAL" << QStringList{"0002", "0005"} << "Filial Solicitante"
                             << 5 << "'0002','0005'";
    QTest::addRow("operadores de lançamento") << "grbOperLanc" << "CDOPERADOR" << QStringList{"ELISA"}
                                              << "Operador de lançamento" << 6 << "'ELISA'";
    QTest::addRow("operadores de aprovação") << "grbOperAprov" << "CDOPERADOR" << QStringList{"CARLA", "BRUNO"}
                                             << "Operador de Aprovação" << 6 << "'CARLA','BRUNO'";
}

void TstFiltro::pesquisas()
{
    QFETCH(QString, grupo);
    QFETCH(QString, campo);
    QFETCH(QStringList, codigos);
    QFETCH(QString, titulo);
    QFETCH(int, linhas);
    QFETCH(QString, lista);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QStringList listas;
    // Both start with the value the test does not want, so a step that never ran would fail the
    // checks below.
    bool habilitadaEmTodos = true, habilitadaEmLista = false;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        habilitadaEmTodos = Pesquisa(f, grupo)->Enabled();
        Pesquisa(f, grupo)->click();   // disabled: no dialog
        // Selecting the list option is what enables the button.
        Lista(f, grupo)->click();
        habilitadaEmLista = Pesquisa(f, grupo)->Enabled();
        dlg.ChooseByValues(campo, codigos);
        Pesquisa(f, grupo)->click();
        listas = Listas(f);
        f->sbtCancel->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    QVERIFY(!habilitadaEmTodos);
    QVERIFY(habilitadaEmLista);
    // Two clicks on the button and one dialog: the click while it was disabled opened nothing.
    QCOMPARE(dlg.ChoicesShown.size(), 1);
    QCOMPARE(dlg.ChoicesShown[0].Title, titulo);
    QCOMPARE(dlg.ChoicesShown[0].RecordCount, linhas);
    QVERIFY(dlg.ChoicesShown[0].MultiSelect);
    // The groups in the order of Listas. The empty name keeps the fourth place for the status
    // codes, which have no search.
    const QStringList grupos = {"grbTipoSup", "grbForneced", "grbFiliSoli", "", "grbOperLanc", "grbOperAprov"};
    QStringList esperadas(6);
    // The other five places stay empty, so a search that wrote into a neighbouring criterion would
    // be noticed.
    esperadas[grupos.indexOf(grupo)] = lista;
    QCOMPARE(listas, esperadas);
}

// ---------------------------------------------------------------------------- date edits

void TstFiltro::saidaDaData_data()
{
    QTest::addColumn<int>("edit");        // position among the six date edits
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("valida");
    const QStringList nomes = {"depDeSol", "depAteSol", "depDeApr", "depAteApr", "depDataVenDe", "depDataVenAte"};
    // One row for each edit, because each must have the check attached.
    for (int i = 0; i < nomes.size(); ++i)
        QTest::addRow("%s: 31 de fevereiro", qPrintable(nomes[i])) << i << "31/02/2025" << false;
    QTest::addRow("depDeApr: data válida") << 2 << "28/02/2025" << true;
    // An empty edit may be left without a message; the missing end of a range is a matter for the
    // confirmation.
    QTest::addRow("depDataVenAte: vazia") << 5 << "" << true;
}

void TstFiltro::saidaDaData()
{
    QFETCH(int, edit);
    QFETCH(QString, texto);
    QFETCH(bool, valida);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QString foco, destino;
    QStringList mostradas;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        TDateEditPlus *e = Edits(f).at(edit);
        // The edit needs the focus first, since the check under test runs when the focus leaves
        // it.
        f->FocusTo(e);
        e->SetText(texto);
        destino = f->rbtTipoSupList->Name();
        // Leaving through Despacha lets the refusal show as a dialog. The focus must then be back
        // in the edit, while a valid text lets it reach the radio button.
        Despacha([f] { f->FocusTo(f->rbtTipoSupList); });
        foco = NomeDoFoco(f);
        mostradas = dlg.Texts();
        f->sbtCancel->click();
    };
    amb.AbreTela();
    // The screen is closed by now but still exists, so the edit's name and message can be read
    // from it.
    const QString nome = Edits(frmFiltroReembSupri).at(edit)->Name();
    if (valida) {
        QCOMPARE(mostradas, QStringList());
        QCOMPARE(foco, destino);
    } else {
        QCOMPARE(mostradas, QStringList{Edits(frmFiltroReembSupri).at(edit)->InvalidDateMessage()});
        QCOMPARE(foco, nome);
    }
}

void TstFiltro::dataInvalidaNaConfirmacao_data()
{
    QTest::addColumn<QStringList>("datas");
    QTest::addColumn<int>("focada");      // the date edit that holds the focus at confirmation
    QTest::addColumn<QStringList>("listas");
    QTest::addColumn<QString>("recusada"); // the edit whose check refuses

    const QString inv = QStringLiteral("31/02/2025");
    // With the focus already on the first invalid edit, that edit is the one refused, and a single
    // message is shown for the two wrong dates.
    QTest::addRow("both request dates invalid, the first focused")
        << QStringList{inv, inv, "", "", "", ""} << 0 << QStringList() << "depDeSol";
    // Going to the first invalid edit leaves the focused one, whose own check refuses first.
    QTest::addRow("both request dates invalid, the second focused")
        << QStringList{inv, inv, "", "", "", ""} << 1 << QStringList() << "depAteSol";
    QTest::addRow("approval end, focused") << QStringList{"", "", "01/03/2025", "30/02/2025", "", ""} << 3
                                           << QStringList() << "depAteApr";
    // The focused edit is empty and so can be left; the focus then goes to the due-date start,
    // which is the wrong one.
    QTest::addRow("due-date start, another edit focused") << QStringList{"", "", "", "", "32/01/2025", "10/02/2025"}
                                                         << 0 << QStringList() << "depDataVenDe";
    // 2025 is not a leap year, so 29/02 is invalid. The supply type list has no codes either, but
    // the date is refused first and its message is the only one.
    QTest::addRow("before the list checks") << QStringList{"", "", "", "", "", "29/02/2025"} << 5
                                            << QStringList{"grbTipoSup"} << "depDataVenAte";
}

void TstFiltro::dataInvalidaNaConfirmacao()
{
    QFETCH(QStringList, datas);
    QFETCH(int, focada);
    QFETCH(QStringList, listas);
    QFETCH(QString, recusada);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QStringList antes, mostradas, reabertas, guardadas;
    QString foco;
    bool aberta = false;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        antes = Registro(Filtro);
        // The dates proposed by the creation, which the second run must show again.
        guardadas = Datas(f);
        for (const QString &g : listas)
            Lista(f, g)->click();
        // The focus stays in one edit while the texts are there; Confirmar is clicked without
        // leaving it.
        f->FocusTo(Edits(f).at(focada));
        // Set after the focus: moving from an edit that already held an invalid text would run its
        // check before the confirmation.
        DefineDatas(f, datas);
        f->sbtConfirma->click();
        mostradas = dlg.Texts();
        foco = NomeDoFoco(f);
        aberta = f->ModalResult() == mrNone;
        if (aberta)
            f->sbtCancel->click();
    };
    // This step is for the second opening, further down, and waits in the queue until then.
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        reabertas = Datas(f);
        f->sbtCancel->click();
    };
    Cli_kmr02000::TfrmReembSupri *tela = amb.AbreTela();
    QVERIFY(tela);
    QVERIFY(aberta);
    // All the rows expect one message, even those with two wrong dates.
    QCOMPARE(mostradas, QStringList{frmFiltroReembSupri->depDeSol->InvalidDateMessage()});
    QCOMPARE(foco, recusada);
    // Nothing was loaded or stored: the next opening shows the last confirmed dates again.
    QCOMPARE(tela->cdsReembSupri->RecordCount(), 0);
    QCOMPARE(Registro(Filtro), antes);
    // The clean reopening shows that the refused texts, still in the hidden screen after the
    // cancel, are replaced from the record.
    Despacha([tela] { tela->sbtFiltroClick(tela->sbtFiltro); });
    QCOMPARE(amb.Execucoes, 2);
    QCOMPARE(reabertas, guardadas);
}

void TstFiltro::falhaAoCriarRestauraCursor()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));
    // Without the processing dates the creation cannot propose its range: the read fails.
    QVERIFY2(amb.Executa(QStringLiteral("ALTER TABLE DATAPROCFILIAL RENAME TO DATAPROCFILIAL_FORA")), qPrintable(amb.Erro));
    // Called directly, without AbreTela or Despacha, so that the exception reaches the test and is
    // not turned into a dialog.
    QVERIFY_THROWS_EXCEPTION(std::exception, CriaFiltroReembSupri());
    // What the creation raised before it failed must be undone on the error path too: the level,
    // the wait cursor, the screen's pointer and the created flag.
    QCOMPARE(Showavi::Nivel(), 0);
    QCOMPARE(Screen()->Cursor(), crDefault);
    QCOMPARE(frmFiltroReembSupri, nullptr);
    QCOMPARE(boIdCriado, false);
    // The failure comes before the modal run, so no run is counted.
    QCOMPARE(amb.Execucoes, 0);

    // The next opening creates the screen afresh.
    QVERIFY2(amb.Executa(QStringLiteral("ALTER TABLE DATAPROCFILIAL_FORA RENAME TO DATAPROCFILIAL")), qPrintable(amb.Erro));
    CriaFiltroReembSupri();
    QVERIFY(frmFiltroReembSupri);
    // A pointer or flag left over from the failed attempt would have kept the screen from being
    // created here.
    QCOMPARE(boIdCriado, true);
    QCOMPARE(amb.Execucoes, 1);
    QCOMPARE(Showavi::Nivel(), 0);
    QCOMPARE(Screen()->Cursor(), crDefault);
}

// ---------------------------------------------------------------------------- saved options

void TstFiltro::opcoesDatas_data()
{
    // The three stages of each row: the dates when saving, those typed over them, and those shown
    // after loading.
    QTest::addColumn<QStringList>("salvas");
    QTest::addColumn<QStringList>("alteradas");
    QTest::addColumn<QStringList>("esperadas");
    // An empty saved text does not overwrite the edit. The request dates go back to 1 and 14
    // March, while the approval dates typed later stay.
    QTest::addRow("aprovação vazia deixa as datas como estão")
        << QStringList{"01/03/2025", "14/03/2025", "", "", "", ""}
        << QStringList{"02/03/2025", "13/03/2025", "05/03/2025", "06/03/2025", "", ""}
        << QStringList{"01/03/2025", "14/03/2025", "05/03/2025", "06/03/2025", "", ""};
    QTest::addRow("solicitação restaurada") << QStringList{"10/02/2025", "20/02/2025", "", "", "", ""}
                                            << QStringList{"01/01/2025", "31/01/2025", "", "", "", ""}
                                            << QStringList{"10/02/2025", "20/02/2025", "", "", "", ""};
    // The rule applies to each edit and not to the range: the saved approval end of 10/03 replaces
    // 05/03, while the start keeps 01/03 because nothing was saved for it.
    QTest::addRow("fim da aprovação sem início")
        << QStringList{"", "", "", "10/03/2025", "", "16/03/2025"}
        << QStringList{"01/02/2025", "28/02/2025", "01/03/2025", "05/03/2025", "02/03/2025", "03/03/2025"}
        << QStringList{"01/02/2025", "28/02/2025", "01/03/2025", "10/03/2025", "02/03/2025", "16/03/2025"};
    // Loading into six empty edits gives back all six saved texts.
    QTest::addRow("as seis restauradas")
        << QStringList{"01/02/2025", "28/02/2025", "03/02/2025", "04/03/2025", "05/03/2025", "06/04/2025"}
        << QStringList{"", "", "", "", "", ""}
        << QStringList{"01/02/2025", "28/02/2025", "03/02/2025", "04/03/2025", "05/03/2025", "06/04/2025"};
    // Saving checks nothing: a reversed range is saved and restored as shown.
    QTest::addRow("intervalo invertido salvo como está") << QStringList{"14/03/2025", "01/03/2025", "", "", "", ""}
                                                         << SemDatas
                                                         << QStringList{"14/03/2025", "01/03/2025", "", "", "", ""};
}

void TstFiltro::opcoesDatas()
{
    QFETCH(QStringList, salvas);
    QFETCH(QStringList, alteradas);
    QFETCH(QStringList, esperadas);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QStringList depois, registroSalvo, registroCarregado;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        DefineDatas(f, salvas);
        Salva(f);
        // Read before the edits change again, to see what saving alone did to the record.
        registroSalvo = Registro(Filtro);
        DefineDatas(f, alteradas);
        Carrega(f);
        depois = Datas(f);
        registroCarregado = Registro(Filtro);
        f->sbtCancel->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    QCOMPARE(depois, esperadas);
    // Saving stores the shown dates in the record; loading puts the saved texts there, empty or not.
    const QStringList datasSalvas = {salvas[0] + u'|' + salvas[1], salvas[2] + u'|' + salvas[3],
                                     salvas[4] + u'|' + salvas[5]};
    // Entries 4 to 6 hold the ranges, and an empty range is stored as a single bar.
    QCOMPARE(registroSalvo.mid(4, 3), datasSalvas);
    // The record and the screen may differ after loading. In the first row the approval edits show
    // 05/03 and 06/03, while the record has an empty range.
    QCOMPARE(registroCarregado.mid(4, 3), datasSalvas);
    // The record changed at once and survives the cancel.
    QCOMPARE(Registro(Filtro), registroCarregado);
}

void TstFiltro::opcoesChavesNaOrdem()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QStringList entradas;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        // Listed from the last criterion to the first, so the order of the saved entries cannot
        // come from the order of the choices.
        const QList<QPair<TRadioButton *, QPair<QString, QStringList>>> escolhas = {
            {f->rbtListaOperAprov, {"CDOPERADOR", {"CARLA"}}}, {f->rbtListaOperLanc, {"CDOPERADOR", {"ANA", "BRUNO"}}},
            {f->rbtListaFili, {"CDFILIAL", {"0002"}}},        {f->rbtFornecedList, {"CDFORNECED", {"FOR003"}}},
            {f->rbtTipoSupList, {"CDTIPOSUPRI", {"003"}}}};
        for (const auto &[radio, escolha] : escolhas) {
            radio->click();
            // All five answers are prepared before any search is clicked. They must be in the
            // order of the clicks below, since the two operator searches use the same field and
            // differ by position alone.
            dlg.ChooseByValues(escolha.first, escolha.second);
        }
        f->btpOperAprov->click();
        f->btpOperLanc->click();
        f->btpFiliSoli->click();
        f->BtnPesqForneced->click();
        f->btnPesqTipoSup->click();
        DefineDatas(f, {"01/02/2025", "28/02/2025", "03/02/2025", "04/03/2025", "05/03/2025", "06/04/2025"});
        Salva(f);
        // The entries as the screen holds them after saving, compared below with the server's
        // copy.
        entradas = f->ListaOpcoes.Strings();
        f->sbtCancel->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    // The fixed order has the operator and branch lists after the dates. The due-date keys are
    // depDeVen and depAteVen, unlike the names of the edits. A list of several codes stays in one
    // entry, commas and quotes included.
    const QStringList esperadas = {
        "stTipoSup='003'",        "stFornBenef='FOR003'", "depDeSol=01/02/2025",      "depAteSol=28/02/2025",
        "depDeApr=03/02/2025",    "depAteApr=04/03/2025", "depDeVen=05/03/2025",      "depAteVen=06/04/2025",
        "stFiliSoli='0002'",      "stOperLanc='ANA','BRUNO'", "stOperAprov='CARLA'"};
    QCOMPARE(entradas, esperadas);

    // What the server keeps for this operator and screen is exactly that.
    auto net = std::make_unique<TNetConnection>();
    // A second connection, independent of the screen, asks the options service directly. No log-in
    // is needed here: the session token belongs to the class and not to one connection.
    net->SetServerName(QStringLiteral("Kalvora.Opcoes"));
    net->SetHost(QStringLiteral("127.0.0.1"));
    net->SetPort(amb.Srv.Port());
    const Variant lido = net->AppServer().Call(QStringLiteral("Le"), {QStringLiteral("KMR02100")});
    // One entry to a line, in the same order and with no line break after the last.
    QCOMPARE(lido.ToString(), esperadas.join(u'\n'));
}

void TstFiltro::opcoesListaCarregadaComTodos()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    QString selecaoCarregada, listaCarregada;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        f->rbtTipoSupList->click();
        dlg.ChooseByValues(QStringLiteral("CDTIPOSUPRI"), {QStringLiteral("002")});
        f->btnPesqTipoSup->click();
        Salva(f);
        f->rbtTipoSupTds->click();
        f->ListaTipoSup.clear();
        Carrega(f);
        selecaoCarregada = Selecao(f);
        listaCarregada = f->ListaTipoSup;
        DefineDatas(f, SemDatas);
        f->sbtConfirma->click();
    };
    auto *tela = amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    QCOMPARE(selecaoCarregada, QStringLiteral("T-T-T-T-T-"));
    QCOMPARE(listaCarregada, QStringLiteral("'002'"));
    QCOMPARE(frmFiltroReembSupri->ListaTipoSup, QString());
    QCOMPARE(Registro(Filtro).at(0), QStringLiteral("1"));
    QCOMPARE(Chaves(tela->cdsReembSupri), ChavesSql(amb.Db, QStringLiteral("1 = 1")));
}

void TstFiltro::opcoesNadaSalvo_data()
{
    QTest::addColumn<bool>("outroSalvou");
    QTest::addRow("ninguém salvou") << false;
    QTest::addRow("só outro operador salvou") << true;
}

void TstFiltro::opcoesNadaSalvo()
{
    QFETCH(bool, outroSalvou);
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    // BRUNO is logged in first. In the row where nobody saved he also does the loading; in the
    // other he saves and ANA loads.
    QVERIFY2(amb.Inicia(QStringLiteral("BRUNO")), qPrintable(amb.Erro));

    if (outroSalvou) {
        amb.Passos << [&](TfrmFiltroReembSupri *f) {
            f->rbtListaFili->click();
            dlg.ChooseByValues(QStringLiteral("CDFILIAL"), {QStringLiteral("0001")});
            f->btpFiliSoli->click();
            DefineDatas(f, {"01/03/2025", "02/03/2025", "03/03/2025", "04/03/2025", "05/03/2025", "06/03/2025"});
            Salva(f);
            f->sbtCancel->click();
        };
        amb.AbreTela();
        QCOMPARE(dlg.Texts(), QStringList());
        // The screens go away before the change of operator, so that ANA does not find BRUNO's
        // choices in a screen that is still alive.
        ModuleTest::TAmbiente::FechaTelas();
        QVERIFY2(amb.Entra(QStringLiteral("ANA")), qPrintable(amb.Erro));
    }

    // Deliberately incomplete, with an approval end and no start, to show that loading neither
    // checks nor clears the dates.
    const QStringList datas = {"10/02/2025", "11/02/2025", "", "12/03/2025", "", ""};
    QStringList listas, depois;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        // Filled directly, without the search dialogs, so that each list has something for the
        // loading to remove.
        f->ListaTipoSup = QStringLiteral("'001'");
        f->ListaFornBenef = QStringLiteral("'FOR001'");
        f->ListaFiliSoli = QStringLiteral("'0002'");
        f->ListaOperLanc = QStringLiteral("'ANA'");
        f->ListaOperAprov = QStringLiteral("'BRUNO'");
        DefineDatas(f, datas);
        Carrega(f);
        listas = Listas(f);
        depois = Datas(f);
        f->sbtCancel->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    // With nothing saved, loading empties the lists but leaves the typed dates.
    QCOMPARE(listas, QStringList(6));
    QCOMPARE(depois, datas);
    const QStringList r = Registro(Filtro);
    // The five criteria go back to "all" in the record, although the lists held codes before the
    // loading.
    QCOMPARE((QStringList{r[0], r[1], r[2], r[7], r[8]}), (QStringList{"1", "1", "1", "1", "1"}));
    // The record's ranges become empty while the edits still show their dates.
    QCOMPARE(r.mid(4, 3), (QStringList{"|", "|", "|"}));
}

// Saving writes the choices to the filter record at once, so the cancel that follows does not take
// them back.
void TstFiltro::opcoesSalvarCancelarReabrir()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        f->rbtListaOperAprov->click();
        dlg.ChooseByValues(QStringLiteral("CDOPERADOR"), {QStringLiteral("CARLA")});
        f->btpOperAprov->click();
        Salva(f);
        f->sbtCancel->click();
    };
    auto *tela = amb.AbreTela();
    // In this entry the code comes first and the "0" for a list follows it, the reverse of the
    // supply type's entry.
    QCOMPARE(Registro(Filtro).at(8), QStringLiteral("'CARLA'0"));

    QString selecao;
    QStringList listas;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        selecao = Selecao(f);
        listas = Listas(f);
        f->sbtCancel->click();
    };
    Despacha([tela] { tela->sbtFiltroClick(nullptr); });
    QCOMPARE(dlg.Texts(), QStringList());
    // Nothing is loaded in the second run. The selection comes from the record that the saving
    // changed.
    QCOMPARE(selecao, QStringLiteral("T-T-T-T-L+"));
    QCOMPARE(listas, (QStringList{"", "", "", "", "", "'CARLA'"}));
}

void TstFiltro::opcoesSobrevivemAoReinicio()
{
    KmrTest::TTestDialogs dlg;
    TAmbienteFiltro amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));

    // The due dates are left empty, and the edits are expected to be empty again after the
    // restart.
    const QStringList datas = {"03/02/2025", "07/03/2025", "04/02/2025", "08/03/2025", "", ""};
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        f->rbtFornecedList->click();
        // Chosen out of alphabetical order, to see that the order survives the saving too.
        dlg.ChooseByValues(QStringLiteral("CDFORNECED"), {QStringLiteral("FOR005"), QStringLiteral("FOR001")});
        f->BtnPesqForneced->click();
        f->rbtListaOperLanc->click();
        dlg.ChooseByValues(QStringLiteral("CDOPERADOR"), {QStringLiteral("ELISA")});
        f->btpOperLanc->click();
        DefineDatas(f, datas);
        Salva(f);
        f->sbtCancel->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());

    // A new host session on a restarted server: fresh module state, a new log-in.
    ModuleTest::TAmbiente::FechaTelas();
    // The order matters: the screens are closed while their server still runs, then the server
    // restarts, and the new log-in comes last.
    QVERIFY2(amb.ReiniciaServidor(), qPrintable(amb.Erro));
    // Drops the token of the old session before logging in, as a new host process would start
    // without one.
    TNetConnection::SetSessionToken(QString());
    QVERIFY2(amb.Entra(QStringLiteral("ANA")), qPrintable(amb.Erro));

    QStringList listas, depois, antes;
    amb.Passos << [&](TfrmFiltroReembSupri *f) {
        // Read before loading, to show that the saved options do not come back by themselves: the
        // approval start is still empty here.
        antes = Datas(f);
        Carrega(f);
        listas = Listas(f);
        depois = Datas(f);
        f->sbtCancel->click();
    };
    amb.AbreTela();
    QCOMPARE(dlg.Texts(), QStringList());
    QCOMPARE(antes.at(2), QString());
    // The supplier and launch operator lists return in their own places, with FOR005 still before
    // FOR001.
    QCOMPARE(listas, (QStringList{"", "'FOR005','FOR001'", "", "", "'ELISA'", ""}));
    QCOMPARE(depois, datas);
}

KMR_GUI_TEST_MAIN(TstFiltro)
#include "tst_filtro.moc"
