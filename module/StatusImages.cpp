#include "StatusImages.h"
#include "Controls.h"
#include <QColor>
#include <cmath>

namespace StatusImages {

namespace {

/** Four shades of a ball, from the lit side to the shadow. None equals clOlive. */
struct TTons {
    QColor Tom[4];
};

TTons TonsDe(TBola bola)
{
    switch (bola) {
    case TBola::Amarelo:
        return {{QColor(255, 255, 170), QColor(255, 255, 0), QColor(232, 216, 0), QColor(192, 168, 0)}};
    case TBola::Verde:
        return {{QColor(136, 255, 136), QColor(0, 224, 0), QColor(0, 176, 0), QColor(0, 112, 0)}};
    case TBola::Azul:
        return {{QColor(136, 168, 255), QColor(0, 72, 255), QColor(0, 0, 208), QColor(0, 0, 136)}};
    case TBola::Cinza:
        break;
    }
    return {{QColor(232, 232, 232), QColor(200, 200, 200), QColor(168, 168, 168), QColor(120, 120, 120)}};
}

const QColor CorAro(128, 128, 128);   // the rim

} // namespace

QImage Imagem(TBola bola)
{
    QImage img(Tamanho, Tamanho, QImage::Format_RGB32);
    img.fill(clOlive);
    const TTons tons = TonsDe(bola);
    // Pixel centres in continuous coordinates; the ball is centred in the square.
    const double centro = Tamanho / 2.0;
    const double raio = centro - 0.6;
    const double larguraAro = 1.1;
    const double luzX = centro - 2.6, luzY = centro - 2.6;   // where the light falls
    const double raioBrilho = 1.6;
    const double alcance = raio + std::hypot(centro - luzX, centro - luzY);
    for (int y = 0; y < Tamanho; ++y) {
        for (int x = 0; x < Tamanho; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double d = std::hypot(px - centro, py - centro);
            if (d > raio)
                continue;   // background
            QColor c;
            if (d > raio - larguraAro) {
                c = CorAro;
            } else if (std::hypot(px - luzX, py - luzY) < raioBrilho) {
                c = clWhite;
            } else {
                // Banded shading by the distance from the light: few colours, no antialiasing.
                const double t = std::hypot(px - luzX, py - luzY) / alcance;
                const int faixa = t < 0.22 ? 0 : t < 0.45 ? 1 : t < 0.66 ? 2 : 3;
                c = tons.Tom[faixa];
            }
            img.setPixelColor(x, y, c);
        }
    }
    return img;
}

QPixmap Figura(TBola bola)
{
    return QPixmap::fromImage(Imagem(bola));
}

} // namespace StatusImages
