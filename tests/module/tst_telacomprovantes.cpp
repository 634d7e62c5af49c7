// The maintenance screen's receipts and history pages against the real server, through the real
// widgets: a photo of an NFC-e's QR code added from the file dialog shows its key and thumbnail,
// the same receipt is refused on another request, a typed key, viewing, saving a copy, removing,
// the request's guards, and the history of what happened.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_Comprovantes.h"
#include "Documentos.h"
#include "GuiTest.h"
#include "TestDialogs.h"
#include "Imagens.h"
#include "modulefixture.h"
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

using namespace Cli_kmr02000;
using namespace ModuleTest;

namespace {
// Access keys of 44 digits that the tests expect back from the screen. Digits 7 to 20 of both are
// the issuer's CNPJ, 11222333000181, which the screen and the print show as 11.222.333/0001-81.
const QString Nfce = QStringLiteral("35250311222333000181650010000001231000012347");
const QString Nfe = QStringLiteral("43250211222333000181550020000045671876543212");
// Built from Nfce, so it has to stay below it: constants of one source file are initialised in the
// order they are defined. The key is the first part of the parameter, before the first bar.
const QString EnderecoQr = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=%1|2|1|1|0A1B2C3D4E5F").arg(Nfce);
}  // namespace

// Works the receipts and history pages of one open maintenance screen against a real server. Grava
// writes the files to present, Pagina goes to a request and opens its receipts page, and the tests
// then click the page's buttons. Dialogs are answered from lists on m_dialogs (OpenFiles,
// SavePaths, Answers, PreviewPdfs), so an answer has to be queued before the click that asks for
// it. The request numbers are not interchangeable: the tests count on the state the demo data
// gives them, such as 0000000007 being approved.
class tst_ComprovantesTela : public KmrTest::TGuiTest {
    Q_OBJECT
protected:
    void Init() override;
    void Cleanup() override;
private slots:
    void photoOfAQrCode();
    void typedKeyViewSaveRemove();
    void guards();
    void printedWithTheRequest();

private:
    QString Grava(const QString &nome, const QByteArray &bytes);
    TfraComprovantes *Pagina(const QString &nr);

    std::unique_ptr<TAmbiente> m_amb;
    std::unique_ptr<KmrTest::TTestDialogs> m_dialogs;
    QTemporaryDir m_dir;
    TfrmReembSupri *m_f = nullptr;
};

void tst_ComprovantesTela::Init()
{
    m_amb = std::make_unique<TAmbiente>();
    QVERIFY2(m_amb->Inicia(), qPrintable(m_amb->Erro));
    QVERIFY2(m_amb->Entra(QStringLiteral("ANA")), qPrintable(m_amb->Erro));
    m_dialogs = std::make_unique<KmrTest::TTestDialogs>();
    m_f = m_amb->AbreTela();
    QVERIFY(m_f);
}

// m_f is a plain pointer that this class does not delete, so it is dropped before the environment
// it came from.
void tst_ComprovantesTela::Cleanup()
{
    m_f = nullptr;
    m_amb.reset();
    m_dialogs.reset();
}

// Returns the full path, or an empty string when the file cannot be opened or is written short.
// The local QFile closes on return, so the content is on disk before the screen reads it. The
// folder belongs to the test object and outlives a single test; writing a name again replaces the
// file.
QString tst_ComprovantesTela::Grava(const QString &nome, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(nome);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

// Returns null when the request cannot be reached. The frame belongs to the screen and is the same
// for every request, which is why the tests keep using their first pointer after calling this
// again for another one.
TfraComprovantes *tst_ComprovantesTela::Pagina(const QString &nr)
{
    if (!VaiPara(m_f, QStringLiteral("0001"), nr))
        return nullptr;
    TfraComprovantes *p = m_f->fraComprovantes;
    // The operator's change of page, as a click on its tab.
    m_f->pgcPadrao->ChangePageByUser(m_f->pgcPadrao->indexOf(p->tshComprovantes));
    return p;
}

void tst_ComprovantesTela::photoOfAQrCode()
{
    TfraComprovantes *p = Pagina(QStringLiteral("0000000001"));
    QVERIFY(p);
    QVERIFY(p->btnAdicionar->Enabled());
    QVERIFY(!p->btnRemover->Enabled());
    // The name has a space and an accent on purpose of the later checks, which expect it unchanged
    // in the dataset and in the history text.
    const QString foto = Grava(QStringLiteral("cupom do almoço.jpg"),
                               KmrTest::Bytes(KmrTest::ComoFoto(KmrTest::QrCode(EnderecoQr)), "JPEG"));
    m_dialogs->OpenFiles << QStringList{foto};
    QTest::mouseClick(p->btnAdicionar, Qt::LeftButton);
    QVERIFY2(m_dialogs->Errors().isEmpty(), qPrintable(m_dialogs->Errors().join(u'\n')));
    QCOMPARE(m_dialogs->OpensShown.size(), 1);
    QCOMPARE(m_dialogs->OpensShown.first().Title, QStringLiteral("Adicionar comprovante"));
    QCOMPARE(p->cdsComprovantes->RecordCount(), 1);
    QCOMPARE(p->cdsComprovantes->FieldByName(QStringLiteral("NMARQUIVO"))->AsString(), QStringLiteral("cupom do almoço.jpg"));
    // Nothing was typed in the key box: this key was read from the QR code in the photo.
    QCOMPARE(p->cdsComprovantes->FieldByName(QStringLiteral("DSCHAVEACESSO"))->AsString(), Nfce);
    QCOMPARE(p->cdsComprovantes->FieldByName(QStringLiteral("NRCNPJEMIT"))->DisplayText(), QStringLiteral("11.222.333/0001-81"));
    QVERIFY(!p->imgMiniatura->Picture().isNull());
    QVERIFY(p->btnRemover->Enabled() && p->btnAbrir->Enabled());

    // The same receipt on another request is refused, naming the first.
    QVERIFY(Pagina(QStringLiteral("0000000002")));
    // Drops what the first request's steps recorded, so the list compared below holds the refusal
    // alone.
    m_dialogs->Clear();
    m_dialogs->OpenFiles << QStringList{foto};
    QTest::mouseClick(p->btnAdicionar, Qt::LeftButton);
    QCOMPARE(m_dialogs->Errors(), QStringList{QStringLiteral("Comprovante já apresentado na solicitação 0001/0000000001.")});
    QCOMPARE(p->cdsComprovantes->RecordCount(), 0);

    // The first request's history tells of it.
    QVERIFY(VaiPara(m_f, QStringLiteral("0001"), QStringLiteral("0000000001")));
    p->mnuHistorico->Click();
    QCOMPARE(m_f->pgcPadrao->ActivePage(), p->tshHistorico);
    // Locate also moves the dataset to the event it finds, so the operator read next is the one of
    // that same event.
    QVERIFY(p->cdsHistorico->Locate(QStringLiteral("DSEVENTO"),
                                    VarArrayOf({QStringLiteral("Comprovante incluído: cupom do almoço.jpg (chave %1)").arg(Nfce)})));
    QCOMPARE(p->cdsHistorico->FieldByName(QStringLiteral("CDOPERADOR"))->AsString(), QStringLiteral("ANA"));
}

void tst_ComprovantesTela::typedKeyViewSaveRemove()
{
    TfraComprovantes *p = Pagina(QStringLiteral("0000000004"));
    QVERIFY(p);
    QImage pagina(120, 160, QImage::Format_RGB32);
    pagina.fill(Qt::white);
    // The page image is plain white, with no code to read, so the key stored for this file has to
    // come from the box.
    const QByteArray pdf = KmrTest::PdfCom(pagina, QStringLiteral("DANFE"));
    m_dialogs->OpenFiles << QStringList{Grava(QStringLiteral("danfe.pdf"), pdf)};
    p->edtChave->setFocus();
    // Typed in groups of four, as people read it from paper; the stored key is compared without
    // the spaces.
    QTest::keyClicks(p->edtChave, QStringLiteral("4325 0211 2223 3300 0181 5500 2000 0045 6718 7654 3212"));
    QTest::mouseClick(p->btnAdicionar, Qt::LeftButton);
    QVERIFY2(m_dialogs->Errors().isEmpty(), qPrintable(m_dialogs->Errors().join(u'\n')));
    QCOMPARE(p->cdsComprovantes->FieldByName(QStringLiteral("DSCHAVEACESSO"))->AsString(), Nfe);
    // The box is emptied once the receipt is added, so its key does not go on to the next file.
    QVERIFY(p->edtChave->Text().isEmpty());

    // Viewing: the PDF's page inside the host.
    int paginas = -1;
    // Runs while the viewer is open. It has to close the viewer itself, as the click on btnAbrir
    // returns only after the modal screen ends.
    m_amb->OutroModal = [&](TForm *f) {
        auto *v = dynamic_cast<TfrmVisualizaComprovante *>(f);
        paginas = v ? int(v->Paginas.size()) : -2;
        if (v)
            v->btnFechar->Click();
    };
    QTest::mouseClick(p->btnAbrir, Qt::LeftButton);
    QCOMPARE(paginas, 1);

    // A copy saved where the clerk chose.
    const QString copia = m_dir.filePath(QStringLiteral("copia.pdf"));
    m_dialogs->SavePaths << copia;
    QTest::mouseClick(p->btnSalvarCopia, Qt::LeftButton);
    QFile f(copia);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), pdf);

    // Removing asks first; "Não" keeps it.
    m_dialogs->Answers << mrNo;
    QTest::mouseClick(p->btnRemover, Qt::LeftButton);
    QCOMPARE(p->cdsComprovantes->RecordCount(), 1);
    QTest::mouseClick(p->btnRemover, Qt::LeftButton);
    QCOMPARE(m_dialogs->Texts().last(), QStringLiteral("Remove o comprovante danfe.pdf?"));
    QCOMPARE(p->cdsComprovantes->RecordCount(), 0);
}

void tst_ComprovantesTela::guards()
{
    // An approved request: nothing is added, even by a click the buttons would refuse.
    TfraComprovantes *p = Pagina(QStringLiteral("0000000007"));
    QVERIFY(p);
    QVERIFY(!p->btnAdicionar->Enabled());
    // Queued although it must not be used: finding it still in the list afterwards is the proof
    // that no file dialog opened.
    m_dialogs->OpenFiles << QStringList{Grava(QStringLiteral("x.png"), KmrTest::Bytes(QImage(8, 8, QImage::Format_RGB32), "PNG"))};
    // The button is disabled and would ignore a mouse click, so the handler is called directly to
    // reach the guard inside it.
    Dispatch([&] { p->btnAdicionarClick(nullptr); });
    QCOMPARE(m_dialogs->Errors(), QStringList{QStringLiteral("Operação bloqueada! Solicitação está Aprovada.")});
    QCOMPARE(m_dialogs->OpenFiles.size(), 1);   // refused before the file dialog opened
    QCOMPARE(p->cdsComprovantes->RecordCount(), 0);
    // Removes the unused file, or the next click on the button would be given x.png in place of
    // nota.pdf.
    m_dialogs->OpenFiles.clear();

    // A file that is no receipt is refused before it is sent.
    QVERIFY(Pagina(QStringLiteral("0000000001")));
    m_dialogs->Clear();
    // The length is given because the content has a zero byte: without it QByteArray would stop
    // after 3 of the 14 bytes. The name ends in .pdf, so the refusal has to come from the content.
    m_dialogs->OpenFiles << QStringList{Grava(QStringLiteral("nota.pdf"), QByteArray("MZ\x90\x00 not a pdf", 14))};
    QTest::mouseClick(p->btnAdicionar, Qt::LeftButton);
    QCOMPARE(m_dialogs->Errors(), QStringList{QStringLiteral("O arquivo nota.pdf não é PDF, JPEG, PNG nem o XML de uma NF-e/NFC-e.")});
}

void tst_ComprovantesTela::printedWithTheRequest()
{
    TfraComprovantes *p = Pagina(QStringLiteral("0000000001"));
    QVERIFY(p);
    m_dialogs->OpenFiles << QStringList{Grava(QStringLiteral("cupom.jpg"), KmrTest::Bytes(KmrTest::ComoFoto(KmrTest::QrCode(EnderecoQr)), "JPEG"))};
    QTest::mouseClick(p->btnAdicionar, Qt::LeftButton);
    QCOMPARE(p->cdsComprovantes->RecordCount(), 1);
    const QString pdf = m_dir.filePath(QStringLiteral("solicitacao.pdf"));
    // The path where the print preview leaves its PDF, queued before the print button is clicked
    // so that the text can be read back from it.
    m_dialogs->PreviewPdfs << pdf;
    Dispatch([this] { m_f->sbtImprimir->Click(); });
    const QString texto = KmrTest::TextoPdfCorrido(pdf);
    QVERIFY2(texto.contains(QLatin1String("Comprovantes")), qPrintable(texto));
    // The print splits the 44 digits into eleven groups of four, unlike the dataset, which holds
    // them together.
    QVERIFY2(texto.contains(QLatin1String("3525 0311 2223 3300 0181 6500 1000 0001 2310 0001 2347")), qPrintable(texto));
    QVERIFY(texto.contains(QLatin1String("11.222.333/0001-81")));
    // A request without receipts prints no such section.
    QVERIFY(VaiPara(m_f, QStringLiteral("0001"), QStringLiteral("0000000002")));
    // A second name, so that the text checked below cannot be that of the first print.
    const QString outro = m_dir.filePath(QStringLiteral("outra.pdf"));
    m_dialogs->PreviewPdfs << outro;
    Dispatch([this] { m_f->sbtImprimir->Click(); });
    QVERIFY(!KmrTest::TextoPdfCorrido(outro).contains(QLatin1String("Chave de acesso")));
}

KMR_GUI_TEST_MAIN(tst_ComprovantesTela)
#include "tst_telacomprovantes.moc"
