// The workstation's reading of receipts: an NFC-e QR code in a photo and in a PDF, thumbnails,
// and files that must be refused without being decoded or without a crash.
#include "Imagens.h"
#include "LeitorComprovante.h"

#include <QGuiApplication>
#include <QtTest/QTest>

using namespace Comprovante;

namespace {
const QString Chave = QStringLiteral("35250311222333000181650010000001231000012347");
const QString Endereco = QStringLiteral("https://www.nfce.fazenda.sp.gov.br/qrcode?p=%1|2|1|1|0A1B2C3D4E5F").arg(Chave);
}  // namespace

class tst_LeitorComprovante : public QObject {
    Q_OBJECT
private slots:
    void keyFromFiles_data();
    void keyFromFiles();
    void thumbnails();
    void badFiles_data();
    void badFiles();
};

void tst_LeitorComprovante::keyFromFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("chave");
    const QImage qr = KmrTest::QrCode(Endereco);
    QTest::addRow("PNG of the code") << KmrTest::Bytes(qr, "PNG") << Chave;
    QTest::addRow("JPEG photo of a receipt") << KmrTest::Bytes(KmrTest::ComoFoto(qr), "JPEG") << Chave;
    QTest::addRow("photo turned on its side")
        << KmrTest::Bytes(KmrTest::ComoFoto(qr).transformed(QTransform().rotate(90)), "JPEG") << Chave;
    QTest::addRow("PDF with the code") << KmrTest::PdfCom(qr, QStringLiteral("Cupom fiscal eletrônico")) << Chave;
    QTest::addRow("QR code of a web address") << KmrTest::Bytes(KmrTest::QrCode(QStringLiteral("https://example.com/")), "PNG") << QString();
    QTest::addRow("photo without a code") << KmrTest::Bytes(KmrTest::ComoFoto(QImage(100, 100, QImage::Format_RGB32)), "JPEG") << QString();
}

void tst_LeitorComprovante::keyFromFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, chave);
    QCOMPARE(LeitorComprovante::ChaveDoArquivo(bytes, TipoPorConteudo(bytes)), chave);
}

void tst_LeitorComprovante::thumbnails()
{
    const QImage qr = KmrTest::QrCode(Endereco);
    const QImage deFoto = LeitorComprovante::Miniatura(KmrTest::Bytes(KmrTest::ComoFoto(qr), "JPEG"), TTipo::Jpeg, 96);
    QCOMPARE(deFoto.height(), 96);
    QCOMPARE(deFoto.width(), 72);
    const QImage dePdf = LeitorComprovante::Miniatura(KmrTest::PdfCom(qr), TTipo::Pdf, 96);
    QCOMPARE(dePdf.height(), 96);   // A4 stands upright
    QVERIFY(dePdf.width() < 96);
    QVERIFY(LeitorComprovante::Miniatura("<?xml version=\"1.0\"?><a/>", TTipo::Xml, 96).isNull());
    // A large photo is decoded small, to the side asked.
    const QImage pequena = LeitorComprovante::DecodificaImagem(KmrTest::Bytes(KmrTest::ComoFoto(qr, 3000, 4000), "JPEG"), nullptr, 800);
    QCOMPARE(pequena.height(), 800);
    QCOMPARE(pequena.width(), 600);
}

void tst_LeitorComprovante::badFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("erro");
    const QByteArray png = KmrTest::Bytes(KmrTest::QrCode(Endereco), "PNG");
    const QByteArray jpeg = KmrTest::Bytes(KmrTest::ComoFoto(KmrTest::QrCode(Endereco)), "JPEG");
    QByteArray enorme = png;   // the header says 20,000 x 20,000 (the size check comes before the CRC)
    for (int i : {16, 20}) {
        enorme[i] = 0; enorme[i + 1] = 0; enorme[i + 2] = char(0x4E); enorme[i + 3] = char(0x20);
    }
    QTest::addRow("PNG claiming 400 megapixels") << enorme << QStringLiteral("grande demais");
    QTest::addRow("PNG cut in half") << png.left(png.size() / 2) << QStringLiteral("danificada");
    QTest::addRow("JPEG cut after its header") << jpeg.left(400) << QStringLiteral("danificada");
    // The decoder skips FF 00 and what follows up to the next marker, so it reads the photo's own
    // frame header; the header check must not take FF 00 for a segment that hides that frame and
    // lands on a 1 x 1 frame kept in a comment.
    qsizetype fimSof = 2;
    while (uchar(jpeg[fimSof + 1]) != 0xC0)
        fimSof += 2 + ((uchar(jpeg[fimSof + 2]) << 8) | uchar(jpeg[fimSof + 3]));
    fimSof += 2 + ((uchar(jpeg[fimSof + 2]) << 8) | uchar(jpeg[fimSof + 3]));
    const QByteArray falso("\xFF\xFE\x00\x0F\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00", 17);
    const qsizetype salto = fimSof + 4;   // from the length bytes after FF 00 to the comment's text
    QTest::addRow("JPEG frame header hidden behind FF 00")
        << jpeg.left(2) + QByteArray("\xFF\x00", 2) + char(salto >> 8) + char(salto & 0xFF) + jpeg.mid(2, fimSof - 2) + falso + jpeg.mid(fimSof)
        << QStringLiteral("danificado");
    QByteArray embaralhado = png;
    for (qsizetype i = 40; i < embaralhado.size(); i += 7)
        embaralhado[i] = char(embaralhado[i] ^ 0x5A);
    QTest::addRow("PNG with scrambled data") << embaralhado << QStringLiteral("danificada");
}

void tst_LeitorComprovante::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, erro);
    QString motivo;
    QVERIFY(LeitorComprovante::DecodificaImagem(bytes, &motivo).isNull());
    QVERIFY2(motivo.contains(erro), qPrintable(motivo));
    QVERIFY(LeitorComprovante::ChaveDoArquivo(bytes, TipoPorConteudo(bytes)).isEmpty());

    // A PDF that is cut or a PDF header before garbage: refused, no crash.
    const QByteArray pdf = KmrTest::PdfCom(KmrTest::QrCode(Endereco));
    for (const QByteArray &ruim : {pdf.left(pdf.size() / 3), QByteArray("%PDF-1.4\n") + bytes}) {
        QString m;
        QVERIFY(LeitorComprovante::PaginasPdf(ruim, 1, 200, &m).isEmpty());
        QVERIFY2(m.contains(QLatin1String("danificado")), qPrintable(m));
    }
}

QTEST_MAIN(tst_LeitorComprovante)
#include "tst_leitorcomprovante.moc"
