// The screen's three datasets: fields in dataset order with the types and sizes the application
// server's packets carry, labels, visibility, masks, and the sizes that limit what a field holds.
#include "Cli_kmr02000.h"
#include "GuiTest.h"
#include "DBControls.h"
#include "DataSet.h"
#include "Field.h"
#include "ReembSupriPackets.h"
#include <QtTest>

using namespace Cli_kmr02000;

namespace {

// Renders each definition as name, type number and size in one string, so that two lists can be
// compared at once and a mismatch shows readable text. The format must stay identical to the one
// in Campos.
QStringList Definicoes(const QList<TFieldDef> &defs)
{
    QStringList d;
    for (const TFieldDef &f : defs)
        d << QStringLiteral("%1 %2 %3").arg(f.Name).arg(int(f.DataType)).arg(f.Size);
    return d;
}

// Same rendering for the live fields of a dataset. By default calculated fields are skipped,
// because they are not in the server's packets; with soDados false they are listed too.
QStringList Campos(const TDataSet *ds, bool soDados = true)
{
    QStringList d;
    for (const TField *f : ds->Fields())
        if (!soDados || !f->Calculated())
            d << QStringLiteral("%1 %2 %3").arg(f->FieldName()).arg(int(f->DataType())).arg(f->Size());
    return d;
}

/** A screen on local rows only (nothing reaches the server or the database). */
struct TTelaLocal {
    // Held by value, so each TTelaLocal has its own screen, which ends with the test's scope.
    TfrmReembSupri F;
    TTelaLocal()
    {
        // The handlers can be detached only once F is built. From here on, scrolling, editing,
        // inserting or posting a request row does not run the screen's own logic.
        F.cdsReembSupri->AfterScroll = nullptr;
        F.cdsReembSupri->BeforeEdit = nullptr;
        // A new record asks the server for its date and starts an operation; these tests have neither.
        F.cdsReembSupri->OnNewRecord = nullptr;
        F.cdsReembSupri->AfterInsert = nullptr;
        F.cdsReembSupri->BeforePost = nullptr;
        // The data sources react to state changes as well, and Append is such a change.
        F.dtsPadrao->OnStateChange = nullptr;
        F.dtsItens->OnStateChange = nullptr;
    }
};

} // namespace

// Two tests compare complete field lists, and two go through tables of single fields. Each test,
// and each table row, builds its own TTelaLocal, so a value or dataset left open by one cannot
// influence the next.
class TstRegistros : public KmrTest::TGuiTest {
    Q_OBJECT

private slots:
    void camposComoOsDoServidor();
    void copiaDosItens();
    void rotulosEVisibilidade_data();
    void rotulosEVisibilidade();
    void tamanhoLimitaOTexto_data();
    void tamanhoLimitaOTexto();
};

void TstRegistros::camposComoOsDoServidor()
{
    TTelaLocal t;
    // Campos leaves calculated fields out, so an extra one would not show in the list comparison;
    // the fixed total guards against that.
    QCOMPARE(t.F.cdsReembSupri->FieldCount(), 50);
    // The lists are compared position by position, so a field in the wrong place fails just like a
    // wrong type or size.
    QCOMPARE(Campos(t.F.cdsReembSupri), Definicoes(ReembSupriPackets::RequestFieldDefs()));
    QCOMPARE(t.F.cdsItens->FieldCount(), 13);
    QCOMPARE(Campos(t.F.cdsItens), Definicoes(ReembSupriPackets::ItemFieldDefs()));
    // Being last, the calculated field does not shift the positions of those that come from the
    // server.
    TField *apagar = t.F.cdsItens->Fields().last();
    QCOMPARE(apagar->FieldName(), QStringLiteral("APAGAR"));
    QVERIFY(apagar->Calculated());
    QCOMPARE(apagar->DataType(), TFieldType::ftInteger);
    QVERIFY(!apagar->Visible());
}

void TstRegistros::copiaDosItens()
{
    TTelaLocal t;
    // The copy is listed with its calculated fields and the original without, so this also proves
    // that the copy has no calculated field such as APAGAR.
    QCOMPARE(Campos(t.F.cdsItensJCad, false), Campos(t.F.cdsItens));
    // Visibility is where the copy differs: SGUNIDADE, for example, is hidden in cdsItens but must
    // show here.
    for (const TField *f : t.F.cdsItensJCad->Fields())
        QVERIFY2(f->Visible(), qPrintable(f->FieldName()));
    // The same display rule on the money fields of both lists.
    t.F.cdsItensJCad->CreateDataSet();
    t.F.cdsItensJCad->Append();
    t.F.cdsItensJCad->FieldByName(QStringLiteral("VRTOTAL"))->SetAsFloat(1234.5);
    // 1234.5 gains a point for the thousands, a comma for the decimals and a padding zero.
    QCOMPARE(t.F.cdsItensJCad->FieldByName(QStringLiteral("VRTOTAL"))->DisplayText(), QStringLiteral("1.234,50"));
}

// In the dataset column "r" stands for the requests and "i" for the items. A label equal to the
// field name, as for CDCENTCUST, is the expected result for a field without a caption of its own.
void TstRegistros::rotulosEVisibilidade_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("rotulo");
    QTest::addColumn<bool>("visivel");
    QTest::addColumn<QString>("mascara");

    // In a VCL mask, 9999 accepts up to four optional digits, 0 keeps literals out of the stored
    // value, and the final space is the blank character.
    QTest::addRow("requesting branch") << "r" << "CDFILISOLI" << "Filial Solicitante" << true << "9999;0; ";
    QTest::addRow("requested branch") << "r" << "CDFILAPROVSOLI" << "CDFILAPROVSOLI" << false << "9999;0; ";
    QTest::addRow("cost centre") << "r" << "CDCENTCUST" << "CDCENTCUST" << false << "9999;0; ";
    QTest::addRow("status") << "r" << "IDSITUSOLISUP" << "Situação" << true << "";
    QTest::addRow("type name") << "r" << "NMTIPOSUPRI" << "Tipo" << true << "";
    QTest::addRow("requester name") << "r" << "NMOPERSOLI" << "Solicitante" << true << "";
    QTest::addRow("beneficiary") << "r" << "NMFANTFORN" << "Beneficiário" << true << "";
    QTest::addRow("number") << "r" << "NRSOLISUPRI" << "NRSOLISUPRI" << false << "";
    QTest::addRow("approved value") << "r" << "VRAPROVADOSUP" << "VRAPROVADOSUP" << false << "";
    // A hidden field may still carry a caption; label and visibility are checked independently.
    QTest::addRow("conclusion date") << "r" << "DTCONCPRESTCONT" << "Data de Conclusão" << false << "";
    QTest::addRow("item unit") << "i" << "SGUNIDADE" << "Un." << false << "";
    // Two item fields share the label Código, but only CDARVPROD is visible, so the user sees one
    // such column.
    QTest::addRow("item internal code") << "i" << "CDPRODSOLISUP" << "Código" << false << "";
    QTest::addRow("item code") << "i" << "CDARVPROD" << "Código" << true << "";
    QTest::addRow("item name") << "i" << "NMPRODUTO" << "Nome" << true << "";
    QTest::addRow("item quantity") << "i" << "QTPRODSOLISUP" << "Quantidade" << true << "";
    QTest::addRow("item limit") << "i" << "VRLIMITESOLISUP" << "Valor Limite" << false << "";
    QTest::addRow("item value") << "i" << "VRITEMSOLISUP" << "Valor Item" << true << "";
    QTest::addRow("item total") << "i" << "VRTOTAL" << "Total" << true << "";
    QTest::addRow("item accountability") << "i" << "IDREEMBVRPROD" << "Presta Conta" << false << "";
}

void TstRegistros::rotulosEVisibilidade()
{
    QFETCH(QString, dataset);
    QFETCH(QString, campo);
    QFETCH(QString, rotulo);
    QFETCH(bool, visivel);
    QFETCH(QString, mascara);
    TTelaLocal t;
    // Any value other than "r" selects the items.
    TField *f = (dataset == QLatin1String("r") ? t.F.cdsReembSupri : t.F.cdsItens)->FieldByName(campo);
    QCOMPARE(f->DisplayLabel(), rotulo);
    QCOMPARE(f->Visible(), visivel);
    QCOMPARE(f->EditMask(), mascara);
}

void TstRegistros::tamanhoLimitaOTexto_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<int>("tamanho");
    // The rows named "without a size" expect 20 characters, the VCL default for a string field.
    QTest::addRow("proposal number without a size") << "r" << "NRPROPOSFAS" << 20;
    QTest::addRow("supplier registration without a size") << "r" << "NRINSJURFORN" << 20;
    QTest::addRow("client registration without a size") << "r" << "NRINSJURCLIE" << 20;
    QTest::addRow("item code without a size") << "i" << "CDARVPROD" << 20;
    QTest::addRow("observations") << "r" << "DSOBSSOLISUP" << 2000;
    QTest::addRow("request number") << "r" << "NRSOLISUPRI" << 10;
}

void TstRegistros::tamanhoLimitaOTexto()
{
    QFETCH(QString, dataset);
    QFETCH(QString, campo);
    QFETCH(int, tamanho);
    TTelaLocal t;
    TClientDataSet *ds = dataset == QLatin1String("r") ? t.F.cdsReembSupri : t.F.cdsItens;
    ds->CreateDataSet();
    // A field takes a value only while its dataset is in an edit state, hence the new row.
    ds->Append();
    TField *f = ds->FieldByName(campo);
    // Writes five characters too many. For NRSOLISUPRI, with size 10, 15 sevens go in and 10 must
    // come back: the surplus is cut off without an error.
    f->SetAsString(QString(tamanho + 5, u'7'));
    QCOMPARE(f->AsString(), QString(tamanho, u'7'));
    // The observations also have a memo on the screen, whose typing limit must agree with the
    // field; otherwise text the user typed could be cut when stored.
    if (campo == QLatin1String("DSOBSSOLISUP"))
        QCOMPARE(t.F.mmoObservacao->MaxLength(), 2000);
}

KMR_GUI_TEST_MAIN(TstRegistros)
#include "tst_registros.moc"
