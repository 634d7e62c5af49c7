// How the maintenance screen shows requests: the display texts of the request and item fields, the
// status pictures, and the request grid's painting by status.
#include "Cli_kmr02000.h"
#include "GuiTest.h"
#include "DBGrid.h"
#include "DataSet.h"
#include "DateTime.h"
#include "Field.h"
#include "StatusImages.h"
#include "modulefixture.h"
#include <QImage>
#include <QSet>
#include <QtTest>

using namespace Cli_kmr02000;
using namespace ModuleTest;

using TValores = QList<QPair<QString, Variant>>;
// The alias TValores is needed here: the macro takes one argument, and the comma inside the
// written-out pair type would split it in two. The declaration lets QTest keep such a list in a
// data column.
Q_DECLARE_METATYPE(TValores)

namespace {

/** Appends one request (or item) row with `values` to an empty open dataset. */
void Registro(TClientDataSet *ds, const TValores &values)
{
    // Created only when closed, so the helper can also be called on a dataset that is already
    // open.
    if (!ds->Active())
        ds->CreateDataSet();
    // Fields that `values` does not name are left unset. The rows with an empty TValores rely on
    // this to test the text of a null field.
    ds->Append();
    for (const auto &[name, v] : values)
        ds->FieldByName(name)->SetValue(v);
    ds->Post();
}

// Gives a Variant rather than a TDateTime so that a date can stand beside strings and numbers in a
// TValores list.
Variant Dia(int y, int m, int d)
{
    return Variant(EncodeDate(y, m, d));
}

/** A screen on local rows only: the handlers that go to the server or the database are detached. */
struct TTelaLocal {
    // The screen is built directly, with no TAmbiente around it, so no server is running behind
    // these tests.
    TfrmReembSupri F;
    TTelaLocal()
    {
        // The events are cleared in the constructor because opening the dataset and appending in
        // Registro would already fire them.
        F.cdsReembSupri->AfterScroll = nullptr;
        F.cdsReembSupri->BeforeEdit = nullptr;
        // A new record asks the server for its date and starts an operation; these tests have neither.
        F.cdsReembSupri->OnNewRecord = nullptr;
        F.cdsReembSupri->AfterInsert = nullptr;
        F.cdsReembSupri->BeforePost = nullptr;
        // Append, Edit and Post change the dataset's state, and each change would reach these data
        // source handlers.
        F.dtsPadrao->OnStateChange = nullptr;
        F.dtsItens->OnStateChange = nullptr;
        // The item rules look products up and count as an operation of the screen.
        for (TDataSetNotifyEvent *e : {&F.cdsItens->BeforeInsert, &F.cdsItens->AfterInsert, &F.cdsItens->BeforeEdit,
                                       &F.cdsItens->AfterEdit, &F.cdsItens->BeforePost, &F.cdsItens->AfterPost})
            *e = nullptr;
    }
};

} // namespace

// Two groups of tests share this class. The text tests mostly use TTelaLocal and rows made by
// Registro; textosDaListaCarregada and the painting tests need the server and the demo database,
// through TAmbiente or TTelaPintada. The picture test needs neither, since it asks StatusImages
// for the image directly.
class TstExibicao : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void textos_data();
    void textos();
    void textoDeEdicaoIgualAoDeExibicao();
    void situacaoPorTexto_data();
    void situacaoPorTexto();
    void listaVaziaMostraTextosVazios();
    void valoresDosItens_data();
    void valoresDosItens();
    void textosDaListaCarregada();

    void figuras_data();
    void figuras();
    void pinturaPorSituacao_data();
    void pinturaPorSituacao();
    void celulaSelecionadaDeConcluida();
    void listaVaziaNadaAlemDoPadrao();
};

// ---------------------------------------------------------------------------- display texts

void TstExibicao::textos_data()
{
    QTest::addColumn<TValores>("valores");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("texto");

    // The field holds a one-letter code and shows a word. The match is exact: a lower-case p is no
    // known code and gives an empty text, as a null status does.
    QTest::addRow("status P") << TValores{{"IDSITUSOLISUP", "P"}} << "IDSITUSOLISUP" << "Pendente";
    QTest::addRow("status A") << TValores{{"IDSITUSOLISUP", "A"}} << "IDSITUSOLISUP" << "Aprovada";
    QTest::addRow("status L") << TValores{{"IDSITUSOLISUP", "L"}} << "IDSITUSOLISUP" << "Liberada";
    QTest::addRow("status C") << TValores{{"IDSITUSOLISUP", "C"}} << "IDSITUSOLISUP" << "Concluída";
    QTest::addRow("status lower-case p is empty") << TValores{{"IDSITUSOLISUP", "p"}} << "IDSITUSOLISUP" << "";
    QTest::addRow("status empty") << TValores{} << "IDSITUSOLISUP" << "";
    // TEMP, the number of a request not yet numbered by the server, is hidden by an exact match
    // too; "temp" is shown as it is.
    QTest::addRow("number TEMP is blank") << TValores{{"NRSOLISUPRI", "TEMP"}} << "NRSOLISUPRI" << "";
    QTest::addRow("number from the server") << TValores{{"NRSOLISUPRI", "0000000042"}} << "NRSOLISUPRI" << "0000000042";
    QTest::addRow("number temp in lower case is shown")
        << TValores{{"NRSOLISUPRI", "temp"}} << "NRSOLISUPRI" << "temp";
    // The text of NMFILISOLI is made of two fields: 0001 from CDFILISOLI, a dash, and the name
    // itself.
    QTest::addRow("branch with its code")
        << TValores{{"CDFILISOLI", "0001"}, {"NMFILISOLI", "CENTRO"}} << "NMFILISOLI" << "0001 - CENTRO";
    // 15 March 2004 is a Monday, hence "Seg", followed by the date with a two-digit year. Without
    // a date the whole prefix goes, with no blank left before the name.
    QTest::addRow("requester with weekday and date")
        << TValores{{"NMOPERSOLI", "Ana Souza"}, {"DTSOLISUPRI", Dia(2004, 3, 15)}} << "SOLICITANTE"
        << "Seg 15/03/04 Ana Souza";
    QTest::addRow("requester without date")
        << TValores{{"NMOPERSOLI", "Ana Souza"}} << "SOLICITANTE" << "Ana Souza";
    // For a pending request the waiting text wins even though an approval date is present; what
    // decides is the missing approver. A name made of blanks counts as missing.
    QTest::addRow("pending without approver")
        << TValores{{"IDSITUSOLISUP", "P"}, {"DTAPROVSOLISUP", Dia(2025, 2, 13)}} << "APROVACAO"
        << "Aguardando aprovação";
    QTest::addRow("pending, approver of blanks")
        << TValores{{"IDSITUSOLISUP", "P"}, {"NMOPERAPROV", "   "}} << "APROVACAO" << "Aguardando aprovação";
    QTest::addRow("approved with approver")
        << TValores{{"IDSITUSOLISUP", "A"}, {"NMOPERAPROV", "Bruno Lima"}, {"DTAPROVSOLISUP", Dia(2025, 2, 13)}}
        << "APROVACAO" << "Qui 13/02/25 Bruno Lima";
    QTest::addRow("approved without approval date: the name alone")
        << TValores{{"IDSITUSOLISUP", "A"}, {"NMOPERAPROV", "Bruno Lima"}} << "APROVACAO" << "Bruno Lima";
    // The waiting text belongs to status P alone, so a concluded request with no approver shows
    // nothing.
    QTest::addRow("concluded without approver nor date")
        << TValores{{"IDSITUSOLISUP", "C"}} << "APROVACAO" << "";
    // Both names are filled in, which proves that the trade name is preferred to the registered
    // one.
    QTest::addRow("beneficiary trade name")
        << TValores{{"NMFANTFORN", "Rápidos"}, {"NMRAZSOCFORN", "Transportes Rápidos Ltda"}} << "BENEFICIARIO"
        << "Rápidos";
    QTest::addRow("total with thousands") << TValores{{"VRAPROVADOSUP", 1234.5}} << "VRAPROVADOSUP" << "1.234,50";
    QTest::addRow("total zero") << TValores{{"VRAPROVADOSUP", 0.0}} << "VRAPROVADOSUP" << "0,00";
    // A null total reads as zero. The value fields of the items differ: valoresDosItens_data
    // expects an empty text for null.
    QTest::addRow("total null shows zero") << TValores{} << "VRAPROVADOSUP" << "0,00";
    QTest::addRow("total negative") << TValores{{"VRAPROVADOSUP", -12.5}} << "VRAPROVADOSUP" << "-12,50";
    QTest::addRow("total one million") << TValores{{"VRAPROVADOSUP", 1000000.0}} << "VRAPROVADOSUP" << "1.000.000,00";
    QTest::addRow("reimbursement S") << TValores{{"IDREEMBSOLISUPR", "S"}} << "IDREEMBSOLISUPR" << "Sim";
    QTest::addRow("reimbursement N") << TValores{{"IDREEMBSOLISUPR", "N"}} << "IDREEMBSOLISUPR" << "Não";
    QTest::addRow("reimbursement other") << TValores{{"IDREEMBSOLISUPR", "X"}} << "IDREEMBSOLISUPR" << "";
}

// Each data row becomes one posted record, and the text is read from that current record. Only the
// field in `campo` is compared, so a row may fill other fields that its text depends on.
void TstExibicao::textos()
{
    QFETCH(TValores, valores);
    QFETCH(QString, campo);
    QFETCH(QString, texto);
    TTelaLocal t;
    TfrmReembSupri &f = t.F;
    Registro(f.cdsReembSupri, valores);
    QCOMPARE(f.cdsReembSupri->FieldByName(campo)->DisplayText(), texto);
}

// The text offered for editing must not fall back to the raw value: status A has to read the same
// in both forms, and the number TEMP has to stay hidden in both.
void TstExibicao::textoDeEdicaoIgualAoDeExibicao()
{
    TTelaLocal t;
    TfrmReembSupri &f = t.F;
    Registro(f.cdsReembSupri, {{"IDSITUSOLISUP", "A"}, {"VRAPROVADOSUP", 1234.5}, {"NRSOLISUPRI", "TEMP"}});
    for (const char *campo : {"IDSITUSOLISUP", "VRAPROVADOSUP", "NRSOLISUPRI", "SOLICITANTE"}) {
        TField *fld = f.cdsReembSupri->FieldByName(QString::fromLatin1(campo));
        QCOMPARE(fld->Text(), fld->DisplayText());
    }
}

// Each row starts from a request in status P, so "P" as the expected code means that the typed
// text was ignored.
void TstExibicao::situacaoPorTexto_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("codigo");
    QTest::addRow("Aprovada") << "Aprovada" << "A";
    QTest::addRow("Concluída") << "Concluída" << "C";
    QTest::addRow("Liberada") << "Liberada" << "L";
    QTest::addRow("lower case changes nothing") << "aprovada" << "P";
    QTest::addRow("trailing blank changes nothing") << "Aprovada " << "P";
    QTest::addRow("code itself changes nothing") << "A" << "P";
}

void TstExibicao::situacaoPorTexto()
{
    QFETCH(QString, texto);
    QFETCH(QString, codigo);
    TTelaLocal t;
    TfrmReembSupri &f = t.F;
    Registro(f.cdsReembSupri, {{"IDSITUSOLISUP", "P"}});
    // A dataset refuses field changes while browsing, so the record has to be in edit state before
    // SetText.
    f.cdsReembSupri->Edit();
    f.cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"))->SetText(texto);
    // AsString reads the stored code; DisplayText would give the word again and hide a wrong
    // conversion.
    QCOMPARE(f.cdsReembSupri->FieldByName(QStringLiteral("IDSITUSOLISUP"))->AsString(), codigo);
}

void TstExibicao::listaVaziaMostraTextosVazios()
{
    TTelaLocal t;
    TfrmReembSupri &f = t.F;
    // Opened without Registro, so there is no current record at all. The text handlers still run
    // and must cope with that, which is a different case from a row of nulls.
    f.cdsReembSupri->CreateDataSet();
    for (const char *campo : {"NMFILISOLI", "APROVACAO", "BENEFICIARIO", "SOLICITANTE", "IDSITUSOLISUP"})
        QCOMPARE(f.cdsReembSupri->FieldByName(QString::fromLatin1(campo))->DisplayText(), QString());
    QCOMPARE(f.dbtNome->Caption(), QString());
}

void TstExibicao::valoresDosItens_data()
{
    QTest::addColumn<QString>("campo");
    QTest::addColumn<Variant>("valor");
    QTest::addColumn<QString>("texto");
    // Three fields by four values make twelve rows, so a format set on one field and forgotten on
    // another shows up by name.
    for (const char *campo : {"VRLIMITESOLISUP", "VRITEMSOLISUP", "VRTOTAL"}) {
        const QString c = QString::fromLatin1(campo);
        QTest::addRow("%s null is empty", campo) << c << Variant::Null() << "";
        QTest::addRow("%s zero", campo) << c << Variant(0.0) << "0,00";
        QTest::addRow("%s 50.01", campo) << c << Variant(50.01) << "50,01";
        QTest::addRow("%s thousands", campo) << c << Variant(1234.5) << "1.234,50";
    }
}

void TstExibicao::valoresDosItens()
{
    QFETCH(QString, campo);
    QFETCH(Variant, valor);
    QFETCH(QString, texto);
    TTelaLocal t;
    TfrmReembSupri &f = t.F;
    Registro(f.cdsItens, {{campo, valor}});
    QCOMPARE(f.cdsItens->FieldByName(campo)->DisplayText(), texto);
    // The copy of the item list shows the same.
    Registro(f.cdsItensJCad, {{campo, valor}});
    QCOMPARE(f.cdsItensJCad->FieldByName(campo)->DisplayText(), texto);
}

// The same texts as in the local tests, now from records sent by the server, and also as the bound
// controls show them.
void TstExibicao::textosDaListaCarregada()
{
    // Declared before `amb` and so destroyed after it, which keeps the dialogs caught while the
    // environment is taken down.
    KmrTest::TTestDialogs dlg;
    TAmbiente amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));
    QVERIFY2(amb.Entra(QStringLiteral("ANA")), qPrintable(amb.Erro));
    TfrmReembSupri *f = amb.AbreTela();
    QVERIFY(f);
    QCOMPARE(dlg.Texts(), QStringList());
    // The move is checked, because the texts below would otherwise be compared with those of
    // whatever request happened to be current.
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    TClientDataSet *r = f->cdsReembSupri;
    QCOMPARE(r->FieldByName(QStringLiteral("SOLICITANTE"))->DisplayText(), QStringLiteral("Seg 17/02/25 Ana Souza"));
    QCOMPARE(r->FieldByName(QStringLiteral("APROVACAO"))->DisplayText(), QStringLiteral("Aguardando aprovação"));
    QCOMPARE(r->FieldByName(QStringLiteral("BENEFICIARIO"))->DisplayText(), QStringLiteral("Ana Souza"));
    QCOMPARE(r->FieldByName(QStringLiteral("VRAPROVADOSUP"))->DisplayText(), QStringLiteral("1.336,50"));
    QCOMPARE(f->dbtNome->Caption(), QStringLiteral("0001 - Matriz São Paulo"));
    QCOMPARE(f->dbeNmSituacao->Text(), QStringLiteral("Pendente"));
    QCOMPARE(f->dbeNmFiliSolicitante->Text(), QStringLiteral("0001 - Matriz São Paulo"));
    QCOMPARE(f->dbeVrTotal->Text(), QStringLiteral("1.336,50"));
    // The controls are not touched here; they have to follow the dataset to the approved request
    // by themselves.
    QVERIFY(VaiPara(f, QStringLiteral("0001"), QStringLiteral("0000000006")));
    QCOMPARE(r->FieldByName(QStringLiteral("APROVACAO"))->DisplayText(), QStringLiteral("Qui 13/02/25 Bruno Lima"));
    QCOMPARE(f->dbeNmSituacao->Text(), QStringLiteral("Aprovada"));
}

// ---------------------------------------------------------------------------- pictures and painting

namespace {

// Each colour enters the set once, so its size is the number of different colours.
int Distintas(const QImage &img)
{
    QSet<QRgb> cores;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            cores.insert(img.pixel(x, y));
    return int(cores.size());
}

/** The darkest channel value among the pixels of `img` (the text's ink). */
int MaisEscuro(const QImage &img)
{
    // Starting at 255 makes a wholly white image return 255, which pinturaPorSituacao takes as a
    // cell without text.
    int minimo = 255;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The lowest of the three channels counts, so grey 110 gives 110, while pure blue
            // gives 0 and would pass as dark ink.
            minimo = std::min({minimo, c.red(), c.green(), c.blue()});
        }
    return minimo;
}

// The comparison is exact: a pixel blended from `cor` and its neighbour at the edge of a letter
// does not count.
bool Contem(const QImage &img, const QColor &cor)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == cor)
                return true;
    return false;
}

} // namespace

void TstExibicao::figuras_data()
{
    QTest::addColumn<int>("bola");
    // The hue is in degrees on the HSV circle.
    QTest::addColumn<int>("matiz");   // -1: no hue (grey)
    QTest::addRow("yellow") << int(StatusImages::TBola::Amarelo) << 60;
    QTest::addRow("green") << int(StatusImages::TBola::Verde) << 120;
    QTest::addRow("blue") << int(StatusImages::TBola::Azul) << 230;
    QTest::addRow("grey") << int(StatusImages::TBola::Cinza) << -1;
}

void TstExibicao::figuras()
{
    QFETCH(int, bola);
    QFETCH(int, matiz);
    const QImage img = StatusImages::Imagem(StatusImages::TBola(bola));
    // The corner points at 16 and the centre at 8.5 used below fit a picture of 17 by 17 pixels;
    // another Tamanho would need them changed.
    QCOMPARE(img.size(), QSize(StatusImages::Tamanho, StatusImages::Tamanho));
    QVERIFY(Distintas(img) <= 16);
    // Olive corners, a round ball that never uses the background colour.
    for (const QPoint p : {QPoint(0, 0), QPoint(16, 0), QPoint(0, 16), QPoint(16, 16)})
        QCOMPARE(img.pixelColor(p), clOlive);
    int olivas = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Adding 0.5 measures from the middle of the pixel. Pixel (8,1) lies exactly 7.0 from
            // the centre and is not inside; pixel (8,2), at 6.0, is.
            const bool dentro = std::hypot(x + 0.5 - 8.5, y + 0.5 - 8.5) < 7.0;
            if (img.pixelColor(x, y) == clOlive) {
                QVERIFY2(!dentro, qPrintable(QStringLiteral("olive inside the ball at %1,%2").arg(x).arg(y)));
                ++olivas;
            }
        }
    QVERIFY(olivas > 0);
    // The gleam is white, the rim grey, the body of the ball's colour.
    QVERIFY(Contem(img, clWhite));
    QCOMPARE(img.pixelColor(8, 1), QColor(128, 128, 128));
    // This sample lies about 2.2 pixels from the centre, far from the grey rim checked above.
    const QColor corpo = img.pixelColor(9, 10);
    // Grey has no hue to compare, so the test for it is a saturation of zero.
    if (matiz < 0) {
        QCOMPARE(corpo.hsvSaturation(), 0);
    } else {
        // A tolerance of 15 degrees accepts 45 to 75 for yellow. The plain difference does not
        // wrap at 360, which is enough for the hues listed here.
        QVERIFY2(std::abs(corpo.hsvHue() - matiz) <= 15, qPrintable(corpo.name()));
        QVERIFY(corpo.hsvSaturation() > 200);
    }
}

namespace {

/** The screen with a trimmed demo list: one request of each status and one of an unknown status. */
struct TTelaPintada {
    // Dlg comes before Amb so that it outlives it.
    KmrTest::TTestDialogs Dlg;
    TAmbiente Amb;
    TfrmReembSupri *F = nullptr;

    // Returns false at the first step that fails, and the tests then print Amb.Erro. The data is
    // trimmed before the log-in and the opening, so the screen's first load already brings the
    // short list.
    bool Abre()
    {
        if (!Amb.Inicia())
            return false;
        // The outer parentheses matter, since the text is put after NOT and must be negated as a
        // whole. Both tables have these two columns, so one condition serves for both.
        const QString manter = QStringLiteral(
            "(CDFILISOLI = '0001' AND NRSOLISUPRI IN ('0000000001', '0000000006', '0000000013', '0000000015', "
            "'0000000002'))");
        // Items go before their requests, so no item is left without its request in between.
        // Request 0000000002 then gets the status X, which stands for a code the screen does not
        // know.
        if (!Amb.Executa(QStringLiteral("DELETE FROM ITSOLISUPRI WHERE NOT ") + manter)
            || !Amb.Executa(QStringLiteral("DELETE FROM SOLISUPRI WHERE NOT ") + manter)
            || !Amb.Executa(QStringLiteral("UPDATE SOLISUPRI SET IDSITUSOLISUP = 'X' WHERE NRSOLISUPRI = '0000000002'")))
            return false;
        if (!Amb.Entra(QStringLiteral("ANA")))
            return false;
        F = Amb.AbreTela();
        if (!F || !F->dbgPadrao)
            return false;
        F->Frame()->resize(1000, 700);
        // Lets the new size reach the grid before anything is measured, because Celula works with
        // rectangles of the laid-out viewport.
        QCoreApplication::processEvents();
        return true;
    }

    /** The painted cell of the grid, as the operator sees it. */
    QImage Celula(int col, int row)
    {
        TDBGrid *g = F->dbgPadrao;
        // repaint() paints at once, where update() would wait for the event loop and the grab
        // might show an older state.
        g->viewport()->repaint();
        const QRect r = g->CellRect(col, row);
        // RGB32 carries no transparency, so the pixels can be compared exactly with opaque
        // colours.
        return g->viewport()->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Finds the grid row of a request by its number alone, which is enough because Abre keeps
    // requests of one branch. Returns -1 when the number is not in the list.
    int Linha(const QString &nr) const
    {
        for (int row = 0; row < F->cdsReembSupri->RecordCount(); ++row) {
            F->cdsReembSupri->SetDisplayRow(row);
            const QString n = F->cdsReembSupri->FieldByName(QStringLiteral("NRSOLISUPRI"))->AsString();
            // The display row is put back before the comparison, so it is reset on the path that
            // returns early as well.
            F->cdsReembSupri->SetDisplayRow(-1);
            if (n == nr)
                return row;
        }
        return -1;
    }
};

} // namespace

void TstExibicao::pinturaPorSituacao_data()
{
    QTest::addColumn<QString>("numero");
    QTest::addColumn<int>("bola");
    QTest::addColumn<bool>("cinza");
    QTest::addRow("pending: yellow") << "0000000001" << int(StatusImages::TBola::Amarelo) << false;
    QTest::addRow("approved: green") << "0000000006" << int(StatusImages::TBola::Verde) << false;
    QTest::addRow("released: blue") << "0000000013" << int(StatusImages::TBola::Azul) << false;
    QTest::addRow("concluded: grey, grey text") << "0000000015" << int(StatusImages::TBola::Cinza) << true;
    QTest::addRow("unknown status: as concluded") << "0000000002" << int(StatusImages::TBola::Cinza) << true;
}

void TstExibicao::pinturaPorSituacao()
{
    QFETCH(QString, numero);
    QFETCH(int, bola);
    QFETCH(bool, cinza);
    TTelaPintada t;
    QVERIFY2(t.Abre(), qPrintable(t.Amb.Erro));
    // Five is the number of requests named in Abre's condition.
    QCOMPARE(t.F->cdsReembSupri->RecordCount(), 5);
    // The current row is another one, so the cells below are painted unselected.
    const int row = t.Linha(numero);
    QVERIFY(row >= 0);
    // Request 1 is made current unless the tested row is the first, in which case request 6 is.
    // This depends on request 1 being displayed in row 0.
    QVERIFY(VaiPara(t.F, QStringLiteral("0001"), row == 0 ? QStringLiteral("0000000006") : QStringLiteral("0000000001")));

    const QImage status = t.Celula(0, row);
    const QImage bolinha = StatusImages::Imagem(StatusImages::TBola(bola));
    // The middle of the cell must have the colour of the middle of the expected picture.
    QCOMPARE(status.pixelColor(status.width() / 2, status.height() / 2), bolinha.pixelColor(8, 8));
    QVERIFY(!Contem(status, clOlive));   // the background of the picture is not drawn

    // Every text column: grey ink for a concluded (or unknown) request, black otherwise.
    for (int col = 1; col < t.F->dbgPadrao->Columns().Count(); ++col) {
        const QImage cell = t.Celula(col, row);
        if (MaisEscuro(cell) == 255)
            continue;   // an empty cell
        // The limits leave a gap between 80 and 100, so ink that is neither clearly black nor
        // clearly grey fails in both cases.
        if (cinza)
            QVERIFY2(MaisEscuro(cell) >= 100, qPrintable(QStringLiteral("column %1: %2").arg(col).arg(MaisEscuro(cell))));
        else
            QVERIFY2(MaisEscuro(cell) < 80, qPrintable(QStringLiteral("column %1: %2").arg(col).arg(MaisEscuro(cell))));
    }
}

void TstExibicao::celulaSelecionadaDeConcluida()
{
    TTelaPintada t;
    QVERIFY2(t.Abre(), qPrintable(t.Amb.Erro));
    TDBGrid *g = t.F->dbgPadrao;
    QVERIFY(VaiPara(t.F, QStringLiteral("0001"), QStringLiteral("0000000015")));
    // The grid takes the focus and column 1, the first text column, is selected, so the cell
    // grabbed below is the selected cell of the current record.
    t.F->FocusTo(g);
    g->SetSelectedIndex(1);
    const int row = t.Linha(QStringLiteral("0000000015"));
    const QImage sel = t.Celula(1, row);
    // Two pixels in from the lower right corner is background, away from the text.
    QCOMPARE(sel.pixelColor(sel.width() - 2, sel.height() - 2), clHighlight);
    QVERIFY(Contem(sel, clWhite));

    // The selected cell of a request of another status keeps the grid's own look.
    QVERIFY(VaiPara(t.F, QStringLiteral("0001"), QStringLiteral("0000000001")));
    const QImage outra = t.Celula(1, t.Linha(QStringLiteral("0000000001")));
    // This is looked for as an exact colour, so one pixel of that grey in the pending request's
    // cell fails the test.
    QVERIFY(!Contem(outra, QColor(110, 110, 110)));
}

void TstExibicao::listaVaziaNadaAlemDoPadrao()
{
    KmrTest::TTestDialogs dlg;
    TAmbiente amb;
    QVERIFY2(amb.Inicia(), qPrintable(amb.Erro));
    // The tables are emptied before the log-in and the opening, items first, so the screen starts
    // on an open dataset without rows.
    QVERIFY(amb.Executa(QStringLiteral("DELETE FROM ITSOLISUPRI")));
    QVERIFY(amb.Executa(QStringLiteral("DELETE FROM SOLISUPRI")));
    QVERIFY2(amb.Entra(QStringLiteral("ANA")), qPrintable(amb.Erro));
    TfrmReembSupri *f = amb.AbreTela();
    QVERIFY(f);
    QVERIFY(f->cdsReembSupri->Active());
    QVERIFY(f->cdsReembSupri->IsEmpty());
    QVERIFY(f->dbgPadrao);
    // Painting an empty list calls the handler with nothing to do; no error reaches the operator.
    TColumn *col = f->dbgPadrao->Columns()[0];
    // Called by hand because a grid without records may have no reason to draw a data cell. The
    // repaint after it covers the normal path.
    f->dbgPadraoDrawColumnCell(f->dbgPadrao, QRect(0, 0, 27, 18), 0, col, TGridDrawState());
    f->dbgPadrao->viewport()->repaint();
    QCOMPARE(dlg.Texts(), QStringList());
}

KMR_GUI_TEST_MAIN(TstExibicao)
#include "tst_exibicao.moc"
