#pragma once
// Pictures and documents a test makes itself: a QR code (ZXing writes it), a photo-like picture
// with that code on it, a PDF whose page carries a picture (Qt's own PDF writer).
#include <QByteArray>
#include <QImage>
#include <QString>

namespace KmrTest {

/** A QR code of `texto`, `lado` pixels square, black on white with a quiet zone. */
QImage QrCode(const QString &texto, int lado = 400);
/** `imagem` laid on a larger grey, slightly noisy background, as a photo of a receipt is. */
QImage ComoFoto(const QImage &imagem, int largura = 1200, int altura = 1600);
/** The bytes of `imagem` in `formato` ("PNG", "JPEG"). */
QByteArray Bytes(const QImage &imagem, const char *formato);
/** A one-page A4 PDF with `imagem` drawn on it and `texto` written above it. */
QByteArray PdfCom(const QImage &imagem, const QString &texto = {});

}  // namespace KmrTest
