// The standard screen frames, driven through the seams as the module's screens are: real widgets
// offscreen, the dialogs seam scripted, modal runs handed to the modal driver, and the saved
// options going to a real application server on a loopback port.
#include "Application.h"
#include "GuiTest.h"
#include "Field.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "DBNavigator.h"
#include "DateEditPlus.h"
#include "FrmFiltroPadrao.h"
#include "FrmPadrao.h"
#include "FrmRotiGeral.h"
#include "Kalvora.h"
#include "Menus.h"
#include "NetConnection.h"
#include "SysUtils.h"
#include "ModalScope.h"
#include "TestDialogs.h"
#include "TestServer.h"

#include <QPointer>
#include <QtTest/QTest>
#include <memory>


namespace {

/** A filter screen as the module derives one: its own creation step after the frame's, and
 *  options made of one criterion. */
class TfrmFiltroTeste : public TfrmFiltroPadrao {
public:
    using TfrmFiltroPadrao::TfrmFiltroPadrao;
    QStringList Trace;
    QString Lista;

    void FormCreate(QObject *Sender) override
    {
        TfrmFiltroPadrao::FormCreate(Sender);
        Trace << QStringLiteral("create");
        // CodTela gives back this caption. Saved options are kept under it, so it must be set
        // before a save or a load.
        lblCodTela->SetCaption(QStringLiteral("KMR02100"));
    }
    void FormActivate(QObject *) override { Trace << QStringLiteral("activate"); }
    // The screen's value goes into ListaOpcoes before the frame's handler runs, because that
    // handler saves the list as it stands.
    void btfSaveOpcClick(QObject *Sender) override
    {
        ListaOpcoes.SetValues(QStringLiteral("stTipoSup"), Lista);
        TfrmFiltroPadrao::btfSaveOpcClick(Sender);
    }
    // The reverse of saving: the frame fills ListaOpcoes first and the screen then takes its value
    // out. If loading raises, the second line is skipped and Lista keeps what it had.
    void btfLoadOpcClick(QObject *Sender) override
    {
        TfrmFiltroPadrao::btfLoadOpcClick(Sender);
        Lista = ListaOpcoes.Values(QStringLiteral("stTipoSup"));
    }
};

class TfrmRotinaTeste : public TfrmRotiGeral {
public:
    using TfrmRotiGeral::TfrmRotiGeral;
    // Points to a flag outside the dialog, since the dialog itself is freed on closing and could
    // not be asked afterwards. Null means nobody wants to know.
    bool *Closed = nullptr;
    void FormClose(QObject *Sender, TCloseAction &Action) override
    {
        TfrmRotiGeral::FormClose(Sender, Action);
        if (Closed)
            *Closed = true;
    }
};


/** A small routine dialog as the module derives one: a date edit in the data area. */
class TfrmDataTeste : public TfrmRotiGeral {
public:
    explicit TfrmDataTeste(QWidget *owner = nullptr) : TfrmRotiGeral(owner)
    {
        lblCodTela->SetCaption(QStringLiteral("KMR09998"));
        depData = new TDateEditPlus(grbDadosRel);
        depData->SetBounds(10, 20, 120, 22);
    }
    TDateEditPlus *depData;
    TDateTime Escolhida;
    // The order matters. A bad date aborts in the first line, so the frame's handler never ends
    // the run and the dialog stays open. Escolhida is stored before the run ends, because the
    // caller reads it right after ShowModal.
    void sbtConfirmaClick(QObject *Sender) override
    {
        depData->CheckValidDate();
        Escolhida = depData->GetDate();
        TfrmRotiGeral::sbtConfirmaClick(Sender);
    }
};

/** A maintenance screen as the module derives one: a main dataset of codes and names, its own
 *  page-change step after the frame's, an enabling rule and a command that runs a dialog. */
class TfrmPadraoTeste : public TfrmPadrao {
public:
    explicit TfrmPadraoTeste(QWidget *owner = nullptr) : TfrmPadrao(owner)
    {
        lblCodTela->SetCaption(QStringLiteral("KMR09999"));
        SetCaption(QStringLiteral("Tela de teste"));
        // The dataset is filled completely before any handler or data source is attached, so the
        // loading causes no counting and no screen updates.
        cdsTeste = new TClientDataSet(this, QStringLiteral("cdsTeste"));
        (new TStringField(cdsTeste, QStringLiteral("CODIGO"), 4))->SetDisplayLabel(QStringLiteral("Código"));
        (new TStringField(cdsTeste, QStringLiteral("NOME"), 30))->SetDisplayLabel(QStringLiteral("Nome"));
        new TDateTimeField(cdsTeste, QStringLiteral("DTVENC"));
        cdsTeste->CreateDataSet();
        for (const char *c : {"0001", "0002", "0003"}) {
            cdsTeste->Append();
            cdsTeste->FieldByName(QStringLiteral("CODIGO"))->SetAsString(QString::fromLatin1(c));
            cdsTeste->FieldByName(QStringLiteral("NOME"))->SetAsString(QStringLiteral("Nome ") + QString::fromLatin1(c));
            cdsTeste->Post();
        }
        cdsTeste->First();
        // Attached after First, so that Scrolls starts at 0 and counts only the movements a test
        // causes.
        cdsTeste->AfterScroll = [this](TDataSet *) { ++Scrolls; };
        dtsPadrao->SetDataSet(cdsTeste);
        // Every change of the dataset's state runs the enabling rule again, so the commands need
        // no update code of their own.
        dtsPadrao->OnStateChange = [this](QObject *) { Habilita(); };
        dbtNome->SetDataField(QStringLiteral("NOME"));
        dbeNome = new TDBEdit(tshFormulario);
        dbeNome->SetDataSource(dtsPadrao);
        dbeNome->SetDataField(QStringLiteral("NOME"));
        dbeNome->SetBounds(10, 10, 200, 22);
        sbtVencimento = new TButtonFlat(panBotoes, TButtonFlatIcon::Concluir, QStringLiteral("Vencimento"));
        AddToolButton(sbtVencimento);
        sbtVencimento->OnClick = [this](QObject *) {
            // Nothing deletes the dialog here, because a TfrmRotiGeral frees itself after closing.
            // Escolhida is therefore read at once, before events are processed again.
            auto *dlg = new TfrmDataTeste(this);
            if (dlg->ShowModal() == mrOk) {
                // Edit and Post enclose the write, so the record ends up browsing again. A
                // cancelled dialog never gets here and leaves the record untouched.
                cdsTeste->Edit();
                cdsTeste->FieldByName(QStringLiteral("DTVENC"))->SetAsDateTime(dlg->Escolhida);
                cdsTeste->Post();
            }
        };
        // The first run by hand, for the state the dataset already has. It comes last because the
        // rule uses cdsTeste and dtsPadrao.
        Habilita();
    }
    TClientDataSet *cdsTeste;
    TDBEdit *dbeNome;
    TButtonFlat *sbtVencimento;
    QStringList Trace;
    int Scrolls = 0;

    /** Menu items first, then each button copies its menu item. */
    void Habilita()
    {
        // The flags come from the data source's state. A state that is neither browsing nor
        // editing leaves every command set here disabled.
        const TDataSetState st = dtsPadrao->State();
        const bool browse = st == TDataSetState::dsBrowse;
        const bool editing = st == TDataSetState::dsEdit || st == TDataSetState::dsInsert;
        // The commands that act on a record need one to act on, so an empty list offers only
        // Incluir.
        const bool any = browse && !cdsTeste->IsEmpty();
        // Only the menu items are set. The frame passes the change on to the matching buttons,
        // which padraoTwinsCopyEnabled checks.
        mnuConfirmar->SetEnabled(editing);
        mnuCancelar->SetEnabled(editing);
        mnuIncluir->SetEnabled(browse);
        for (TMenuItem *m : {mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar})
            m->SetEnabled(any);
        dbnPadrao->SetEnabled(browse);
        tshFolhaDados->SetEnabled(!editing);
        mnuFolhaDados->SetEnabled(!editing);
        // The list page has just been disabled, so it must not stay in front while a record is
        // edited. Setting the page by code does not run pgcPadraoChange.
        if (editing && pgcPadrao->ActivePage() == tshFolhaDados)
            pgcPadrao->SetActivePage(tshFormulario);
    }
    void pgcPadraoChange(QObject *Sender) override
    {
        TfrmPadrao::pgcPadraoChange(Sender);
        Trace << QStringLiteral("change:") + pgcPadrao->ActivePage()->Name();
    }
    // Records the call before the frame starts the insert, which shows that the button and the
    // menu item both reach the screen's override.
    void sbtIncluirClick(QObject *Sender) override
    {
        Trace << QStringLiteral("incluir");
        TfrmPadrao::sbtIncluirClick(Sender);
    }
    QString Codigo() const { return cdsTeste->FieldByName(QStringLiteral("CODIGO"))->AsString(); }
};

} // namespace

class TstFrames : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Cleanup() override;

private slots:
    void filtroModalRun_data();
    void filtroModalRun();
    void filtroHasItsParts();
    void rotinaModalRunFreesTheDialog_data();
    void rotinaModalRunFreesTheDialog();

    void padraoParts();
    void padraoCommands_data();
    void padraoCommands();
    void padraoTwinsCopyEnabled_data();
    void padraoTwinsCopyEnabled();
    void padraoPages();
    void padraoToolButtons();
    void padraoNavigator();
    void padraoScreenButtonRunsModalDialog();
    void padraoClosesFreed();

    void opcoesSavedAndLoaded();
    void opcoesFailureLeavesListAlone();
};

void TstFrames::Cleanup()
{
    // Forms waiting to be freed go now, while the application is still in order, and not in the
    // middle of the next test. Removing the driver then keeps it from answering that test's modal
    // runs.
    Application()->ProcessMessages();
    Application()->SetModalDriver(nullptr);
}

void TstFrames::filtroModalRun_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    QTest::addRow("confirm") << "sbtConfirma" << int(mrOk);
    QTest::addRow("cancel") << "sbtCancel" << int(mrCancel);
    // Nothing is pressed, and the run still has to end with mrCancel, as if the operator had
    // closed the screen.
    QTest::addRow("left open") << "" << int(mrCancel);
}

void TstFrames::filtroModalRun()
{
    QFETCH(QString, press);
    QFETCH(int, result);
    KmrTest::TTestDialogs dlg;
    TfrmFiltroTeste *f = nullptr;
    // CreateForm both builds the screen and runs its FormCreate, so the trace already holds
    // "create" before the screen is shown.
    Application()->CreateForm(f);
    QPointer<TfrmFiltroTeste> alive(f);
    QCOMPARE(f->Trace, QStringList{QStringLiteral("create")});
    QCOMPARE(f->CodTela(), QStringLiteral("KMR02100"));
    bool visibleInRun = false;
    // The script is called inside each ShowModal and plays the operator. It stays in force for the
    // second run further down, which therefore ends with the same result.
    KmrTest::TModalScope script([&](TForm *form) {
        QCOMPARE(form, static_cast<TForm *>(f));
        visibleInRun = f->Modal();
        if (press == QLatin1String("sbtConfirma"))
            f->sbtConfirma->Click();
        else if (press == QLatin1String("sbtCancel"))
            f->sbtCancel->Click();
    });
    QCOMPARE(f->ShowModal(), result);
    QVERIFY(visibleInRun);
    QCOMPARE(f->Trace, (QStringList{"create", "activate"}));
    Application()->ProcessMessages();
    // Checked after the messages were processed, because a form that frees itself would be gone
    // only then.
    QVERIFY(alive);                 // the filter screen is only hidden
    QVERIFY(!f->Visible());
    QCOMPARE(f->ShowModal(), result);   // and runs again
    // Creation happens once, but activation happens at every run, so setup that each showing needs
    // belongs in FormActivate.
    QCOMPARE(f->Trace, (QStringList{"create", "activate", "activate"}));
    // Closing only hides this screen, so the test has to delete it.
    delete f;
}

void TstFrames::filtroHasItsParts()
{
    // Built directly, without CreateForm: the parts come from the constructor and don't wait for
    // FormCreate.
    TfrmFiltroPadrao f;
    QCOMPARE(f.ppmOpcoes->Items()->Count(), 2);
    QCOMPARE(f.ppmOpcoes->Items()->Items(0), f.btfSaveOpc);
    QCOMPARE(f.ppmOpcoes->Items()->Items(1), f.btfLoadOpc);
    QCOMPARE(f.sbtConfirma->Hint(), QStringLiteral("Confirmar"));
    QCOMPARE(f.sbtCancel->Hint(), QStringLiteral("Cancelar"));
    QCOMPARE(f.grbFiltroPadrao->parentWidget(), static_cast<QWidget *>(&f));
    QVERIFY(f.panMenu->isAncestorOf(f.sbtConfirma));
    // Starts from caFree, so that caHide afterwards can only come from the frame's handler.
    TCloseAction action = caFree;
    f.FormClose(&f, action);
    QCOMPARE(action, caHide);
}

void TstFrames::rotinaModalRunFreesTheDialog_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("result");
    QTest::addRow("confirm") << true << int(mrOk);
    QTest::addRow("close") << false << int(mrCancel);
}

void TstFrames::rotinaModalRunFreesTheDialog()
{
    QFETCH(bool, confirm);
    QFETCH(int, result);
    KmrTest::TTestDialogs dlg;
    bool closed = false;
    // Must be on the heap, as the dialog deletes itself once it has been closed.
    auto *f = new TfrmRotinaTeste;
    f->Closed = &closed;
    f->lblCodTela->SetCaption(QStringLiteral("KMR02200"));
    QPointer<TfrmRotinaTeste> alive(f);
    KmrTest::TModalScope script([&](TForm *) { (confirm ? f->sbtConfirma : f->sbtFechar)->Click(); });
    QCOMPARE(f->ShowModal(), result);
    QVERIFY(closed);
    // The freeing waits for the messages, so the dialog can still be read between the end of
    // ShowModal and this call.
    Application()->ProcessMessages();
    QVERIFY(!alive);   // freed on close
}


// ---- TfrmPadrao ---------------------------------------------------------------------------------

void TstFrames::padraoParts()
{
    TfrmPadraoTeste f;
    QCOMPARE(f.msgMensagensPadroes->Msg(QStringLiteral("Excl")), QStringLiteral("Confirma exclusão?"));
    QCOMPARE(f.msgMensagensPadroes->Msg(QStringLiteral("Canc")), QStringLiteral("Cancelar operação?"));
    QCOMPARE(f.pgcPadrao->PageCount(), 2);
    QCOMPARE(f.pgcPadrao->Pages(0), f.tshFolhaDados);
    QCOMPARE(f.pgcPadrao->Pages(1), f.tshFormulario);
    QCOMPARE(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    QVERIFY(f.tshFolhaDados->isAncestorOf(f.dbgPadrao));
    QCOMPARE(f.dbgPadrao->DataSource(), f.dtsPadrao);
    // The test dataset has three fields, CODIGO, NOME and DTVENC, and the grid shows each of them
    // as long as no columns are set.
    QCOMPARE(f.dbgPadrao->Columns().Count(), 3);   // the dataset's fields until the screen sets columns
    // Listed in the order of the maintenance menu, since the loop compares button i with menu item
    // i.
    const QList<TButtonFlat *> seven{f.sbtIncluir, f.sbtAlterar, f.sbtExcluir, f.sbtProcurar,
                                     f.sbtVerificar, f.sbtConfirmar, f.sbtCancelar};
    const QStringList hints{"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Confirmar", "Cancelar"};
    for (int i = 0; i < seven.size(); ++i) {
        QCOMPARE(seven[i]->Hint(), hints[i]);
        // The ampersand only marks the shortcut letter in the menu caption, so it is removed
        // before the comparison with the hint.
        QCOMPARE(f.mnuManutencao->Items(i)->Caption().remove(QLatin1Char('&')), hints[i]);
    }
    QCOMPARE(f.sbtAjuda->Hint(), QStringLiteral("Ajuda"));
    QCOMPARE(f.sbtImprimir->Hint(), QStringLiteral("Imprimir"));
    QCOMPARE(f.sbtFechar->Hint(), QStringLiteral("Fechar"));
    QCOMPARE(f.mnuOperacao->IndexOf(f.mnuFolhaDados), 0);
    QCOMPARE(f.mnuOperacao->IndexOf(f.mnuFormulario), 1);
    // Asks only that the screen's page items come first. Other items may stand between them and
    // these two.
    QVERIFY(f.mnuOperacao->IndexOf(f.mnuListagem) > 1);
    QVERIFY(f.mnuOperacao->IndexOf(f.mnuConfigImpressora) > 1);
    QVERIFY(f.panNavigator->isAncestorOf(f.dbtNome));
    QVERIFY(f.panNavigator->isAncestorOf(f.dbnPadrao));
    QCOMPARE(f.dbtNome->Caption(), QStringLiteral("Nome 0001"));
    QCOMPARE(f.lblCodTela->Caption(), QStringLiteral("KMR09999"));
}

void TstFrames::padraoCommands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("viaMenu");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("current");
    const QStringList excl{"Confirma exclusão?"}, canc{"Cancelar operação?"};
    // Every command is tried from its button and from its menu item, and both must have the same
    // effect, so nine cases give eighteen rows.
    for (const bool menu : {false, true}) {
        const char *via = menu ? "menu" : "button";
        // A record being inserted is not counted until it is posted, so there are still 3, and its
        // code is empty.
        QTest::addRow("Incluir (%s)", via) << "Incluir" << menu << QList<int>{} << "insert" << 3 << QStringList{} << "";
        QTest::addRow("Alterar (%s)", via) << "Alterar" << menu << QList<int>{} << "edit" << 3 << QStringList{} << "0002";
        // Deleting the second of three records moves the cursor to the one that follows, 0003.
        QTest::addRow("Excluir, Yes (%s)", via) << "Excluir" << menu << QList<int>{mrYes} << "browse" << 2 << excl << "0003";
        QTest::addRow("Excluir, No (%s)", via) << "Excluir" << menu << QList<int>{mrNo} << "browse" << 3 << excl << "0002";
        QTest::addRow("Procurar (%s)", via) << "Procurar" << menu << QList<int>{} << "browse" << 3 << QStringList{} << "0003";
        QTest::addRow("Confirmar (%s)", via) << "Confirmar" << menu << QList<int>{} << "browse" << 3 << QStringList{} << "0002";
        QTest::addRow("Cancelar, Yes (%s)", via) << "Cancelar" << menu << QList<int>{mrYes} << "browse" << 3 << canc << "0002";
        // Answering No keeps the record in edit state, so nothing typed is lost.
        QTest::addRow("Cancelar, No (%s)", via) << "Cancelar" << menu << QList<int>{mrNo} << "edit" << 3 << canc << "0002";
        QTest::addRow("Verificar (%s)", via) << "Verificar" << menu << QList<int>{} << "browse" << 3 << QStringList{} << "0002";
    }
}

void TstFrames::padraoCommands()
{
    QFETCH(QString, command);
    QFETCH(bool, viaMenu);
    QFETCH(QList<int>, answers);
    QFETCH(QString, state);
    QFETCH(int, records);
    QFETCH(QStringList, asked);
    QFETCH(QString, current);
    KmrTest::TTestDialogs dlg;
    TfrmPadraoTeste f;
    f.Show();
    f.cdsTeste->SetRecNo(2);
    // These two commands are enabled only while a record is being edited, so the record is put
    // into edit state and changed first.
    if (command == QLatin1String("Confirmar") || command == QLatin1String("Cancelar")) {
        f.sbtAlterar->Click();
        f.cdsTeste->FieldByName(QStringLiteral("NOME"))->SetAsString(QStringLiteral("Mudado"));
    }
    if (command == QLatin1String("Procurar"))
        dlg.Choices << QList<int>{3};
    // Taken after SetRecNo, which moves the cursor and so counts as a scroll itself.
    const int scrollsBefore = f.Scrolls;
    dlg.Answers = answers;

    TButtonFlat *button = nullptr;
    TMenuItem *item = nullptr;
    if (command == QLatin1String("Incluir")) { button = f.sbtIncluir; item = f.mnuIncluir; }
    if (command == QLatin1String("Alterar")) { button = f.sbtAlterar; item = f.mnuAlterar; }
    if (command == QLatin1String("Excluir")) { button = f.sbtExcluir; item = f.mnuExcluir; }
    if (command == QLatin1String("Procurar")) { button = f.sbtProcurar; item = f.mnuProcurar; }
    if (command == QLatin1String("Verificar")) { button = f.sbtVerificar; item = f.mnuVerificar; }
    if (command == QLatin1String("Confirmar")) { button = f.sbtConfirmar; item = f.mnuConfirmar; }
    if (command == QLatin1String("Cancelar")) { button = f.sbtCancelar; item = f.mnuCancelar; }
    // Catches a command name in the table that none of the lines above knows, before a null
    // pointer is used.
    QVERIFY(button && item);
    QVERIFY(button->Enabled());
    if (viaMenu)
        item->Click();
    else
        button->click();   // as the operator presses it

    const TDataSetState st = f.cdsTeste->State();
    const QString shownState = st == TDataSetState::dsInsert ? QStringLiteral("insert")
                               : st == TDataSetState::dsEdit ? QStringLiteral("edit")
                                                             : QStringLiteral("browse");
    QCOMPARE(shownState, state);
    QCOMPARE(f.cdsTeste->RecordCount(), records);
    QCOMPARE(dlg.Texts(), asked);
    for (const auto &s : dlg.Shown) {
        QCOMPARE(s.Type, TMsgDlgType::mtConfirmation);
        QCOMPARE(s.Buttons, mbYes | mbNo);
    }
    QCOMPARE(f.Codigo(), current);
    if (command == QLatin1String("Incluir")) {
        // The trace must hold nothing else. The page also moved to the form, but by code, so no
        // "change:" entry may appear.
        QCOMPARE(f.Trace.join(QLatin1Char(' ')), QStringLiteral("incluir"));   // the screen's override ran
        QCOMPARE(f.pgcPadrao->ActivePage(), f.tshFormulario);        // its enabling rule moved the page
    }
    if (command == QLatin1String("Confirmar"))
        QCOMPARE(f.cdsTeste->FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("Mudado"));
    // The name was changed to Mudado above, and Yes brings back the stored one.
    if (command == QLatin1String("Cancelar") && answers == QList<int>{mrYes})
        QCOMPARE(f.cdsTeste->FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("Nome 0002"));
    // Verificar stays on the same record but makes it scroll once, so whatever hangs on
    // AfterScroll is brought up to date.
    if (command == QLatin1String("Verificar"))
        QCOMPARE(f.Scrolls, scrollsBefore + 1);
    if (command == QLatin1String("Procurar")) {
        QCOMPARE(dlg.ChoicesShown.size(), 1);
        QCOMPARE(dlg.ChoicesShown[0].DataSet, static_cast<TDataSet *>(f.cdsTeste));
    }
}

void TstFrames::padraoTwinsCopyEnabled_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%d", i) << i;
}

void TstFrames::padraoTwinsCopyEnabled()
{
    QFETCH(int, index);
    KmrTest::TTestDialogs dlg;
    TfrmPadraoTeste f;
    // The two lists must keep the same order, because the index picks a button and its menu item
    // together.
    const QList<TButtonFlat *> buttons{f.sbtIncluir, f.sbtAlterar, f.sbtExcluir, f.sbtProcurar,
                                       f.sbtVerificar, f.sbtConfirmar, f.sbtCancelar};
    const QList<TMenuItem *> items{f.mnuIncluir, f.mnuAlterar, f.mnuExcluir, f.mnuProcurar,
                                   f.mnuVerificar, f.mnuConfirmar, f.mnuCancelar};
    // The item is enabled at first, so starting with false makes each step a real change. Ending
    // with false leaves the pair disabled for the next check.
    for (const bool on : {false, true, false}) {
        items[index]->SetEnabled(on);
        QCOMPARE(buttons[index]->Enabled(), on);
    }
    // A disabled command does nothing, from either side.
    int runs = 0;
    // Replaces the frame's handler with a counter, so that no command touches the dataset and
    // every run is counted.
    buttons[index]->OnClick = [&](QObject *) { ++runs; };
    items[index]->Click();
    buttons[index]->Click();
    QCOMPARE(runs, 0);
    items[index]->SetEnabled(true);
    items[index]->Click();   // the menu runs the button's (screen-bound) handler
    buttons[index]->Click();
    // One run came through the menu item and one from the button itself. The handler was set on
    // the button alone, so the item must look it up there.
    QCOMPARE(runs, 2);
}

void TstFrames::padraoPages()
{
    KmrTest::TTestDialogs dlg;
    TfrmPadraoTeste f;
    f.Show();
    QVERIFY(f.mnuFolhaDados->Checked());
    QVERIFY(!f.mnuFormulario->Checked());

    // The operator's tab change runs the frame's handler, then the screen's.
    QVERIFY(f.pgcPadrao->ChangePageByUser(1));
    QCOMPARE(f.Trace, QStringList{QStringLiteral("change:tshFormulario")});
    QVERIFY(f.mnuFormulario->Checked());
    QVERIFY(!f.mnuFolhaDados->Checked());

    // The page items make their page active as code does: no page-change handler.
    f.mnuFolhaDados->Click();
    QCOMPARE(f.pgcPadrao->ActivePage(), f.tshFolhaDados);
    QVERIFY(f.mnuFolhaDados->Checked());
    QCOMPARE(f.Trace.size(), 1);

    // A screen's third page, inserted after the frame's page items.
    auto *tshTerceira = new TTabSheet(f.pgcPadrao, QStringLiteral("Itens"));
    auto *mnuTerceira = new TMenuItem(&f, QStringLiteral("&Itens"));
    // Position 2 is the first place after the two page items, so the menu follows the order of the
    // pages.
    f.mnuOperacao->Insert(2, mnuTerceira);
    QCOMPARE(f.pgcPadrao->PageCount(), 3);
    QCOMPARE(f.mnuOperacao->IndexOf(mnuTerceira), 2);
    QCOMPARE(tshTerceira->PageIndex(), 2);

    // Editing disables the list page and its item (the screen's rule), and the form page shows.
    f.sbtAlterar->Click();
    QCOMPARE(f.pgcPadrao->ActivePage(), f.tshFormulario);
    QVERIFY(!f.tshFolhaDados->Enabled());
    QVERIFY(!f.mnuFolhaDados->Enabled());
    QVERIFY(!f.pgcPadrao->ChangePageByUser(0));
    // The item is disabled together with its page, so neither the tab nor the menu can leave a
    // record that is being edited.
    f.mnuFolhaDados->Click();
    QCOMPARE(f.pgcPadrao->ActivePage(), f.tshFormulario);
}

void TstFrames::padraoToolButtons()
{
    TfrmPadraoTeste f;
    auto *primeiro = new TButtonFlat(f.panBotoes, TButtonFlatIcon::Filtrar, QStringLiteral("Filtrar"));
    // Position 0 counts among the screen's own buttons, not the whole bar. The new button lands
    // ahead of sbtVencimento, which the constructor added, but still after the frame's
    // sbtCancelar.
    f.AddToolButton(primeiro, 0);
    // Never passed to AddToolButton, yet it must be shown, and it comes after the added buttons
    // and before Ajuda.
    auto *solto = new TButtonFlat(f.panBotoes, TButtonFlatIcon::Contabilizar, QStringLiteral("Contabilizar"));
    f.AddToolButton(f.sbtIncluir);   // the frame's own buttons keep their place
    f.Show();
    // The bar arranges its buttons while events are processed, so their positions mean nothing
    // before this.
    Application()->ProcessMessages();
    const QList<QWidget *> order{f.sbtCancelar, primeiro, f.sbtVencimento, solto, f.sbtAjuda};
    for (int i = 1; i < order.size(); ++i)
        QVERIFY2(order[i - 1]->x() < order[i]->x(), qPrintable(QString::number(i)));
    QVERIFY(f.sbtIncluir->x() < f.sbtAlterar->x());
    QVERIFY(solto->isVisible());
}

void TstFrames::padraoNavigator()
{
    TfrmPadraoTeste f;
    QVERIFY(f.dbnPadrao->Enabled());
    f.dbnPadrao->BtnClick(nbLast);
    QCOMPARE(f.Codigo(), QStringLiteral("0003"));
    QCOMPARE(f.dbtNome->Caption(), QStringLiteral("Nome 0003"));
    f.sbtAlterar->Click();
    // Alterar changes only the dataset's state. The screen's rule reacts to that and disables the
    // navigator.
    QVERIFY(!f.dbnPadrao->Enabled());   // enabled only while browsing
    f.dbnPadrao->BtnClick(nbFirst);
    QCOMPARE(f.Codigo(), QStringLiteral("0003"));
    // Confirming posts the record and returns to browsing, so the click that did nothing above
    // works again below.
    f.sbtConfirmar->Click();
    QVERIFY(f.dbnPadrao->Enabled());
    f.dbnPadrao->BtnClick(nbFirst);
    QCOMPARE(f.Codigo(), QStringLiteral("0001"));
}

void TstFrames::padraoScreenButtonRunsModalDialog()
{
    KmrTest::TTestDialogs dlg;
    TfrmPadraoTeste f;
    f.Show();
    // The screen's button sits on the tool bar after the frame's seven commands.
    QVERIFY(f.panBotoes->isAncestorOf(f.sbtVencimento));
    QVERIFY(f.sbtVencimento->x() > f.sbtCancelar->x());
    QVERIFY(f.sbtVencimento->x() < f.sbtAjuda->x());

    QStringList seen;
    // Runs inside ShowModal, while the click further down is still in progress, so the script must
    // end the run itself by confirming a valid date.
    KmrTest::TModalScope script([&](TForm *form) {
        auto *d = dynamic_cast<TfrmDataTeste *>(form);
        QVERIFY(d);
        seen << d->lblCodTela->Caption();
        d->depData->SetText(QStringLiteral("31/02/2025"));
        // The lower-case click takes the operator's path, where the abort raised by the bad date
        // is swallowed. The script can go on and try again in the same run.
        d->sbtConfirma->click();   // refused: the run goes on
        QVERIFY(d->Modal());
        d->depData->SetText(QStringLiteral("21/03/2025"));
        d->sbtConfirma->click();
    });
    f.sbtVencimento->click();
    Application()->ProcessMessages();
    // One entry proves that the script ran exactly once. Without this, a dialog that never opened
    // would skip the checks inside the script unnoticed.
    QCOMPARE(seen, QStringList{QStringLiteral("KMR09998")});
    QCOMPARE(dlg.Texts(), QStringList{QStringLiteral("Data inválida.")});
    QCOMPARE(f.cdsTeste->FieldByName(QStringLiteral("DTVENC"))->AsDateTime(), EncodeDate(2025, 3, 21));
    QCOMPARE(f.cdsTeste->State(), TDataSetState::dsBrowse);
}

void TstFrames::padraoClosesFreed()
{
    KmrTest::TTestDialogs dlg;
    auto *f = new TfrmPadraoTeste;
    QPointer<TfrmPadraoTeste> alive(f);
    f->Show();
    f->mnuSair->Click();   // runs the close button's handler
    Application()->ProcessMessages();
    QVERIFY(!alive);
}

namespace {

/** The application server of the test on a fresh demo database, the suite pointed at it. */
struct TOpcoesServer {
    static QString Password() { return QStringLiteral("senha-opcoes-9"); }
    KmrTest::TTestServer Server;
    Kalvora::TConfig SavedConfig = Kalvora::Config();
    bool Ok = Server.Start(Password());

    TOpcoesServer()
    {
        // Works on a copy and changes only host and port, so SavedConfig stays as it was for the
        // destructor.
        Kalvora::TConfig k = SavedConfig;
        k.ServerHost = Server.Host();
        k.ServerPort = Server.Port();
        Kalvora::SetConfig(k);
    }
    // Runs before the members are destroyed, so the token is cleared and the old configuration is
    // back before the server goes away. Later tests then don't call a server that no longer
    // exists.
    ~TOpcoesServer()
    {
        TNetConnection::SetSessionToken(QString());
        Kalvora::SetConfig(SavedConfig);
    }
    // A successful login answers with an array whose first element is OK. The type is tested
    // first, so that an answer of another kind is never indexed.
    bool Login(const QString &op)
    {
        const Variant a = TNetConnection::Login(Server.Host(), Server.Port(), op, Password());
        return a.IsArray() && a[0].ToString() == QLatin1String("OK");
    }
};

} // namespace

void TstFrames::opcoesSavedAndLoaded()
{
    KmrTest::TTestDialogs dlg;
    TOpcoesServer srv;
    QVERIFY2(srv.Ok, qPrintable(srv.Server.ErrorString()));
    QVERIFY(srv.Login(QStringLiteral("ANA")));

    {
        TfrmFiltroTeste *f = nullptr;
        Application()->CreateForm(f);
        // CreateForm hands out a plain pointer. This owner frees the first screen at the end of
        // the block, so the next screen can get the options from the server alone.
        std::unique_ptr<TfrmFiltroTeste> owner(f);
        f->ListaOpcoes.SetValues(QStringLiteral("depDeSol"), QStringLiteral("01/02/2025"));
        f->ListaOpcoes.SetValues(QStringLiteral("depAteSol"), QStringLiteral("28/02/2025"));
        // The doubled quote is part of the value and has to come back exactly as it is written
        // here.
        f->Lista = QStringLiteral("'001','O''X'");
        f->btfSaveOpc->Click();   // the menu command runs the screen's handler
        QCOMPARE(dlg.Texts(), QStringList{});
    }
    {
        // A new screen of the same code, for the same operator, gets them back in order.
        TfrmFiltroTeste *f = nullptr;
        Application()->CreateForm(f);
        std::unique_ptr<TfrmFiltroTeste> owner(f);
        // An option that was never saved. Loading replaces the whole list instead of adding to it,
        // so this one has to be gone afterwards.
        f->ListaOpcoes.SetValues(QStringLiteral("antiga"), QStringLiteral("sai"));
        f->btfLoadOpc->Click();
        // stTipoSup comes last because the screen's save handler added it after the two dates, and
        // the server keeps that order.
        QCOMPARE(f->ListaOpcoes.Strings(),
                 (QStringList{"depDeSol=01/02/2025", "depAteSol=28/02/2025", "stTipoSup='001','O''X'"}));
        QCOMPARE(f->Lista, QStringLiteral("'001','O''X'"));
        // One record per option, with the cursor left on the first, which the next line reads
        // without moving it.
        QCOMPARE(f->cdsCarregaOpcoes->RecordCount(), 3);
        QCOMPARE(f->cdsCarregaOpcoes->FieldByName(QStringLiteral("NMOPCAO"))->AsString(), QStringLiteral("depDeSol"));
        QCOMPARE(f->ListaOpcoes.Values(QStringLiteral("antiga")), QString());

        // Another screen code has nothing saved: the list becomes empty.
        f->lblCodTela->SetCaption(QStringLiteral("KMR09999"));
        f->btfLoadOpc->Click();
        QCOMPARE(f->ListaOpcoes.Count(), 0);
        // Missing options read as empty, so the screen's own value is cleared along with the list.
        QCOMPARE(f->Lista, QString());
    }
    {
        // Another operator sees none of them.
        QVERIFY(srv.Login(QStringLiteral("BRUNO")));
        TfrmFiltroTeste *f = nullptr;
        Application()->CreateForm(f);
        std::unique_ptr<TfrmFiltroTeste> owner(f);
        f->btfLoadOpc->Click();
        // The new screen has the code KMR02100 again, so only the operator differs from the first
        // save.
        QCOMPARE(f->ListaOpcoes.Count(), 0);
    }
    QCOMPARE(dlg.Texts(), QStringList{});
}

void TstFrames::opcoesFailureLeavesListAlone()
{
    KmrTest::TTestDialogs dlg;
    // A port nobody listens on: the load fails before the list changes.
    TfrmFiltroTeste f;
    TNetConnection net;
    net.SetServerName(QStringLiteral("Kalvora.Opcoes"));
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(1);
    // Limits the wait, so the test can't hang where the connection isn't refused at once.
    net.SetTimeout(2000);
    // Gives this screen its own connection for the options, so the suite's configuration stays as
    // it is.
    f.SetNetOpcoes(&net);
    f.ListaOpcoes.SetValues(QStringLiteral("stTipoSup"), QStringLiteral("'001'"));
    // Click lets the failure out as an exception. Dispatch catches it, shows it and returns false,
    // which accounts for the single error message counted below.
    QVERIFY(!Dispatch([&] { f.btfLoadOpc->Click(); }));   // as from the menu: the dispatcher shows it
    QCOMPARE(f.ListaOpcoes.Values(QStringLiteral("stTipoSup")), QStringLiteral("'001'"));
    QCOMPARE(dlg.Shown.size(), 1);
    QCOMPARE(dlg.Shown[0].Type, TMsgDlgType::mtError);
    QVERIFY(!dlg.Shown[0].Text.isEmpty());
}

KMR_GUI_TEST_MAIN(TstFrames)
#include "tst_frames.moc"
