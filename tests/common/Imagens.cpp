/*
 * Makes test pictures and documents in memory: a QR code drawn pixel by pixel, a picture laid on a
 * noisy background, and a picture encoded as image bytes or as a PDF page.
 */
#include "Imagens.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace KmrTest {

QImage QrCode(const QString &texto, int lado)
{
    ZXing::MultiFormatWriter w(ZXing::BarcodeFormat::QRCode);
    w.setMargin(4);
    const ZXing::BitMatrix m = w.encode(texto.toStdString(), lado, lado);
    QImage img(m.width(), m.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < m.height(); ++y) {
        uchar *linha = img.scanLine(y);
        for (int x = 0; x < m.width(); ++x)
            linha[x] = m.get(x, y) ? 0 : 255;
    }
    return img;
}

QImage ComoFoto(const QImage &imagem, int largura, int altura)
{
    QImage foto(largura, altura, QImage::Format_RGB32);
    // The seed is fixed, so the noise is the same on every run.
    QRandomGenerator rnd(42);
    for (int y = 0; y < altura; ++y) {
        auto *linha = reinterpret_cast<QRgb *>(foto.scanLine(y));
        for (int x = 0; x < largura; ++x) {
            // Grey from 150 to 179, with blue 10 lower for a slightly warm tone.
            const int g = 150 + int(rnd.bounded(30));
            linha[x] = qRgb(g, g, g - 10);
        }
    }
    QPainter p(&foto);
    // Centred on a white border of 40 pixels: a 400 pixel code on 1200 by 1600 starts at (400,
    // 600), on a card of 480 by 480.
    const QPoint canto((largura - imagem.width()) / 2, (altura - imagem.height()) / 2);
    p.fillRect(QRect(canto - QPoint(40, 40), imagem.size() + QSize(80, 80)), Qt::white);
    p.drawImage(canto, imagem);
    return foto;
}

QByteArray Bytes(const QImage &imagem, const char *formato)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    imagem.save(&b, formato, 90);
    return out;
}

QByteArray PdfCom(const QImage &imagem, const QString &texto)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&b);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(150);
    QPainter p(&pdf);
    if (!texto.isEmpty())
        p.drawText(QRect(60, 60, 1000, 80), texto);
    p.drawImage(QRect(200, 200, 600, 600), imagem);
    // Finishes the document, so that the PDF is complete in the buffer before the bytes are
    // returned.
    p.end();
    return out;
}

}  // namespace KmrTest
