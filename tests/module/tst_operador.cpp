// The screen as a clerk uses it inside the host's window: leaving with a change in progress, being
// told which request was saved, values past what the stored doubles hold, the busy veil against
// the messages that end a command, the frozen supply type, an edited item's own product and branch
// codes with letters. Real host window and screen offscreen, the real server on loopback.
#include "BtnPesquisa.h"
#include "ButtonFlat.h"
#include "Cli_kmr02000.h"
#include "Cli_kmr02100.h"
#include "Cli_kmr02200.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DateEditPlus.h"
#include "GuiTest.h"
#include "MainWindow.h"
#include "MaskEdit.h"
#include "ModuleLoader.h"
#include "modulefixture.h"
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {

// The tests compare these texts whole with what the dialog shows, accents and punctuation
// included, so a change of wording in the screen has to be made here too.
const QString Descarta = QStringLiteral("Há alterações não gravadas. Deseja descartá-las e sair?");
const QString ItensAlterados = QStringLiteral("Operação bloqueada! Os itens do reembolso foram alterados.");
const QString ProdutoJaCad = QStringLiteral("Código de produto já cadastrado.");
const QString TetoValor = QStringLiteral("Valor do item deve ser no máximo 99.999.999.999,99.");
const QString TetoQuantidade = QStringLiteral("Quantidade de itens do suprimento deve ser no máximo 99.999.999.999,99.");
const QString TetoItem = QStringLiteral("Total do item deve ser no máximo 99.999.999.999,99.");
const QString TetoTotal = QStringLiteral("Total da solicitação deve ser no máximo 99.999.999.999,99.");
const QString Concluido = QStringLiteral("Reembolso foi concluído com sucesso.");
const QString NaoConclui = QStringLiteral("Operador não possui permissão para concluir o reembolso.");

// Demo: 0001/1 pending, by ANA (FOR001); 0001/7 approved, concluded by BRUNO with "OK".
const QString P1 = QStringLiteral("0001/0000000001");

// Columns of the item grid.
enum { cCodigo = 0, cNome, cUn, cLimite, cQuantidade, cValor, cTotal, cApagar };

// The first two close the host's main window, the last two close just the screen. sairComAlteracao
// derives hostFechado from that split, so a new way out has to be placed in one of the two groups
// there.
enum TSaida { Sair, JanelaPrincipal, JanelaDaTela, Fechar };

QString Texto(TDataSet *ds, const char *field)
{
    // fromLatin1 is enough because the field names passed in are plain ASCII.
    return ds->FieldByName(QString::fromLatin1(field))->AsString();
}

/** A valid header for a request being entered, as tst_gravacao types it: requesting branch
 *  0001, supplier FOR001, type 002, no approver. */
void PreencheCabecalho(TfrmReembSupri *f, bool filialSolicitada = true)
{
    // The supplier's number goes in through its box, while the fields listed below are written
    // straight into the dataset. The dataset must therefore already be inserting or editing when
    // this is called.
    f->medCdForneced->SetText(QStringLiteral("12345678909"));
    QList<QPair<const char *, QString>> valores = {
        {"CDFILISOLI", QStringLiteral("0001")},
        {"CDCENTCUST", QStringLiteral("0002")},
        {"NMCENTCUST", QStringLiteral("Comercial")},
        {"CDTIPOSUPRI", QStringLiteral("002")},
        {"NMTIPOSUPRI", QStringLiteral("Despesas de escritório")},
        {"IDACERTOSOLISUP", QStringLiteral("S")},
        {"CDFORNBENEF", QStringLiteral("FOR001")},
        {"NMFANTFORN", QStringLiteral("Ana Souza")},
        {"NMRAZSOCFORN", QStringLiteral("Ana Souza")},
        {"IDTPIJURFORN", QStringLiteral("F")},
        {"NRINSJURFORN", QStringLiteral("12345678909")},
        {"DSOBSSOLISUP", QStringLiteral("Visita ao cliente")},
    };
    // filialComLetras passes false here: writing 0001 would replace the very branch whose arrival
    // at the field it is checking.
    if (filialSolicitada)
        valores << QPair<const char *, QString>{"CDFILAPROVSOLI", QStringLiteral("0001")}
                << QPair<const char *, QString>{"NMFILAPROVSOLI", QStringLiteral("Matriz São Paulo")};
    for (const auto &[nome, valor] : valores)
        f->cdsReembSupri->FieldByName(QString::fromLatin1(nome))->SetAsString(valor);
    // The period also goes in through the boxes, as day/month/year text.
    f->depDeUti->SetText(QStringLiteral("17/03/2025"));
    f->depAteUti->SetText(QStringLiteral("20/03/2025"));
}

/** Real message boxes answered as they come, each recorded with the state of the busy veil. */
class TCaixas : public QObject {
public:
    // The state is copied while the box is open, because by the time a test looks at it the box is
    // closed and the veil may have changed.
    struct TCaixa {
        QString Texto;
        int Nivel;          // Showavi::Nivel() while it was open
        bool VeuExiste;     // the veil widget exists (the command runs under it)
        bool VeuVisivel;    // and covers the window
    };
    TCaixas()
    {
        SetDialogs(nullptr);
        // An open message box holds its caller inside a nested event loop. The timer keeps firing
        // in that loop, which is what lets the box be answered although the test itself is blocked
        // in the call that opened it.
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Other modal windows, such as the due date form, are no QMessageBox: the cast yields
            // null and they are left for TAmbiente's OutroModal to handle.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The same box can still be the active modal widget at a later tick. Remembering it
            // keeps the record at one entry per box.
            if (!box || m_vistas.contains(box))
                return;
            m_vistas << box;
            // The veil is read before the box is answered. The click lets the command go on, and
            // the level and the veil could then be different from what the user saw under the
            // message.
            QWidget *veu = Showavi::Overlay();
            Caixas << TCaixa{box->text(), Showavi::Nivel(), veu != nullptr, veu && veu->isVisible()};
            // A box with no default button is accepted, so that it cannot hold the test forever.
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
        });
        m_timer.start();
    }
    QStringList Textos() const
    {
        QStringList t;
        for (const TCaixa &c : Caixas)
            t << c.Texto;
        return t;
    }
    QList<TCaixa> Caixas;

private:
    QTimer m_timer;
    // QPointer turns null when a box is destroyed, so a later box that happens to be allocated at
    // the same address is not taken for one already answered.
    QList<QPointer<QMessageBox>> m_vistas;
};

} // namespace

// Needed for TSaida to be a column of a QtTest data table. It specialises a Qt template, so it
// stands at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(TSaida)

class TstOperador : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override;
    void Cleanup() override;

private slots:
    void initTestCase();

    // QtTest pairs each test with the slot of the same name ending in _data and runs the test once
    // per row that slot adds.
    void sairComAlteracao_data();
    void sairComAlteracao();
    void descartaComoCancelar_data();
    void descartaComoCancelar();
    void gravacaoInformada_data();
    void gravacaoInformada();
    void tetosNaDigitacao_data();
    void tetosNaDigitacao();
    void veuAntesDaMensagem_data();
    void veuAntesDaMensagem();
    void tipoCongeladoRecusaTeclas_data();
    void tipoCongeladoRecusaTeclas();
    void produtoDoProprioItem_data();
    void produtoDoProprioItem();
    void filialComLetras_data();
    void filialComLetras();

private:
    // Lives for the whole run, unlike the members below, which are built anew for a row. The
    // directory and the station file in it are removed when the test object is destroyed.
    QTemporaryDir m_estacao;
    // Scripted answers and a record of the dialogs shown. It is null in veuAntesDaMensagem, which
    // wants real boxes, so code shared with that test has to check it first.
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<TAmbiente> m_amb;
    std::unique_ptr<TModuleLoader> m_loader;
    // A QPointer because sairComAlteracao may delete the window itself; Cleanup then deletes a
    // null pointer, which does nothing.
    QPointer<TMainWindow> m_janela;

    /** The host's main window, then the screen opened in it as `op`. */
    TfrmReembSupri *Abre(const QString &op, const std::function<bool(TAmbiente &)> &antes = {},
                         TTestDatabase::TKind kind = TTestDatabase::TKind::SQLite);
    // Counted in the database and not in the screen's list, so the filter in force has no
    // influence on the result.
    int Guardadas() { return m_amb->Le(QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI")).ToInt(); }
    /** Incluir on the form page, the type typed into its box and the box left; then the items
     *  page by its tab, the grid focused. */
    bool NovaSolicitacao(TfrmReembSupri *f, const QString &tipo);
    bool VaiColuna(TfrmReembSupri *f, int col);
    void Digita(TfrmReembSupri *f, const QString &texto);
    void Tecla(TfrmReembSupri *f, Qt::Key key, Qt::KeyboardModifiers mod = Qt::NoModifier);
};

void TstOperador::initTestCase()
{
    QVERIFY(m_estacao.isValid());
    // What the host remembers of its window goes to this run's own file.
    qputenv("KMR_ESTACAO", m_estacao.filePath(QStringLiteral("estacao.ini")).toLocal8Bit());
}

void TstOperador::Init()
{
    m_dlg = std::make_unique<KmrTest::TTestDialogs>();
}

void TstOperador::Cleanup()
{
    // The window goes first because it was given a bare pointer to the loader and the screen in it
    // works against the environment; both must outlive it. The dialogs go last, so they are still
    // in place while the window is being destroyed.
    delete m_janela.data();   // the screen goes with the window, as at the host's end
    m_amb.reset();
    m_loader.reset();
    m_dlg.reset();
}

TfrmReembSupri *TstOperador::Abre(const QString &op, const std::function<bool(TAmbiente &)> &antes, TTestDatabase::TKind kind)
{
    m_amb = std::make_unique<TAmbiente>(kind);
    // The steps depend on each other and stop at the first failure: start the environment, let the
    // caller prepare the data, then log on. What `antes` writes is thus in the database before the
    // operator enters. An empty `antes` is skipped. On failure the result is null, and the tests
    // check it before using the screen.
    if (!m_amb->Inicia() || (antes && !antes(*m_amb)) || !m_amb->Entra(op)) {
        qWarning().noquote() << m_amb->Erro;
        return nullptr;
    }
    m_loader = std::make_unique<TModuleLoader>(QStringList{});
    m_janela = new TMainWindow(m_loader.get());
    m_janela->resize(1280, 800);
    m_janela->show();
    TfrmReembSupri *f = m_amb->AbreTela();
    // Whatever was shown while opening is dropped, so the texts a test compares later are those of
    // its own actions.
    if (m_dlg)
        m_dlg->Clear();
    return f;
}

bool TstOperador::NovaSolicitacao(TfrmReembSupri *f, const QString &tipo)
{
    if (!f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()))
        return false;
    // Incluir has to leave the dataset inserting; if it was refused, the steps below would type
    // into whatever request is current.
    if (!Despacha([f] { f->sbtIncluir->Click(); }) || f->cdsReembSupri->State() != TDataSetState::dsInsert)
        return false;
    if (!Despacha([f] { f->FocusTo(f->dbeCdTipoSup); }))
        return false;
    // The typed code replaces a type already proposed in the box instead of being appended to it.
    f->dbeCdTipoSup->SelectAll();
    QTest::keyClicks(f->dbeCdTipoSup, tipo);
    // Leaving the box is what makes the screen take in the type. Its result is not checked here: a
    // type that was not accepted shows up in the tests' later checks on the items.
    Despacha([f] { f->FocusTo(f->medCdForneced); });
    // Both the answer to the tab change and the page actually active are checked, since the screen
    // can refuse to open the items page.
    return f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()) && f->pgcPadrao->ActivePage() == f->tshItensReemb;
}

bool TstOperador::VaiColuna(TfrmReembSupri *f, int col)
{
    // Moves as a user would, one key at a time, choosing the direction again after each step;
    // going from cCodigo (0) to cValor (5) presses Tab while the index is below 5. The limit of 20
    // ends the loop when a refused cell keeps the focus where it is, and the result is then false.
    for (int i = 0; i < 20 && f->dbgItensReemb->SelectedIndex() != col; ++i) {
        const bool frente = f->dbgItensReemb->SelectedIndex() < col;
        Tecla(f, frente ? Qt::Key_Tab : Qt::Key_Backtab, frente ? Qt::NoModifier : Qt::ShiftModifier);
    }
    return f->dbgItensReemb->SelectedIndex() == col;
}

void TstOperador::Digita(TfrmReembSupri *f, const QString &texto)
{
    // The grid is asked for its focus widget on every call, because the widget that takes the keys
    // may change between one key and the next, for example when a cell enters editing.
    QTest::keyClicks(f->dbgItensReemb->FocusWidget(), texto);
    // Tab leaves the cell, so the value is handed over and its checks run. The row itself is not
    // posted yet; the tests do that by moving to another row.
    Tecla(f, Qt::Key_Tab);
}

void TstOperador::Tecla(TfrmReembSupri *f, Qt::Key key, Qt::KeyboardModifiers mod)
{
    QTest::keyClick(f->dbgItensReemb->FocusWidget(), key, mod);
}

// ---------------------------------------------------------------------------- leaving

void TstOperador::sairComAlteracao_data()
{
    QTest::addColumn<TSaida>("saida");
    QTest::addColumn<bool>("sim");
    const QList<QPair<const char *, TSaida>> saidas = {
        {"Sair", Sair}, {"main window closed", JanelaPrincipal}, {"screen's window closed", JanelaDaTela}, {"Fechar", Fechar}};
    // Four ways out times two answers give eight rows.
    for (const auto &[nome, s] : saidas) {
        QTest::addRow("%s, default answer", nome) << s << false;
        QTest::addRow("%s, Sim", nome) << s << true;
    }
}

void TstOperador::sairComAlteracao()
{
    QFETCH(TSaida, saida);
    QFETCH(bool, sim);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    // Tells whether the screen was destroyed. The plain pointer f would dangle after that and must
    // not be read.
    QPointer<TfrmReembSupri> tela(f);
    const int antes = Guardadas();
    // A draft: Incluir, then an observation typed into its box.
    QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
    QVERIFY(Despacha([f] { f->FocusTo(f->mmoObservacao); }));
    QTest::keyClicks(f->mmoObservacao, QStringLiteral("Rascunho"));
    if (sim)
        m_dlg->Answers << mrYes;   // else the box's own default

    switch (saida) {
    case Sair: m_janela->mnuSair->trigger(); break;
    case JanelaPrincipal: m_janela->close(); break;
    case JanelaDaTela: f->MdiSubWindow()->close(); break;
    case Fechar: QVERIFY(Despacha([f] { f->sbtFechar->Click(); })); break;
    }
    // Closing may leave work in the event queue; it has to run before the checks on what still
    // exists.
    Application()->ProcessMessages();

    // Exactly one question: leaving through the host, which closes the screen on the way, must not
    // ask a second time.
    QCOMPARE(m_dlg->Texts(), QStringList{Descarta});
    QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtConfirmation);
    const bool hostFechado = saida == Sair || saida == JanelaPrincipal;
    if (!sim) {
        // "Não" (the default): everything as it was, the draft still being typed.
        QVERIFY(tela);
        QVERIFY(m_janela->isVisible());
        QVERIFY(f->Visible());
        QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsInsert);
        QCOMPARE(inOperac, 1);
        QCOMPARE(f->mmoObservacao->Text(), QStringLiteral("Rascunho"));
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->mmoObservacao));
    } else {
        // Closing just the screen leaves the host's window open; closing the host hides it.
        QCOMPARE(m_janela->isVisible(), !hostFechado);
        if (hostFechado) {
            QVERIFY(tela);   // the host frees its window (and the screen) after its loop
            QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
            delete m_janela.data();
        }
        // Holds on both paths: the screen was freed with its own window or, just above, with the
        // host's.
        QVERIFY(!tela);
        QCOMPARE(inOperac, 0);
    }
    QCOMPARE(Guardadas(), antes);
}

void TstOperador::descartaComoCancelar_data()
{
    QTest::addColumn<QString>("alteracao");
    QTest::addColumn<bool>("pergunta");
    QTest::addRow("nothing changed: no question") << "nenhuma" << false;
    QTest::addRow("a pending request's header") << "cabecalho" << true;
    QTest::addRow("an item inserted into a pending request") << "item" << true;
    QTest::addRow("a new request with an item changed") << "nova" << true;
}

void TstOperador::descartaComoCancelar()
{
    QFETCH(QString, alteracao);
    QFETCH(bool, pergunta);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    // P1 is branch, slash and number: left(4) gives "0001" and mid(5), which skips the slash,
    // gives "0000000001".
    QVERIFY(VaiPara(f, P1.left(4), P1.mid(5)));
    QPointer<TfrmReembSupri> tela(f);
    // Row count and the sums of quantity and value are joined in one text, so a single comparison
    // notices an item added, removed or changed in amount.
    const QString sql = QStringLiteral("SELECT COUNT(*) || '|' || SUM(QTPRODSOLISUP) || '|' || SUM(VRTOTAL) FROM ITSOLISUPRI");
    const QString itens = m_amb->Le(sql).ToString();
    const QString obs = m_amb->Le(QStringLiteral("SELECT DSOBSSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")).ToString();
    const int antes = Guardadas();
    // inOperac follows the kind of change: 1 for a new request, 2 for a header being edited and 3
    // for items being changed. The cases here cover the header and the items of a saved request.
    if (alteracao == QLatin1String("cabecalho")) {
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
        QVERIFY(Despacha([f] { f->FocusTo(f->mmoObservacao); }));
        QTest::keyClicks(f->mmoObservacao, QStringLiteral(" e retorno"));
        QCOMPARE(inOperac, 2);
    } else if (alteracao == QLatin1String("item")) {
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
        Tecla(f, Qt::Key_Insert);
        QCOMPARE(f->cdsItens->State(), TDataSetState::dsInsert);
        QCOMPARE(inOperac, 3);
    } else if (alteracao == QLatin1String("nova")) {
        QVERIFY(NovaSolicitacao(f, QStringLiteral("002")));
        QVERIFY(VaiColuna(f, cValor));
        Digita(f, QStringLiteral("10"));
        // The row is still being edited, not posted, when Fechar is pressed, so the discard has to
        // cover a pending item as well.
        QCOMPARE(f->cdsItens->State(), TDataSetState::dsEdit);
    }
    // Queued even for the row without changes. There it stays unused, and the empty list of texts
    // below proves that nothing was asked.
    m_dlg->Answers << mrYes;
    QVERIFY(Despacha([f] { f->sbtFechar->Click(); }));
    Application()->ProcessMessages();
    QCOMPARE(m_dlg->Texts(), pergunta ? QStringList{Descarta} : QStringList());
    QVERIFY(!tela);
    QCOMPARE(inOperac, 0);
    // boItensAlterados and inOperac are globals that outlive the screen; left set, they would
    // carry over to the next screen opened.
    QVERIFY(!boItensAlterados);
    // Nothing reached the server.
    QCOMPARE(Guardadas(), antes);
    QCOMPARE(m_amb->Le(sql).ToString(), itens);
    QCOMPARE(m_amb->Le(QStringLiteral("SELECT DSOBSSOLISUP FROM SOLISUPRI WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")).ToString(),
             obs);
}

// ---------------------------------------------------------------------------- saving

void TstOperador::gravacaoInformada_data()
{
    QTest::addColumn<QString>("operacao");
    // A pending request is outside the lists "A_" and "A_C_", so with them the reload after the
    // save no longer returns the request just saved.
    QTest::addColumn<QString>("situacoes");   // the filter's status list ("" = as the filter screen left it)
    QTest::addColumn<bool>("naLista");
    QTest::addRow("new request, in the list") << "nova" << "" << true;
    QTest::addRow("new request, left out by the filter") << "nova" << "A_" << false;
    QTest::addRow("header edited, in the list") << "cabecalho" << "" << true;
    QTest::addRow("header edited, left out by the filter") << "cabecalho" << "A_C_" << false;
    QTest::addRow("items of a saved request changed") << "itens" << "" << true;
}

void TstOperador::gravacaoInformada()
{
    QFETCH(QString, operacao);
    QFETCH(QString, situacoes);
    QFETCH(bool, naLista);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QString chave = P1;
    if (operacao == QLatin1String("nova")) {
        QVERIFY(NovaSolicitacao(f, QStringLiteral("002")));
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
        PreencheCabecalho(f);
    } else if (operacao == QLatin1String("itens")) {
        QVERIFY(VaiPara(f, P1.left(4), P1.mid(5)));
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshItensReemb->PageIndex()));
        QVERIFY(VaiColuna(f, cQuantidade));
        Digita(f, QStringLiteral("2"));
        // Moving to the next row posts the edited item, leaving the change ready for Confirmar.
        Tecla(f, Qt::Key_Down);
        QCOMPARE(inOperac, 3);
    } else {
        QVERIFY(VaiPara(f, P1.left(4), P1.mid(5)));
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
        QVERIFY(Despacha([f] { f->FocusTo(f->mmoObservacao); }));
        QTest::keyClicks(f->mmoObservacao, QStringLiteral(" e retorno"));
    }
    // The list the reload reads: the filter screen's status list as it would have built it.
    if (!situacoes.isEmpty())
        Cli_kmr02100::frmFiltroReembSupri->ListaSituacao = situacoes;
    QVERIFY2(Despacha([f] { f->sbtConfirmar->Click(); }), qPrintable(m_dlg->Texts().join(u'|')));
    // The number of a new request is known only after the save, so it is read back. MAX works on
    // this text column because the numbers are padded with zeros to a fixed width.
    if (operacao == QLatin1String("nova"))
        chave = QStringLiteral("0001/") + m_amb->Le(QStringLiteral("SELECT MAX(NRSOLISUPRI) FROM SOLISUPRI WHERE CDFILISOLI = '0001'")).ToString();
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
    QCOMPARE(m_janela->statusBar()->currentMessage(), QStringLiteral("Solicitação %1 gravada.").arg(chave));
    // Checked both ways: the saved request is the current one when the filter admits it, and some
    // other or none is when it does not.
    QCOMPARE(Chave(f) == chave, naLista);
    // The status bar names the request in every case; a box is added just when the request would
    // otherwise seem to have vanished.
    QCOMPARE(m_dlg->Texts(), naLista ? QStringList()
                                     : QStringList{QStringLiteral("Solicitação %1 gravada. Ela não atende ao filtro atual e por isso "
                                                                  "não aparece na lista.")
                                                       .arg(chave)});
    if (!naLista)
        QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtInformation);
}

// ---------------------------------------------------------------------------- ceilings

void TstOperador::tetosNaDigitacao_data()
{
    // Typed into a new item of product 101001 (no limit in type 002), the standard items gone.
    QTest::addColumn<QStringList>("itens");   // per item: "code;quantity;value"
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<int>("coluna");          // where the focus stands afterwards
    // The highest value accepted. The column is -1 because this row returns before the focus is
    // checked.
    QTest::addRow("value at the ceiling: saved") << QStringList{"101001;1;99999999999,99"} << "" << -1;
    QTest::addRow("value past the ceiling") << QStringList{"101001;1;100000000000"} << TetoValor << int(cValor);
    QTest::addRow("quantity past the ceiling") << QStringList{"101001;100000000000;0,5"} << TetoQuantidade << int(cQuantidade);
    QTest::addRow("item total past the ceiling") << QStringList{"101001;2;50000000000"} << TetoItem << int(cValor);
    QTest::addRow("request total past the ceiling") << QStringList{"101001;1;60000000000", "101002;1;40000000000"} << TetoTotal
                                                    << int(cValor);
}

void TstOperador::tetosNaDigitacao()
{
    QFETCH(QStringList, itens);
    QFETCH(QString, mensagem);
    QFETCH(int, coluna);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    const int antes = Guardadas();
    QVERIFY(NovaSolicitacao(f, QStringLiteral("002")));
    // The standard items go (the title of the mark column, confirmed), the typed ones come.
    const QRect titulo = f->dbgItensReemb->TitleRect(cApagar);
    QTest::mouseClick(f->dbgItensReemb->viewport(), Qt::LeftButton, {}, titulo.center());
    QCOMPARE(f->cdsItens->RecordCount(), 0);
    // Drops the confirmation of the deletion, which would otherwise be taken for a refusal in the
    // loop below.
    m_dlg->Clear();
    for (const QString &item : itens) {
        const QStringList p = item.split(u';');
        QVERIFY(VaiColuna(f, cCodigo));
        Tecla(f, Qt::Key_Insert);
        Digita(f, p.at(0));
        QVERIFY(VaiColuna(f, cQuantidade));
        Digita(f, p.at(1));
        // The value is typed only if the quantity was accepted. After a message no further key is
        // sent, so the focus and the row stay as the refusal left them for the checks below.
        if (m_dlg->Texts().isEmpty())
            Digita(f, p.at(2));
        if (!m_dlg->Texts().isEmpty())
            break;
        Tecla(f, Qt::Key_Down);   // posted, with the item checks
        if (!m_dlg->Texts().isEmpty())
            break;
    }
    if (mensagem.isEmpty()) {
        QCOMPARE(m_dlg->Texts(), QStringList());
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
        PreencheCabecalho(f);
        QVERIFY2(Despacha([f] { f->sbtConfirmar->Click(); }), qPrintable(m_dlg->Texts().join(u'|')));
        QCOMPARE(Guardadas(), antes + 1);
        // Read from the newest request of the branch in the database, so what is compared is the
        // amount as stored and not as the screen shows it.
        QCOMPARE(m_amb->Le(QStringLiteral("SELECT VRAPROVADOSUP FROM SOLISUPRI WHERE NRSOLISUPRI = "
                                          "(SELECT MAX(NRSOLISUPRI) FROM SOLISUPRI WHERE CDFILISOLI = '0001') AND CDFILISOLI = '0001'"))
                     .ToString()
                     .toDouble(),
                 99999999999.99);
        return;
    }
    QCOMPARE(m_dlg->Texts(), QStringList{mensagem});
    QCOMPARE(m_dlg->Shown.first().Type, TMsgDlgType::mtError);
    QCOMPARE(f->dbgItensReemb->SelectedIndex(), coluna);
    QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbgItensReemb));
    QVERIFY(IsEditing(f->cdsItens));   // still there to be corrected
    QCOMPARE(Guardadas(), antes);
}

// ---------------------------------------------------------------------------- busy veil

void TstOperador::veuAntesDaMensagem_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("comando");
    QTest::addColumn<QString>("mensagem");
    // At 0 the message comes after the command has ended; at 1 it is opened while the command is
    // still running.
    QTest::addColumn<int>("nivel");   // Showavi::Nivel() while the message is open
    QTest::addRow("conclusion succeeds") << "BRUNO" << "conclui" << Concluido << 0;
    QTest::addRow("conclusion refused by the server") << "ANA" << "conclui" << NaoConclui << 1;
    QTest::addRow("save refused by the server") << "ANA" << "grava"
                                                << QStringLiteral("Operador não tem permissão para alterar a solicitação de suprimento.") << 0;
}

void TstOperador::veuAntesDaMensagem()
{
    QFETCH(QString, op);
    QFETCH(QString, comando);
    QFETCH(QString, mensagem);
    QFETCH(int, nivel);
    m_dlg.reset();   // the real message boxes
    TfrmReembSupri *f = Abre(op);
    QVERIFY(f);
    // Concluding can open the due date form, which would wait for a user. It is confirmed as it
    // stands; any other form is left alone.
    m_amb->OutroModal = [](TForm *m) {
        if (auto *d = dynamic_cast<Cli_kmr02200::TfrmDtVencCont *>(m))
            d->sbtConfirma->Click();
    };
    // Created after the screen is open, so that the first box recorded is the one the command
    // shows.
    TCaixas caixas;
    if (comando == QLatin1String("conclui")) {
        QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000007")));
        // The result is not checked, since a refusal is the expected end in one of the rows.
        Despacha([f] { f->sbtConcluiReemb->Click(); });
    } else {
        // A pending request approved behind the screen's back: the server refuses the save (its
        // requester may change it only while pending).
        QVERIFY(VaiPara(f, P1.left(4), P1.mid(5)));
        QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
        QVERIFY(Despacha([f] { f->FocusTo(f->mmoObservacao); }));
        QTest::keyClicks(f->mmoObservacao, QStringLiteral(" e retorno"));
        // Done after the request was loaded and edited: the screen still holds it as pending, so
        // it lets the change through and the refusal comes from the server.
        QVERIFY(m_amb->Executa(QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = 'A' WHERE CDFILISOLI = '0001' AND NRSOLISUPRI = '0000000001'")));
        Despacha([f] { f->sbtConfirmar->Click(); });
    }
    // value(0) yields an empty text if no box came up, so the test fails here and first() below is
    // never called on an empty list.
    QCOMPARE(caixas.Textos().value(0), mensagem);
    const TCaixas::TCaixa c = caixas.Caixas.first();
    QCOMPARE(c.Nivel, nivel);
    // Under a command still running the veil exists but stands aside; after it, it is gone.
    QCOMPARE(c.VeuExiste, nivel > 0);
    QVERIFY(!c.VeuVisivel);
    // Once the command has returned, the level is back at 0 and the veil destroyed, even after a
    // refusal.
    QCOMPARE(Showavi::Nivel(), 0);
    QVERIFY(!Showavi::Overlay());
}

// ---------------------------------------------------------------------------- frozen type

void TstOperador::tipoCongeladoRecusaTeclas_data()
{
    // Key and modifier travel as plain integers and are cast back where the key is sent.
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("modificador");
    QTest::addColumn<bool>("inicio");   // the cursor at the start of the box (else at its end)
    QTest::addRow("Delete at the start") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true;
    QTest::addRow("Backspace at the end") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << false;
    QTest::addRow("a digit") << int(Qt::Key_1) << int(Qt::NoModifier) << false;
    QTest::addRow("Ctrl+X, the text selected") << int(Qt::Key_X) << int(Qt::ControlModifier) << false;
    QTest::addRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << false;
}

void TstOperador::tipoCongeladoRecusaTeclas()
{
    QFETCH(int, tecla);
    QFETCH(int, modificador);
    QFETCH(bool, inicio);
    // Gives Ctrl+V something to paste: a paste that got through would turn the box's 002 into
    // other text.
    QGuiApplication::clipboard()->setText(QStringLiteral("001"));
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(NovaSolicitacao(f, QStringLiteral("002")));
    QVERIFY(VaiColuna(f, cValor));
    Digita(f, QStringLiteral("10"));
    Tecla(f, Qt::Key_Down);   // changed by hand: the type is frozen
    QVERIFY(boItensAlterados);
    m_dlg->Clear();

    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
    QVERIFY(Despacha([f] { f->FocusTo(f->dbeCdTipoSup); }));
    QTest::keyClick(f->dbeCdTipoSup, inicio ? Qt::Key_Home : Qt::Key_End);
    // Three presses, and each has to be refused with its own message: a guard that works once and
    // then lets a key through would be caught.
    for (int i = 0; i < 3; ++i) {
        // Ctrl+X does nothing without a selection, so the text is selected again before every
        // press.
        if (Qt::Key(tecla) == Qt::Key_X)
            f->dbeCdTipoSup->SelectAll();
        QTest::keyClick(f->dbeCdTipoSup, Qt::Key(tecla), Qt::KeyboardModifiers(modificador));
    }
    QCOMPARE(m_dlg->Texts(), QStringList(3, ItensAlterados));
    QCOMPARE(f->dbeCdTipoSup->Text(), QStringLiteral("002"));
    // Leaving the box keeps the type, so the request can still be saved.
    m_dlg->Clear();
    // Leaving runs the box's own exit handling, which must not clear or replace the frozen type in
    // the dataset.
    QVERIFY(Despacha([f] { f->FocusTo(f->medCdForneced); }));
    QCOMPARE(Texto(f->cdsReembSupri, "CDTIPOSUPRI"), QStringLiteral("002"));
    PreencheCabecalho(f);
    QVERIFY2(Despacha([f] { f->sbtConfirmar->Click(); }), qPrintable(m_dlg->Texts().join(u'|')));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(f->cdsReembSupri->State(), TDataSetState::dsBrowse);
}

// ---------------------------------------------------------------------------- own product

void TstOperador::produtoDoProprioItem_data()
{
    // The second standard item of type 002 (102002, Correios) edited in its code cell.
    QTest::addColumn<QStringList>("digitados");
    QTest::addColumn<QString>("mensagem");   // after the last code
    QTest::addColumn<QString>("produto");    // CDPRODSOLISUP afterwards
    // The duplicate check must not count the row being edited: typing 102002 over 102002 is
    // accepted and keeps product 0000000006.
    QTest::addRow("its own code again") << QStringList{"102002"} << "" << "0000000006";
    QTest::addRow("another product, then its own back") << QStringList{"101001", "102002"} << "" << "0000000006";
    // 101001 is accepted first and sets product 0000000001. 102001 belongs to the first row and is
    // refused, so the product stays at 0000000001 and does not return to the original 0000000006.
    QTest::addRow("another product, then the other row's") << QStringList{"101001", "102001"} << ProdutoJaCad << "0000000001";
}

void TstOperador::produtoDoProprioItem()
{
    QFETCH(QStringList, digitados);
    QFETCH(QString, mensagem);
    QFETCH(QString, produto);
    TfrmReembSupri *f = Abre(QStringLiteral("ANA"));
    QVERIFY(f);
    QVERIFY(NovaSolicitacao(f, QStringLiteral("002")));
    Tecla(f, Qt::Key_Down);
    QCOMPARE(Texto(f->cdsItens, "CDARVPROD"), QStringLiteral("102002"));
    for (const QString &codigo : digitados) {
        // Digita ends with Tab, so the cursor has to be brought back to the code cell before the
        // next code.
        QVERIFY(VaiColuna(f, cCodigo));
        Digita(f, codigo);
    }
    QCOMPARE(m_dlg->Texts(), mensagem.isEmpty() ? QStringList() : QStringList{mensagem});
    QCOMPARE(Texto(f->cdsItens, "CDPRODSOLISUP"), produto);
    if (!mensagem.isEmpty())
        return;
    // Posting runs the item checks once more; the row must pass them without a message and without
    // becoming a third item.
    Tecla(f, Qt::Key_Up);   // posted
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(f->cdsItens->RecordCount(), 2);
    QCOMPARE(f->cdsItens->State(), TDataSetState::dsBrowse);
}

// ---------------------------------------------------------------------------- branch with letters

void TstOperador::filialComLetras_data()
{
    QTest::addColumn<TTestDatabase::TKind>("kind");
    QTest::addColumn<QString>("como");
    for (TTestDatabase::TKind k : TTestDatabase::Kinds()) {
        // Kept in a variable because constData() points into it and has to stay valid for the
        // three addRow calls.
        const QByteArray b = TTestDatabase::KindName(k).toLatin1();
        QTest::addRow("%s: proposed as the default", b.constData()) << k << "padrao";
        QTest::addRow("%s: chosen by the search", b.constData()) << k << "pesquisa";
        QTest::addRow("%s: typed", b.constData()) << k << "digitada";
    }
}

void TstOperador::filialComLetras()
{
    QFETCH(TTestDatabase::TKind, kind);
    QFETCH(QString, como);
    TfrmReembSupri *f = Abre(
        QStringLiteral("ANA"),
        [&](TAmbiente &a) {
            return a.Executa(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES ('SP1A', 'Filial Paulista', '01')"))
                   && (como != QLatin1String("padrao") || a.Executa(QStringLiteral("UPDATE PARGERALKMR SET CDFILSOLISUP = 'SP1A'")));
        },
        kind);
    QVERIFY(f);
    const int antes = Guardadas();
    QVERIFY(f->pgcPadrao->ChangePageByUser(f->tshFormulario->PageIndex()));
    QVERIFY(Despacha([f] { f->sbtIncluir->Click(); }));
    PreencheCabecalho(f, false);
    if (como == QLatin1String("pesquisa")) {
        // The choice is queued before the search opens, since Pesquisa does not return until a
        // record has been picked.
        m_dlg->ChooseByValues(QStringLiteral("CDFILIAL"), {QStringLiteral("SP1A")});
        QVERIFY(Despacha([f] { f->BtnPesqFilSolicitada->Pesquisa(); }));
    } else if (como == QLatin1String("digitada")) {
        QVERIFY(Despacha([f] { f->FocusTo(f->dbeCdFiliSolicitada); }));
        f->dbeCdFiliSolicitada->SelectAll();
        QTest::keyClicks(f->dbeCdFiliSolicitada, QStringLiteral("SP1A"));
    }
    // The box shows the code, whatever the way it came, and leaving it keeps it.
    QVERIFY(Despacha([f] { f->FocusTo(f->dbeCdFiliSolicitada); }));
    QVERIFY(Despacha([f] { f->FocusTo(f->dbeCdCtrCusto); }));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(f->dbeCdFiliSolicitada->Text(), QStringLiteral("SP1A"));
    // PreencheCabecalho left the name out here, so it can only have come from the screen's own
    // lookup of the code.
    QCOMPARE(f->dbeNmFiliSolicitada->Text(), QStringLiteral("Filial Paulista"));
    QCOMPARE(Texto(f->cdsReembSupri, "CDFILAPROVSOLI"), QStringLiteral("SP1A"));
    QVERIFY2(Despacha([f] { f->sbtConfirmar->Click(); }), qPrintable(m_dlg->Texts().join(u'|')));
    QCOMPARE(m_dlg->Texts(), QStringList());
    QCOMPARE(Guardadas(), antes + 1);
    // Read back as text: a code with letters would not survive a conversion to a number anywhere
    // between the box and the table.
    QCOMPARE(m_amb->Le(QStringLiteral("SELECT CDFILAPROVSOLI FROM SOLISUPRI WHERE NRSOLISUPRI = (SELECT MAX(NRSOLISUPRI) FROM "
                                      "SOLISUPRI WHERE CDFILISOLI = '0001') AND CDFILISOLI = '0001'"))
                 .ToString(),
             QStringLiteral("SP1A"));
}

// Supplies the program's main for this class. The moc file is included after it because the class
// with Q_OBJECT is declared in this source file and not in a header.
KMR_GUI_TEST_MAIN(TstOperador)
#include "tst_operador.moc"
