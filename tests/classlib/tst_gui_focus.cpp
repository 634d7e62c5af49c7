// The focus manager, write-back, auto-edit and key refusal, with real widgets (offscreen).
#include "Application.h"
#include "GuiTest.h"
#include "DBControls.h"
#include "Form.h"
#include "SysUtils.h"
#include "datasetfixture.h"
#include "TestDialogs.h"
#include <QApplication>
#include <QtTest>

namespace {

/** A form with three data-aware edits (CODE, NAME, QTY) and a plain edit, in that tab order; each
 *  control logs its enter and exit. */
struct Fixture {
    // Declared ahead of the form, and members are destroyed in reverse after the destructor body,
    // so the data set, the data source and the log all outlive the controls bound to them.
    Items items;
    TDataSource dts;
    TForm *form = new TForm;
    // Creation order is tab order here: the controls get no explicit position, so Tab goes CODE,
    // NAME, QTY, plain edit. The initializers run in declaration order, which is why `form` has to
    // come first.
    TDBEdit *dbeCode = new TDBEdit(form);
    TDBEdit *dbeName = new TDBEdit(form);
    TDBEdit *dbeQty = new TDBEdit(form);
    TEdit *edtPlain = new TEdit(form);
    QStringList log;

    Fixture()
    {
        // The first record is current after loading, so tests start from "r1", "name1" and 1.5;
        // one Next() leads to "r2" and "name2".
        items.Load(3);
        dts.SetDataSet(&items.cds);
        int y = 10;
        // The casts to the common base give all four tuples the same type, without which the
        // braced list could not be deduced. They also let one loop body set up data-aware and
        // plain edits alike.
        for (auto [c, name, field] : {std::tuple{static_cast<TCustomMaskEdit *>(dbeCode), "dbeCode", "CODE"},
                                      std::tuple{static_cast<TCustomMaskEdit *>(dbeName), "dbeName", "NAME"},
                                      std::tuple{static_cast<TCustomMaskEdit *>(dbeQty), "dbeQty", "QTY"},
                                      std::tuple{static_cast<TCustomMaskEdit *>(edtPlain), "edtPlain", ""}}) {
            c->SetName(QString::fromLatin1(name));
            c->SetBounds(10, y, 120, 24);
            y += 30;
            // Null for edtPlain, which therefore stays unbound; its empty field name is not used.
            if (auto *db = dynamic_cast<TDBEdit *>(c)) {
                db->SetDataSource(&dts);
                db->SetDataField(QString::fromLatin1(field));
            }
            // Captured by value, because the handlers run long after this loop variable is gone.
            // They also hold `this`, so a Fixture must stay where it was built and is passed by
            // reference.
            const QString n = QString::fromLatin1(name);
            c->OnEnter = [this, n](QObject *) { log << QStringLiteral("enter:") + n; };
            c->OnExit = [this, n](QObject *) { log << QStringLiteral("exit:") + n; };
        }
        form->resize(300, 200);
    }
    ~Fixture() { delete form; }

    /** Shows the form as the active window, with the focus on CODE and the log empty. */
    void ShowOnCode()
    {
        // Showing already enters the first control and logs it. FocusTo makes the starting point
        // explicit, and the log is cleared last so that a test sees just the events of its own
        // move.
        form->Show();
        QApplication::setActiveWindow(form);
        form->FocusTo(dbeCode);
        log.clear();
    }
};

using Move = std::function<void(Fixture &)>;

/** The four ways an operator (or a screen) moves the focus from CODE to NAME. */
void addMoves()
{
    QTest::addColumn<Move>("move");
    QTest::addColumn<bool>("byCode");  // the exception reaches the caller instead of the dispatcher
    // Sent to the control that has the focus, because Tab is handled by the control being left;
    // the click in the next row goes to the control being entered.
    QTest::addRow("Tab") << Move([](Fixture &f) { QTest::keyClick(f.dbeCode, Qt::Key_Tab); }) << false;
    QTest::addRow("click") << Move([](Fixture &f) { QTest::mouseClick(f.dbeName, Qt::LeftButton); }) << false;
    // Goes through the field object rather than the control: the field has to find the edit bound
    // to it, which is dbeName.
    QTest::addRow("FocusControl") << Move([](Fixture &f) { f.items.name->FocusControl(); }) << true;
    QTest::addRow("SetFocus") << Move([](Fixture &f) { f.dbeName->SetFocus(); }) << true;
}

/** Runs `move`; when it is a code path, returns the text of the exception it threw. */
QString runMove(const Move &move, Fixture &f, bool byCode)
{
    // No try block for the operator's moves: their errors are expected to end in the dispatcher,
    // so one that escaped would surface as a test failure instead of being returned as text.
    if (!byCode) {
        move(f);
        return QString();
    }
    // An empty result means that nothing was thrown. Other exception types are not caught and
    // reach the test framework.
    try {
        move(f);
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

// Has to stand at global scope, hence after the unnamed namespace closes. It lets a std::function
// travel through the QVariant behind addColumn and QFETCH.
Q_DECLARE_METATYPE(Move)

class TestGuiFocus : public KmrTest::TGuiTest {
    Q_OBJECT
private slots:
    void moveRunsExitThenEnter_data() { addMoves(); }
    void moveRunsExitThenEnter()
    {
        QFETCH(Move, move);
        QFETCH(bool, byCode);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        f.ShowOnCode();
        runMove(move, f, byCode);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeName));
        // The outer parentheses are needed because QCOMPARE is a macro and would split its
        // arguments at the comma inside the braces. The list fixes the order and also that each
        // event ran once.
        QCOMPARE(f.log, (QStringList{"exit:dbeCode", "enter:dbeName"}));
        QVERIFY(dialogs.Shown.isEmpty());
    }

    void exitThatRaisesKeepsTheFocus_data() { addMoves(); }
    void exitThatRaisesKeepsTheFocus()
    {
        QFETCH(Move, move);
        QFETCH(bool, byCode);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        f.ShowOnCode();
        // Replaces the logging handler of the fixture, so the entry is added by hand. It is logged
        // before the throw, which proves that the handler ran and was not merely skipped.
        f.dbeCode->OnExit = [&](QObject *) {
            f.log << QStringLiteral("exit:dbeCode");
            throw Exception(QStringLiteral("Código inválido."));
        };
        const QString thrown = runMove(move, f, byCode);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeCode));
        // One entry says three things: the exit ran once, NAME was not entered, and CODE was not
        // entered again when the move was called off.
        QCOMPARE(f.log, QStringList{"exit:dbeCode"});
        // The operator's moves show the error through the dispatcher; code gets the exception.
        if (byCode) {
            QCOMPARE(thrown, QStringLiteral("Código inválido."));
            QVERIFY(dialogs.Shown.isEmpty());
        } else {
            QCOMPARE(dialogs.Texts(), QStringList{"Código inválido."});
            QCOMPARE(dialogs.Shown.first().Type, TMsgDlgType::mtError);
            // ActiveControl is the manager's own record and focusWidget is Qt's. After a refused
            // move both must still name the same control, or the next key would go to the wrong
            // edit.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.dbeCode));
        }
    }

    void writeBackHappensBeforeExit_data() { addMoves(); }
    void writeBackHappensBeforeExit()
    {
        QFETCH(Move, move);
        QFETCH(bool, byCode);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        f.ShowOnCode();
        QString seenInExit;
        // Reads the field, not the edit, from inside the exit handler: the field can hold "x9" at
        // that moment only if the write-back came first.
        f.dbeCode->OnExit = [&](QObject *) { seenInExit = f.items.code->AsString(); };
        // With everything selected, the typed "x9" replaces "r1" instead of being inserted into
        // it.
        f.dbeCode->selectAll();
        QTest::keyClicks(f.dbeCode, QStringLiteral("x9"));
        QCOMPARE(f.items.cds.State(), TDataSetState::dsEdit);
        QCOMPARE(f.items.code->AsString(), QStringLiteral("r1"));  // not written while typing
        // The returned text is dropped; a move that raised would show up in the checks on the
        // field and the active control below.
        runMove(move, f, byCode);
        QCOMPARE(seenInExit, QStringLiteral("x9"));
        QCOMPARE(f.items.code->AsString(), QStringLiteral("x9"));
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeName));
    }

    void failedWriteBackKeepsTheFocus()
    {
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        f.ShowOnCode();
        // This move logs an exit from CODE and an enter of QTY, so the log is cleared a second
        // time before the part under test.
        f.form->FocusTo(f.dbeQty);
        f.log.clear();
        f.dbeQty->selectAll();
        QTest::keyClicks(f.dbeQty, QStringLiteral("1e"));  // accepted characters, but no number
        QTest::keyClick(f.dbeQty, Qt::Key_Tab);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeQty));
        QCOMPARE(f.log, QStringList());  // neither its exit nor the next control's enter
        // The failed conversion is reported once through the dispatcher, although no handler of
        // the test is involved.
        QCOMPARE(dialogs.Shown.size(), 1);
        QCOMPARE(f.dbeQty->Text(), QStringLiteral("1e"));  // the typed text stays for correction
        // The field keeps the value of the record, since a text that does not convert must not
        // overwrite it.
        QCOMPARE(f.items.qty->AsFloat(), 1.5);
    }

    void exitHandlerMayMoveTheFocus_data()
    {
        QTest::addColumn<bool>("toItself");
        QTest::addRow("exit focuses its own control, then fails") << true;
        QTest::addRow("exit focuses a third control, then fails") << false;
    }
    void exitHandlerMayMoveTheFocus()
    {
        QFETCH(bool, toItself);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        f.ShowOnCode();
        // Calls the focus manager again while it is still in the middle of a move from CODE to
        // NAME. The nested SetFocus must not run this exit handler a second time, and the abort
        // then cancels the outer move.
        f.dbeCode->OnExit = [&](QObject *) {
            f.log << QStringLiteral("exit:dbeCode");
            if (toItself)
                f.dbeCode->SetFocus();
            else
                f.dbeQty->SetFocus();
            throw EAbort();
        };
        QTest::keyClick(f.dbeCode, Qt::Key_Tab);
        // One branch needs the cast so that both have the type TWinControl *.
        TWinControl *expected = toItself ? static_cast<TWinControl *>(f.dbeCode) : f.dbeQty;
        QCOMPARE(f.form->ActiveControl(), expected);
        // Focusing CODE from its own exit changes nothing, so no enter is logged. Focusing QTY
        // enters it, and that move stands even though the handler fails afterwards: NAME is not
        // entered in either case.
        const QStringList log = toItself ? QStringList{"exit:dbeCode"} : QStringList{"exit:dbeCode", "enter:dbeQty"};
        QCOMPARE(f.log, log);
        QVERIFY(dialogs.Shown.isEmpty());  // the abort is silent
    }

    void tabOrderSkipsWhatCannotTakeTheFocus_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("next");
        QTest::addRow("all enabled") << "" << "dbeName";
        QTest::addRow("NAME disabled") << "disable" << "dbeQty";
        QTest::addRow("NAME hidden") << "hide" << "dbeQty";
        QTest::addRow("NAME not a tab stop") << "tabstop" << "dbeQty";
        // Position 10 lies beyond the four controls, so NAME ends up behind the plain edit and QTY
        // follows CODE.
        QTest::addRow("NAME moved last") << "order" << "dbeQty";
    }
    void tabOrderSkipsWhatCannotTakeTheFocus()
    {
        QFETCH(QString, change);
        QFETCH(QString, next);
        Fixture f;
        f.ShowOnCode();
        if (change == "disable")
            f.dbeName->SetEnabled(false);
        else if (change == "hide")
            f.dbeName->Hide();
        else if (change == "tabstop")
            f.dbeName->SetTabStop(false);
        else if (change == "order")
            f.dbeName->SetTabOrder(10);
        // Calls the manager directly, so the result depends on its own choice of the next control
        // and not on how a key is delivered.
        f.form->SelectNext();
        QCOMPARE(f.form->ActiveControl()->Name(), next);
    }

    void disablingOrHidingTheFocusedControlRunsNoExit_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::addRow("disabled") << false;
        QTest::addRow("hidden") << true;
    }
    void disablingOrHidingTheFocusedControlRunsNoExit()
    {
        QFETCH(bool, hide);
        Fixture f;
        f.ShowOnCode();
        // Confirms that CODE holds Qt's focus first; otherwise disabling or hiding it would have
        // nothing to take away and the test would prove little.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.dbeCode));
        if (hide)
            f.dbeCode->Hide();
        else
            f.dbeCode->SetEnabled(false);
        // Qt moves its focus off a widget that is disabled or hidden. The manager must not take
        // that for a move by the operator, so no exit runs and its record still names CODE.
        QCOMPARE(f.log, QStringList());
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeCode));
        // The exit that was held back runs with the next real move. CODE remains the starting
        // point although it cannot take the focus any more, so the next control is NAME.
        f.form->SelectNext();
        QCOMPARE(f.log, (QStringList{"exit:dbeCode", "enter:dbeName"}));
    }

    void tabWrapsAroundAndShiftTabGoesBack()
    {
        Fixture f;
        f.ShowOnCode();
        f.form->FocusTo(f.edtPlain);
        QTest::keyClick(f.edtPlain, Qt::Key_Tab);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeCode));
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab.
        QTest::keyClick(f.dbeCode, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.edtPlain));
    }

    void focusIsRecordedWithoutAWindowSystem()
    {
        // Never shown: no real focus, but the manager still moves and records it.
        Fixture f;
        f.form->FocusTo(f.dbeName);
        f.form->SelectNext();
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeQty));
        // The first entry has no exit before it because no control was active until then.
        QCOMPARE(f.log, (QStringList{"enter:dbeName", "exit:dbeName", "enter:dbeQty"}));
        // Focused() must follow the manager's record, since a form that was never shown has no Qt
        // focus to ask about.
        QVERIFY(f.dbeQty->Focused());
    }

    void showingAFormFocusesItsFirstControl()
    {
        Fixture f;
        // Show is called directly because ShowOnCode would set the focus itself and clear the log
        // that is checked here.
        f.form->Show();
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeCode));
        QCOMPARE(f.log, QStringList{"enter:dbeCode"});
    }

    void focusedEditShowsEditTextOtherwiseDisplayText()
    {
        Fixture f;
        // The two forms of the text differ visibly, "<name2>" for display and "name2" for editing,
        // so each check tells which one the edit asked for.
        f.items.name->OnGetText = [](TField *s, QString &text, bool display) {
            text = display ? QStringLiteral("<%1>").arg(s->AsString()) : s->AsString();
        };
        f.ShowOnCode();
        f.items.cds.Next();  // refresh every control
        QCOMPARE(f.dbeName->Text(), QStringLiteral("<name2>"));
        // The record does not change from here on; entering and leaving the control alone must
        // switch its text.
        f.form->FocusTo(f.dbeName);
        QCOMPARE(f.dbeName->Text(), QStringLiteral("name2"));
        f.form->FocusTo(f.dbeQty);
        QCOMPARE(f.dbeName->Text(), QStringLiteral("<name2>"));
    }

    void fieldWriteRefreshesAndRunsOnChange()
    {
        Fixture f;
        QStringList changes;
        // Stores the text seen at the time of the event, which also proves that the edit was
        // updated before OnChange ran.
        f.dbeName->OnChange = [&](QObject *s) { changes << static_cast<TDBEdit *>(s)->Text(); };
        f.items.cds.Edit();
        f.items.name->SetAsString(QStringLiteral("novo"));
        QCOMPARE(f.dbeName->Text(), QStringLiteral("novo"));
        QCOMPARE(changes, QStringList{"novo"});
        f.items.name->SetAsString(QStringLiteral("novo"));  // same text shown: no change
        QCOMPARE(changes, QStringList{"novo"});
        // Cancelling puts "name1" back into the field. The shown text differs again, so OnChange
        // runs once more.
        f.items.cds.Cancel();
        QCOMPARE(changes, (QStringList{"novo", "name1"}));
    }

    void typingIntoABrowsedRecordEditsFirst_data()
    {
        QTest::addColumn<int>("refusal");  // 0 none, 1 silent abort, 2 error
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("messages");
        QTest::addRow("allowed") << 0 << "edit" << "name1X" << 0;
        QTest::addRow("refused by a silent abort") << 1 << "browse" << "name1" << 0;
        QTest::addRow("refused with an error") << 2 << "browse" << "name1" << 1;
    }
    void typingIntoABrowsedRecordEditsFirst()
    {
        QFETCH(int, refusal);
        QFETCH(QString, state);
        QFETCH(QString, text);
        QFETCH(int, messages);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        int beforeEdit = 0;
        // Runs inside the keystroke, because typing into a browsed record has to call Edit first.
        // Throwing here is how a screen refuses the change, silently or with a message.
        f.items.cds.BeforeEdit = [&](TDataSet *) {
            ++beforeEdit;
            if (refusal == 1)
                throw EAbort();
            if (refusal == 2)
                throw Exception(QStringLiteral("Operação bloqueada!"));
        };
        f.ShowOnCode();
        f.form->FocusTo(f.dbeName);
        // Puts the cursor behind the last character without selecting, so an accepted X gives
        // "name1X".
        f.dbeName->end(false);
        QTest::keyClick(f.dbeName, 'X');
        // One attempt for one key, also when it was refused. A refused key must leave both the
        // state and the text as they were.
        QCOMPARE(beforeEdit, 1);
        QCOMPARE(QString::fromLatin1(StateName(f.items.cds.State())), state);
        QCOMPARE(f.dbeName->Text(), text);
        QCOMPARE(int(dialogs.Shown.size()), messages);
    }

    void deleteKeyAlsoEditsFirst()
    {
        Fixture f;
        f.ShowOnCode();
        // With the cursor before the "r", Delete removes that letter and "r1" becomes "1". The key
        // produces no character, so it needs its own way into edit mode.
        f.dbeCode->home(false);
        QTest::keyClick(f.dbeCode, Qt::Key_Delete);
        QCOMPARE(f.items.cds.State(), TDataSetState::dsEdit);
        QCOMPARE(f.dbeCode->Text(), QStringLiteral("1"));
    }

    void keyHandlersRefuseOrReplaceKeys_data()
    {
        QTest::addColumn<int>("mode");  // 0 OnKeyPress refuses, 1 OnKeyPress upper-cases, 2 OnKeyDown refuses
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        QTest::addRow("OnKeyPress sets Key to 0") << 0 << "name1" << "browse";
        QTest::addRow("OnKeyPress replaces the key") << 1 << "name1A" << "edit";
        QTest::addRow("OnKeyDown sets Key to 0") << 2 << "name1" << "browse";
    }
    void keyHandlersRefuseOrReplaceKeys()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, state);
        Fixture f;
        f.ShowOnCode();
        f.form->FocusTo(f.dbeName);
        // The handler gets the key by reference: a null character drops it, any other value is
        // typed in its place. In mode 1 the "a" arrives as "A".
        f.dbeName->OnKeyPress = [mode](QObject *, QChar &key) {
            if (mode == 0)
                key = QChar();
            else if (mode == 1)
                key = key.toUpper();
        };
        // Sees the key code, which is 'A' for the letter key whatever its case. Setting it to 0
        // must also stop the character that would follow.
        f.dbeName->OnKeyDown = [mode](QObject *, Word &key, TShiftState) {
            if (mode == 2 && key == 'A')
                key = 0;
        };
        f.dbeName->end(false);
        QTest::keyClick(f.dbeName, Qt::Key_A);
        QCOMPARE(f.dbeName->Text(), text);
        // A refused key must not put the record into edit mode, so the handlers have to be asked
        // before the automatic Edit.
        QCOMPARE(QString::fromLatin1(StateName(f.items.cds.State())), state);
    }

    void numericFieldsRefuseLetters()
    {
        Fixture f;
        f.ShowOnCode();
        f.form->FocusTo(f.dbeQty);
        f.dbeQty->selectAll();
        // The "x" is dropped key by key while the decimal comma passes, leaving "2,5". Moving to
        // the plain edit then writes 2.5 to the field.
        QTest::keyClicks(f.dbeQty, QStringLiteral("2x,5"));
        QCOMPARE(f.dbeQty->Text(), QStringLiteral("2,5"));
        f.form->FocusTo(f.edtPlain);
        QCOMPARE(f.items.qty->AsFloat(), 2.5);
    }

    void escapeRestoresTheFieldText()
    {
        Fixture f;
        f.ShowOnCode();
        f.dbeCode->selectAll();
        QTest::keyClicks(f.dbeCode, QStringLiteral("zz"));
        QTest::keyClick(f.dbeCode, Qt::Key_Escape);
        QCOMPARE(f.dbeCode->Text(), QStringLiteral("r1"));
        // Leaving the control is the real check: the discarded "zz" must not be written back on
        // the way out.
        f.form->FocusTo(f.dbeName);
        QCOMPARE(f.items.code->AsString(), QStringLiteral("r1"));
    }

    void postWritesPendingTextOfTheFocusedControl()
    {
        Fixture f;
        f.ShowOnCode();
        f.dbeCode->selectAll();
        QTest::keyClicks(f.dbeCode, QStringLiteral("p1"));
        // The focus stays on CODE, so no exit has written the text yet. Post has to collect it
        // from the control before it stores the record.
        f.items.cds.Post();
        QCOMPARE(f.items.code->AsString(), QStringLiteral("p1"));
        QCOMPARE(f.items.cds.State(), TDataSetState::dsBrowse);
    }

    void maskedFieldTypesIntoItsMask()
    {
        Fixture f;
        f.items.code->SetEditMask(QStringLiteral("9999;0; "));
        f.ShowOnCode();
        f.items.cds.Edit();
        // Emptied first, so that every mask position is blank and typing starts at the left end.
        f.items.code->SetAsString(QString());
        f.dbeCode->home(false);
        QTest::keyClicks(f.dbeCode, QStringLiteral("12"));
        // The mask has four positions: two typed digits leave two blanks in EditText, and the
        // write-back below drops them, giving "12".
        QCOMPARE(f.dbeCode->EditText(), QStringLiteral("12  "));
        f.form->FocusTo(f.dbeName);
        QCOMPARE(f.items.code->AsString(), QStringLiteral("12"));
    }

    void stringFieldSizeLimitsTypingNotTheDisplayText()
    {
        Fixture f;
        f.items.code->OnGetText = [](TField *s, QString &text, bool display) {
            text = display ? s->AsString() + QStringLiteral(" - descrição longa") : s->AsString();
        };
        // The form has not been shown and CODE is not focused, so the edit shows the display text:
        // 20 characters, well over what the field lets one type.
        f.items.cds.Next();
        QCOMPARE(f.dbeCode->Text(), QStringLiteral("r2 - descrição longa"));
        f.ShowOnCode();
        f.dbeCode->selectAll();
        // Of six characters four are kept. The limit applies to typed text, while the long display
        // text above was shown whole.
        QTest::keyClicks(f.dbeCode, QStringLiteral("abcdef"));
        QCOMPARE(f.dbeCode->Text(), QStringLiteral("abcd"));
    }

    void destroyedActiveControlLeavesNoFocus()
    {
        Fixture f;
        f.form->FocusTo(f.dbeName);
        // Deleted behind the manager's back, which has to drop its record of the control or
        // ActiveControl would point to freed memory.
        delete f.dbeName;
        f.dbeName = nullptr;
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(nullptr));
        // With no active control the search starts at the beginning of the tab order and finds
        // CODE.
        f.form->SelectNext();
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.dbeCode));
    }
};

// The class is declared in a .cpp file, so the .moc include below is what supplies its
// meta-object, through which the test slots are found.
KMR_GUI_TEST_MAIN(TestGuiFocus)
#include "tst_gui_focus.moc"
