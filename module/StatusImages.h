#pragma once
// The status lights of the request grid: four small shaded balls (yellow, green, blue, grey) drawn
// in code on the olive background that the grid treats as transparent.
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
