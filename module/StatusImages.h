#pragma once
// The pictures the screen's grids draw in code on the olive background they treat as transparent:
// the status lights of the request grid (four small shaded balls: yellow, green, blue, grey) and the
// marks of the item grid's delete column.
#include <QImage>
#include <QPixmap>

namespace StatusImages {

/** Width and height of every picture, in pixels. */
inline constexpr int Tamanho = 17;

enum class TBola { Amarelo, Verde, Azul, Cinza };

/**
 * The picture of `bola`: a circular ball shaded from a white gleam at the upper left to a darker
 * lower right, with a grey rim, on clOlive. Drawn without antialiasing in at most 16 colours, so
 * that every pixel outside the ball is exactly clOlive and no pixel of the ball is.
 */
QImage Imagem(TBola bola);
/** The same picture as a pixmap (what a TImage holds). */
QPixmap Figura(TBola bola);

} // namespace StatusImages

namespace StatusImages {

/** Width and height of the item grid's mark pictures, in pixels. */
inline constexpr int TamanhoMarca = 16;

enum class TMarca {
    DeletaItem,   // the item may be deleted: a sheet crossed by a red X
    ItemApr,      // the item belongs to a request that can no longer change: a sheet with a blue tick
};

/**
 * The mark of the item grid's delete column: a white sheet with a navy outline and black text
 * lines, with a red X on its lower right (DeletaItem) or a blue tick on its right (ItemApr), on
 * clOlive. Drawn pixel by pixel in a handful of colours, so that the background is exactly clOlive
 * and nothing else is.
 */
QImage ImagemMarca(TMarca marca);
/** The same picture as a pixmap (what a TImage holds). */
QPixmap FiguraMarca(TMarca marca);

} // namespace StatusImages
