// Plain and data-aware controls, pages and menus, with real widgets (offscreen).
#include "Application.h"
#include "GuiTest.h"
#include "ComCtrls.h"
#include "DBControls.h"
#include "Form.h"
#include "Menus.h"
#include "SysUtils.h"
#include "datasetfixture.h"
#include "TestDialogs.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QtTest>

namespace {
/** A shown, active form for click tests. */
struct ShownForm {
    // Deleted by the destructor, together with the controls the tests create inside it. Tests with
    // a data source declare that first, so the form and its data-aware controls go before the data
    // they are bound to.
    TForm *form = new TForm;
    // The form is not shown yet, which lets a test add controls and handlers before focus events
    // begin.
    ShownForm() { form->resize(500, 400); }
    ~ShownForm() { delete form; }
    void Show()
    {
        form->Show();
        // Qt gives keyboard focus to a widget in the active window, so the form is made active
        // explicitly instead of waiting for the window system.
        QApplication::setActiveWindow(form);
    }
};
} // namespace

// Each slot builds its own controls and attaches lambdas that count calls or record senders, then
// checks which handlers ran. Changes made by code and input simulated with QTest are kept apart,
// since they often have different effects: a page change by code runs no OnChange, while a click
// on the tab does. Where an error is expected to be reported, a TTestDialogs object declared at
// the start of the slot collects it, so no real dialog blocks the test.
class TestGuiControls : public KmrTest::TGuiTest {
    Q_OBJECT
private slots:
    void checkedByCodeClicksOnlyOnAChange_data()
    {
        // The values are assigned in turn to a box that starts unchecked, and each real change
        // counts as one click. So true, true gives 1 and true, false gives 2.
        QTest::addColumn<QList<bool>>("sets");
        QTest::addColumn<int>("clicks");
        QTest::addRow("check") << QList<bool>{true} << 1;
        QTest::addRow("check twice") << QList<bool>{true, true} << 1;
        QTest::addRow("check and uncheck") << QList<bool>{true, false} << 2;
        QTest::addRow("uncheck an unchecked box") << QList<bool>{false} << 0;
    }
    void checkedByCodeClicksOnlyOnAChange()
    {
        QFETCH(QList<bool>, sets);
        QFETCH(int, clicks);
        TCheckBox chb(nullptr, QStringLiteral("Pendente"));
        int n = 0;
        chb.OnClick = [&](QObject *s) {
            // A failed QCOMPARE leaves just the lambda, not the slot. The counter then stays
            // behind, and the comparison of n fails as well.
            QCOMPARE(s, static_cast<QObject *>(&chb));
            ++n;
        };
        for (bool v : sets)
            chb.SetChecked(v);
        QCOMPARE(n, clicks);
    }

    void operatorClickOnACheckBoxRunsOnClick()
    {
        KmrTest::TTestDialogs dialogs;
        ShownForm f;
        auto *chb = new TCheckBox(f.form, QStringLiteral("Liberada"));
        chb->SetBounds(10, 10, 120, 24);
        int n = 0;
        chb->OnClick = [&](QObject *) { ++n; };
        f.Show();
        QTest::mouseClick(chb, Qt::LeftButton);
        QVERIFY(chb->Checked());
        QCOMPARE(n, 1);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(chb));
    }

    void radioButtonsExcludeEachOtherAndShareAHandler()
    {
        ShownForm f;
        auto *grb = new TGroupBox(f.form, QStringLiteral("Tipo de Suprimento"));
        grb->SetBounds(0, 0, 300, 100);
        auto *tds = new TRadioButton(grb, QStringLiteral("Todos"));
        auto *lst = new TRadioButton(grb, QStringLiteral("Lista"));
        tds->SetBounds(10, 20, 100, 24);
        lst->SetBounds(120, 20, 100, 24);
        QList<QObject *> senders;
        // Both buttons share this handler, so the sender is the one thing that tells which of them
        // was clicked.
        const auto handler = [&](QObject *s) { senders << s; };
        tds->OnClick = handler;
        lst->OnClick = handler;
        tds->SetChecked(true);
        lst->SetChecked(true);   // unchecks "Todos" without running its handler
        lst->SetChecked(true);   // no change
        tds->SetChecked(false);  // unchecked already: nothing
        // Four assignments leave two entries: each button once, when it became checked. Losing the
        // mark to the other button adds none.
        QCOMPARE(senders, (QList<QObject *>{tds, lst}));
        QVERIFY(!tds->Checked());
        QVERIFY(lst->Checked());
        f.Show();
        QTest::mouseClick(lst, Qt::LeftButton);  // clicking the checked one changes nothing
        QTest::mouseClick(tds, Qt::LeftButton);
        // The click on the checked button added nothing; the click on the other one added the
        // third entry.
        QCOMPARE(senders, (QList<QObject *>{tds, lst, tds}));
        QVERIFY(tds->Checked());
        QVERIFY(!lst->Checked());
    }

    void disablingAGroupReachesWhatIsInside()
    {
        TForm form;
        auto *grb = new TGroupBox(&form, QStringLiteral("Solicitante"));
        auto *lbl = new TLabel(grb, QStringLiteral("Operador"));
        auto *edt = new TEdit(grb);
        grb->SetEnabled(false);
        // isEnabled is Qt's effective state, which includes the parents. Enabled, used below on
        // the edit, is the control's own setting and stays true inside a disabled group.
        QVERIFY(!lbl->isEnabled());
        QVERIFY(!edt->CanFocus());
        QVERIFY(edt->Enabled());  // its own property is untouched
        // Focusing a control that cannot take the focus is an error, not a silent no-op.
        QVERIFY_THROWS_EXCEPTION(Exception, edt->SetFocus());
        grb->SetEnabled(true);
        // The form is never shown in this test, so CanFocus does not require it to be on screen.
        QVERIFY(edt->CanFocus());
        lbl->SetEnabled(false);
        QVERIFY(!lbl->Enabled());
    }

    void pageChangeByCodeRunsNoHandler()
    {
        TForm form;
        auto *pgc = new TPageControl(&form);
        auto *tshLista = new TTabSheet(pgc, QStringLiteral("Lista"));
        auto *tshForm = new TTabSheet(pgc, QStringLiteral("Formulário"));
        int changes = 0;
        pgc->OnChange = [&](QObject *) { ++changes; };
        // Code changes the page twice, here by sheet and below by index, and the OnChange count
        // must still be zero at the end.
        pgc->SetActivePage(tshForm);
        QCOMPARE(pgc->ActivePage(), tshForm);
        QVERIFY(tshForm->Visible());
        QVERIFY(!tshLista->Visible());
        pgc->SetActivePageIndex(0);
        // Disabling the active page leaves it active (Qt would move off it).
        tshLista->SetEnabled(false);
        QCOMPARE(pgc->ActivePage(), tshLista);
        QVERIFY(!tshLista->Enabled());
        QCOMPARE(changes, 0);
    }

    void pageChangeByTheOperator_data()
    {
        // The obstacle names what hinders the change, page is the index active afterwards, and
        // changes is how often OnChange ran. A prevented change leaves page 0 and runs no handler.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("changes");
        QTest::addRow("free") << "" << 1 << 1;
        QTest::addRow("OnChanging refuses") << "changing" << 0 << 0;
        QTest::addRow("page disabled") << "disabled" << 0 << 0;
        QTest::addRow("exit of the focused control fails") << "exit" << 0 << 0;
    }
    void pageChangeByTheOperator()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, page);
        QFETCH(int, changes);
        KmrTest::TTestDialogs dialogs;
        ShownForm f;
        auto *pgc = new TPageControl(f.form);
        pgc->SetBounds(0, 0, 400, 300);
        auto *tsh0 = new TTabSheet(pgc, QStringLiteral("Lista"));
        auto *tsh1 = new TTabSheet(pgc, QStringLiteral("Itens de Reembolso"));
        // One edit on each page lets the test see where the focus ends up.
        auto *edt0 = new TEdit(tsh0);
        auto *edt1 = new TEdit(tsh1);
        int n = 0;
        pgc->OnChange = [&](QObject *) { ++n; };
        if (obstacle == "changing")
            pgc->OnChanging = [](QObject *, bool &allow) { allow = false; };
        if (obstacle == "disabled")
            tsh1->SetEnabled(false);
        // Leaving page 0 takes the focus from its edit, so the error in OnExit must stop the page
        // change before it happens.
        if (obstacle == "exit")
            edt0->OnExit = [](QObject *) { throw Exception(QStringLiteral("Campo inválido.")); };
        f.Show();
        // The focus must start in this edit; otherwise the "exit" row would never reach its OnExit
        // handler.
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(edt0));
        // Clicking the middle of the second tab goes the operator's way, which consults OnChanging
        // and runs OnChange.
        QTest::mouseClick(pgc->TabBar(), Qt::LeftButton, {}, pgc->TabBar()->tabRect(1).center());
        QCOMPARE(pgc->ActivePageIndex(), page);
        QCOMPARE(n, changes);
        // The focus follows to the new page, or stays where it was.
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(page == 1 ? edt1 : edt0));
        // Just the failing exit reports a message. A refusal by OnChanging and a disabled page are
        // silent.
        QCOMPARE(dialogs.Shown.size(), obstacle == "exit" ? 1 : 0);
    }

    void menuItemsInsertedAtAPosition()
    {
        TForm form;
        auto *menu = new TMainMenu(&form);
        // Creating the main menu with the form as owner is enough to attach it; no further call is
        // made.
        QCOMPARE(form.Menu(), menu);
        auto *mnuOperacao = new TMenuItem(&form, QStringLiteral("&Operações"));
        menu->Items()->Add(mnuOperacao);
        for (const char *c : {"&Lista", "&Formulário", "&Listagem"})
            mnuOperacao->Add(new TMenuItem(&form, QString::fromUtf8(c)));
        auto *mnuItensReemb = new TMenuItem(&form, QStringLiteral("Itens de Reembolso"));
        // Position 2 is in front of "&Listagem", which moves to 3.
        mnuOperacao->Insert(2, mnuItensReemb);
        QCOMPARE(mnuOperacao->Count(), 4);
        QCOMPARE(mnuItensReemb->MenuIndex(), 2);
        QStringList texts;
        // Reads the real Qt actions too, because Count and MenuIndex could be right while the menu
        // on screen has another order.
        for (QAction *a : mnuOperacao->SubMenu()->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{"&Lista", "&Formulário", "Itens de Reembolso", "&Listagem"}));
        // The bar holds just the top-level item; the four entries belong to its submenu.
        QCOMPARE(menu->actions().size(), 1);
    }

    void menuItemClickShortcutAndCheck()
    {
        KmrTest::TTestDialogs dialogs;
        TMenuItem mnuFiltro(nullptr, QStringLiteral("Fi&ltrar"));
        mnuFiltro.SetShortCut(ShortCut('L', ssCtrl));
        QCOMPARE(mnuFiltro.ShortCut(), QKeySequence(QStringLiteral("Ctrl+L")));
        QCOMPARE(TextToShortCut(QStringLiteral("Ctrl+L")), QKeySequence(QStringLiteral("Ctrl+L")));
        QCOMPARE(TextToShortCut(QStringLiteral("Ctrl+Del")), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        int clicks = 0;
        mnuFiltro.OnClick = [&](QObject *s) {
            QCOMPARE(s, static_cast<QObject *>(&mnuFiltro));
            ++clicks;
        };
        // Click runs the handler directly, and the line below goes through the action. Each must
        // count once, giving 2.
        mnuFiltro.Click();
        mnuFiltro.Action()->trigger();  // chosen by the operator: through the dispatcher
        QCOMPARE(clicks, 2);
        mnuFiltro.SetEnabled(false);
        // A disabled item ignores Click even when code calls it.
        mnuFiltro.Click();
        QCOMPARE(clicks, 2);
        mnuFiltro.SetEnabled(true);
        mnuFiltro.SetChecked(true);
        // Qt toggles a checkable action when it is triggered, so the item has to put the mark back
        // for the checks below to hold.
        mnuFiltro.Action()->trigger();
        QVERIFY(mnuFiltro.Checked());  // a click does not toggle the mark
        QVERIFY(mnuFiltro.Action()->isChecked());
        mnuFiltro.OnClick = [](QObject *) { throw Exception(QStringLiteral("Falhou.")); };
        // The handler's error must not leave trigger: it ends as a message in the collected
        // dialogs.
        mnuFiltro.Action()->trigger();
        QCOMPARE(dialogs.Texts(), QStringList{"Falhou."});
    }

    void popupMenuItems()
    {
        TPopupMenu ppmOpcoes;
        auto *save = new TMenuItem(&ppmOpcoes, QStringLiteral("Salvar opções"));
        auto *load = new TMenuItem(&ppmOpcoes, QStringLiteral("Carregar opções"));
        ppmOpcoes.Items()->Add(save);
        // Inserted at 0, this item comes before the one added first.
        ppmOpcoes.Items()->Insert(0, load);
        QCOMPARE(ppmOpcoes.Menu()->actions(), (QList<QAction *>{load->Action(), save->Action()}));
        bool popped = false;
        ppmOpcoes.OnPopup = [&](QObject *) { popped = true; };
        ppmOpcoes.Popup(10, 10);
        QVERIFY(popped);
        // Popup returns while the menu is still open, so it is hidden here before its owner is
        // destroyed.
        ppmOpcoes.Menu()->hide();
    }

    void speedButtonClicksOnlyWhenEnabledAndTakesNoFocus()
    {
        ShownForm f;
        auto *edt = new TEdit(f.form);
        edt->SetBounds(10, 10, 100, 24);
        auto *sbt = new TSpeedButton(f.form);
        sbt->SetBounds(10, 50, 24, 24);
        sbt->SetHint(QStringLiteral("Filtrar"));
        int clicks = 0, exits = 0;
        sbt->OnClick = [&](QObject *) { ++clicks; };
        edt->OnExit = [&](QObject *) { ++exits; };
        f.Show();
        QTest::mouseClick(sbt, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(exits, 0);  // the edit keeps the focus
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(edt));
        sbt->SetEnabled(false);
        // Tries both routes, a call by code and then the mouse. The count must stay at 1 after
        // both.
        sbt->Click();
        QTest::mouseClick(sbt, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(sbt->toolTip(), QStringLiteral("Filtrar"));
    }

    void maskEditKeepsItsValueAcrossMasks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("shown");
        QTest::addRow("CPF") << "999.999.999-99;0;_" << "123.456.789-01";
        QTest::addRow("four digits") << "9999;0; " << "1234";
    }
    void maskEditKeepsItsValueAcrossMasks()
    {
        QFETCH(QString, mask);
        QFETCH(QString, shown);
        TMaskEdit med(nullptr);
        QStringList changes;
        med.OnChange = [&](QObject *) { changes << med.EditText(); };
        // Zero means no limit: the eleven digits set below must all fit.
        med.SetMaxLength(0);
        // Picks the bare digits that belong to the row. The CPF text starts with "123.", so it
        // fails the comparison and gets the eleven digits.
        med.SetText(shown.left(4) == "1234" ? QStringLiteral("1234") : QStringLiteral("12345678901"));
        med.SetEditMask(mask);
        QCOMPARE(med.EditText(), shown);
        const QString value = med.Text();
        med.SetEditMask(QString());  // the typing state: the bare value
        // 20 is longer than either value, so setting a limit again must cut nothing.
        med.SetMaxLength(20);
        QCOMPARE(med.EditText(), value);
        // The handler reads EditText while the change is running, so OnChange must already see the
        // value without the mask.
        QCOMPARE(changes.last(), value);
    }

    void maskEditRefusesAnIncompleteRequiredMaskOnExit()
    {
        KmrTest::TTestDialogs dialogs;
        ShownForm f;
        auto *med = new TMaskEdit(f.form);
        auto *edt = new TEdit(f.form);
        // The mask asks for three digits, so a single one is not enough to leave the field.
        med->SetEditMask(QStringLiteral("000;0;_"));
        f.Show();
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(med));
        // Puts the cursor on the first mask position, so that the typed digits fill it from the
        // left.
        med->home(false);
        QTest::keyClicks(med, QStringLiteral("1"));
        QTest::keyClick(med, Qt::Key_Tab);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(med));
        QCOMPARE(dialogs.Shown.size(), 1);
        // After the refusal typing goes on behind the 1, which is kept, and completes 123.
        QTest::keyClicks(med, QStringLiteral("23"));
        QTest::keyClick(med, Qt::Key_Tab);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(edt));
        QCOMPARE(med->Text(), QStringLiteral("123"));
    }

    void radioGroupStoresValuesAndFollowsTheField()
    {
        KmrTest::TTestDialogs dialogs;
        Items items;
        items.Load(2);
        TDataSource dts;
        dts.SetDataSet(&items.cds);
        ShownForm f;
        auto *dbr = new TDBRadioGroup(f.form, QStringLiteral("Prefere receber em"));
        dbr->SetBounds(10, 10, 300, 60);
        dbr->SetColumns(2);
        dbr->SetItems({QStringLiteral("Depósito"), QStringLiteral("Dinheiro")});
        // Values match the items by index: choosing "Dinheiro" stores D in the field, not the
        // caption.
        dbr->SetValues({QStringLiteral("P"), QStringLiteral("D")});
        dbr->SetDataSource(&dts);
        dbr->SetDataField(QStringLiteral("CODE"));
        int changes = 0;
        dbr->OnChange = [&](QObject *) { ++changes; };
        f.Show();
        // Two columns: the items side by side.
        QCOMPARE(dbr->Buttons(0)->y(), dbr->Buttons(1)->y());
        QVERIFY(dbr->Buttons(1)->x() > dbr->Buttons(0)->x());
        QCOMPARE(dbr->ItemIndex(), -1);  // "r1" is none of the values
        QTest::mouseClick(dbr->Buttons(1), Qt::LeftButton);
        // The click alone puts the dataset into edit state; no Edit call is needed first.
        QCOMPARE(items.cds.State(), TDataSetState::dsEdit);
        QCOMPARE(items.code->AsString(), QStringLiteral("D"));
        QCOMPARE(dbr->Value(), QStringLiteral("D"));
        items.code->SetAsString(QStringLiteral("P"));
        QCOMPARE(dbr->ItemIndex(), 0);
        // One change came from the click and one from the field being set by code; OnChange
        // reports both.
        QCOMPARE(changes, 2);
        // Posting leaves edit state, so the next click has to enter it again and meets the
        // BeforeEdit handler set below.
        items.cds.Post();
        items.cds.BeforeEdit = [](TDataSet *) { throw Exception(QStringLiteral("Operação bloqueada!")); };
        QTest::mouseClick(dbr->Buttons(1), Qt::LeftButton);
        // The refused edit leaves the field at P, and the group must return to that button instead
        // of keeping the clicked one.
        QCOMPARE(dbr->ItemIndex(), 0);
        QCOMPARE(items.code->AsString(), QStringLiteral("P"));
        QCOMPARE(dialogs.Texts(), QStringList{"Operação bloqueada!"});
    }

    void memoLimitsItsLength()
    {
        Items items;
        items.Load(1);
        TDataSource dts;
        dts.SetDataSet(&items.cds);
        ShownForm f;
        auto *mmo = new TDBMemo(f.form);
        auto *edt = new TEdit(f.form);
        mmo->SetDataSource(&dts);
        mmo->SetDataField(QStringLiteral("NAME"));
        mmo->SetMaxLength(8);
        f.Show();
        QCOMPARE(mmo->Text(), QStringLiteral("name1"));
        // Typing goes in at the cursor, so it is moved behind the existing text.
        mmo->moveCursor(QTextCursor::End);
        QTest::keyClicks(mmo, QStringLiteral("abcdef"));
        // "name1" takes five of the eight characters, so just abc of the six typed letters fits.
        QCOMPARE(mmo->Text(), QStringLiteral("name1abc"));
        // The memo has to write its text to the field when it loses the focus; the next line reads
        // the field.
        f.form->FocusTo(edt);
        QCOMPARE(items.name->AsString(), QStringLiteral("name1abc"));
    }

    void dateEditEmptiesWithTheZeroDate()
    {
        TDateEdit dep(nullptr);
        QCOMPARE(dep.Date(), TDateTime());
        QVERIFY(dep.IsEmpty());
        const TDateTime d = EncodeDate(2024, 2, 29);
        dep.SetDate(d);
        QCOMPARE(dep.EditText(), QStringLiteral("29/02/2024"));
        QCOMPARE(dep.Date(), d);
        dep.SetDate(TDateTime());
        QVERIFY(dep.IsEmpty());
        // February has no 31st. The text stays in the edit but is not a valid date, and Date then
        // gives the zero date instead of raising an error.
        dep.SetEditText(QStringLiteral("31/02/2024"));
        QVERIFY(!dep.ValidDate());
        QCOMPARE(dep.Date(), TDateTime());
    }

    void dbDateEditWritesDatesAndNull()
    {
        Items items;
        items.Load(1);
        TDataSource dts;
        dts.SetDataSet(&items.cds);
        ShownForm f;
        auto *dep = new TDBDateEdit(f.form);
        auto *edt = new TEdit(f.form);
        dep->SetDataSource(&dts);
        dep->SetDataField(QStringLiteral("DT"));
        f.Show();
        QVERIFY(dep->IsEmpty());
        dep->home(false);
        // Just digits are typed, because the mask supplies the separators: 05032024 becomes
        // 05/03/2024, the 5th of March.
        QTest::keyClicks(dep, QStringLiteral("05032024"));
        f.form->FocusTo(edt);
        QCOMPARE(items.dt->AsDateTime(), EncodeDate(2024, 3, 5));
        f.form->FocusTo(dep);
        dep->selectAll();
        QTest::keyClick(dep, Qt::Key_Delete);
        f.form->FocusTo(edt);
        // A cleared date must be stored as null, not as the zero date.
        QVERIFY(items.dt->IsNull());
    }

    void readOnlyDateEditTakesNoTyping()
    {
        Items items;
        items.Load(1);
        TDataSource dts;
        dts.SetDataSet(&items.cds);
        ShownForm f;
        auto *dep = new TDBDateEdit(f.form);
        dep->SetDataSource(&dts);
        dep->SetDataField(QStringLiteral("DT"));
        dep->SetReadOnly(true);
        f.Show();
        QTest::keyClicks(dep, QStringLiteral("01"));
        // The keys must not put the dataset into edit state either, not merely leave the text
        // empty.
        QCOMPARE(items.cds.State(), TDataSetState::dsBrowse);
        QVERIFY(dep->IsEmpty());
    }

    void dbTextShowsTheDisplayText()
    {
        Items items;
        items.Load(2);
        // The handler changes just the display text. The stored value stays "name1", and the
        // caption shows NAME1.
        items.name->OnGetText = [](TField *s, QString &t, bool display) {
            t = display ? s->AsString().toUpper() : s->AsString();
        };
        TDataSource dts;
        dts.SetDataSet(&items.cds);
        TDBText dbt(nullptr);
        dbt.SetDataSource(&dts);
        dbt.SetDataField(QStringLiteral("NAME"));
        QCOMPARE(dbt.Caption(), QStringLiteral("NAME1"));
        items.cds.Next();
        // Moving to the next record must refresh the caption without further calls.
        QCOMPARE(dbt.Caption(), QStringLiteral("NAME2"));
    }

    void imageWithTransparentColour()
    {
        QPixmap pm(4, 4);
        pm.fill(clOlive);
        TImage img(nullptr);
        img.SetPicture(pm);
        img.SetTransparent(true);
        // A pixmap without transparency has a null mask. The source was filled with one opaque
        // colour, so a mask here shows that transparency was applied.
        QVERIFY(!img.Displayed().mask().isNull());
        QCOMPARE(img.Picture().size(), QSize(4, 4));
    }
};

KMR_GUI_TEST_MAIN(TestGuiControls)
#include "tst_gui_controls.moc"
