// The end-to-end runs' photo of a receipt: a QR code of the given text on a photo-like picture.
//   e2e_qrfoto TEXT FILE.jpg
#include "Imagens.h"
#include <QGuiApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_qrfoto TEXT FILE.jpg\n");
        return 2;
    }
    const QByteArray jpeg = KmrTest::Bytes(KmrTest::ComoFoto(KmrTest::QrCode(QString::fromUtf8(argv[1]))), "JPEG");
    QFile f(QString::fromLocal8Bit(argv[2]));
    return f.open(QIODevice::WriteOnly) && f.write(jpeg) == jpeg.size() ? 0 : 1;
}
