// The data grid with real widgets (offscreen): painting hook, editing, cell moves, deletion.
#include "Application.h"
#include "GuiTest.h"
#include "DBGrid.h"
#include "Form.h"
#include "MaskEdit.h"
#include "SysUtils.h"
#include "datasetfixture.h"
#include "TestDialogs.h"
#include <QApplication>
#include <QtTest>

namespace {

/** A form with a grid over CODE, NAME and QTY (CODE with an ellipsis button) and an edit after it. */
struct Fixture {
    // Declaration order matters: the grid and the edit take `form` as their owner, so it has to be
    // initialised first. `items` and `dts` are destroyed after the destructor's body, hence after
    // the form and its grid are gone.
    Items items;
    TDataSource dts;
    TForm *form = new TForm;
    TDBGrid *grid = new TDBGrid(form);
    TEdit *edtAfter = new TEdit(form);
    int scrolls = 0;
    QStringList log;

    explicit Fixture(int rows = 5)
    {
        items.Load(rows);
        dts.SetDataSet(&items.cds);
        // The hook is set after Load, and the counter is zeroed again at the end of the
        // constructor, so it starts with the moves a test makes itself.
        items.cds.AfterScroll = [this](TDataSet *) { ++scrolls; };
        form->resize(420, 300);
        grid->SetBounds(0, 0, 400, 200);
        edtAfter->SetBounds(0, 220, 100, 24);
        grid->SetOptions(dgEditing | dgTitles | dgColLines | dgRowLines | dgTabs | dgAlwaysShowSelection |
                         dgConfirmDelete);
        grid->SetDataSource(&dts);
        for (const char *name : {"CODE", "NAME", "QTY"}) {
            TColumn *c = grid->Columns().Add();
            c->SetFieldName(QString::fromLatin1(name));
            c->SetWidth(100);
        }
        grid->Columns()[0]->SetButtonStyle(cbsEllipsis);
        grid->Columns()[2]->Title().SetCaption(QStringLiteral("Quantidade"));
        // Both handlers read SelectedField when they are called: on exit it is still the column
        // being left, on enter already the new one. Going from CODE to NAME logs ColExit:CODE,
        // then ColEnter:NAME.
        grid->OnColEnter = [this](QObject *) { log << QStringLiteral("ColEnter:") + grid->SelectedField()->FieldName(); };
        grid->OnColExit = [this](QObject *) { log << QStringLiteral("ColExit:") + grid->SelectedField()->FieldName(); };
        scrolls = 0;
    }
    ~Fixture() { delete form; }

    // The window is made active first because Qt gives keyboard focus only within the active
    // window. The log is cleared last, so column events raised by showing and focusing do not
    // reach the test. `scrolls` is not reset here.
    void ShowFocused()
    {
        form->Show();
        QApplication::setActiveWindow(form);
        form->FocusTo(grid);
        log.clear();
    }
    // grab() paints before it returns, so the OnDrawColumnCell handlers have run by then. The
    // image is of the viewport, so CellRect coordinates can be used on it directly.
    QImage Render() { return grid->viewport()->grab().toImage(); }
};

// What one call of the painting hook saw, copied at that moment, because the dataset stands on the
// painted record only while that row is drawn.
struct Painted {
    QRect rect;
    int dataCol;
    QString field;
    bool selected;
    QString rowCode;
};

// The rectangle is cut to the image, since a pixel outside it cannot be read. QRect's right() and
// bottom() are the last pixels inside, hence `<=`. Colours must match exactly, so the blended
// edges of smoothed letters do not count.
int countColour(const QImage &img, const QRect &r, const QColor &c)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            if (img.pixelColor(x, y) == c)
                ++n;
    return n;
}

} // namespace

class TestGuiGrid : public KmrTest::TGuiTest {
    Q_OBJECT
private slots:
    void paintHookSeesTheCellItsColumnStateAndRow()
    {
        Fixture f;
        f.ShowFocused();
        f.items.cds.SetRecNo(2);
        f.grid->SetSelectedIndex(1);
        // Selecting record 2 scrolled the dataset, so the counter is zeroed here and what it shows
        // later can come only from painting.
        f.scrolls = 0;
        QList<Painted> painted;
        f.grid->OnDrawColumnCell = [&](QObject *sender, const QRect &r, int col, TColumn *c, TGridDrawState s) {
            QCOMPARE(sender, static_cast<QObject *>(f.grid));
            painted.append({r, col, c->FieldName(), s.Contains(gdSelected), f.items.code->AsString()});
        };
        f.Render();
        // Five records by three columns: 15 calls, one for each cell.
        QCOMPARE(painted.size(), 5 * 3);
        for (const Painted &p : painted) {
            // The code gives the row back: "r4" becomes 4, less 1 is grid row 3. If painting left
            // the dataset on another record, the rectangle compared below would be that of the
            // wrong row.
            const int row = p.rowCode.mid(1).toInt() - 1;  // the dataset stood on the painted row
            QCOMPARE(p.rect, f.grid->CellRect(p.dataCol, row));
            QCOMPARE(p.field, f.grid->Columns()[p.dataCol]->FieldName());
            // Record 2 is grid row 1, so with column 1 selected only the NAME cell of that row may
            // report gdSelected.
            QCOMPARE(p.selected, row == 1 && p.dataCol == 1);
        }
        QCOMPARE(f.items.cds.RecNo(), 2);  // painting moved nothing
        QCOMPARE(f.scrolls, 0);
    }

    void onlyVisibleRowsArePainted()
    {
        Fixture f(2000);
        f.ShowFocused();
        QSet<QString> rows;
        f.grid->OnDrawColumnCell = [&](QObject *, const QRect &, int, TColumn *, TGridDrawState) {
            rows.insert(f.items.code->AsString());
        };
        f.Render();
        QVERIFY(!rows.isEmpty());
        // The extra one allows for a row cut by the bottom edge. With 2000 records the limit shows
        // that painting does not walk the whole dataset.
        QVERIFY(rows.size() <= f.grid->VisibleRowCount() + 1);
        f.items.cds.Last();  // the grid follows the dataset to its last row
        // The set is emptied so that "r2000" can come only from the second painting.
        rows.clear();
        f.Render();
        QVERIFY(rows.contains(QStringLiteral("r2000")));
    }

    void paintHookDrawsOverTheDefaultPainting_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        // The record is set to 2 and column 0 stays selected, so row 0 is a plain cell and row 1
        // the selected one. Each data row checks one of the two paths through the handler.
        QTest::addRow("plain cell: grey text on the grid colour") << 0 << clInfoBk << QColor(110, 110, 110);
        QTest::addRow("selected cell: white on the highlight") << 1 << clHighlight << clWhite;
    }
    void paintHookDrawsOverTheDefaultPainting()
    {
        QFETCH(int, row);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        Fixture f;
        f.grid->SetColor(clInfoBk);
        f.ShowFocused();
        f.items.cds.SetRecNo(2);
        // The painting rule of the screens: repaint in grey; the selected cell in white on highlight.
        f.grid->OnDrawColumnCell = [&](QObject *, const QRect &r, int, TColumn *c, TGridDrawState s) {
            TCanvas *cv = f.grid->Canvas();
            // No brush is set before this fill, yet a plain cell must come out in clInfoBk: the
            // canvas has to arrive with the grid's colour in its brush, also after the selected
            // cell has changed it.
            cv->FillRect(r);
            cv->Font().SetColor(RGB(110, 110, 110));
            cv->TextOut(r.left() + 2, r.top() + 2, c->Field()->DisplayText());
            if (s.Contains(gdSelected)) {
                // The brush must change before the second FillRect, which covers the grey text
                // drawn above, and the white text must come after that fill.
                cv->Brush().SetColor(clHighlight);
                cv->Font().SetColor(clWhite);
                cv->FillRect(r);
                cv->TextRect(r, r.left() + 2, r.top() + 2, c->Field()->DisplayText());
            }
        };
        const QImage img = f.Render();
        const QRect cell = f.grid->CellRect(0, row);
        QVERIFY(!cell.isNull());
        // The sampled pixel lies 20 from the right edge and next to the bottom, clear of the short
        // text that starts 2 pixels from the left, so it shows the background alone.
        QCOMPARE(img.pixelColor(cell.right() - 20, cell.bottom() - 1), background);
        QVERIFY(countColour(img, cell, text) > 0);
    }

    void textRectIsClippedToTheCell()
    {
        Fixture f;
        f.ShowFocused();
        const QColor ink(200, 0, 200);
        f.grid->OnDrawColumnCell = [&](QObject *, const QRect &r, int col, TColumn *, TGridDrawState) {
            // Only the top cell of column 0 is drawn on, so any ink found in the cell beside it
            // must have run over from there.
            if (col != 0 || r.top() > f.grid->CellRect(0, 0).top())
                return;
            TCanvas *cv = f.grid->Canvas();
            cv->Brush().SetStyle(bsClear);
            cv->Font().SetColor(ink);
            // Sixty letters W are far wider than the 100 pixel column. Without clipping to `r`
            // they would reach the NAME cell, where the count below must be 0.
            cv->TextRect(r, r.left() + 2, r.top() + 2, QString(60, QLatin1Char('W')));
        };
        const QImage img = f.Render();
        const QRect cell = f.grid->CellRect(0, 0);
        QVERIFY(countColour(img, cell, ink) > 0);
        QCOMPARE(countColour(img, f.grid->CellRect(1, 0), ink), 0);
    }

    void canvasDrawsPictures()
    {
        Fixture f;
        f.ShowFocused();
        QPixmap pm(8, 8);
        pm.fill(clOlive);
        f.grid->OnDrawColumnCell = [&](QObject *, const QRect &r, int col, TColumn *, TGridDrawState) {
            if (col == 2)
                f.grid->Canvas()->Draw(r.left() + 1, r.top() + 1, pm);
        };
        const QImage img = f.Render();
        const QRect cell = f.grid->CellRect(2, 3);
        // The 8 by 8 picture drawn at left + 1, top + 1 covers offsets 1 to 8, so offset 4 lies
        // inside it. Row 3 will do because the hook draws it in each visible row.
        QCOMPARE(img.pixelColor(cell.left() + 4, cell.top() + 4), clOlive);
    }

    void ctrlDeleteAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("consumed");  // an OnKeyDown handler takes the key
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("questions");
        QTest::addRow("answered OK") << int(mrOk) << false << 4 << 1;
        QTest::addRow("answered Cancelar") << int(mrCancel) << false << 5 << 1;
        QTest::addRow("consumed by OnKeyDown") << int(mrOk) << true << 5 << 0;
    }
    void ctrlDeleteAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, consumed);
        QFETCH(int, records);
        QFETCH(int, questions);
        // This object takes the place of the real dialogs: it replies from `Answers` and records
        // what was asked in `Shown`, so the test never blocks in a modal loop.
        KmrTest::TTestDialogs dialogs;
        dialogs.Answers << answer;
        Fixture f;
        f.ShowFocused();
        TShiftState seen;
        // The key is passed by reference, and setting it to 0 tells the grid that it has been
        // handled. The grid then neither asks nor deletes: 5 records and no question, although an
        // OK was waiting.
        f.grid->OnKeyDown = [&](QObject *, Word &key, TShiftState shift) {
            if (key == VK_DELETE) {
                seen = shift;
                if (consumed)
                    key = 0;
            }
        };
        QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(seen.Contains(ssCtrl));
        QCOMPARE(f.items.cds.RecordCount(), records);
        QCOMPARE(int(dialogs.Shown.size()), questions);
        // When the handler took the key nothing was shown, and first() must not be called on an
        // empty list.
        if (questions) {
            QCOMPARE(dialogs.Shown.first().Text, QStringLiteral("Excluir registro?"));
            QCOMPARE(dialogs.Shown.first().Type, TMsgDlgType::mtConfirmation);
        }
    }

    void typingEditsTheDataSetAndLeavingTheCellWritesBack()
    {
        Fixture f;
        f.ShowFocused();
        f.grid->SetSelectedIndex(1);
        f.log.clear();
        QString seenOnExit;
        // This replaces the fixture's exit handler, so the log checked at the end holds only the
        // ColEnter entry.
        f.grid->OnColExit = [&](QObject *) { seenOnExit = f.items.name->AsString(); };
        QTest::keyClicks(f.grid, QStringLiteral("novo"));
        // The first key puts the dataset in edit state and opens the editor, but the text stays
        // there: the field still reads "name1" until the cell is left.
        QCOMPARE(f.items.cds.State(), TDataSetState::dsEdit);
        QVERIFY(f.grid->EditorMode());
        QCOMPARE(f.grid->InplaceEditor()->text(), QStringLiteral("novo"));
        QCOMPARE(f.items.name->AsString(), QStringLiteral("name1"));
        QTest::keyClick(f.grid->InplaceEditor(), Qt::Key_Tab);
        // The write back comes before OnColExit, so a handler that validates the field sees the
        // new value and not the old one.
        QCOMPARE(seenOnExit, QStringLiteral("novo"));
        QCOMPARE(f.items.name->AsString(), QStringLiteral("novo"));
        QCOMPARE(f.grid->SelectedField(), static_cast<TField *>(f.items.qty));
        QCOMPARE(f.log, QStringList{"ColEnter:QTY"});
    }

    void refusedEditDropsTheKey_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addRow("silent abort") << true;
        QTest::addRow("error") << false;
    }
    void refusedEditDropsTheKey()
    {
        QFETCH(bool, silent);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        // An exception from BeforeEdit refuses the edit. EAbort does so without a message, while
        // an ordinary Exception shows its text. In both cases the key is dropped, no editor opens
        // and the field keeps "r1".
        f.items.cds.BeforeEdit = [silent](TDataSet *) {
            if (silent)
                throw EAbort();
            throw Exception(QStringLiteral("Operação bloqueada!"));
        };
        f.ShowFocused();
        QTest::keyClick(f.grid, 'x');
        QCOMPARE(f.items.cds.State(), TDataSetState::dsBrowse);
        QVERIFY(!f.grid->EditorMode());
        QCOMPARE(f.items.code->AsString(), QStringLiteral("r1"));
        QCOMPARE(dialogs.Texts(), silent ? QStringList() : QStringList{"Operação bloqueada!"});
    }

    void columnsNotEditableTakeNoTyping()
    {
        Fixture f;
        f.ShowFocused();
        f.grid->SetOptions(f.grid->Options() & ~dgEditing);
        QTest::keyClick(f.grid, 'x');
        QCOMPARE(f.items.cds.State(), TDataSetState::dsBrowse);
        // Editing is allowed again on the grid so that the second key can be refused only by the
        // column's ReadOnly.
        f.grid->SetOptions(f.grid->Options() | dgEditing);
        f.grid->Columns()[0]->SetReadOnly(true);
        QTest::keyClick(f.grid, 'x');
        QCOMPARE(f.items.cds.State(), TDataSetState::dsBrowse);
    }

    void editorUsesTheFieldsEditTextAndMask()
    {
        Fixture f;
        f.items.code->SetEditMask(QStringLiteral("9999;0; "));
        // The two texts differ on purpose: for display the field gives "#12", for editing "12".
        // The editor showing "12" padded by the mask proves that it asked for the editing text.
        f.items.code->OnGetText = [](TField *s, QString &text, bool display) {
            text = display ? QStringLiteral("#") + s->AsString() : s->AsString();
        };
        f.ShowFocused();
        f.items.cds.Edit();
        f.items.code->SetAsString(QStringLiteral("12"));
        f.items.cds.Post();
        f.grid->SetEditorMode(true);
        QCOMPARE(f.grid->InplaceEditor()->displayText(), QStringLiteral("12  "));
        // Position 2 is the first blank after "12". Typing 3 there fills it, and the blank still
        // left is not stored, which gives "123".
        f.grid->InplaceEditor()->setCursorPosition(2);
        QTest::keyClicks(f.grid->InplaceEditor(), QStringLiteral("3"));
        QTest::keyClick(f.grid->InplaceEditor(), Qt::Key_Tab);
        QCOMPARE(f.items.code->AsString(), QStringLiteral("123"));
    }

    void columnExitThatRaisesKeepsTheSelection_data()
    {
        QTest::addColumn<QString>("focusField");  // field the handler asks for the focus first
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("log");
        // The plain error leaves the selection on column 0. Focusing QTY first moves it to 2, and
        // that move stands despite the error. NUM has no column in the grid, so asking for it
        // changes nothing.
        QTest::addRow("plain error") << "" << 0 << QStringList();
        QTest::addRow("error after focusing QTY") << "QTY" << 2 << QStringList{"ColEnter:QTY"};
        QTest::addRow("error after focusing a field without column") << "NUM" << 0 << QStringList();
    }
    void columnExitThatRaisesKeepsTheSelection()
    {
        QFETCH(QString, focusField);
        QFETCH(int, selected);
        QFETCH(QStringList, log);
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        f.ShowFocused();
        f.grid->OnColExit = [&](QObject *) {
            if (!focusField.isEmpty())
                f.items.cds.FieldByName(focusField)->FocusControl();
            // The exception stops the move that Tab began, so NAME is never entered and the focus
            // stays in the grid. One message is expected even when FocusControl has changed the
            // column inside the handler.
            throw Exception(QStringLiteral("Valor do item deve ser menor ou igual ao valor limite."));
        };
        QTest::keyClick(f.grid, Qt::Key_Tab);
        QCOMPARE(f.grid->SelectedIndex(), selected);
        QCOMPARE(f.log, log);
        QCOMPARE(dialogs.Shown.size(), 1);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.grid));
    }

    void tabWalksTheCellsAndWrapsToTheNextRow()
    {
        Fixture f;
        f.ShowFocused();
        // Starting on CODE, the three Tabs go to NAME, to QTY and then to CODE of record 2. Only
        // the last changes record, hence the single scroll.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(f.grid, Qt::Key_Tab);
        QCOMPARE(f.items.cds.RecNo(), 2);
        QCOMPARE(f.grid->SelectedIndex(), 0);
        QCOMPARE(f.scrolls, 1);
        QCOMPARE(f.log, (QStringList{"ColExit:CODE", "ColEnter:NAME", "ColExit:NAME", "ColEnter:QTY", "ColExit:QTY",
                                     "ColEnter:CODE"}));
        // Qt reports Shift+Tab as Key_Backtab. From the first cell of record 2 it goes back to the
        // last cell of record 1.
        QTest::keyClick(f.grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.items.cds.RecNo(), 1);
        QCOMPARE(f.grid->SelectedIndex(), 2);
    }

    void tabPastTheLastCellAppends()
    {
        Fixture f(1);
        f.ShowFocused();
        f.grid->SetSelectedIndex(2);
        // With one record there is no next row to wrap to, so Tab on QTY starts an insert and
        // selects the first column of the new record.
        QTest::keyClick(f.grid, Qt::Key_Tab);
        QCOMPARE(f.items.cds.State(), TDataSetState::dsInsert);
        QCOMPARE(f.grid->SelectedIndex(), 0);
    }

    void movingToAnotherRowPostsTheEdit()
    {
        Fixture f;
        int posts = 0;
        f.items.cds.BeforePost = [&](TDataSet *) { ++posts; };
        f.ShowFocused();
        QTest::keyClicks(f.grid, QStringLiteral("zz"));
        // Down is pressed in the editor, not in the grid. The text has to be written to the field
        // and the record posted before the dataset moves, so one key gives one post and lands on
        // record 2.
        QTest::keyClick(f.grid->InplaceEditor(), Qt::Key_Down);
        QCOMPARE(posts, 1);
        QCOMPARE(f.items.cds.RecNo(), 2);
        f.items.cds.First();
        QCOMPARE(f.items.code->AsString(), QStringLiteral("zz"));
    }

    void refusedPostKeepsTheRow()
    {
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        // The handler picks the faulty field and then throws, as a screen's validation does. The
        // move is abandoned: the dataset stays on record 1, still in edit state, with QTY
        // selected.
        f.items.cds.BeforePost = [&](TDataSet *) {
            f.items.qty->FocusControl();
            throw Exception(QStringLiteral("Quantidade inválida."));
        };
        f.ShowFocused();
        QTest::keyClicks(f.grid, QStringLiteral("zz"));
        QTest::keyClick(f.grid->InplaceEditor(), Qt::Key_Down);
        QCOMPARE(f.items.cds.RecNo(), 1);
        QCOMPARE(f.items.cds.State(), TDataSetState::dsEdit);
        QCOMPARE(f.grid->SelectedField(), static_cast<TField *>(f.items.qty));
        QCOMPARE(dialogs.Texts(), QStringList{"Quantidade inválida."});
    }

    void clicksOnCellsAndTitles()
    {
        Fixture f;
        f.ShowFocused();
        QStringList clicks;
        // The handler logs the current record as well as the column, so "r3" shows that the
        // dataset had already moved to the clicked row when OnCellClick ran.
        f.grid->OnCellClick = [&](TColumn *c) { clicks << QStringLiteral("cell:%1:%2").arg(c->FieldName(), f.items.code->AsString()); };
        f.grid->OnTitleClick = [&](TColumn *c) { clicks << QStringLiteral("title:") + c->Title().Caption(); };
        // CellRect takes the column first and counts rows from 0, so (1, 2) is NAME of record 3.
        // The title click that follows changes neither the record nor the selected column.
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, f.grid->CellRect(1, 2).center());
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, f.grid->TitleRect(2).center());
        QCOMPARE(clicks, (QStringList{"cell:NAME:r3", "title:Quantidade"}));
        QCOMPARE(f.items.cds.RecNo(), 3);
        QCOMPARE(f.grid->SelectedIndex(), 1);
    }

    // A click on a cell, coming from another control, gives the grid the keyboard: the arrows and
    // Ctrl+End that follow move its rows (the press lands on the grid's viewport).
    void clickGivesTheGridTheKeyboard()
    {
        Fixture f(30);
        f.ShowFocused();
        f.form->FocusTo(f.edtAfter);
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, f.grid->CellRect(1, 2).center());
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.grid));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.grid));
        // The keys go to whichever widget has the focus and not to the grid by name, so they fail
        // to move the rows if the click did not bring the focus. The click selects record 3 and
        // Down gives 4.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(f.items.cds.RecNo(), 4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(f.items.cds.RecNo(), 30);
    }

    void editButtonOnItsColumnOnly()
    {
        Fixture f;
        f.ShowFocused();
        int clicks = 0;
        f.grid->OnEditButtonClick = [&](QObject *) { ++clicks; };
        // The button belongs to the selected cell: it lies inside the CODE cell while column 0 is
        // selected, and its rectangle is null once a column without the ellipsis style is.
        const QRect button = f.grid->EditButtonRect();
        QVERIFY(!button.isNull());
        QVERIFY(f.grid->CellRect(0, 0).contains(button));
        QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(clicks, 1);
        f.grid->SetSelectedIndex(1);
        QVERIFY(f.grid->EditButtonRect().isNull());
    }

    void fieldFocusControlSelectsItsColumnAndTakesTheFocus()
    {
        Fixture f;
        f.ShowFocused();
        f.form->FocusTo(f.edtAfter);
        // The field reaches the grid through the dataset they share: the grid selects the field's
        // column and takes the focus from the edit. A field without a column, such as NUM below,
        // leaves the focus where it is.
        f.items.qty->FocusControl();
        QCOMPARE(f.grid->SelectedField(), static_cast<TField *>(f.items.qty));
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.grid));
        f.form->FocusTo(f.edtAfter);
        f.items.num->FocusControl();  // no column: nothing moves
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.edtAfter));
    }

    void leavingTheGridPostsAndAFailedCheckBringsTheFocusBack()
    {
        KmrTest::TTestDialogs dialogs;
        Fixture f;
        bool refuse = true;
        f.items.cds.BeforePost = [&](TDataSet *) {
            if (refuse) {
                f.items.qty->FocusControl();
                throw Exception(QStringLiteral("Quantidade deve ser informada."));
            }
        };
        // Leaving the grid posts a pending edit. When BeforePost refuses, its FocusControl call
        // and the exception keep the focus in the grid on QTY, and the typed "zz" stays in the
        // record.
        f.grid->OnExit = [&](QObject *) {
            if (f.items.cds.State() == TDataSetState::dsEdit)
                f.items.cds.Post();
        };
        f.ShowFocused();
        QTest::keyClicks(f.grid, QStringLiteral("zz"));
        QTest::mouseClick(f.edtAfter, Qt::LeftButton);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.grid));
        QCOMPARE(f.grid->SelectedField(), static_cast<TField *>(f.items.qty));
        QCOMPARE(f.items.code->AsString(), QStringLiteral("zz"));
        // The handlers hold `refuse` by reference, so the same post now goes through and the
        // second attempt to leave succeeds.
        refuse = false;
        f.form->FocusTo(f.edtAfter);
        QCOMPARE(f.items.cds.State(), TDataSetState::dsBrowse);
        QCOMPARE(f.form->ActiveControl(), static_cast<TWinControl *>(f.edtAfter));
    }

    void untouchedInsertIsCancelledOnLeavingWithCancelOnExit()
    {
        Fixture f;
        f.grid->SetOptions(f.grid->Options() | dgCancelOnExit);
        f.ShowFocused();
        // Nothing is typed after Insert, so the new record is untouched. With dgCancelOnExit
        // leaving the grid drops it, and the count is still 5.
        QTest::keyClick(f.grid, Qt::Key_Insert);
        QCOMPARE(f.items.cds.State(), TDataSetState::dsInsert);
        f.form->FocusTo(f.edtAfter);
        QCOMPARE(f.items.cds.State(), TDataSetState::dsBrowse);
        QCOMPARE(f.items.cds.RecordCount(), 5);
    }

    void columnsAreWideEnoughForTheirTitlesUntilTheOperatorNarrowsThem()
    {
        Fixture f;
        f.grid->SetOptions(f.grid->Options() | dgColumnResize);
        f.ShowFocused();
        TColumn *qty = f.grid->Columns()[2];   // "Quantidade"
        // A width set by code is raised to what the title needs: 30 is too narrow for
        // "Quantidade", so Width() gives TitleWidth().
        qty->SetWidth(30);
        QVERIFY(qty->TitleWidth() > 30);
        QCOMPARE(qty->Width(), qty->TitleWidth());
        QCOMPARE(f.grid->TitleRect(2).width(), qty->TitleWidth());
        // A drag on the title's right border narrows it below its title, as the operator asked.
        const QRect t = f.grid->TitleRect(2);
        // QRect's right() is the last pixel inside the title, so one more is the border where a
        // drag can start.
        const QPoint border(t.right() + 1, t.center().y());
        QTest::mousePress(f.grid->viewport(), Qt::LeftButton, {}, border);
        // The drag goes left by TitleWidth() - 20: a title 80 pixels wide is dragged by 60 and
        // ends at 20. Unlike a width set by code, this one is not raised again.
        QTest::mouseMove(f.grid->viewport(), border - QPoint(qty->TitleWidth() - 20, 0));
        QTest::mouseRelease(f.grid->viewport(), Qt::LeftButton, {}, border - QPoint(qty->TitleWidth() - 20, 0));
        QCOMPARE(qty->Width(), 20);
    }

    void defaultColumnsFollowTheVisibleFields()
    {
        Items items;
        items.Load(2);
        items.num->SetVisible(false);
        items.name->SetDisplayLabel(QStringLiteral("Nome"));
        TDataSource dts;
        dts.SetDataSet(&items.cds);
        // Locals are destroyed in reverse order, so the grid goes first, before the data source
        // and the dataset it is connected to.
        TDBGrid grid(nullptr);
        grid.SetDataSource(&dts);
        QStringList titles;
        for (int i = 0; i < grid.Columns().Count(); ++i)
            titles << grid.Columns()[i]->Title().Caption();
        // No columns were added, so the grid derives them from the dataset: the hidden NUM is
        // skipped, NAME shows its display label, and QTY, being third, is aligned to the right.
        QCOMPARE(titles, (QStringList{"CODE", "Nome", "QTY", "DT"}));
        QCOMPARE(grid.Columns()[2]->Alignment(), taRightJustify);
    }
};

KMR_GUI_TEST_MAIN(TestGuiGrid)
#include "tst_gui_grid.moc"
