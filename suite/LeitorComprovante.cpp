/*
 * Turns the bytes of a receipt into pictures, and the pictures into either an access key or a
 * thumbnail. DecodificaImagem handles PNG and JPEG and PaginasPdf renders PDF pages;
 * ChaveDoArquivo and Miniatura choose between them by file type. Both pass no error target, so a
 * file that cannot be read simply ends in an empty key or a null image. The functions share no
 * state.
 */
#include "LeitorComprovante.h"

#include <QBuffer>
#include <QImageReader>
#include <QPdfDocument>
#define ZX_USE_UTF8 1  // text() as UTF-8, the form ZXing moves to
#include <ZXing/ReadBarcode.h>

namespace LeitorComprovante {

QString LeQrCode(const QImage &imagem)
{
    if (imagem.isNull())
        return {};
    // One grey byte per pixel is the layout that Lum announces. The view only points into this
    // image's buffer, so the image must live until the reading is done.
    const QImage cinza = imagem.convertToFormat(QImage::Format_Grayscale8);
    // The row length is passed because QImage pads each row to a multiple of 4 bytes: a picture
    // 101 pixels wide has rows of 104 bytes.
    ZXing::ImageView vista(cinza.constBits(), cinza.width(), cinza.height(), ZXing::ImageFormat::Lum,
                           int(cinza.bytesPerLine()));
    ZXing::DecodeHints dicas;
    dicas.setFormats(ZXing::BarcodeFormat::QRCode);
    dicas.setTryHarder(true);
    dicas.setTryRotate(true);
    const ZXing::Result r = ZXing::ReadBarcode(vista, dicas);
    return r.isValid() ? QString::fromStdString(r.text()) : QString();
}

QImage DecodificaImagem(const QByteArray &bytes, QString *erro, int maxLado)
{
    const Comprovante::TTipo tipo = Comprovante::TipoPorConteudo(bytes);
    const auto dim = Comprovante::DimensoesImagem(bytes, tipo, erro);
    if (!dim)
        return {};
    if (dim->Pixels() > MaxPixels) {
        if (erro)
            *erro = QStringLiteral("A imagem é grande demais (%1 x %2 pixels).").arg(dim->Largura).arg(dim->Altura);
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, tipo == Comprovante::TTipo::Png ? "PNG" : "JPEG");
    const int lado = qMax(dim->Largura, dim->Altura);
    // Scales down only, keeping the proportions: 6000 x 4000 with maxLado 3000 becomes 3000 x
    // 2000. The products are taken in 64 bits so they cannot overflow an int, and a side that
    // would round down to 0 is held at 1.
    if (maxLado > 0 && lado > maxLado)
        reader.setScaledSize(QSize(int(qint64(dim->Largura) * maxLado / lado), int(qint64(dim->Altura) * maxLado / lado)).expandedTo(QSize(1, 1)));
    const QImage img = reader.read();
    if (img.isNull()) {
        if (erro)
            *erro = QStringLiteral("A imagem está danificada e não pôde ser lida.");
        return {};
    }
    return img;
}

QList<QImage> PaginasPdf(const QByteArray &pdf, int paginas, int lado, QString *erro)
{
    QList<QImage> out;
    // Declared before the document so that it is destroyed after it; the document reads from this
    // buffer.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() < 1) {
        if (erro)
            *erro = QStringLiteral("O PDF está danificado e não pôde ser lido.");
        return out;
    }
    for (int i = 0; i < qMin(paginas, doc.pageCount()); ++i) {
        const QSizeF pt = doc.pagePointSize(i);
        // A page without a size would break the division below. It is skipped, so the list can be
        // shorter than the number of pages asked for.
        if (pt.width() <= 0 || pt.height() <= 0)
            continue;
        // Points to pixels by the longer side: a page of 595 x 842 points with lado 2000 is scaled
        // by about 2.375, to 1413 x 2000.
        const qreal escala = lado / qMax(pt.width(), pt.height());
        out.append(doc.render(i, (pt * escala).toSize()));
    }
    return out;
}

QString ChaveDoArquivo(const QByteArray &bytes, Comprovante::TTipo tipo)
{
    QList<QImage> imagens;
    if (tipo == Comprovante::TTipo::Pdf)
        imagens = PaginasPdf(bytes, 2, 2000, nullptr);
    else if (tipo == Comprovante::TTipo::Png || tipo == Comprovante::TTipo::Jpeg)
        imagens.append(DecodificaImagem(bytes, nullptr, 3000));
    for (const QImage &img : imagens) {
        // A QR code that yields no key does not end the search; the next page is tried. A photo
        // that failed to decode is a null image here, for which LeQrCode gives an empty text.
        const QString chave = Comprovante::ChaveDoQrCode(LeQrCode(img));
        if (!chave.isEmpty())
            return chave;
    }
    return {};
}

QImage Miniatura(const QByteArray &bytes, Comprovante::TTipo tipo, int lado)
{
    QImage img;
    if (tipo == Comprovante::TTipo::Pdf) {
        const auto paginas = PaginasPdf(bytes, 1, lado, nullptr);
        if (!paginas.isEmpty())
            img = paginas.first();
    } else if (tipo == Comprovante::TTipo::Png || tipo == Comprovante::TTipo::Jpeg) {
        img = DecodificaImagem(bytes, nullptr, lado);
    }
    if (img.isNull())
        return {};
    // DecodificaImagem never enlarges, but this step does: a 100 x 50 picture with lado 200
    // becomes 200 x 100.
    return img.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace LeitorComprovante
