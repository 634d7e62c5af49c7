/*
 * Paints a picture into a grid cell through the grid's own painter, leaving out the pixels of one
 * colour by means of a mask.
 */
#include "ConsisteGrid.h"

#include "DBGrid.h"

#include <QBitmap>
#include <QPainter>

namespace Consiste {

QPixmap Transparente(const QPixmap &bitmap, const QColor &transparent)
{
    if (bitmap.isNull() || !transparent.isValid())
        return bitmap;
    QPixmap out = bitmap;
    out.setMask(bitmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return out;
}

void InsereImagem(TDBGrid *grid, const QRect &rect, const QPixmap &bitmap, const QColor &transparent)
{
    if (!grid || bitmap.isNull() || rect.isEmpty())
        return;
    QPainter *p = grid->Canvas()->Painter();
    if (!p)
        return;
    const QPixmap picture = Transparente(bitmap, transparent);
    const QSize size = bitmap.deviceIndependentSize().toSize();
    // A 16-pixel picture in a 20-pixel cell starts 2 pixels in; a larger one starts outside the
    // cell and is cut by the clip.
    const QPoint at(rect.left() + (rect.width() - size.width()) / 2, rect.top() + (rect.height() - size.height()) / 2);
    p->save();
    p->setClipRect(rect, Qt::IntersectClip);
    p->drawPixmap(at, picture);
    p->restore();
}

} // namespace Consiste
