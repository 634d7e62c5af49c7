// Forms: modal runs through the modal driver, activation, close actions; the dispatcher; the cursor.
#include "Application.h"
#include "GuiTest.h"
#include "Form.h"
#include "MaskEdit.h"
#include "ModalScope.h"
#include "SysUtils.h"
#include "TestDialogs.h"
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QtTest>
#include <stdexcept>

namespace {
using Driver = std::function<void(TForm *)>;

/** Counts the form events of a form. */
struct Events {
    int create = 0, activate = 0, deactivate = 0, show = 0, close = 0;
    // Attached after the form was constructed, yet the tests still count one OnCreate: the event
    // runs with the first showing, not in the constructor.
    void Attach(TForm *f)
    {
        f->OnCreate = [this](QObject *) { ++create; };
        f->OnActivate = [this](QObject *) { ++activate; };
        f->OnDeactivate = [this](QObject *) { ++deactivate; };
        f->OnShow = [this](QObject *) { ++show; };
    }
};

/** The host's main window with an MDI area for the scope. */
struct MdiHost {
    QMainWindow window;
    // setCentralWidget hands the area to the window, which deletes it; the forms inside go with
    // it.
    QMdiArea *area = new QMdiArea;
    MdiHost()
    {
        window.setCentralWidget(area);
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
        Application()->SetMdiArea(area);
    }
    // Runs before the window member is destroyed, so Application never holds a pointer to a
    // deleted area.
    ~MdiHost() { Application()->SetMdiArea(nullptr); }
};

struct TestForm : TForm {
    TButton *btnOk = new TButton(this, QStringLiteral("OK"));
    TEdit *edtValue = new TEdit(this);
    explicit TestForm(QWidget *owner = nullptr) : TForm(owner) { btnOk->SetModalResult(mrOk); }
};
/** A screen whose OnCreate reports to the test. */
struct CreatedScreen : TForm {
    // Static because CreateForm constructs the screen itself, leaving the test no instance to
    // attach a handler to. It stays set until someone clears it, so a test has to reset it.
    static inline std::function<void(TForm *)> onCreate;
    explicit CreatedScreen(QWidget *owner) : TForm(owner)
    {
        OnCreate = [this](QObject *) {
            if (onCreate)
                onCreate(this);
        };
    }
};
} // namespace

// At global scope, as the macro requires, so that drivers can be stored in test data columns.
Q_DECLARE_METATYPE(Driver)

class TestGuiForms : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Cleanup() override
    {
        // Forms closed with caFree are deleted only when messages are processed, so the queue is
        // emptied before the count.
        Application()->ProcessMessages();
        QCOMPARE(Application()->Forms().size(), 0);  // no form outlives its test
    }

private slots:
    void modalDriverActsBeforeShowModalReturns_data()
    {
        QTest::addColumn<Driver>("driver");
        QTest::addColumn<int>("result");
        QTest::addRow("sets ModalResult") << Driver([](TForm *f) { f->SetModalResult(mrYes); }) << int(mrYes);
        // The cast holds because the test that uses these rows shows a TestForm and nothing else.
        QTest::addRow("presses a button with a ModalResult")
            << Driver([](TForm *f) { static_cast<TestForm *>(f)->btnOk->Click(); }) << int(mrOk);
        QTest::addRow("closes the form") << Driver([](TForm *f) { f->Close(); }) << int(mrCancel);
        // A driver that does nothing must not leave the test hanging: the run still ends, with
        // mrCancel.
        QTest::addRow("leaves it open") << Driver([](TForm *) {}) << int(mrCancel);
    }
    void modalDriverActsBeforeShowModalReturns()
    {
        QFETCH(Driver, driver);
        QFETCH(int, result);
        TestForm form;
        bool sawRunning = false;
        // The scope calls this while ShowModal is running. A failed QCOMPARE in here leaves just
        // the lambda, so the result is also carried out in sawRunning and checked after the run.
        KmrTest::TModalScope scope([&](TForm *f) {
            QCOMPARE(f, static_cast<TForm *>(&form));
            sawRunning = f->Visible() && f->Modal() && Screen()->ActiveForm() == f;
            static_cast<TestForm *>(f)->edtValue->SetText(QStringLiteral("typed"));
            driver(f);
        });
        QCOMPARE(form.ShowModal(), result);
        QVERIFY(sawRunning);
        QVERIFY(!form.Visible());
        QVERIFY(!form.Modal());
        // Closing only hides the form, so the caller can still read what was typed, as screens do
        // after a dialog returns.
        QCOMPARE(form.edtValue->Text(), QStringLiteral("typed"));
    }

    void modalRunsFireOnActivateEachTimeAndMessagesDoNot()
    {
        KmrTest::TTestDialogs dialogs;
        TestForm form;
        Events ev;
        ev.Attach(&form);
        KmrTest::TModalScope scope([](TForm *f) {
            ShowMessage(QStringLiteral("Aviso"));  // a message box closing does not activate again
            f->SetModalResult(mrOk);
        });
        form.ShowModal();
        form.ShowModal();
        // One activation for each run; the message box shown inside each run adds none, although
        // two of them were recorded.
        QCOMPARE(ev.activate, 2);
        // The second run reuses the same form, so it is shown twice but created once.
        QCOMPARE(ev.create, 1);
        QCOMPARE(ev.show, 2);
        QCOMPARE(dialogs.Shown.size(), 2);
    }

    void mdiChildrenActivateWhenShownAndWhenSwitched()
    {
        KmrTest::TTestDialogs dialogs;
        MdiHost host;
        TForm *a = new TForm;
        TForm *b = new TForm;
        Events ea, eb;
        ea.Attach(a);
        eb.Attach(b);
        // Set before Show, which then places the form in a sub-window of the host's area instead
        // of opening it on its own.
        a->SetFormStyle(fsMDIChild);
        b->SetFormStyle(fsMDIChild);
        a->Show();
        QVERIFY(a->MdiSubWindow());
        QCOMPARE(ea.activate, 1);
        a->Show();  // already the active child
        QCOMPARE(ea.activate, 1);
        b->Show();
        // Showing b must do both halves of the switch: activate b and deactivate a.
        QCOMPARE(eb.activate, 1);
        QCOMPARE(ea.deactivate, 1);
        // Goes through Qt and not through the form, the way a click on another child would, so the
        // form has to learn of the switch from the area.
        host.area->setActiveSubWindow(a->MdiSubWindow());  // the host switches children
        QCOMPARE(ea.activate, 2);
        QVERIFY(a->Active());
        // A modal form and a message box over the active child do not activate it again.
        TForm dialog;
        KmrTest::TModalScope scope([](TForm *f) { f->Close(); });
        dialog.ShowModal();
        MessageDlg(QStringLiteral("Sim?"), TMsgDlgType::mtConfirmation, mbYes | mbNo);
        QCOMPARE(ea.activate, 2);
        QVERIFY(a->Active());
        // Deleted by hand before the host leaves scope, while the counters their handlers write to
        // still exist.
        delete a;
        delete b;
    }

    void formsGoWithTheHostWindow()
    {
        // On the heap, so the test can destroy the window while the form is still open.
        auto *host = new MdiHost;
        auto *form = new TForm;
        form->SetFormStyle(fsMDIChild);
        auto *edt = new TEdit(form);
        form->Show();
        QCOMPARE(form->ActiveControl(), static_cast<TWinControl *>(edt));
        delete host;  // the window takes its MDI area, the sub-windows and their forms along
        QCOMPARE(Application()->Forms().size(), 0);
        // The active form was destroyed by Qt's ownership and not by Close, and Application must
        // forget it all the same.
        QCOMPARE(Application()->ActiveForm(), static_cast<TForm *>(nullptr));
    }

    void onActivateMayOpenAModalForm()
    {
        // The first activation of a screen opens a modal filter before Show returns.
        TForm screen;
        TForm filter;
        QStringList log;
        // Show runs this handler before it returns, and the nested modal run has to finish inside
        // it. The log proves the nesting: "shown" comes last.
        screen.OnActivate = [&](QObject *) {
            log << "activate";
            filter.ShowModal();
            log << "after modal";
        };
        KmrTest::TModalScope scope([&](TForm *f) {
            log << (f == &filter ? "filter" : "?");
            f->SetModalResult(mrOk);
        });
        screen.Show();
        log << "shown";
        QCOMPARE(log, (QStringList{"activate", "filter", "after modal", "shown"}));
    }

    void closeActions_data()
    {
        QTest::addColumn<bool>("mdi");
        QTest::addColumn<int>("action");  // -1 keeps the default
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("alive");
        // Compared only for a form that is still visible, so in the other rows the value has no
        // effect.
        QTest::addColumn<int>("state");
        QTest::addRow("default of a form: hide") << false << -1 << false << true << int(wsNormal);
        QTest::addRow("default of an MDI child: minimize") << true << -1 << true << true << int(wsMinimized);
        QTest::addRow("caNone keeps it") << false << int(caNone) << true << true << int(wsNormal);
        QTest::addRow("caFree frees it") << true << int(caFree) << false << false << int(wsNormal);
        QTest::addRow("caHide hides an MDI child") << true << int(caHide) << false << true << int(wsNormal);
    }
    void closeActions()
    {
        QFETCH(bool, mdi);
        QFETCH(int, action);
        QFETCH(bool, visible);
        QFETCH(bool, alive);
        QFETCH(int, state);
        MdiHost host;
        // Becomes null when the form is deleted, which is how the test tells a freed form from a
        // hidden one.
        QPointer<TForm> form = new TForm;
        if (mdi)
            form->SetFormStyle(fsMDIChild);
        // Starts with a value that is neither default, so the check on `offered` also fails if
        // OnClose never ran.
        TCloseAction offered = caNone;
        form->OnClose = [&](QObject *, TCloseAction &a) {
            // Reads the proposed action before replacing it: caMinimize for an MDI child, caHide
            // otherwise. In the caFree row the handler is still offered caMinimize.
            offered = a;
            if (action >= 0)
                a = TCloseAction(action);
        };
        form->Show();
        form->Close();
        QCOMPARE(offered, mdi ? caMinimize : caHide);
        // Freeing is deferred to the message loop; checked earlier, the caFree row would still
        // find the form alive.
        Application()->ProcessMessages();
        QCOMPARE(!form.isNull(), alive);
        if (form) {
            QCOMPARE(form->Visible(), visible);
            if (visible)
                QCOMPARE(int(form->WindowState()), state);
            delete form.data();
        }
    }

    void closeQueryCanRefuse()
    {
        TForm form;
        form.OnCloseQuery = [](QObject *, bool &can) { can = false; };
        int closes = 0;
        form.OnClose = [&](QObject *, TCloseAction &) { ++closes; };
        form.Show();
        form.Close();
        QVERIFY(form.Visible());
        // The query comes first, and a refusal stops the close before OnClose is asked for an
        // action.
        QCOMPARE(closes, 0);
    }

    void modalFormFreedOnClose()
    {
        QPointer<TForm> form = new TForm;
        form->OnClose = [](QObject *, TCloseAction &a) { a = caFree; };
        KmrTest::TModalScope scope([](TForm *f) { f->SetModalResult(mrOk); });
        // The result must reach the caller even though the form is already marked to be freed.
        QCOMPARE(form->ShowModal(), int(mrOk));
        QVERIFY(form);  // freed when control returns to the event loop, not under the caller
        Application()->ProcessMessages();
        QVERIFY(form.isNull());
    }

    void showModalOfAVisibleFormIsRefused()
    {
        TForm form;
        form.Show();
        QVERIFY_THROWS_EXCEPTION(Exception, form.ShowModal());
    }

    void createFormStoresTheReferenceBeforeOnCreate()
    {
        CreatedScreen *instance = nullptr;
        bool sawReference = false;
        // The lambda reads `instance` by reference during OnCreate. They match only if CreateForm
        // stored the pointer first, which screens need when their OnCreate uses the global form
        // variable.
        CreatedScreen::onCreate = [&](TForm *self) { sawReference = instance == self; };
        Application()->CreateForm(instance);
        // The static function holds references to locals of this test and must be cleared before
        // they go out of scope.
        CreatedScreen::onCreate = nullptr;
        QVERIFY(sawReference);
        delete instance;
    }

    void dispatcherShowsErrorsAndSwallowsTheAbort_data()
    {
        QTest::addColumn<Driver>("handler");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QStringList>("shown");
        QTest::addRow("completes") << Driver([](TForm *) {}) << true << QStringList();
        QTest::addRow("abort") << Driver([](TForm *) { Abort(); }) << false << QStringList();
        QTest::addRow("class library error")
            << Driver([](TForm *) {
                   throw EDatabaseError(QStringLiteral("Não é possível realizar esta operação em um conjunto de dados vazio."));
               })
            << false << QStringList{"Não é possível realizar esta operação em um conjunto de dados vazio."};
        // The accented text also checks that the bytes of what() are decoded correctly on their
        // way into the dialog.
        QTest::addRow("standard exception")
            << Driver([](TForm *) { throw std::runtime_error("conexão recusada"); }) << false
            << QStringList{"conexão recusada"};
        // An int carries no message, so the dispatcher falls back to a fixed text.
        QTest::addRow("anything else") << Driver([](TForm *) { throw 42; }) << false << QStringList{"Erro desconhecido."};
    }
    void dispatcherShowsErrorsAndSwallowsTheAbort()
    {
        QFETCH(Driver, handler);
        QFETCH(bool, completed);
        QFETCH(QStringList, shown);
        KmrTest::TTestDialogs dialogs;
        // The drivers in these rows ignore their argument, so null will do. Dispatch returns true
        // only when the handler ran to its end; a silent abort also gives false.
        QCOMPARE(Dispatch([&] { handler(nullptr); }), completed);
        QCOMPARE(dialogs.Texts(), shown);
        for (const auto &s : dialogs.Shown)
            QCOMPARE(s.Type, TMsgDlgType::mtError);
    }

    void eventLoopEntriesGoThroughTheDispatcher()
    {
        // A click on a button whose handler raises: shown, and nothing escapes the event loop.
        KmrTest::TTestDialogs dialogs;
        TestForm form;
        // Clears the mrOk set by TestForm, so that the click does nothing but run OnClick.
        form.btnOk->SetModalResult(mrNone);
        form.btnOk->OnClick = [](QObject *) { throw Exception(QStringLiteral("Falhou.")); };
        form.Show();
        QApplication::setActiveWindow(&form);
        // A real mouse event delivered by Qt, unlike Click(). Exceptions must not travel through
        // Qt's event handling, so the button has to catch this one itself.
        QTest::mouseClick(form.btnOk, Qt::LeftButton);
        QCOMPARE(dialogs.Texts(), QStringList{"Falhou."});
    }

    void screenCursor()
    {
        Screen()->SetCursor(crHourGlass);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(Screen()->Cursor(), crHourGlass);
        // Qt keeps override cursors on a stack. Had the second call pushed another, the single
        // return to crDefault would leave one behind and the last check would fail.
        Screen()->SetCursor(crHourGlass);  // not stacked
        Screen()->SetCursor(crDefault);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void maximizedMdiChild()
    {
        MdiHost host;
        TForm *form = new TForm;
        form->SetFormStyle(fsMDIChild);
        form->SetCaption(QStringLiteral("Reembolso de Suprimento de Valores"));
        form->Show();
        form->SetWindowState(wsMaximized);
        QCOMPARE(form->WindowState(), wsMaximized);
        // The state must reach the sub-window around the form, which is what the area lays out,
        // and not just the form's own record.
        QVERIFY(form->MdiSubWindow()->isMaximized());
        QCOMPARE(form->MdiSubWindow()->windowTitle(), QStringLiteral("Reembolso de Suprimento de Valores"));
        delete form;
        // Deleting the form must take its sub-window along, or an empty frame would stay in the
        // area.
        QCOMPARE(host.area->subWindowList().size(), 0);
    }
};

KMR_GUI_TEST_MAIN(TestGuiForms)
#include "tst_gui_forms.moc"
