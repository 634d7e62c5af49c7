// Printing and export on the maintenance screen, against the test's server on a demo database:
// a request and the listing printed to PDF through the (scripted) print preview and read back
// with pdftotext, the list and the items exported to XLSX and CSV and read back, the page setup
// remembered, and which print and export commands are usable when.
#include "ButtonFlat.h"
#include "Cli_kmr02000.h"
#include "ComCtrls.h"
#include "Documentos.h"
#include "GuiTest.h"
#include "Menus.h"
#include "modulefixture.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QTemporaryDir>
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// The states in which habilita looks at the print and export commands. SemSolicitacao and
// ItensSemItens also choose the data, the others open the same pending request and differ in the
// page or in what is being edited.
enum TCena { SemSolicitacao, Navegando, Inclusao, Edicao, Itens, ItensSemItens, ItemEmEdicao };

/** The print and export commands that are usable, by short names, in a fixed order. */
QStringList Habilitados(TfrmReembSupri *f)
{
    QStringList on;
    const QList<QPair<const char *, bool>> comandos{
        {"Imprimir", f->sbtImprimir->Enabled()},       {"Listagem", f->mnuListagem->Enabled()},
        {"Config", f->mnuConfigImpressora->Enabled()}, {"Exportar", f->mnuExportar->Enabled()},
        {"ListaXlsx", f->mnuExpListaXlsx->Enabled()},  {"ListaCsv", f->mnuExpListaCsv->Enabled()},
        {"ItensXlsx", f->mnuExpItensXlsx->Enabled()},  {"ItensCsv", f->mnuExpItensCsv->Enabled()}};
    for (const auto &[nome, ligado] : comandos)
        if (ligado)
            on << QLatin1String(nome);
    return on;
}

} // namespace

Q_DECLARE_METATYPE(TCena)

class TstImprime : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override
    {
        // The environment is built on m_tipo, which a previous test may have changed through
        // Reinicia. A test that depends on one kind of database therefore calls Reinicia itself
        // and does not rely on what ran before.
        m_dlg = std::make_unique<KmrTest::TTestDialogs>();
        m_amb = std::make_unique<TAmbiente>(m_tipo);
        QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
    }
    void Cleanup() override
    {
        // The environment goes first, while the dialogs object still exists to receive whatever
        // closing the screens might show.
        m_amb.reset();
        m_dlg.reset();
    }

private slots:
    void initTestCase()
    {
        // Documents and settings are written below this directory, so without it no test could run
        // meaningfully. It is removed at the end unless KMR_KEEP_DIR is set to a non-empty value.
        QVERIFY(m_dir.isValid());
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("KMR_KEEP_DIR"));
        // Points the user's configuration directory into the temporary one before any screen
        // opens. The page setup that the screen remembers then stays within this run and leaves
        // the settings of whoever runs the tests alone.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // Both tools are looked for at the start, so a machine without them gets one clear failure
        // in place of an unexplained one in each test that reads a document back.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QFAIL("pdftotext (poppler-utils) and unzip are needed: scripts/setup installs them");
    }

    void habilita_data();
    void habilita();
    void imprimeSolicitacao_data();
    void imprimeSolicitacao();
    void listagem_data();
    void listagem();
    void exportaLista_data();
    void exportaLista();
    void exportaItens();
    void configuraImpressora();

private:
    // KMR_KEEP_DIR keeps the documents written for a look.
    QTemporaryDir m_dir{qEnvironmentVariable("KMR_KEEP_DIR", QDir::tempPath()) + QStringLiteral("/tst_imprime-XXXXXX")};
    // It lives across tests, since QtTest runs them all on one object; Reinicia is what changes
    // it.
    TTestDatabase::TKind m_tipo = TTestDatabase::TKind::SQLite;
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;

    TfrmReembSupri *Abre(const QString &op, const QString &chave = QString())
    {
        // The key is split as "0001" and "0000000015" around the slash. Without a key the screen
        // is left on the record it opened on, which is what listagem and the scene without
        // requests need. A null result means that one of the steps failed.
        if (!m_amb->Entra(op))
            return nullptr;
        TfrmReembSupri *f = m_amb->AbreTela();
        if (!f || (!chave.isEmpty() && !VaiPara(f, chave.left(4), chave.mid(5))))
            return nullptr;
        return f;
    }
    /** Reopens the environment on a database of `tipo` (the next Init's kind too). */
    bool Reinicia(TTestDatabase::TKind tipo)
    {
        // Init has already started an environment of this kind, so there is nothing to do and its
        // data stays untouched.
        if (tipo == m_tipo)
            return true;
        // The old environment is destroyed before the new one is built, so two never exist at
        // once. Screens and changes made in the old one are lost, which is why the tests call this
        // before Executa and Abre.
        m_amb.reset();
        m_tipo = tipo;
        m_amb = std::make_unique<TAmbiente>(m_tipo);
        return m_amb->Inicia();
    }
};

void TstImprime::habilita_data()
{
    QTest::addColumn<TCena>("cena");
    QTest::addColumn<QStringList>("habilitados");
    const QStringList todos{"Imprimir", "Listagem", "Config", "Exportar", "ListaXlsx", "ListaCsv", "ItensXlsx", "ItensCsv"};
    QTest::addRow("no request: only the page setup") << SemSolicitacao << QStringList{"Config"};
    QTest::addRow("browsing a request: all") << Navegando << todos;
    QTest::addRow("new request: none") << Inclusao << QStringList{};
    QTest::addRow("header edit: none") << Edicao << QStringList{};
    QTest::addRow("items page: all") << Itens << todos;
    // The commands do not depend on whether there are items: the export itself refuses, and
    // habilita checks that refusal at its end for this scene.
    QTest::addRow("items page without items: all (the items' export says there are none)") << ItensSemItens << todos;
    QTest::addRow("an item being edited: none") << ItemEmEdicao << QStringList{};
}

void TstImprime::habilita()
{
    QFETCH(TCena, cena);
    QFETCH(QStringList, habilitados);
    QString chave = QStringLiteral("0001/0000000001");
    // The tables are emptied before the screen opens, items first and then the requests they
    // belong to. The key is cleared since no record is left to go to.
    if (cena == SemSolicitacao) {
        QVERIFY(m_amb->Executa(QStringLiteral("DELETE FROM ITSOLISUPRI")));
        QVERIFY(m_amb->Executa(QStringLiteral("DELETE FROM SOLISUPRI")));
        chave.clear();
    } else if (cena == ItensSemItens) {
        chave = QStringLiteral("0001/0000000005");
    }
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), chave);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    switch (cena) {
    case Inclusao:
        QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
        break;
    case Edicao:
        QVERIFY(Despacha([f] { f->sbtAlterar->Click(); }));
        // Confirms that the edit really started. Otherwise an empty list of commands could come
        // from some other state and the row would pass for the wrong reason.
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsEdit);
        break;
    case Itens:
    case ItensSemItens:
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
        break;
    case ItemEmEdicao:
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
        QVERIFY(Despacha([f] { f->cdsItens->Edit(); }));
        QCOMPARE(f->cdsItens->State(), TDataSetState::dsEdit);
        break;
    default:
        break;
    }
    QCOMPARE(Habilitados(f), habilitados);
    if (cena == ItensSemItens) {
        // A path is queued although the save dialog must not appear. Together with the empty
        // SavesShown below, this shows that the export stops at the missing items, before it asks
        // for a file.
        m_dlg->SavePaths << m_dir.filePath(QStringLiteral("vazio.csv"));
        // Despacha returns false here because the command ends in an error, and the error text
        // names the request.
        QVERIFY(!Despacha([f] { f->mnuExpItensCsv->Click(); }));
        QCOMPARE(m_dlg->Errors(), QStringList{QStringLiteral("A solicitação 0001/0000000005 não tem itens.")});
        QVERIFY(m_dlg->SavesShown.isEmpty());
    } else {
        QCOMPARE(m_dlg->Texts(), QStringList());
    }
}

void TstImprime::imprimeSolicitacao_data()
{
    QTest::addColumn<TTestDatabase::TKind>("tipo");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QStringList>("textos");
    // The texts expected on both requests. They are looked for one by one with contains, so their
    // order here is free and each only has to occur somewhere on the page.
    const QStringList comuns{"Reembolso de Suprimento de Valores", "KMR02000", "Empresa: 01 - Kalvora Comércio Ltda",
                             "Filial: 0001 - Matriz São Paulo", "Filial Solicitante", "Filial Solicitada",
                             "0001 - Administrativo", "Tipo de Suprimento", "001 - Reembolso de viagem", "Solicitante",
                             "ANA - Ana Souza", "Beneficiário", "Itens", "Código", "Produto", "Un.", "Quantidade",
                             "Valor", "Total", "Impresso por ANA - Ana Souza em", "Página 1 de 1"};
    // Each request is printed once per kind of database, because the same document has to come out
    // of both. The amounts can be followed by hand: 2 units at 70,00 make 140,00, and with the
    // ticket of 1.100,00 the total is 1.240,00.
    for (TTestDatabase::TKind tipo : TTestDatabase::Kinds()) {
        const QString nome = tipo == TTestDatabase::TKind::SQLite ? QStringLiteral("SQLite") : QStringLiteral("Firebird");
        // Concluded, approved by BRUNO, for a company (CNPJ), with observations and a long product name.
        QTest::addRow("%s: concluded request", qPrintable(nome))
            << tipo << QStringLiteral("0001/0000000015")
            << comuns + QStringList{"Solicitação 0001/0000000015", "Número", "0001/0000000015", "Situação", "Concluída",
                                    "Data de Emissão", "11/02/2025", "Período de Utilização", "11/02/2025 a 14/02/2025",
                                    "Prefere receber em", "Depósito", "Valor Total", "R$ 1.240,00",
                                    "Data de Vencimento", "23/02/2025", "Data de Conclusão", "16/02/2025",
                                    "Fornecedor", "Rápidos", "Razão Social", "Transportes Rápidos Ltda", "CNPJ",
                                    "11.222.333/0001-81", "Aprovação", "Aprovador", "BRUNO - Bruno Lima",
                                    "Data de Aprovação", "12/02/2025", "Observações",
                                    "Reunião com o cliente em São José; táxi e alimentação.", "101001",
                                    "Passagem aérea ida e volta com bagagem despachada",
                                    "UN", "1.100,00", "101003", "Alimentação", "70,00", "140,00", "Total (2 itens)",
                                    "1.240,00", "Aprovador Bruno Lima", "Solicitante Ana Souza"};
        // Pending: a person (CPF), not approved yet, no observations.
        QTest::addRow("%s: pending request", qPrintable(nome))
            << tipo << QStringLiteral("0001/0000000001")
            << comuns + QStringList{"Solicitação 0001/0000000001", "Pendente", "17/02/2025", "17/02/2025 a 20/02/2025",
                                    "CPF", "123.456.789-09", "Aguardando aprovação", "R$ 1.336,50",
                                    "Visita a cliente em Campinas"};
    }
}

void TstImprime::imprimeSolicitacao()
{
    QFETCH(TTestDatabase::TKind, tipo);
    QFETCH(QString, chave);
    QFETCH(QStringList, textos);
    // This has to come before the updates below: it may replace the environment, and changes made
    // to the old database would be lost with it.
    QVERIFY2(Reinicia(tipo), qPrintable(m_amb->Erro));
    // Gives the concluded request a company as beneficiary and a text with accents and a
    // semicolon, which its expected texts then look for. It is done before Abre, so the screen
    // loads the changed row. The pending request is not touched.
    QVERIFY(m_amb->Executa(QStringLiteral(
        "UPDATE SOLISUPRI SET CDFORNBENEF = 'FOR003', DSOBSSOLISUP = 'Reunião com o cliente em São José; táxi e alimentação.' "
        "WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000015'")));
    // The name is long enough to wrap inside its cell, which exercises the reading of a text
    // across lines.
    QVERIFY(m_amb->Executa(QStringLiteral(
        "UPDATE PRODUTO SET NMPRODUTO = 'Passagem aérea ida e volta com bagagem despachada' "
        "WHERE CDARVPROD = '101001'")));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), chave);
    QVERIFY2(f, qPrintable(m_amb->Erro));
    QVERIFY(f->sbtImprimir->Enabled());
    const QString pdf = m_dir.filePath(QStringLiteral("solicitacao.pdf"));
    // The rows share one file name. Removing the file first ensures that what is read below was
    // written by this print and not by the row before.
    QFile::remove(pdf);
    m_dlg->PreviewPdfs << pdf;
    QVERIFY(Despacha([f] { f->sbtImprimir->Click(); }));
    QCOMPARE(m_dlg->PreviewsShown.size(), 1);
    QCOMPARE(m_dlg->PreviewsShown.first().Title, QStringLiteral("Imprimir - Solicitação %1").arg(chave));
    QCOMPARE(m_dlg->PreviewsShown.first().Layout.pageSize().id(), QPageSize::A4);
    // Agrees with the "Página 1 de 1" among the expected texts: the whole request has to fit on
    // one page.
    QCOMPARE(KmrTest::PaginasPdf(pdf), 1);
    // Read in painting order; a text that wraps in its cell is read across its lines.
    const QString texto = KmrTest::TextoPdfCorrido(pdf);
    for (const QString &t : textos)
        QVERIFY2(texto.contains(t), qPrintable(t + QStringLiteral(" not in: ") + texto));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(Chave(f), chave);   // printing moved nothing
}

void TstImprime::listagem_data()
{
    QTest::addColumn<int>("extras");
    QTest::addRow("the demo list") << 0;
    // Long enough to need many pages, so the repeated header and the page numbers can be checked.
    QTest::addRow("a long list") << 900;
}

void TstImprime::listagem()
{
    QFETCH(int, extras);
    // The insertion in this test uses SQLite's printf, so the kind is fixed whatever the previous
    // test left in m_tipo.
    QVERIFY2(Reinicia(TTestDatabase::TKind::SQLite), qPrintable(m_amb->Erro));
    // Generates the numbers 1 to extras and inserts one pending request for each: i = 1 becomes
    // "0900000001" in branch 0004, away from the demo keys. The count is put in with replace and
    // not arg, because arg would read the start of '%010d' as a place marker and spoil the format.
    if (extras > 0)
        QVERIFY2(m_amb->Executa(QStringLiteral(
                     "INSERT INTO SOLISUPRI (CDFILISOLI, NRSOLISUPRI, CDFILAPROVSOLI, IDSITUSOLISUP, CDCENTCUST, "
                     "IDACERTOSOLISUP, CDTIPOSUPRI, CDOPERSOLI, DTSOLISUPRI, CDFORNBENEF, DTINIUTILIZASUP, DTFINUTILIZASUP, "
                     "IDFATURASOLISUP, VRAPROVADOSUP, IDREEMBSOLISUPR, IDTPRECSOLISUPR, IDORIGSOLISUPRI) "
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                     "SELECT '0004', printf('%010d', 900000000 + i), '0001', 'P', '0001', 'S', '002', 'ANA', '2025-03-10', "
                     "'FOR002', '2025-03-10', '2025-03-11', 'N', 10.0, 'S', 'P', '2' FROM n").replace(QStringLiteral("%1"), QString::number(extras))),
                 qPrintable(m_amb->Erro));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    const int linhas = f->cdsReembSupri->RecordCount();
    // The demo data has 35 requests and the list opens without leaving any out, so the long case
    // expects 935. The later checks rely on this count.
    QCOMPARE(linhas, 35 + extras);
    const QString pdf = m_dir.filePath(QStringLiteral("listagem.pdf"));
    QFile::remove(pdf);
    m_dlg->PreviewPdfs << pdf;
    QVERIFY(Despacha([f] { f->mnuListagem->Click(); }));
    QCOMPARE(m_dlg->PreviewsShown.size(), 1);
    QCOMPARE(m_dlg->PreviewsShown.first().Title, QStringLiteral("Listagem - Reembolso de Suprimento de Valores"));
    const int paginas = KmrTest::PaginasPdf(pdf);
    const QString bruto = KmrTest::TextoPdf(pdf);
    // Runs of spaces and line breaks become single spaces, so the searches below do not depend on
    // how pdftotext lays out the columns.
    const QString texto = bruto.simplified();
    if (extras == 0) {
        QVERIFY(paginas >= 1);
    } else {
        // With 900 extras the limit is 900 / 50 = 18, so at least 19 pages are required. It is a
        // lower bound and leaves room for changes in row height.
        QVERIFY2(paginas > extras / 50, qPrintable(QString::number(paginas)));
        // The grid's header on every page, and each page numbered.
        QCOMPARE(texto.count(QStringLiteral("Data de Conclusão")), paginas);
        QVERIFY(texto.contains(QStringLiteral("Página %1 de %1").arg(paginas)));
    }
    for (const char *t : {"Listagem de solicitações", "Operador: ANA - Ana Souza", "Filtro", "Tipos de Suprimento",
                          "Situações", "Data de Solicitação", "Qualquer data", "Solicitações", "Situação", "Filial",
                          "Número", "Solicitante", "Tipo", "Beneficiário", "Aprovação", "Valor", "Data de Conclusão",
                          "Totais por situação", "Pendente", "Aprovada", "Liberada", "Concluída", "Total geral",
                          "Impresso por ANA - Ana Souza em"})
        QVERIFY2(texto.contains(QString::fromUtf8(t)), t);
    QVERIFY(texto.contains(QStringLiteral("%1 solicitações").arg(linhas)));
    // Every request, once: its branch, then its number.
    for (int r = 0; r < f->cdsReembSupri->DisplayRowCount(); ++r) {
        // The display row is set only to read the two key fields and is put back to -1 before the
        // check, since a failing QVERIFY2 returns at once and would leave it set.
        f->cdsReembSupri->SetDisplayRow(r);
        const QString chave = f->cdsReembSupri->FieldByName(QStringLiteral("CDFILISOLI"))->AsString() + QLatin1Char(' ')
                              + f->cdsReembSupri->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString();
        f->cdsReembSupri->SetDisplayRow(-1);
        // Branch and number are adjacent columns, so a row reads like "0004 0900000001". Exactly
        // one match catches both a request lost at a page break and one printed twice.
        QVERIFY2(texto.count(chave) == 1, qPrintable(chave));
    }
    // The totals by status as the database counts them.
    for (const char *s : {"P", "A", "L", "C"}) {
        // The count comes from the database and not from the screen, so the report's totals are
        // checked against an independent source.
        const QString n = m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE IDSITUSOLISUP = '%1'").arg(QLatin1String(s))).ToString();
        // The position of the letter in "PALC" picks the name: "L" is at 2 and gives Liberada. The
        // two lists must stay in the same order.
        const QString nome = QStringList{"Pendente", "Aprovada", "Liberada", "Concluída"}.at(QStringLiteral("PALC").indexOf(QLatin1String(s)));
        // Looks for the name, the count and an amount in a row, as in "Aprovada 5 1.234,50". The
        // amount only has to have the right shape; its value is not checked.
        QVERIFY2(QRegularExpression(QStringLiteral("%1 %2 [0-9.]+,\\d\\d").arg(nome, n)).match(texto).hasMatch(), qPrintable(nome + QLatin1Char(' ') + n));
    }
    QCOMPARE(m_dlg->Texts(), QStringList());
}

void TstImprime::exportaLista_data()
{
    QTest::addColumn<bool>("planilha");
    QTest::addRow("XLSX") << true;
    QTest::addRow("CSV") << false;
}

void TstImprime::exportaLista()
{
    QFETCH(bool, planilha);
    QVERIFY2(Reinicia(TTestDatabase::TKind::SQLite), qPrintable(m_amb->Erro));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), QStringLiteral("0001/0000000015"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // The operator types a name without the extension; it is added.
    const QString base = m_dir.filePath(planilha ? QStringLiteral("lista-x") : QStringLiteral("lista-c"));
    const QString arquivo = base + (planilha ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
    QFile::remove(arquivo);
    m_dlg->SavePaths << base;
    // The same steps serve both formats; only the menu item, the extension and the way the file is
    // read back differ.
    QVERIFY(Despacha([f, planilha] { (planilha ? f->mnuExpListaXlsx : f->mnuExpListaCsv)->Click(); }));
    QCOMPARE(m_dlg->SavesShown.size(), 1);
    QCOMPARE(m_dlg->SavesShown.first().FileName, planilha ? QStringLiteral("Reembolsos.xlsx") : QStringLiteral("Reembolsos.csv"));
    // The message shows the name with the extension added and without its folder, for example
    // "Lista exportada para lista-x.xlsx."
    QCOMPARE(m_dlg->Others(), QStringList{QStringLiteral("Lista exportada para %1.").arg(QFileInfo(arquivo).fileName())});
    const int linhas = f->cdsReembSupri->RecordCount();
    // The row of 0001/0000000015, wherever the list puts it.
    const int recNo = f->cdsReembSupri->RecNo();
    // RecNo counts from 1 and the titles take row 1 of the sheet, so record 1 is on row 2. The CSV
    // branch uses recNo itself, because its rows count from 0 with the titles at 0.
    const QString linha = QString::number(recNo + 1);
    if (planilha) {
        const KmrTest::TPlanilhaXlsx p = KmrTest::LePlanilha(arquivo);
        QVERIFY(p.Lida);
        QCOMPARE(p.Congelado, QStringLiteral("A2"));
        // Sixteen titles fill columns A to P, and the filter covers the title row plus one row per
        // request: A1:P36 for 35 requests.
        QCOMPARE(p.Autofiltro, QStringLiteral("A1:P%1").arg(linhas + 1));
        const QStringList titulos{"Situação", "Filial Solicitante", "Nome da Filial", "Número", "Data de Emissão",
                                  "Solicitante", "Tipo", "Beneficiário", "CNPJ/CPF", "Utilização de", "Utilização até",
                                  "Aprovador", "Data de Aprovação", "Valor", "Data de Vencimento", "Data de Conclusão"};
        for (int c = 0; c < titulos.size(); ++c)
            QCOMPARE(p.Celulas.value(QChar(u'A' + c) + QStringLiteral("1")).Valor, titulos.at(c));
        auto cel = [&](char col) { return p.Celulas.value(QLatin1Char(col) + linha); };
        QCOMPARE(cel('A').Valor, QStringLiteral("Concluída"));
        QCOMPARE(cel('B').Valor, QStringLiteral("0001"));
        // A cell with a type is text, one without is a number. As a number, "0001" would lose its
        // zeros.
        QVERIFY(!cel('B').Tipo.isEmpty());   // a text: the zeros stay
        QCOMPARE(cel('D').Valor, QStringLiteral("0000000015"));
        QCOMPARE(cel('H').Valor, QStringLiteral("Ana Souza"));
        const QString dataFormato = QStringLiteral("dd/mm/yyyy");
        // Dates are stored as spreadsheet day numbers: 45699 is 11/02/2025, so 45702 is three days
        // later, 14/02/2025. They are the same dates the CSV row below shows as text.
        const struct {
            char Col;
            int Serial;
        } datas[] = {{'E', 45699}, {'J', 45699}, {'K', 45702}, {'M', 45700}, {'O', 45711}, {'P', 45704}};
        for (const auto &d : datas) {
            QVERIFY2(cel(d.Col).Tipo.isEmpty(), &d.Col);
            QCOMPARE(cel(d.Col).Valor.toDouble(), double(d.Serial));
            QCOMPARE(cel(d.Col).Formato, dataFormato);
        }
        QVERIFY(cel('N').Tipo.isEmpty());
        QCOMPARE(cel('N').Valor.toDouble(), 1240.0);
        QVERIFY(cel('N').Formato.contains(QStringLiteral("R$")));
        // A pending request has no approval date: an empty cell, not a zero.
        int pendente = 0;
        // Finds the first pending request below the titles. The check after it makes sure there is
        // one, so the test of the empty cell cannot pass on a row that does not exist.
        for (int r = 2; r <= linhas + 1 && !pendente; ++r)
            if (p.Celulas.value(QStringLiteral("A%1").arg(r)).Valor == QLatin1String("Pendente"))
                pendente = r;
        QVERIFY(pendente);
        QVERIFY(!p.Celulas.contains(QStringLiteral("M%1").arg(pendente)));
    } else {
        QFile file(arquivo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding and show the accents correctly. mid(3) drops it before the text is
        // compared.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList rows = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // One line per request plus the titles. SkipEmptyParts removes the empty part after the
        // last line break, which would otherwise count as a row.
        QCOMPARE(rows.size(), linhas + 1);
        QVERIFY(rows.first().startsWith(QStringLiteral("Situação;Filial Solicitante;Nome da Filial;Número;Data de Emissão;")));
        // The amount has a decimal comma and no thousands separator, and the CPF is written as
        // bare digits.
        QCOMPARE(rows.at(recNo), QStringLiteral("Concluída;0001;Matriz São Paulo;0000000015;11/02/2025;Ana Souza;"
                                                "Reembolso de viagem;Ana Souza;12345678909;11/02/2025;14/02/2025;Bruno Lima;"
                                                "12/02/2025;1240,00;23/02/2025;16/02/2025"));
    }
    // The export goes through the whole list, but the operator must find the screen on the same
    // request afterwards.
    QCOMPARE(f->cdsReembSupri->RecNo(), recNo);
}

void TstImprime::exportaItens()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), QStringLiteral("0001/0000000015"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // Cancelled: nothing written, nothing said.
    QVERIFY(Despacha([f] { f->mnuExpItensXlsx->Click(); }));
    // No path was queued, so the dialog counts as cancelled. Despacha still succeeds, as
    // cancelling is not an error.
    QCOMPARE(m_dlg->SavesShown.size(), 1);
    // The slash of the key becomes a hyphen in the suggested name, because a slash would separate
    // folders.
    QCOMPARE(m_dlg->SavesShown.first().FileName, QStringLiteral("Reembolso 0001-0000000015 itens.xlsx"));
    QCOMPARE(m_dlg->Texts(), QStringList());

    const QString xlsx = m_dir.filePath(QStringLiteral("itens.xlsx"));
    const QString csv = m_dir.filePath(QStringLiteral("itens.csv"));
    // The paths are used in the order they were queued, so the XLSX export has to be clicked
    // before the CSV one.
    m_dlg->SavePaths << xlsx << csv;
    QVERIFY(Despacha([f] { f->mnuExpItensXlsx->Click(); }));
    QVERIFY(Despacha([f] { f->mnuExpItensCsv->Click(); }));
    const KmrTest::TPlanilhaXlsx p = KmrTest::LePlanilha(xlsx);
    QVERIFY(p.Lida);
    // Seven columns and two items below the titles give A1:G3.
    QCOMPARE(p.Autofiltro, QStringLiteral("A1:G3"));
    QCOMPARE(p.Celulas.value(QStringLiteral("B1")).Valor, QStringLiteral("Produto"));
    QCOMPARE(p.Celulas.value(QStringLiteral("A3")).Valor, QStringLiteral("101003"));
    QCOMPARE(p.Celulas.value(QStringLiteral("B3")).Valor, QStringLiteral("Alimentação"));
    // Quantity and prices are numbers, not text, and the row adds up: 2 in D3 times 70 in E3 is
    // the 140 in G3.
    QCOMPARE(p.Celulas.value(QStringLiteral("D3")).Valor.toDouble(), 2.0);
    QVERIFY(p.Celulas.value(QStringLiteral("D3")).Tipo.isEmpty());
    QCOMPARE(p.Celulas.value(QStringLiteral("E3")).Valor.toDouble(), 70.0);
    QVERIFY(p.Celulas.value(QStringLiteral("G3")).Formato.contains(QStringLiteral("R$")));
    QCOMPARE(p.Celulas.value(QStringLiteral("G3")).Valor.toDouble(), 140.0);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // The whole file is compared, so the order of the columns, the separators, the number formats
    // and the final line break are all fixed here.
    QCOMPARE(QString::fromUtf8(bytes.mid(3)),
             QStringLiteral("Código;Produto;Un.;Quantidade;Valor Item;Valor Limite;Total\r\n"
                            "101001;Passagem aérea;UN;1;1100,00;1500,00;1100,00\r\n"
                            "101003;Alimentação;UN;2;70,00;80,00;140,00\r\n"));
}

void TstImprime::configuraImpressora()
{
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"), QStringLiteral("0001/0000000001"));
    QVERIFY2(f, qPrintable(m_amb->Erro));
    // The answer the page setup dialog will give. The margins run left, top, right, bottom, and 12
    // and 10 differ so that a swap would be noticed.
    m_dlg->PageLayouts << QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 10, 12, 10),
                                      QPageLayout::Millimeter);
    QVERIFY(Despacha([f] { f->mnuConfigImpressora->Click(); }));
    QCOMPARE(m_dlg->PageSetupsShown.size(), 1);
    // The next print opens on the chosen page, and a new screen (a new session) keeps it.
    QVERIFY(Despacha([f] { f->sbtImprimir->Click(); }));
    // No PDF path is queued for this preview: only the layout it opens with matters.
    QCOMPARE(m_dlg->PreviewsShown.last().Layout.orientation(), QPageLayout::Landscape);
    // Closes the screen so that Abre builds a new one. The orientation and margins found there
    // must then come from the stored settings and not from the old screen's memory.
    TAmbiente::FechaTelas();
    f = Abre(QStringLiteral("ANA"), QStringLiteral("0001/0000000001"));
    QVERIFY(f);
    QVERIFY(Despacha([f] { f->mnuListagem->Click(); }));
    QCOMPARE(m_dlg->PreviewsShown.last().Layout.orientation(), QPageLayout::Landscape);
    QCOMPARE(m_dlg->PreviewsShown.last().Layout.margins(QPageLayout::Millimeter), QMarginsF(12, 10, 12, 10));
    // Back to portrait for whatever runs next.
    m_dlg->PageLayouts << QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                      QPageLayout::Millimeter);
    // The settings directory serves the whole run, not a single test, so a landscape page left
    // behind would reach later prints.
    QVERIFY(Despacha([f] { f->mnuConfigImpressora->Click(); }));
}

KMR_GUI_TEST_MAIN(TstImprime)
#include "tst_imprime.moc"
