// The frames' printed documents and exports: a document painted into a real PDF and read back with
// pdftotext (texts, accents, wrapping, page breaks, page numbers, progress), the workstation's page
// setup through the scripted dialogs, and tables written to XLSX and CSV and read back.
#include "DataSet.h"
#include "DateTime.h"
#include "Documentos.h"
#include "Exporta.h"
#include "Field.h"
#include "FrmPadrao.h"
#include "Menus.h"
#include "GuiTest.h"
#include "Impressao.h"
#include "SysUtils.h"
#include "TestDialogs.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest/QTest>

using namespace KmrTest;

// The functions share one temporary folder and one stored page setup, and QTest runs them in the
// order they are declared. A function that changes the page setup must put it back, as
// configuracao does.
class TstImpressao : public TGuiTest {
    Q_OBJECT

    // KMR_KEEP_DIR keeps the documents written for a look.
    QTemporaryDir m_dir{qEnvironmentVariable("KMR_KEEP_DIR", QDir::tempPath()) + QStringLiteral("/tst_impressao-XXXXXX")};
    // File names are fixed for each function, so the data rows of one function overwrite each
    // other's file and a kept folder holds the last row's output.
    QString Caminho(const QString &nome) const { return m_dir.filePath(nome); }

    /** A document with a header, fields, a paragraph and a table of `linhas` rows. */
    static void Monta(Impressao::TDocumento &doc, int linhas)
    {
        // This title is counted once per page by paginas, so it must not turn up in any other text
        // of the document.
        doc.Titulo = QStringLiteral("Reembolso de Suprimento de Valores");
        doc.Cabecalho = {QStringLiteral("Empresa: 01 - Kalvora Comércio Ltda"), QStringLiteral("Filial: 0001 - Matriz São Paulo")};
        doc.CodTela = QStringLiteral("KMR02000");
        doc.Rodape = QStringLiteral("Impresso por ANA - Ana Souza em 14/03/2025 10:22");
        doc.Secao(QStringLiteral("Solicitação"));
        doc.Campos({{QStringLiteral("Situação"), QStringLiteral("Concluída")},
                    {QStringLiteral("Beneficiário"), QStringLiteral("Açougue e Padaria Conceição")}});
        doc.Texto(QStringLiteral("Observação: reunião em Niterói"));
        doc.Tabela({{QStringLiteral("Código"), 1}, {QStringLiteral("Descrição"), 3}, {QStringLiteral("Valor"), 1, Impressao::TAlinhamento::Direita}},
                   linhas,
                   [](int r) {
                       // Rows are labelled from 1 while r counts from 0, so r = 2 gives L00003.
                       // The second column is the same on each row, which lets a test count the
                       // rows by counting that text.
                       return QStringList{QStringLiteral("L%1").arg(r + 1, 5, 10, QLatin1Char('0')), QStringLiteral("Café à vontade"),
                                          QStringLiteral("1.234,56")};
                   },
                   {{QString(), QStringLiteral("Total"), QStringLiteral("9.876,54")}});
        doc.Assinaturas({QStringLiteral("Solicitante\nAna Souza"), QStringLiteral("Aprovador\nBruno Lima")});
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The folder is removed at the end unless KMR_KEEP_DIR is set to something; an empty value
        // counts as not set.
        m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("KMR_KEEP_DIR"));
        // The workstation's settings of this run live in the test's folder.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // Fails instead of skipping, because without these tools nothing written here could be
        // read back and a skipped run would look like a good one.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
            QFAIL("pdftotext (poppler-utils) and unzip are needed: scripts/setup installs them");
    }

    void documento()
    {
        Impressao::TDocumento doc;
        Monta(doc, 3);
        const QString pdf = Caminho(QStringLiteral("documento.pdf"));
        // The page count is taken twice, from the return value of GravaPdf and from the finished
        // file, so a wrong count on either side is noticed.
        QCOMPARE(Impressao::GravaPdf(doc, pdf), 1);
        QCOMPARE(PaginasPdf(pdf), 1);
        const QString texto = TextoPdfCorrido(pdf);
        // L00001 and L00003 are the first and last of the three rows, so a row dropped at either
        // end of the table is found.
        for (const char *esperado :
             {"Reembolso de Suprimento de Valores", "KMR02000", "Empresa: 01 - Kalvora Comércio Ltda",
              "Filial: 0001 - Matriz São Paulo", "Solicitação", "Situação", "Concluída", "Beneficiário",
              "Açougue e Padaria Conceição", "Observação: reunião em Niterói", "Código", "Descrição", "Valor",
              "L00001", "L00003", "Café à vontade", "1.234,56", "Total", "9.876,54", "Solicitante", "Ana Souza",
              "Aprovador", "Bruno Lima", "Impresso por ANA - Ana Souza em 14/03/2025 10:22", "Página 1 de 1"})
            QVERIFY2(texto.contains(QString::fromUtf8(esperado)), esperado);
    }

    void quebraDeLinha_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addRow("nome longo, em palavras") << QStringLiteral(
            "Associação Beneficente dos Funcionários da Companhia Metropolitana de Transportes Urbanos de São José dos Campos");
        // 93 characters without a space: breaking between words cannot help, the word itself has
        // to be split. The accented end shows that its tail was not cut off.
        QTest::addRow("palavra mais larga que a coluna") << QString(90, QLatin1Char('X')) + QStringLiteral("ÇÃO");
        // The sentence has 28 characters with its final space, so 72 copies make 2016 and the cut
        // to 2000 ends inside a word: the last copy is only "Despesa de v".
        QTest::addRow("observação de 2000 caracteres") << QStringLiteral("Despesa de viagem à filial. ").repeated(72).left(2000);
        // Contains an empty line between two line breaks, so the operator's own breaks and the
        // blank line have to pass without losing the text after them.
        QTest::addRow("linhas quebradas pelo operador") << QStringLiteral("primeira linha\nsegunda linha\n\nquarta");
    }
    void quebraDeLinha()
    {
        // Every character reaches the page, in a narrow table column and in a fields cell alike.
        QFETCH(QString, texto);
        Impressao::TDocumento doc;
        // The same text goes into a field here and into the table's narrow column A below, which
        // is why the checks expect everything twice.
        doc.Campos({{QStringLiteral("Nome"), texto}, {QStringLiteral("Outro"), QStringLiteral("ao lado")}}, 2);
        doc.Tabela({{QStringLiteral("A"), 1}, {QStringLiteral("B"), 1}, {QStringLiteral("C"), 6}}, 1,
                   [&](int) { return QStringList{texto, QStringLiteral("meio"), QStringLiteral("fim")}; });
        const QString pdf = Caminho(QStringLiteral("quebra.pdf"));
        const int paginas = Impressao::GravaPdf(doc, pdf);
        QVERIFY(paginas >= 1);
        if (paginas == 1) {
            QString corrido = TextoPdf(pdf);
            // Wrapping puts line breaks at places the test cannot know, so all white space is
            // removed from both the output and the expected text before they are compared.
            corrido.remove(QRegularExpression(QStringLiteral("\\s")));
            QString esperado = texto;
            esperado.remove(QRegularExpression(QStringLiteral("\\s")));
            QCOMPARE(corrido.count(esperado), 2);
        } else {
            // Continued on the next pages (between the pages' header and footer): every word of
            // it twice, none lost or doubled at a page break.
            const QStringList saida = TextoPdf(pdf).remove(QRegularExpression(QStringLiteral("Página \\d+ de \\d+"))).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            // The page numbers were taken out of saida because the "de" in "Página 1 de 2" would
            // add to the count of the same word in the text.
            const QStringList palavras = texto.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            // Counts whole words: in the 2000-character case "Despesa" occurs 72 times and must be
            // found 144 times, and the cut-off "v" is counted apart from "viagem". Repeated words
            // only repeat the same check.
            for (const QString &p : palavras)
                QCOMPARE(saida.count(p), 2 * palavras.count(p));
        }
    }

    void paginas_data()
    {
        QTest::addColumn<int>("linhas");
        // Without rows the table still has to print its header and its total, since the counts
        // below are checked for this case too.
        QTest::addRow("nenhuma linha") << 0;
        QTest::addRow("uma página") << 20;
        QTest::addRow("várias páginas") << 400;
        QTest::addRow("lista longa") << 3000;
    }
    void paginas()
    {
        QFETCH(int, linhas);
        Impressao::TDocumento doc;
        Monta(doc, linhas);
        const QString pdf = Caminho(QStringLiteral("paginas.pdf"));
        const int paginas = Impressao::GravaPdf(doc, pdf);
        QCOMPARE(PaginasPdf(pdf), paginas);
        // A lower bound in whole numbers: 400 rows need more than 5 pages and 3000 rows more than
        // 37. Rows squeezed or painted over each other would give fewer.
        if (linhas >= 400)
            QVERIFY(paginas > linhas / 80);
        const QString texto = TextoPdf(pdf);
        // Every page has the header and its number; the table's header starts every page it is on.
        QCOMPARE(texto.count(QStringLiteral("Reembolso de Suprimento de Valores")), paginas);
        for (int p = 1; p <= paginas; ++p)
            QVERIFY2(texto.contains(QStringLiteral("Página %1 de %2").arg(p).arg(paginas)), qPrintable(QString::number(p)));
        // The word appears only in the table's header, so this also requires that no page is left
        // with just the signatures; such a page would make the count one short.
        QCOMPARE(texto.count(QStringLiteral("Descrição")), paginas);
        // No row lost or doubled, the total once.
        QCOMPARE(texto.count(QStringLiteral("Café à vontade")), linhas);
        // The last label is looked for by number, L00400 for 400 rows. With no rows it would be
        // L00000, which is never printed.
        if (linhas > 0)
            QVERIFY(texto.contains(QStringLiteral("L%1").arg(linhas, 5, 10, QLatin1Char('0'))));
        // The total belongs after the last row only, unlike the header, which is repeated on each
        // page.
        QCOMPARE(texto.count(QStringLiteral("9.876,54")), 1);
    }

    void progresso()
    {
        // A long table hands control back in bounded steps, on both passes, and ends at the total.
        Impressao::TDocumento doc;
        Monta(doc, 2000);
        QList<int> passos;
        // Called from inside GravaPdf. A failing QCOMPARE here leaves only the lambda: the failure
        // is recorded, but the document is still written and the checks below still run. The total
        // of 4000 is 2000 rows times two passes.
        doc.Progresso = [&](int feitas, int total) {
            QCOMPARE(total, 4000);
            passos << feitas;
        };
        Impressao::GravaPdf(doc, Caminho(QStringLiteral("progresso.pdf")));
        // Steps of at most Passo rows need at least this many calls to reach 4000.
        QVERIFY(passos.size() >= 4000 / Impressao::TDocumento::Passo);
        // Equal neighbours are allowed, so a call may report no advance, but the count must not go
        // back, not even between the first pass and the second.
        for (int i = 1; i < passos.size(); ++i)
            QVERIFY(passos.at(i) >= passos.at(i - 1) && passos.at(i) - passos.at(i - 1) <= Impressao::TDocumento::Passo);
        QCOMPARE(passos.last(), 4000);
    }

    void configuracao()
    {
        TTestDialogs dialogs;
        // Nothing remembered: A4 portrait.
        QPrinter inicial(QPrinter::HighResolution);
        // Each check loads into a new QPrinter, so what it finds can only come from the stored
        // setup and not from an earlier load. This first one needs an untouched settings folder,
        // so no earlier function may confirm a page setup.
        Impressao::CarregaConfiguracao(inicial);
        QCOMPARE(inicial.pageLayout().pageSize().id(), QPageSize::A4);
        QCOMPARE(inicial.pageLayout().orientation(), QPageLayout::Portrait);

        // Confirmed: remembered for the next documents of this workstation.
        const QPageLayout escolha(QPageSize(QPageSize::A5), QPageLayout::Landscape, QMarginsF(10, 12, 10, 12),
                                  QPageLayout::Millimeter);
        // Size, orientation and margins all differ from what was loaded above, and the 10 and 12
        // mm margins differ from each other, so a margin stored under the wrong side is noticed.
        dialogs.PageLayouts << escolha;
        QVERIFY(Impressao::ConfiguraImpressora());
        QCOMPARE(dialogs.PageSetupsShown.size(), 1);
        QPrinter depois(QPrinter::HighResolution);
        Impressao::CarregaConfiguracao(depois);
        QCOMPARE(depois.pageLayout().pageSize().id(), QPageSize::A5);
        QCOMPARE(depois.pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(depois.pageLayout().margins(QPageLayout::Millimeter), QMarginsF(10, 12, 10, 12));

        // The preview opens on it; cancelling the page setup changes nothing.
        Impressao::TDocumento doc;
        Monta(doc, 1);
        const QString pdf = Caminho(QStringLiteral("a5.pdf"));
        // A queued path makes the scripted preview print into that file; with nothing queued it
        // counts as closed, which is what previewFechado relies on.
        dialogs.PreviewPdfs << pdf;
        QVERIFY(Impressao::Visualiza(doc, QStringLiteral("Imprimir"), QStringLiteral("doc")));
        QCOMPARE(dialogs.PreviewsShown.last().Layout.pageSize().id(), QPageSize::A5);
        QVERIFY(QFile::exists(pdf));
        // The only queued layout was used up by the first call, so this page setup counts as
        // cancelled and the A5 setup must survive it.
        QVERIFY(!Impressao::ConfiguraImpressora());
        QPrinter cancelado(QPrinter::HighResolution);
        Impressao::CarregaConfiguracao(cancelado);
        QCOMPARE(cancelado.pageLayout().pageSize().id(), QPageSize::A5);

        // Back to A4 for the other functions.
        dialogs.PageLayouts << QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                           QPageLayout::Millimeter);
        // The setup is stored outside the dialogs object and would otherwise outlive this
        // function, so the later previews would open on A5 landscape.
        QVERIFY(Impressao::ConfiguraImpressora());
    }

    void previewFechado()
    {
        // A preview closed without printing writes nothing and says so.
        TTestDialogs dialogs;
        Impressao::TDocumento doc;
        Monta(doc, 1);
        // No path is queued in PreviewPdfs, so the preview is shown and closed; the false result
        // is how a caller learns that nothing was printed.
        QVERIFY(!Impressao::Visualiza(doc, QStringLiteral("Imprimir"), QStringLiteral("doc")));
        QCOMPARE(dialogs.PreviewsShown.size(), 1);
        QCOMPARE(dialogs.PreviewsShown.first().Title, QStringLiteral("Imprimir"));
    }

    void listagemDoFrame()
    {
        // The frame's own listing: the grid's columns over every row, with the grid's texts, under
        // the screen's caption and code; the current row stays.
        TTestDialogs dialogs;
        // Declared before the dataset, so it is destroyed after it. That is why the data source is
        // detached by hand at the end of the function.
        TfrmPadrao f;
        f.SetCaption(QStringLiteral("Cadastro de Filiais"));
        f.lblCodTela->SetCaption(QStringLiteral("KMR09999"));
        TClientDataSet cds;
        (new TStringField(&cds, QStringLiteral("CODIGO"), 4))->SetDisplayLabel(QStringLiteral("Código"));
        auto *nome = new TStringField(&cds, QStringLiteral("NOME"), 30);
        nome->SetDisplayLabel(QStringLiteral("Descrição"));
        // Adds a word that is not in the stored data. Finding "Filial Niterói" in the PDF proves
        // that the listing prints the text the grid shows and not the raw value.
        nome->OnGetText = [](TField *s, QString &t, bool) { t = QStringLiteral("Filial ") + s->AsString(); };
        (new TFloatField(&cds, QStringLiteral("VALOR")))->SetDisplayLabel(QStringLiteral("Valor"));
        cds.CreateDataSet();
        for (const char *n : {"Niterói", "São José", "Maceió"}) {
            cds.Append();
            cds.FieldByName(QStringLiteral("CODIGO"))->SetAsString(QString::number(cds.RecordCount() + 1));
            cds.FieldByName(QStringLiteral("NOME"))->SetAsString(QString::fromUtf8(n));
            cds.FieldByName(QStringLiteral("VALOR"))->SetAsFloat(1234.5);
            cds.Post();
        }
        // Moves to the second of three rows. A listing that left the dataset on the first or the
        // last row would then fail the RecNo check at the end.
        cds.First();
        cds.Next();
        f.dtsPadrao->SetDataSet(&cds);
        const QString pdf = Caminho(QStringLiteral("frame.pdf"));
        // Queued before the click, because the click runs the whole listing, preview included,
        // before it returns.
        dialogs.PreviewPdfs << pdf;
        f.mnuListagem->Click();
        QCOMPARE(dialogs.PreviewsShown.size(), 1);
        QCOMPARE(dialogs.PreviewsShown.first().Title, QStringLiteral("Listagem - Cadastro de Filiais"));
        const QString texto = TextoPdfCorrido(pdf);
        for (const char *t : {"Cadastro de Filiais", "KMR09999", "Código", "Descrição", "Valor", "Filial Niterói",
                              "Filial São José", "Filial Maceió", "Impresso por", "Página 1 de 1"})
            QVERIFY2(texto.contains(QString::fromUtf8(t)), t);
        QCOMPARE(cds.RecNo(), 2);
        // Cds is destroyed before the frame, so the data source must let go of it here or the
        // frame would be left pointing to a destroyed dataset.
        f.dtsPadrao->SetDataSet(nullptr);
    }

    // ---- export ----

    void exporta_data()
    {
        QTest::addColumn<bool>("planilha");
        QTest::addRow("XLSX") << true;
        QTest::addRow("CSV") << false;
    }
    void exporta()
    {
        QFETCH(bool, planilha);
        TClientDataSet cds;
        new TStringField(&cds, QStringLiteral("CODIGO"), 10);
        auto *nome = new TStringField(&cds, QStringLiteral("NOME"), 60);
        // Changes only the shown text, so CONCEIÇÃO in the output proves that the Nome column is
        // exported with its display text while the record keeps Conceição.
        nome->OnGetText = [](TField *f, QString &t, bool) { t = f->AsString().toUpper(); };
        new TDateTimeField(&cds, QStringLiteral("DATA"));
        new TFloatField(&cds, QStringLiteral("VALOR"));
        new TFloatField(&cds, QStringLiteral("QTDE"));
        cds.CreateDataSet();
        // With nulos set, the date and both numbers stay null and the d, v and q arguments are
        // ignored.
        auto linha = [&](const QString &c, const QString &n, double d, double v, double q, bool nulos = false) {
            cds.Append();
            cds.FieldByName(QStringLiteral("CODIGO"))->SetAsString(c);
            cds.FieldByName(QStringLiteral("NOME"))->SetAsString(n);
            if (!nulos) {
                cds.FieldByName(QStringLiteral("DATA"))->SetAsDateTime(TDateTime(d));
                cds.FieldByName(QStringLiteral("VALOR"))->SetAsFloat(v);
                cds.FieldByName(QStringLiteral("QTDE"))->SetAsFloat(q);
            }
            cds.Post();
        };
        const double dia = EncodeDate(2025, 3, 14).Value;   // 45730, also Excel's serial
        // The semicolon and the quotes are the characters that CSV itself uses, so this name must
        // come out quoted with its inner quotes doubled.
        linha(QStringLiteral("0001"), QStringLiteral("Conceição; \"Filial\""), dia, 1234.5, 2.5);
        // Two texts that a spreadsheet could take for formulas, next to a real negative number
        // that must stay a number.
        linha(QStringLiteral("=1+1"), QStringLiteral("-negativo"), dia + 1, -0.1, 1);
        linha(QStringLiteral("0003"), QStringLiteral("sem valores"), 0, 0, 0, true);
        cds.First();
        using Exporta::TTipo;
        const Exporta::TTabela t = Exporta::DoDataSet(&cds, QStringLiteral("Lista: teste"),
                                                      {{QStringLiteral("Código"), QStringLiteral("CODIGO")},
                                                       {QStringLiteral("Nome"), QStringLiteral("NOME"), TTipo::Texto, 20, true},
                                                       {QStringLiteral("Data"), QStringLiteral("DATA"), TTipo::Data},
                                                       {QStringLiteral("Valor"), QStringLiteral("VALOR"), TTipo::Dinheiro},
                                                       {QStringLiteral("Qtde"), QStringLiteral("QTDE"), TTipo::Numero}});
        // Taken before either file is written, so the check at the end covers the reading of the
        // rows during the export.
        const int recNo = cds.RecNo();
        if (planilha) {
            const QString xlsx = Caminho(QStringLiteral("lista.xlsx"));
            Exporta::Xlsx(t, xlsx);
            const TPlanilhaXlsx p = LePlanilha(xlsx);
            QVERIFY(p.Lida);
            // Freezing at A2 keeps the header row in view. The filter range A1:E4 is five columns
            // by the header and three records.
            QCOMPARE(p.Congelado, QStringLiteral("A2"));
            QCOMPARE(p.Autofiltro, QStringLiteral("A1:E4"));
            // Accepts text stored in the cell or in the shared string table, as both are valid in
            // XLSX.
            auto texto = [&](const char *ref, const QString &valor) {
                const TCelulaXlsx c = p.Celulas.value(QString::fromLatin1(ref));
                QVERIFY2(c.Tipo == QLatin1String("inlineStr") || c.Tipo == QLatin1String("s"), ref);
                QCOMPARE(c.Valor, valor);
            };
            // A cell without a type is a number in XLSX, so a missing type and "n" are both
            // accepted. The format is compared too, since only it tells a date from an amount.
            auto numero = [&](const char *ref, double valor, const QString &formato) {
                const TCelulaXlsx c = p.Celulas.value(QString::fromLatin1(ref));
                QVERIFY2(c.Tipo.isEmpty() || c.Tipo == QLatin1String("n"), ref);
                QCOMPARE(c.Valor.toDouble(), valor);
                QCOMPARE(c.Formato, formato);
            };
            texto("A1", QStringLiteral("Código"));
            texto("E1", QStringLiteral("Qtde"));
            texto("A2", QStringLiteral("0001"));   // leading zeros kept: a text, not a number
            texto("B2", QStringLiteral("CONCEIÇÃO; \"FILIAL\""));
            texto("A3", QStringLiteral("=1+1"));   // a text cell, never a formula
            QVERIFY(!MembroZip(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")).contains("<f>"));
            // Dates are written as serial numbers with a date format, so they still sort and
            // calculate as dates.
            numero("C2", 45730, QStringLiteral("dd/mm/yyyy"));
            numero("D2", 1234.5, QStringLiteral("[$R$-416] #,##0.00;-[$R$-416] #,##0.00"));
            numero("D3", -0.1, QStringLiteral("[$R$-416] #,##0.00;-[$R$-416] #,##0.00"));
            numero("E2", 2.5, QStringLiteral("#,##0.###"));
            // Row 4 is the record with nulls. Its cells must be absent, because a zero would show
            // as an amount or a date that nobody entered.
            for (const char *vazia : {"C4", "D4", "E4"})
                QVERIFY2(!p.Celulas.contains(QString::fromLatin1(vazia)), vazia);
        } else {
            const QString csv = Caminho(QStringLiteral("lista.csv"));
            Exporta::Csv(t, csv);
            QFile f(csv);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding of the
            // accents. It is three bytes long, hence the mid(3) below.
            QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
            const QStringList linhas = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
            // Texts that start with = or - get an apostrophe in front, while the number -0,10 does
            // not. Nulls leave empty places between the semicolons, and the empty last entry comes
            // from the line break that ends the last row.
            QCOMPARE(linhas, (QStringList{QStringLiteral("Código;Nome;Data;Valor;Qtde"),
                                          QStringLiteral("0001;\"CONCEIÇÃO; \"\"FILIAL\"\"\";14/03/2025;1234,50;2,5"),
                                          QStringLiteral("'=1+1;'-NEGATIVO;15/03/2025;-0,10;1"),
                                          QStringLiteral("0003;SEM VALORES;;;"), QString()}));
        }
        QCOMPARE(cds.RecNo(), recNo);   // read without moving
    }

    void exportaFalha_data()
    {
        QTest::addColumn<bool>("planilha");
        QTest::addRow("XLSX") << true;
        QTest::addRow("CSV") << false;
    }
    void exportaFalha()
    {
        // A folder that does not exist: a clear error, no file.
        QFETCH(bool, planilha);
        // Built by hand without a dataset, so the only thing that can go wrong is opening the
        // file.
        Exporta::TTabela t;
        t.Colunas = {{QStringLiteral("A")}};
        t.Linhas = 1;
        // Writes to c[0] without resizing, so the exporter must pass in a list that already has a
        // cell for the one column.
        t.Leitor = [](int, std::vector<Exporta::TCelula> &c) { c[0].SetTexto(QStringLiteral("x")); };
        const QString caminho = Caminho(QStringLiteral("nao/existe/arquivo"));
        try {
            planilha ? Exporta::Xlsx(t, caminho) : Exporta::Csv(t, caminho);
            QFAIL("no error");
        } catch (const Exception &e) {
            // Only the start of the message is compared, which leaves the rest free to name the
            // file or the reason.
            QVERIFY2(e.Message().startsWith(QStringLiteral("Não foi possível")), qPrintable(e.Message()));
        }
        QVERIFY(!QFile::exists(caminho));
    }
};

KMR_GUI_TEST_MAIN(TstImpressao)
#include "tst_impressao.moc"
