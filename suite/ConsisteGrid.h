#pragma once
// Consiste: drawing a picture into a grid cell (the grids' status and action marks).
#include <QColor>
#include <QPixmap>
#include <QRect>

class TDBGrid;

namespace Consiste {

/**
 * Draws `bitmap` into the cell `rect` of `grid` while the grid paints that cell (from its
 * OnDrawColumnCell), centred and clipped to the cell. Pixels of the colour `transparent` (the
 * pictures' background, clOlive for the suite's pictures) are not drawn, so the cell's own
 * background shows through them. Outside the grid's painting nothing is drawn.
 */
void InsereImagem(TDBGrid *grid, const QRect &rect, const QPixmap &bitmap, const QColor &transparent);

/** `bitmap` with the pixels of colour `transparent` made transparent. */
QPixmap Transparente(const QPixmap &bitmap, const QColor &transparent);

} // namespace Consiste
