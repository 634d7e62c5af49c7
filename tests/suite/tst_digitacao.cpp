// Typing as an operator does it: entering a box by Tab or by a click, then typing; typing over a
// grid cell; a two-digit year typed over a filled date. Real widgets, keys and clicks through the
// focus manager (offscreen).
#include "Application.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DateEditPlus.h"
#include "Field.h"
#include "Form.h"
#include "GuiTest.h"
#include "MaskEdit.h"
#include "SysUtils.h"
#include "TestDialogs.h"
#include <QApplication>
#include <QtTest>
#include <functional>

namespace {

/** A record with a code (digit mask), a name and a date, shown in one box at a time after a plain
 *  box that holds the focus first. */
struct TEntrada {
    // Declared first because the field initializers below hand its address to constructors that
    // run after it; moved further down, it would reach them before it was built.
    TClientDataSet Cds;
    TStringField *Codigo = new TStringField(&Cds, QStringLiteral("CODIGO"), 4);
    TStringField *Nome = new TStringField(&Cds, QStringLiteral("NOME"), 20);
    TDateTimeField *Data = new TDateTimeField(&Cds, QStringLiteral("DATA"));
    TFloatField *Valor = new TFloatField(&Cds, QStringLiteral("VALOR"));
    TDataSource Dts;
    TForm *Form = new TForm;
    TEdit *Antes = new TEdit(Form);
    TWinControl *Caixa = nullptr;
    QLineEdit *Linha = nullptr;

    TEntrada()
    {
        Codigo->SetEditMask(QStringLiteral("9999;0; "));
        Cds.CreateDataSet();
        // Leaves one posted record with no values set, so the "empty" cases still have a current
        // row to edit and Data reads as null until something is typed.
        Cds.Append();
        Cds.Post();
        Dts.SetDataSet(&Cds);
        Form->resize(400, 200);
        Antes->SetBounds(10, 10, 120, 24);
    }
    // The body runs before the members are destroyed, so the form goes while Dts and Cds, which a
    // bound box refers to, still exist.
    ~TEntrada() { delete Form; }

    // Keeps the new box under two types, Caixa for the focus checks and Linha for the keys and
    // clicks, so T must derive from both TWinControl and QLineEdit. It returns the box as its own
    // type so that the caller can go on to bind or fill it.
    template <class T>
    T *Cria(T *c)
    {
        Caixa = c;
        Linha = c;
        c->SetBounds(10, 50, 160, 24);
        return c;
    }
    // Call it once the box exists. The window is made active before the focus is set, because
    // keyboard focus belongs to the active window; starting on Antes makes entering the box a real
    // change of focus.
    void Mostra()
    {
        Form->Show();
        QApplication::setActiveWindow(Form);
        Form->FocusTo(Antes);
    }
};

using Cria = std::function<void(TEntrada &, bool preenchida)>;
// How the box is entered. The third way clicks twice: the first click brings the focus, the second
// lands in a box that already has it.
enum class TModo { Tab, Clique, CliqueNaCaixaComFoco };
/** Reads what the record holds after the box was left (or the box, when it is not bound). */
using Le = std::function<QString(TEntrada &)>;

// Reads the stored field rather than the box, with a four-digit year, so the century given to a
// typed "25" is visible. A date that was never stored gives "(nula)", which is easier to read in a
// failure than a zero date.
QString DataDoCampo(TEntrada &e)
{
    return e.Data->IsNull() ? QStringLiteral("(nula)") : FormatDateTime(QStringLiteral("dd/mm/yyyy"), e.Data->AsDateTime());
}

/** A grid of two rows (name, value 999,99) on a form, the focus on the name of the first row. */
struct TGrade {
    TClientDataSet Cds;
    TStringField *Nome = new TStringField(&Cds, QStringLiteral("NOME"), 20);
    TFloatField *Valor = new TFloatField(&Cds, QStringLiteral("VALOR"));
    TDataSource Dts;
    TForm *Form = new TForm;
    TDBGrid *Grid = new TDBGrid(Form);

    // The options in extra are added to a fixed base set, so 0 means a grid without the
    // permanently shown editor. dgTabs is in the base set because the Tab cases need the key to
    // move between cells instead of leaving the grid.
    explicit TGrade(TDBGridOptions extra)
    {
        Cds.CreateDataSet();
        for (const char *n : {"um", "dois"}) {
            Cds.Append();
            Nome->SetAsString(QString::fromLatin1(n));
            // Both rows start with a value, so typing that adds to the old text instead of
            // replacing it gives a wrong number.
            Valor->SetAsFloat(999.99);
            Cds.Post();
        }
        // Appending left the dataset on the second row. Going back to the first is what makes grid
        // row 0 the current row and row 1 "another row" for the click cases.
        Cds.First();
        Dts.SetDataSet(&Cds);
        Form->resize(420, 240);
        Grid->SetBounds(0, 0, 400, 200);
        Grid->SetOptions(dgEditing | dgTitles | dgColLines | dgRowLines | dgTabs | dgAlwaysShowSelection | extra);
        Grid->SetDataSource(&Dts);
        // The order fixes the column numbers used by the clicks: NOME is 0 and VALOR is 1.
        for (const char *n : {"NOME", "VALOR"}) {
            TColumn *c = Grid->Columns().Add();
            c->SetFieldName(QString::fromLatin1(n));
            c->SetWidth(120);
        }
        Form->Show();
        QApplication::setActiveWindow(Form);
        Form->FocusTo(Grid);
    }
    ~TGrade() { delete Form; }
    /** Where the keys go: the open editor, or the grid. */
    QWidget *Teclado() const { return Grid->EditorMode() ? static_cast<QWidget *>(Grid->InplaceEditor()) : Grid; }
    // The row counts data rows from 0, without the title row: Celula(1, 0) is the value of "um"
    // and Celula(1, 1) that of "dois". The point is used as a viewport position, so clicks must be
    // sent to the grid's viewport.
    QPoint Celula(int col, int row) const { return Grid->CellRect(col, row).center(); }
};

using Prepara = std::function<void(TGrade &)>;

} // namespace

// Needed for QTest to carry these types in data columns. The macro specializes a Qt template, so
// it has to stand outside the anonymous namespace, and it works for the three function types only
// because their signatures differ.
Q_DECLARE_METATYPE(Prepara)
Q_DECLARE_METATYPE(Cria)
Q_DECLARE_METATYPE(TModo)
Q_DECLARE_METATYPE(Le)

class TestDigitacao : public KmrTest::TGuiTest {
    Q_OBJECT
private slots:
    // Builds 34 rows: 7 boxes by 2 ways of entering by empty or filled gives 28, and the click
    // into a focused box adds one for each of the 6 boxes other than the name box.
    void typingAfterEnteringABox_data()
    {
        QTest::addColumn<Cria>("cria");
        QTest::addColumn<TModo>("modo");
        QTest::addColumn<bool>("preenchida");
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<Le>("le");
        QTest::addColumn<QString>("esperado");

        const Cria mascara = [](TEntrada &e, bool cheia) {
            auto *m = e.Cria(new TMaskEdit(e.Form));
            m->SetEditMask(QStringLiteral("9999;0; "));
            if (cheia)
                m->SetText(QStringLiteral("7777"));
        };
        // The cast is unchecked, so a reader like this one must be paired in caixas with a
        // function that creates a box of a matching type.
        const Le texto = [](TEntrada &e) { return static_cast<TCustomMaskEdit *>(e.Caixa)->Text(); };
        // The record is filled before the box is bound, so the box meets the old code as existing
        // data. The old 7777 shares no digit with the typed 0001, so any leftover shows.
        const Cria codigo = [](TEntrada &e, bool cheia) {
            if (cheia) {
                e.Cds.Edit();
                e.Codigo->SetAsString(QStringLiteral("7777"));
                e.Cds.Post();
            }
            auto *d = e.Cria(new TDBEdit(e.Form));
            d->SetDataSource(&e.Dts);
            d->SetDataField(QStringLiteral("CODIGO"));
        };
        const Le campoCodigo = [](TEntrada &e) { return e.Codigo->AsString(); };
        const Cria nome = [](TEntrada &e, bool cheia) {
            if (cheia) {
                e.Cds.Edit();
                e.Nome->SetAsString(QStringLiteral("Antigo"));
                e.Cds.Post();
            }
            auto *d = e.Cria(new TDBEdit(e.Form));
            d->SetDataSource(&e.Dts);
            d->SetDataField(QStringLiteral("NOME"));
        };
        const Le campoNome = [](TEntrada &e) { return e.Nome->AsString(); };
        // Day and month both differ from the typed 01/03, so a part of the old date that survives
        // the typing changes the result.
        auto preencheData = [](TEntrada &e) {
            e.Cds.Edit();
            e.Data->SetAsDateTime(EncodeDate(2025, 3, 14));
            e.Cds.Post();
        };
        // Captures preencheData by value because the function is stored in the test data and runs
        // after this method has returned, when a reference would dangle.
        const Cria dataClasslib = [preencheData](TEntrada &e, bool cheia) {
            if (cheia)
                preencheData(e);
            auto *d = e.Cria(new TDBDateEdit(e.Form));
            d->SetDataSource(&e.Dts);
            d->SetDataField(QStringLiteral("DATA"));
        };
        const Cria dataSuite = [preencheData](TEntrada &e, bool cheia) {
            if (cheia)
                preencheData(e);
            auto *d = e.Cria(new TDBDateEditPlus(e.Form));
            d->SetDataSource(&e.Dts);
            d->SetDataField(QStringLiteral("DATA"));
        };
        const Cria dataSolta = [](TEntrada &e, bool cheia) {
            auto *d = e.Cria(new TDateEditPlus(e.Form));
            if (cheia)
                d->SetDate(EncodeDate(2025, 3, 14));
        };
        // Unbound boxes: what the box shows once it was left.
        const Le textoData = [](TEntrada &e) { return static_cast<TDateEditPlus *>(e.Caixa)->Text(); };
        const Cria dataClasslibSolta = [](TEntrada &e, bool cheia) {
            auto *d = e.Cria(new TDateEdit(e.Form));
            if (cheia)
                d->SetDate(EncodeDate(2025, 3, 14));
        };
        const Le textoDataClasslib = [](TEntrada &e) { return static_cast<TDateEdit *>(e.Caixa)->Text(); };

        const struct {
            const char *nome;
            Cria cria;
            Le le;
            QString digitado, esperado;
        } caixas[] = {
            {"mask edit", mascara, texto, QStringLiteral("0001"), QStringLiteral("0001")},
            {"code box", codigo, campoCodigo, QStringLiteral("0001"), QStringLiteral("0001")},
            {"name box", nome, campoNome, QStringLiteral("Novo"), QStringLiteral("Novo")},
            {"class library date", dataClasslib, DataDoCampo, QStringLiteral("01/03/25"), QStringLiteral("01/03/2025")},
            {"suite date", dataSuite, DataDoCampo, QStringLiteral("01/03/25"), QStringLiteral("01/03/2025")},
            {"suite date, unbound", dataSolta, textoData, QStringLiteral("01/03/25"), QStringLiteral("01/03/2025")},
            {"class library date, unbound", dataClasslibSolta, textoDataClasslib, QStringLiteral("01/03/25"),
             QStringLiteral("01/03/2025")},
        };
        const struct {
            const char *nome;
            TModo modo;
        } modos[] = {{"Tab", TModo::Tab}, {"click", TModo::Clique}};
        for (const auto &c : caixas)
            for (const auto &m : modos)
                for (bool cheia : {false, true})
                    QTest::addRow("%s, %s, %s", c.nome, m.nome, cheia ? "filled" : "empty")
                        << c.cria << m.modo << cheia << c.digitado << c.le << c.esperado;
        // A click into the blank part of a box that has the focus already puts the caret after what
        // was entered, not past the end of the mask.
        for (const auto &c : caixas)
            if (QString::fromLatin1(c.nome) != QLatin1String("name box"))
                QTest::addRow("%s, click into the focused empty box", c.nome)
                    << c.cria << TModo::CliqueNaCaixaComFoco << false << c.digitado << c.le << c.esperado;
    }
    void typingAfterEnteringABox()
    {
        QFETCH(Cria, cria);
        QFETCH(TModo, modo);
        QFETCH(bool, preenchida);
        QFETCH(QString, digitado);
        QFETCH(Le, le);
        QFETCH(QString, esperado);
        // Created before the form, so it is destroyed after it and still answers any message box
        // raised while the form goes away.
        KmrTest::TTestDialogs dialogs;
        TEntrada e;
        cria(e, preenchida);
        e.Mostra();
        // A point 4 pixels inside the right edge at mid height, (156, 12) in a box of 160 by 24,
        // well to the right of any text the box holds.
        const QPoint fim(e.Linha->width() - 4, e.Linha->height() / 2);
        switch (modo) {
        case TModo::Tab:
            QTest::keyClick(e.Antes, Qt::Key_Tab);
            break;
        case TModo::Clique:
            QTest::mouseClick(e.Linha, Qt::LeftButton, {}, fim);
            break;
        case TModo::CliqueNaCaixaComFoco:
            QTest::mouseClick(e.Linha, Qt::LeftButton, {}, fim);
            QTest::mouseClick(e.Linha, Qt::LeftButton, {}, fim);
            break;
        }
        // Checks the way in before typing, so a focus failure is not mistaken for a typing
        // failure.
        QCOMPARE(e.Form->ActiveControl(), e.Caixa);
        QTest::keyClicks(e.Linha, digitado);
        // Leaving the box is the step that completes and stores the entry, so the result is read
        // only after it. With two controls on the form, Tab comes round to Antes.
        QTest::keyClick(e.Linha, Qt::Key_Tab);
        QCOMPARE(e.Form->ActiveControl(), static_cast<TWinControl *>(e.Antes));
        QCOMPARE(le(e), esperado);
        QCOMPARE(dialogs.Texts(), QStringList());
    }

    void typingOverACell_data()
    {
        QTest::addColumn<int>("opcoes");
        QTest::addColumn<Prepara>("prepara");
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<double>("esperado");
        const Prepara tab = [](TGrade &g) { QTest::keyClick(g.Teclado(), Qt::Key_Tab); };
        const Prepara clicaOutra = [](TGrade &g) {
            QTest::mouseClick(g.Grid->viewport(), Qt::LeftButton, {}, g.Celula(1, 1));
        };
        // The first click makes the value cell current, the second one hits it while it already
        // is.
        const Prepara clicaCorrente = [](TGrade &g) {
            QTest::mouseClick(g.Grid->viewport(), Qt::LeftButton, {}, g.Celula(1, 0));
            QTest::mouseClick(g.Grid->viewport(), Qt::LeftButton, {}, g.Celula(1, 0));
        };
        const Prepara f2 = [](TGrade &g) {
            QTest::keyClick(g.Teclado(), Qt::Key_Tab);
            QTest::keyClick(g.Teclado(), Qt::Key_F2);
        };
        // The comma is the decimal separator, so "12,50" must be stored as 12.5; had it been added
        // to the old 999,99 the number would not match.
        QTest::addRow("Tab into the cell") << 0 << tab << "12,50" << 12.5;
        QTest::addRow("click on another row's cell") << 0 << clicaOutra << "12,50" << 12.5;
        QTest::addRow("click on the current cell") << 0 << clicaCorrente << "12,50" << 12.5;
        QTest::addRow("editor always shown, Tab into the cell") << int(dgAlwaysShowEditor) << tab << "12,50" << 12.5;
        QTest::addRow("editor always shown, click on another row's cell")
            << int(dgAlwaysShowEditor) << clicaOutra << "12,50" << 12.5;
        QTest::addRow("editor always shown, click on the current cell")
            << int(dgAlwaysShowEditor) << clicaCorrente << "12,50" << 12.5;
        // F2 opens the cell for editing: the caret stands after the value, typing goes on from there.
        QTest::addRow("F2, then typing appends") << 0 << f2 << "5" << 999.995;
    }
    void typingOverACell()
    {
        QFETCH(int, opcoes);
        QFETCH(Prepara, prepara);
        QFETCH(QString, digitado);
        QFETCH(double, esperado);
        KmrTest::TTestDialogs dialogs;
        TGrade g(opcoes);
        prepara(g);
        QCOMPARE(g.Grid->SelectedField(), static_cast<TField *>(g.Valor));
        // Taken after the preparation, which may have changed rows: Return has to store the value
        // and stay on this row.
        const int row = g.Cds.RecNo();
        // Teclado() is asked once for the whole text, so without an open editor every character is
        // sent to the grid. It is asked again for Return, because typing may have opened the
        // editor.
        QTest::keyClicks(g.Teclado(), digitado);
        QTest::keyClick(g.Teclado(), Qt::Key_Return);
        QCOMPARE(dialogs.Texts(), QStringList());
        QCOMPARE(g.Cds.RecNo(), row);
        // QCOMPARE compares doubles with a tolerance, which the 999.995 of the F2 case needs since
        // it has no exact binary form.
        QCOMPARE(g.Valor->AsFloat(), esperado);
    }
};

KMR_GUI_TEST_MAIN(TestDigitacao)
#include "tst_digitacao.moc"
