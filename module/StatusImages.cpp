#include "StatusImages.h"
#include "Controls.h"
#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdlib>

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

namespace StatusImages {

namespace {

const QColor CorFolha(255, 255, 255);   // the sheet
const QColor CorContorno(0, 0, 128);    // its outline (navy)
const QColor CorTexto(0, 0, 0);         // the text lines on it
const QColor CorX(255, 0, 0);           // the cross: the item may go
const QColor CorVisto(0, 0, 255);       // the tick: the item stays

/** A line two pixels thick from (x0, y0) to (x1, y1), one step per column or row. */
void Traco(QImage &img, int x0, int y0, int x1, int y1, const QColor &cor)
{
    const int passos = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= passos; ++i) {
        const int x = x0 + (passos ? (x1 - x0) * i / passos : 0);
        const int y = y0 + (passos ? (y1 - y0) * i / passos : 0);
        for (int dx = 0; dx < 2; ++dx)
            if (x + dx < img.width() && y < img.height())
                img.setPixelColor(x + dx, y, cor);
    }
}

} // namespace

QImage ImagemMarca(TMarca marca)
{
    QImage img(TamanhoMarca, TamanhoMarca, QImage::Format_RGB32);
    img.fill(clOlive);
    // The sheet: columns 1..10, rows 1..14, outlined, with its upper right corner folded.
    const int esq = 1, dir = 10, topo = 1, base = 14, dobra = 3;
    for (int y = topo; y <= base; ++y)
        for (int x = esq; x <= dir; ++x) {
            if (x > dir - dobra && y < topo + dobra && (x - (dir - dobra)) > (y - topo))
                continue;   // cut off by the fold
            const bool borda = x == esq || x == dir || y == topo || y == base;
            img.setPixelColor(x, y, borda ? CorContorno : CorFolha);
        }
    for (int i = 0; i <= dobra; ++i) {
        img.setPixelColor(dir - dobra + i, topo + i, CorContorno);   // the fold's diagonal
        img.setPixelColor(dir - dobra, topo + i, CorContorno);       // and its inner edges
        img.setPixelColor(dir - dobra + i, topo + dobra, CorContorno);
    }
    for (int y = 4; y <= 11; y += 2)
        for (int x = esq + 2; x <= dir - 2 - (y < 6 ? dobra - 1 : 0); ++x)
            img.setPixelColor(x, y, CorTexto);
    if (marca == TMarca::DeletaItem) {
        Traco(img, 8, 8, 13, 13, CorX);
        Traco(img, 13, 8, 8, 13, CorX);
    } else {
        Traco(img, 8, 10, 10, 12, CorVisto);
        Traco(img, 10, 12, 14, 5, CorVisto);
    }
    return img;
}

QPixmap FiguraMarca(TMarca marca)
{
    return QPixmap::fromImage(ImagemMarca(marca));
}

} // namespace StatusImages
