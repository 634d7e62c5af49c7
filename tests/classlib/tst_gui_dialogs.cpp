// The GUI implementation of the dialogs seam and the real modal loop: real Qt dialogs, answered by
// an event posted to the loop that finds the active modal widget.
#include "Application.h"
#include "GuiTest.h"
#include "Dialogs.h"
#include "Form.h"
#include "datasetfixture.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QtTest>

namespace {
/** Runs `act` on the next modal widget once the event loop of its exec() runs. */
void whenModal(std::function<void(QWidget *)> act)
{
    // A zero timer fires only once an event loop runs, so the action has to be queued before the
    // blocking call that opens the dialog. The timer keeps its own copy of `act`, while the locals
    // that `act` captured by reference stay alive because the test function is still blocked in
    // that call.
    QTimer::singleShot(0, qApp, [act] {
        QWidget *w = QApplication::activeModalWidget();
        // QVERIFY returns from the function it stands in, here only the lambda: without a modal
        // widget the failure is recorded and `act` is not run.
        QVERIFY(w);
        act(w);
    });
}

// The text must match exactly, so a mnemonic would count as part of it ("&OK" is not "OK"). The
// result is null when no button matches, and the callers click it at once, so they must ask for a
// caption the dialog has.
QAbstractButton *buttonNamed(QWidget *dialog, const QString &text)
{
    // findChildren searches recursively, so buttons inside a nested button box are found too.
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
} // namespace

// The tests share one pattern: queue the answer with whenModal, make the blocking call, then check
// what the lambda stored in the test's locals. Swapping the first two steps would leave the dialog
// waiting with nobody to answer it.
class TestGuiDialogs : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    // With no substitute installed, the calls below open real widgets, which whenModal needs to
    // find.
    void Init() override { SetDialogs(nullptr); }
    void Cleanup() override
    {
        QVERIFY(!QApplication::activeModalWidget());  // no dialog left open
        Application()->ProcessMessages();
    }

private slots:
    void messageBoxesHavePortugueseButtons_data()
    {
        // QFETCH must name the same type as the column, which is why the button sets and results
        // are cast to int in the rows and in the comparison.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");
        QTest::addRow("Yes/No answered Sim") << int(mbYes | mbNo) << QStringList{"Sim", "Não"} << "Sim" << int(mrYes);
        QTest::addRow("Yes/No answered Não") << int(mbYes | mbNo) << QStringList{"Sim", "Não"} << "Não" << int(mrNo);
        QTest::addRow("OK/Cancel answered Cancelar")
            << int(mbOK | mbCancel) << QStringList{"OK", "Cancelar"} << "Cancelar" << int(mrCancel);
        QTest::addRow("OK") << int(mbOK) << QStringList{"OK"} << "OK" << int(mrOk);
    }
    void messageBoxesHavePortugueseButtons()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        QFETCH(QString, press);
        QFETCH(int, result);
        QStringList seen;
        QString text;
        // This body runs inside MessageDlg. Text and captions are copied out before the click,
        // because the click ends the box and lets MessageDlg return its result.
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                seen << b->text();
            buttonNamed(box, press)->click();
        });
        QCOMPARE(MessageDlg(QStringLiteral("Confirma exclusão?"), TMsgDlgType::mtConfirmation, buttons), result);
        QCOMPARE(text, QStringLiteral("Confirma exclusão?"));
        // Only the set of captions matters, not the order in which the box lays them out. Both
        // lists are sorted, so {"Sim", "Não"} is compared as {"Não", "Sim"} on both sides.
        std::sort(seen.begin(), seen.end());
        std::sort(texts.begin(), texts.end());
        QCOMPARE(seen, texts);
    }

    void dispatcherShowsAnErrorBox()
    {
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            text = box->text();
            icon = box->icon();
            // accept() ends the box without relying on the caption of its button.
            box->accept();
        });
        // Dispatch catches the exception, shows its text and returns false, so nothing is thrown
        // into the test. It returns only after the box has closed, when `text` and `icon` are
        // already filled.
        QVERIFY(!Dispatch([] { throw Exception(QStringLiteral("Servidor indisponível.")); }));
        QCOMPARE(text, QStringLiteral("Servidor indisponível."));
        QCOMPARE(icon, QMessageBox::Critical);
    }

    void passwordDialog_data()
    {
        // The two flags are independent: `confirm` is the answer and the expected return value,
        // `byKey` picks the keyboard or a button click as the way to give it.
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("byKey");
        QTest::addRow("confirmed") << true << false;
        QTest::addRow("cancelled") << false << false;
        QTest::addRow("Enter confirms") << true << true;
        QTest::addRow("Esc cancels") << false << true;
    }
    void passwordDialog()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, byKey);
        QLineEdit *passwordBox = nullptr;
        whenModal([&](QWidget *w) {
            // The password box is told apart from other line edits, such as the one showing the
            // operator, by its echo mode and not by its position or object name.
            for (QLineEdit *e : w->findChildren<QLineEdit *>())
                if (e->echoMode() == QLineEdit::Password)
                    passwordBox = e;
            QVERIFY(passwordBox);
            QTest::keyClicks(passwordBox, QStringLiteral("s3nha"));
            // The key goes to the line edit where the typing took place, so the row passes only if
            // Enter or Esc gets from there to the dialog.
            if (byKey)
                QTest::keyClick(passwordBox, confirm ? Qt::Key_Return : Qt::Key_Escape);
            else
                buttonNamed(w, confirm ? QStringLiteral("OK") : QStringLiteral("Cancelar"))->click();
        });
        // The variable starts with a value of its own so that a cancel can be told from a call
        // that leaves it alone: cancelling must give an empty text, neither "antes" nor the typed
        // "s3nha".
        QString password = QStringLiteral("antes");
        QCOMPARE(Dialogs().PasswordDlg(QStringLiteral("Autenticação"), QStringLiteral("Senha do aprovador"),
                                       QStringLiteral("OPER2"), password),
                 confirm);
        QCOMPARE(password, confirm ? QStringLiteral("s3nha") : QString());
    }

    void defaultButtonNamedByTheBox_data()
    {
        // The default button travels in the same int as the button set, combined by `|`. A set
        // that names none falls back to the first offered, so mbYes | mbNo gives mrYes on Enter.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("result");   // what Enter gives
        QTest::addRow("Yes/No: the first offered") << int(mbYes | mbNo) << int(mrYes);
        QTest::addRow("Yes/No naming No") << int(mbYes | mbNo | MsgDlgDefault(mbNo)) << int(mrNo);
        QTest::addRow("OK/Cancel naming Cancel") << int(mbOK | mbCancel | MsgDlgDefault(mbCancel)) << int(mrCancel);
    }
    void defaultButtonNamedByTheBox()
    {
        QFETCH(int, buttons);
        QFETCH(int, result);
        // Return is sent to the box itself and not to a button, so the box's own default decides
        // the result.
        whenModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Return); });
        QCOMPARE(MessageDlg(QStringLiteral("Descartar?"), TMsgDlgType::mtConfirmation, buttons), result);
    }

    void passwordDialogShowsTheOperatorWhole_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addRow("code and name") << QStringLiteral("BRUNO - Bruno Lima");
        QTest::addRow("long code and name") << QStringLiteral("SUPERVISOR12 - Maria Aparecida dos Santos Figueiredo");
    }
    void passwordDialogShowsTheOperatorWhole()
    {
        QFETCH(QString, user);
        QString shown;
        int cursor = -1;
        bool fits = false;
        whenModal([&](QWidget *w) {
            auto *box = w->findChild<QLineEdit *>(QStringLiteral("edtOperador"));
            QVERIFY(box);
            shown = box->text();
            // QLineEdit::setText leaves the cursor at the end, which scrolls a long text so that
            // its beginning is hidden. Position 0 shows that the dialog moved it back to the first
            // letter.
            cursor = box->cursorPosition();
            // The text's width within the box's inner width, from its first letter.
            const QStyleOptionFrame opt = [box] {
                // QLineEdit::initStyleOption is protected, so the option is built from outside:
                // initFrom copies the widget's rectangle and state, and the frame width is added
                // because the style subtracts it from the contents.
                QStyleOptionFrame o;
                o.initFrom(box);
                o.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, box);
                return o;
            }();
            const QRect inner = box->style()->subElementRect(QStyle::SE_LineEditContents, &opt, box);
            // Four pixels of the inner width are kept free: with 300 pixels inside, a text of up
            // to 296 fits. This has to be measured before the click below closes the dialog.
            fits = box->fontMetrics().horizontalAdvance(user) <= inner.width() - 4;
            buttonNamed(w, QStringLiteral("Cancelar"))->click();
        });
        QString password;
        QVERIFY(!Dialogs().PasswordDlg(QStringLiteral("Autenticação"), QStringLiteral("Senha do aprovador"), user, password));
        QCOMPARE(shown, user);
        QCOMPARE(cursor, 0);
        QVERIFY(fits);
    }

    void rowChoiceListsVisibleFieldsAndKeepsThePosition_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QList<int>>("clicked");  // table rows, in the order clicked
        QTest::addColumn<QList<int>>("chosen");   // record numbers returned
        // Table rows count from 0 and record numbers from 1, so a click on row 2 returns record 3.
        // In the multiple case rows 3 and 0 return {4, 1}, in click order and not sorted.
        QTest::addRow("single") << false << QList<int>{2} << QList<int>{3};
        QTest::addRow("multiple, in the order chosen") << true << QList<int>{3, 0} << QList<int>{4, 1};
    }
    void rowChoiceListsVisibleFieldsAndKeepsThePosition()
    {
        QFETCH(bool, multi);
        QFETCH(QList<int>, clicked);
        QFETCH(QList<int>, chosen);
        Items items;
        items.Load(4);
        items.num->SetVisible(false);
        items.name->SetDisplayLabel(QStringLiteral("Nome"));
        // The dataset is placed before the AfterScroll hook is set, so this move is not counted
        // and any scroll found later comes from the dialog.
        items.cds.SetRecNo(2);
        int scrolls = 0;
        items.cds.AfterScroll = [&](TDataSet *) { ++scrolls; };
        QStringList headers, firstRow;
        whenModal([&](QWidget *w) {
            auto *table = w->findChild<QTableWidget *>();
            QVERIFY(table);
            for (int c = 0; c < table->columnCount(); ++c) {
                headers << table->horizontalHeaderItem(c)->text();
                firstRow << table->item(0, c)->text();
            }
            // For a single choice the selection is emptied first, so the result can come only from
            // the click below and not from a row selected when the dialog opened.
            if (!multi)
                table->clearSelection();
            // visualItemRect gives viewport coordinates, so the clicks must go to the viewport and
            // not to the table.
            for (int r : clicked)
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                                  table->visualItemRect(table->item(r, 0)).center());
            buttonNamed(w, QStringLiteral("OK"))->click();
        });
        const QList<int> got = Dialogs().ChooseRows({QStringLiteral("Fornecedor"), &items.cds, multi});
        QCOMPARE(got, chosen);
        QCOMPARE(headers, (QStringList{"CODE", "Nome", "QTY", "DT"}));
        QCOMPARE(firstRow.first(), QStringLiteral("r1"));
        // The dialog listed the records, yet the dataset still stands on record 2 and its
        // AfterScroll never fired, so screens bound to it notice nothing.
        QCOMPARE(items.cds.RecNo(), 2);
        QCOMPARE(scrolls, 0);
    }

    void incrementalSearchMovesToTheFirstMatch()
    {
        Items items;
        items.Load(30);
        int current = -1;
        whenModal([&](QWidget *w) {
            auto *search = w->findChild<QLineEdit *>();
            auto *table = w->findChild<QTableWidget *>();
            // The codes r2 and r20 to r29 all begin with the typed text. The first match wins and
            // case is ignored: "R2" lands on table row 1, which is record 2.
            QTest::keyClicks(search, QStringLiteral("R2"));
            current = table->currentRow();
            buttonNamed(w, QStringLiteral("OK"))->click();
        });
        QCOMPARE(Dialogs().ChooseRows({QStringLiteral("Produto"), &items.cds, false}), QList<int>{2});
        QCOMPARE(current, 1);
    }

    void rowChoiceByKeys_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::addColumn<QStringList>("keys");   // texts typed into the search box; " " Space, "\r" Enter, "\x1b" Esc
        QTest::addColumn<QList<int>>("chosen");
        QTest::addRow("single: code typed, Enter") << false << QStringList{"r3", "\r"} << QList<int>{3};
        QTest::addRow("single: Esc") << false << QStringList{"r3", "\x1b"} << QList<int>{};
        // After Space the next code starts afresh: "r1" has to find record 1 and not extend the
        // search to "r3r1". The ticks come back in the order made, {3, 1}.
        QTest::addRow("several: codes typed and ticked with Space, Enter")
            << true << QStringList{"r3", " ", "r1", " ", "\r"} << QList<int>{3, 1};
        QTest::addRow("several: Space twice unticks") << true << QStringList{"r3", " ", "r2", " ", " ", "\r"} << QList<int>{3};
        QTest::addRow("several: none ticked, Enter takes the row found") << true << QStringList{"r4", "\r"} << QList<int>{4};
        // Two Downs end on record 2, so the first one lands on record 1 and does not step past it.
        QTest::addRow("several: arrow to a row, Space, Enter") << true << QStringList{"down", "down", " ", "\r"} << QList<int>{2};
        QTest::addRow("several: Esc after ticking") << true << QStringList{"r3", " ", "\x1b"} << QList<int>{};
    }
    void rowChoiceByKeys()
    {
        QFETCH(bool, multi);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, chosen);
        Items items;
        items.Load(5);
        whenModal([&](QWidget *w) {
            auto *search = w->findChild<QLineEdit *>();
            QVERIFY(search);
            // Keys go to the search box alone, arrows and Space included, so it must pass on those
            // it does not use as text. Each data row ends in Enter or Esc, since nothing else here
            // closes the dialog.
            for (const QString &k : std::as_const(keys)) {
                if (k == QLatin1String(" "))
                    QTest::keyClick(search, Qt::Key_Space);
                else if (k == QLatin1String("\r"))
                    QTest::keyClick(search, Qt::Key_Return);
                else if (k == QLatin1String("\x1b"))
                    QTest::keyClick(search, Qt::Key_Escape);
                else if (k == QLatin1String("down"))
                    QTest::keyClick(search, Qt::Key_Down);
                else
                    QTest::keyClicks(search, k);
            }
        });
        QCOMPARE(Dialogs().ChooseRows({QStringLiteral("Filial"), &items.cds, multi}), chosen);
    }

    void realModalLoopEndsOnModalResult_data()
    {
        QTest::addColumn<bool>("byCloseButton");
        QTest::addColumn<int>("result");
        QTest::addRow("ModalResult set by a handler") << false << int(mrOk);
        QTest::addRow("window closed") << true << int(mrCancel);
    }
    void realModalLoopEndsOnModalResult()
    {
        QFETCH(bool, byCloseButton);
        QFETCH(int, result);
        TForm form;
        int activations = 0;
        form.OnActivate = [&](QObject *) { ++activations; };
        whenModal([&](QWidget *w) {
            // The active modal widget must be the form itself, which shows that ShowModal runs a
            // real modal loop on it.
            QCOMPARE(w, static_cast<QWidget *>(&form));
            if (byCloseButton)
                w->close();
            else
                form.SetModalResult(mrOk);
        });
        // Both ways out end the loop: a nonzero ModalResult is returned as it is, and closing the
        // window counts as mrCancel. Either way the form ends hidden, having been activated once.
        QCOMPARE(form.ShowModal(), result);
        QVERIFY(!form.Visible());
        QCOMPARE(activations, 1);
    }
};

KMR_GUI_TEST_MAIN(TestGuiDialogs)
#include "tst_gui_dialogs.moc"
