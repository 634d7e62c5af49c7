// The maintenance screen without the mouse and at a glance: pages changed by Ctrl+Tab and
// Ctrl+PageDown, the Tab order through the request's form, the list's status column and titles,
// against the real server on loopback with the real screen offscreen.
#include "Cli_kmr02000.h"
#include "GuiTest.h"
#include "modulefixture.h"
#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QtTest>

using namespace ModuleTest;
using Cli_kmr02000::TfrmReembSupri;

// Sends keys and mouse clicks to the real maintenance screen and reads the result back from its
// controls, its dataset and a grabbed image of its grid. Init builds the main window with its MDI
// area, the dialog recorder and the server environment, and Cleanup takes them down. The tests
// that need a request being typed start from NovaComCabecalho, which itself goes through Abre;
// those on titles and list rows start from Abre alone. Both helpers return null when the screen
// did not open, so the tests check the pointer first.
class TstTeclado : public KmrTest::TGuiTest {
    Q_OBJECT

protected:
    void Init() override
    {
        m_win = std::make_unique<QMainWindow>();
        m_mdi = new QMdiArea(m_win.get());
        m_win->setCentralWidget(m_mdi);
        m_win->resize(1280, 800);
        m_win->show();
        // QApplication::focusWidget() is null while no window is active, and the tests send many
        // of their keys to it, so the window is activated before a screen opens.
        QApplication::setActiveWindow(m_win.get());
        Application()->SetMainWindow(m_win.get());
        Application()->SetMdiArea(m_mdi);
        m_dlg = std::make_unique<KmrTest::TTestDialogs>();
        m_amb = std::make_unique<TAmbiente>();
        QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
        QVERIFY2(m_amb->Entra(QStringLiteral("ANA")), qPrintable(m_amb->Erro));
    }
    // The environment goes first, while the window its screen was shown in still exists. The
    // Application's pointers are then set to null before m_win is destroyed, so that it is not
    // left pointing at freed widgets. The MDI area needs no step of its own: it is a child of
    // m_win.
    void Cleanup() override
    {
        m_amb.reset();
        m_dlg.reset();
        Application()->SetMdiArea(nullptr);
        Application()->SetMainWindow(nullptr);
        m_win.reset();
    }

    TfrmReembSupri *Abre()
    {
        TfrmReembSupri *f = m_amb->AbreTela();
        if (f)
            f->SetWindowState(wsMaximized);
        // Forgets messages recorded while the screen opened, so a later comparison of Texts() with
        // an empty list speaks only of the test's own steps.
        m_dlg->Clear();
        return f;
    }

    /** Types `text` into `box` after entering it by a click, and leaves it by Tab. */
    void Digita(TfrmReembSupri *f, TWinControl *box, const QString &text)
    {
        QWidget *w = box->FocusWidget();
        // The click lands four pixels inside the right edge at half height: in a box 100 wide and
        // 20 high, at (96, 10).
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 4, w->height() / 2));
        QCOMPARE(f->ActiveControl(), box);
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Tab);
    }

    /** A new request with its header typed, inside a main window's MDI area as in the host. */
    TfrmReembSupri *NovaComCabecalho()
    {
        TfrmReembSupri *f = Abre();
        if (!f)
            return nullptr;
        // The handler is called directly, with a null sender, and not through a click on its
        // button.
        Despacha([f] { f->sbtIncluirClick(nullptr); });
        // Each Digita starts with its own click, so filling the header does not depend on where
        // the Tab that ended the previous box took the focus.
        Digita(f, f->dbeCdFiliSolicitante, QStringLiteral("0001"));
        Digita(f, f->dbeCdCtrCusto, QStringLiteral("0001"));
        Digita(f, f->medCdForneced, QStringLiteral("12345678909"));
        Digita(f, f->dbeCdTipoSup, QStringLiteral("001"));
        return f;
    }

private slots:
    void pagesByKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("back");
        // Tells the two directions apart when they share a key: the first row goes back with
        // Key_Tab plus Shift, while PageUp differs from PageDown and needs no Shift.
        QTest::addColumn<bool>("shiftBack");
        QTest::addRow("Ctrl+Tab, Ctrl+Shift+Tab") << int(Qt::Key_Tab) << int(Qt::Key_Tab) << true;
        QTest::addRow("Ctrl+PageDown, Ctrl+PageUp") << int(Qt::Key_PageDown) << int(Qt::Key_PageUp) << false;
    }
    // Goes from the form page to the items and back. The forward key is sent to whichever widget
    // has the focus, the backward one to the items grid, so both also have to get past the control
    // that receives them.
    void pagesByKeys()
    {
        QFETCH(int, key);
        QFETCH(int, back);
        QFETCH(bool, shiftBack);
        TfrmReembSupri *f = NovaComCabecalho();
        QVERIFY(f);
        QCOMPARE(m_dlg->Texts(), QStringList());
        QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(m_dlg->Texts(), QStringList());
        QCOMPARE(f->pgcPadrao->ActivePage(), f->tshItensReemb);
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbgItensReemb));
        // The MDI area's own Ctrl+Tab (the next window) did not run: the screen is still the active one.
        QCOMPARE(m_mdi->activeSubWindow(), f->MdiSubWindow());
        QTest::keyClick(f->dbgItensReemb->FocusWidget(), Qt::Key(back),
                        shiftBack ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QCOMPARE(f->pgcPadrao->ActivePage(), f->tshFormulario);
        QVERIFY(f->ActiveControl());
        // Any control of the form page will do; what matters is that the focus did not stay on the
        // grid of the page just left.
        QVERIFY(f->tshFormulario->isAncestorOf(f->ActiveControl()->Widget()));
    }

    void receivingChoiceIsATabStopAndTakesArrows()
    {
        TfrmReembSupri *f = NovaComCabecalho();
        QVERIFY(f);
        f->FocusTo(f->dbeCdOperApr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbrReceber));
        // Reached by the keyboard: the style draws the focus frame of the chosen item.
        QCOMPARE(QApplication::focusWidget(), f->dbrReceber->FocusWidget());
        QVERIFY(QApplication::focusWidget()->window()->testAttribute(Qt::WA_KeyboardFocusChange));
        const QString antes = f->dbrReceber->Value();
        // The arrow key needs a chosen item to start from, and the choice of direction below reads
        // this value.
        QVERIFY(!antes.isEmpty());
        // The test does not depend on the initial choice: from "P" it presses Right and expects
        // "D", from anything else it presses Left and expects "P".
        const Qt::Key paraOutro = antes == QLatin1String("P") ? Qt::Key_Right : Qt::Key_Left;
        QTest::keyClick(QApplication::focusWidget(), paraOutro);
        QCOMPARE(f->dbrReceber->Value(), antes == QLatin1String("P") ? QStringLiteral("D") : QStringLiteral("P"));
        // The field follows the arrow at once, before the control is left.
        QCOMPARE(f->cdsReembSupri->FieldByName(QStringLiteral("IDTPRECSOLISUPR"))->AsString(), f->dbrReceber->Value());
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->dbrReceber));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(f->ActiveControl(), static_cast<TWinControl *>(f->mmoObservacao));
        QCOMPARE(m_dlg->Texts(), QStringList());
    }

    void titlesReadWhole_data()
    {
        QTest::addColumn<bool>("itens");
        QTest::addRow("request list") << false;
        QTest::addRow("items") << true;
    }
    // Collects the captions that do not fit and compares the whole list at the end, so one failure
    // names every cut title and not just the first.
    void titlesReadWhole()
    {
        QFETCH(bool, itens);
        TfrmReembSupri *f = Abre();
        QVERIFY(f);
        TDBGrid *g = itens ? f->dbgItensReemb : f->dbgPadrao;
        // Qt does not lay out the widgets of a page that was not shown, so the items page is made
        // active before its title rectangles are measured.
        if (itens)
            f->pgcPadrao->SetActivePage(f->tshItensReemb);
        QStringList cortados;
        for (int i = 0; i < g->Columns().Count(); ++i) {
            TColumn *c = g->Columns()[i];
            const QFontMetrics fm(c->Title().EffectiveFont().ToQFont(g->font()));
            // Four pixels of the title are not counted as room for text: a rectangle 60 wide
            // leaves 56, so a caption 57 wide is listed as cut.
            if (g->TitleRect(i).width() - 4 < fm.horizontalAdvance(c->Title().Caption()))
                cortados << c->Title().Caption();
        }
        QCOMPARE(cortados, QStringList());
        // The symbol titles read as what they mark, not as digits.
        QCOMPARE(g->Columns()[itens ? 7 : 0]->Title().Caption(), itens ? QStringLiteral("\u2716") : QStringLiteral("\u25CF"));
    }

    void listRows_data()
    {
        QTest::addColumn<QString>("situacao");
        for (const char *s : {"P", "A", "L", "C"})
            QTest::addRow("status %s", s) << QString::fromLatin1(s);
    }
    // Finds a request of the given status, moves the selection off it, grabs the grid and judges
    // the row by its pixels: first the status cell, then the value cell.
    void listRows()
    {
        QFETCH(QString, situacao);
        TfrmReembSupri *f = Abre();
        QVERIFY(f);
        TDBGrid *g = f->dbgPadrao;
        TClientDataSet *ds = f->cdsReembSupri;
        int linha = -1;
        for (ds->First(); !ds->Eof(); ds->Next())
            if (ds->FieldByName(QStringLiteral("IDSITUSOLISUP"))->AsString() == situacao
                && ds->FieldByName(QStringLiteral("VRAPROVADOSUP"))->AsFloat() > 0) {
                // RecNo counts from 1 and grid rows from 0, so record 3 gives linha 2. The value
                // above zero gives the last check a number to look for.
                linha = ds->RecNo() - 1;
                break;
            }
        QVERIFY2(linha >= 0, "the demo data has a request of this status with a value");
        // The row looked at is shown, and the selection stands on a neighbour.
        ds->SetRecNo(linha + 1);
        // Row 2 moves the selection to record 2, the row just above; row 0 has none above, so it
        // goes to record 2, the row below.
        ds->SetRecNo(linha == 0 ? 2 : linha);
        QVERIFY(linha != ds->RecNo() - 1);
        // The column is looked up by its field, so moving columns does not break the test; -1
        // means no column shows it.
        const int valor = [&] {
            for (int i = 0; i < g->Columns().Count(); ++i)
                if (g->Columns()[i]->FieldName() == QLatin1String("VRAPROVADOSUP"))
                    return i;
            return -1;
        }();
        QVERIFY(valor >= 0);
        const QImage img = g->viewport()->grab().toImage();
        // CellRect takes rows counted from the first one displayed: with TopRow 10, linha 12 is
        // row 2 of the image.
        const int row = linha - g->TopRow();

        // The status cell: the ball on the cell's background and nothing else (no status text).
        const QRect cel = g->CellRect(0, row);
        QVERIFY(!cel.isNull());
        const QColor fundo = img.pixelColor(cel.left() + 1, cel.top() + 1);
        // A 17 by 17 square centred in the cell: one 25 wide and 21 high puts it 4 pixels in and 2
        // down. Differing pixels are counted apart inside and outside it.
        const QRect bola(cel.left() + (cel.width() - 17) / 2, cel.top() + (cel.height() - 17) / 2, 17, 17);
        int fora = 0, dentro = 0;
        for (int y = cel.top(); y <= cel.bottom(); ++y)
            for (int x = cel.left(); x <= cel.right(); ++x) {
                const bool diferente = img.pixelColor(x, y) != fundo;
                if (bola.contains(x, y))
                    dentro += diferente;
                else
                    fora += diferente;
            }
        QVERIFY2(dentro > 40, "the ball is drawn");
        QCOMPARE(fora, 0);

        // The value is written at the right of its cell, in every status (grey rows included).
        const QRect v = g->CellRect(valor, row);
        QVERIFY(!v.isNull());
        const QColor fundoValor = img.pixelColor(v.left() + 1, v.top() + 1);
        // The limits start crossed, so a cell with no drawn pixel leaves esquerda at the right
        // edge and direita at the left, and the check after the loop fails.
        int esquerda = v.right(), direita = v.left();
        for (int y = v.top(); y <= v.bottom(); ++y)
            for (int x = v.left(); x <= v.right(); ++x)
                if (img.pixelColor(x, y) != fundoValor) {
                    esquerda = std::min(esquerda, x);
                    direita = std::max(direita, x);
                }
        QVERIFY2(esquerda < direita, "the value is drawn");
        const QString onde = QStringLiteral("text from %1 to %2 in %3..%4").arg(esquerda).arg(direita).arg(v.left()).arg(v.right());
        // In a cell from 100 to 180 the last drawn pixel must be at 175 or beyond and the first
        // after 104. The second condition fails when the text fills the cell up to its left edge.
        QVERIFY2(direita >= v.right() - 5 && esquerda > v.left() + 4, qPrintable(onde));
    }

private:
    std::unique_ptr<TAmbiente> m_amb;
    std::unique_ptr<KmrTest::TTestDialogs> m_dlg;
    std::unique_ptr<QMainWindow> m_win;
    // Owned by m_win, its Qt parent.
    QMdiArea *m_mdi = nullptr;
};

KMR_GUI_TEST_MAIN(TstTeclado)
#include "tst_teclado.moc"
