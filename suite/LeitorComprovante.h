#pragma once
// The workstation's reading of a receipt's pictures: the QR code of an NFC-e in a photo or in a
// PDF's first pages (ZXing), and the thumbnail shown on the receipts page. Every input is checked
// before it is decoded (Comprovante::DimensoesImagem), so a file that claims a huge picture is
// refused from its header.
#include "Comprovante.h"
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace LeitorComprovante {

/** Pictures above this many pixels are refused before decoding (a 12,000 x 10,000 photo). */
constexpr qint64 MaxPixels = 120'000'000;

/** The text of the first QR code found in `imagem`; empty when there is none. */
QString LeQrCode(const QImage &imagem);

/**
 * Decodes a PNG or JPEG after checking its header; a null image, with the reason in `erro`,
 * when the header is malformed, the picture is too large or the data does not decode. With
 * `maxLado` the picture is decoded at most that many pixels on its longer side (a JPEG is then
 * decoded small, not shrunk after a full decode).
 */
QImage DecodificaImagem(const QByteArray &bytes, QString *erro = nullptr, int maxLado = 0);

/** Renders the first `paginas` pages of a PDF (each about `lado` pixels on its longer side). */
QList<QImage> PaginasPdf(const QByteArray &pdf, int paginas, int lado, QString *erro = nullptr);

/**
 * The access key in a receipt's QR code: from a PNG/JPEG photo, or from the first pages of a PDF.
 * Empty when no NFC-e QR code is found (the clerk may then type the key).
 */
QString ChaveDoArquivo(const QByteArray &bytes, Comprovante::TTipo tipo);

/** A thumbnail of a receipt (`lado` pixels on its longer side); null for XML or a file that does not decode. */
QImage Miniatura(const QByteArray &bytes, Comprovante::TTipo tipo, int lado);

}  // namespace LeitorComprovante
