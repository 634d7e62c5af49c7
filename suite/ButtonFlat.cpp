/*
 * Draws the button pictures with QPainter and puts them on flat speed buttons. ButtonFlatIcon
 * prepares transparent pixmaps, scales a painter to the grid and has paintIcon choose the drawing
 * function for the kind. Those functions leave their pen, brush and font on the painter, so each
 * sets what it needs before it draws. TButtonFlat remembers its kind in m_icon, which SetIconKind
 * changes together with the picture and the button style, and which sizeHint reads.
 */
#include "ButtonFlat.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Every picture is drawn on a 24x24 grid and scaled; colours follow a common palette so that the
// tool bars of all screens look alike.
const QColor kGreen(46, 139, 87), kRed(196, 43, 28), kBlue(30, 96, 180), kOrange(220, 130, 20),
    kGray(90, 90, 90), kPaper(250, 250, 245), kGold(212, 170, 40);

void drawPaper(QPainter &p)
{
    QPainterPath page;
    page.moveTo(5, 2);
    page.lineTo(15, 2);
    page.lineTo(19, 6);
    page.lineTo(19, 22);
    page.lineTo(5, 22);
    page.closeSubpath();
    p.setPen(QPen(kGray, 1.2));
    p.setBrush(kPaper);
    p.drawPath(page);
    // These two lines meet at (15, 6) and, with the slanted edge from (15, 2) to (19, 6), form the
    // folded corner.
    p.drawLine(QPointF(15, 2), QPointF(15, 6));
    p.drawLine(QPointF(15, 6), QPointF(19, 6));
}

void drawLens(QPainter &p, QPointF c, qreal r)
{
    p.setPen(QPen(kGray, 2.2, Qt::SolidLine, Qt::RoundCap));
    // The handle starts at the rim, since 0.7 r both across and down is about 0.99 r from the
    // centre. It is drawn first so that the filled circle covers its inner end.
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.9, r * 1.9));
    p.setPen(QPen(kBlue, 2));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(c, r, r);
}

void drawCheck(QPainter &p, const QColor &c, qreal width)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this, a brush left by an earlier drawing would fill the open path as if it were
    // closed.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(4, 13);
    path.lineTo(10, 19);
    path.lineTo(20, 5);
    p.drawPath(path);
}

// `a` and `b` bound the cross both across and down, so it is always square: 5 to 19 centres it on
// 12, while drawExcluir passes 8 and 17 to keep it inside the page.
void drawCross(QPainter &p, const QColor &c, qreal width, qreal a = 5, qreal b = 19)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(b, a), QPointF(a, b));
}

void drawIncluir(QPainter &p)
{
    drawPaper(p);
    p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 9), QPointF(12, 19));
    p.drawLine(QPointF(7, 14), QPointF(17, 14));
}

void drawAlterar(QPainter &p)
{
    drawPaper(p);
    // a pencil across the page
    p.save();
    // The pencil is drawn lying along the x axis around the origin. Translating before rotating
    // makes it turn about (13, 13), which brings the tip from (9, 0) to about (19.4, 6.6).
    p.translate(13, 13);
    p.rotate(-45);
    p.setPen(QPen(kGray, 1));
    p.setBrush(kOrange);
    p.drawRect(QRectF(-7, -2, 12, 4));
    p.setBrush(QColor(240, 200, 150));
    QPainterPath tip;
    tip.moveTo(5, -2);
    tip.lineTo(9, 0);
    tip.lineTo(5, 2);
    tip.closeSubpath();
    p.drawPath(tip);
    p.setBrush(kRed);
    p.drawRect(QRectF(-9, -2, 2, 4));
    p.restore();
}

void drawExcluir(QPainter &p)
{
    drawPaper(p);
    drawCross(p, kRed, 3, 8, 17);
}

void drawProcurar(QPainter &p)
{
    drawLens(p, QPointF(10, 10), 6);
}

void drawVerificar(QPainter &p)
{
    // two arrows in a circle (refresh)
    p.setPen(QPen(kBlue, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF r(4, 4, 16, 16);
    // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock. The arcs
    // cover 30 to 180 and 210 to 360 degrees, and the arrowheads sit at the gaps between them.
    p.drawArc(r, 30 * 16, 150 * 16);
    p.drawArc(r, 210 * 16, 150 * 16);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    QPolygonF a1({QPointF(19.5, 3.5), QPointF(20.5, 10), QPointF(14.5, 8.5)});
    // This is `a1` turned half a circle about (12, 12), so a change to one head needs the mirrored
    // change here: (19.5, 3.5) becomes (4.5, 20.5).
    QPolygonF a2({QPointF(4.5, 20.5), QPointF(3.5, 14), QPointF(9.5, 15.5)});
    p.drawPolygon(a1);
    p.drawPolygon(a2);
}

void drawConfirmar(QPainter &p)
{
    drawCheck(p, kGreen, 3.4);
}

void drawCancelar(QPainter &p)
{
    drawCross(p, kRed, 3.4);
}

void drawAjuda(QPainter &p)
{
    p.setPen(QPen(kBlue, 1.4));
    p.setBrush(QColor(225, 238, 252));
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    QFont f;
    f.setBold(true);
    // A pixel size is counted in grid units and grows with the painter's scale; a point size would
    // also depend on the device's resolution.
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(kBlue);
    p.drawText(QRectF(2.5, 2.5, 19, 19), Qt::AlignCenter, QStringLiteral("?"));
}

void drawImprimir(QPainter &p)
{
    p.setPen(QPen(kGray, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(7, 3, 10, 7));
    p.setBrush(QColor(170, 170, 170));
    // The order makes the depth: the body hides the lower edge of the sheet above it, and the
    // sheet drawn next lies over the body.
    p.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(7, 14, 10, 7));
    p.setPen(QPen(kGreen, 1.6));
    p.drawPoint(QPointF(18, 12));
}

void drawFechar(QPainter &p)
{
    // a door with an arrow leaving it
    p.setPen(QPen(kGray, 1.2));
    p.setBrush(QColor(160, 110, 60));
    p.drawRect(QRectF(4, 3, 10, 18));
    p.setBrush(kGold);
    p.drawEllipse(QPointF(11.5, 12), 1.1, 1.1);
    p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(14, 12), QPointF(21, 12));
    p.drawLine(QPointF(18, 9), QPointF(21, 12));
    p.drawLine(QPointF(18, 15), QPointF(21, 12));
}

void drawFiltrar(QPainter &p)
{
    QPainterPath funnel;
    funnel.moveTo(3, 4);
    funnel.lineTo(21, 4);
    funnel.lineTo(14, 12);
    funnel.lineTo(14, 20);
    funnel.lineTo(10, 18);
    funnel.lineTo(10, 12);
    funnel.closeSubpath();
    p.setPen(QPen(kBlue, 1.3));
    p.setBrush(QColor(120, 170, 230));
    p.drawPath(funnel);
}

void drawContabilizar(QPainter &p)
{
    p.setPen(QPen(kGray, 1.2));
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 2, 16, 20));
    p.setPen(QPen(kGray, 1));
    // Rules the page at y = 7, 11, 15 and 19.
    for (int y = 7; y <= 19; y += 4)
        p.drawLine(QPointF(6, y), QPointF(18, y));
    p.drawLine(QPointF(13, 4), QPointF(13, 20));
    QFont f;
    f.setBold(true);
    f.setPixelSize(11);
    p.setFont(f);
    p.setPen(kGreen);
    p.drawText(QRectF(4, 2, 9, 8), Qt::AlignCenter, QStringLiteral("$"));
}

void drawSalvar(QPainter &p)
{
    p.setPen(QPen(kBlue.darker(130), 1.2));
    p.setBrush(kBlue);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(7, 3, 10, 7));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(6, 14, 12, 7));
}

void drawCarregar(QPainter &p)
{
    p.setPen(QPen(kOrange.darker(140), 1.2));
    p.setBrush(kGold);
    p.drawRect(QRectF(2, 8, 20, 13));
    p.drawRect(QRectF(2, 5, 8, 3));
    p.setPen(QPen(kGreen, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(12, 18), QPointF(12, 10));
    p.drawLine(QPointF(9, 13), QPointF(12, 10));
    p.drawLine(QPointF(15, 13), QPointF(12, 10));
}

void drawOpcoes(QPainter &p)
{
    p.setPen(QPen(kGray, 1.2));
    p.setBrush(QColor(190, 190, 190));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(12, 12), 3, 3);
    p.setPen(QPen(kGray, 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        // Saving and restoring for each tooth keeps the rotations from adding up, so tooth `i`
        // stands at exactly i * 45 degrees. With its round cap, half of the 3-unit pen, a tooth
        // ends at 10.5 + 1.5 = 12, the edge of the grid.
        p.save();
        p.translate(12, 12);
        p.rotate(i * 45);
        p.drawLine(QPointF(0, -8.5), QPointF(0, -10.5));
        p.restore();
    }
}

/** One picture per kind, on the 24x24 grid. */
void paintIcon(QPainter &p, TButtonFlatIcon kind)
{
    // There is no default, so a kind without a case here gives a fully transparent picture. A new
    // kind needs its own case.
    switch (kind) {
    case TButtonFlatIcon::None:
        break;
    case TButtonFlatIcon::Incluir:
        drawIncluir(p);
        break;
    case TButtonFlatIcon::Alterar:
        drawAlterar(p);
        break;
    case TButtonFlatIcon::Excluir:
        drawExcluir(p);
        break;
    case TButtonFlatIcon::Procurar:
    case TButtonFlatIcon::Pesquisa:
        drawProcurar(p);
        break;
    case TButtonFlatIcon::Verificar:
        drawVerificar(p);
        break;
    case TButtonFlatIcon::Confirmar:
    case TButtonFlatIcon::Concluir:
        drawConfirmar(p);
        break;
    case TButtonFlatIcon::Cancelar:
        drawCancelar(p);
        break;
    case TButtonFlatIcon::Ajuda:
        drawAjuda(p);
        break;
    case TButtonFlatIcon::Imprimir:
        drawImprimir(p);
        break;
    case TButtonFlatIcon::Fechar:
        drawFechar(p);
        break;
    case TButtonFlatIcon::Filtrar:
        drawFiltrar(p);
        break;
    case TButtonFlatIcon::Contabilizar:
        drawContabilizar(p);
        break;
    case TButtonFlatIcon::Salvar:
        drawSalvar(p);
        break;
    case TButtonFlatIcon::Carregar:
        drawCarregar(p);
        break;
    case TButtonFlatIcon::Opcoes:
        drawOpcoes(p);
        break;
    }
}

} // namespace

QIcon ButtonFlatIcon(TButtonFlatIcon kind, int size)
{
    // A null icon, unlike a blank picture, lets SetIconKind remove the one shown before.
    if (kind == TButtonFlatIcon::None)
        return QIcon();
    QIcon icon;
    // For a size of 24 this makes pixmaps of 24 and 48 pixels, at scales 1 and 2, so QIcon has a
    // sharper one to pick when more pixels are wanted.
    for (const int s : {size, size * 2}) {
        QPixmap pm(s, s);
        // A new QPixmap starts with undefined contents.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(s / 24.0, s / 24.0);
        paintIcon(p, kind);
        // Painting must be over before the icon takes its copy of the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

TButtonFlat::TButtonFlat(QWidget *parent, TButtonFlatIcon icon, const QString &hint) : TSpeedButton(parent)
{
    SetFlat(true);
    // Matches the size SetIconKind asks for, so the smaller pixmap is shown unscaled at normal
    // resolution.
    setIconSize(QSize(24, 24));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    SetIconKind(icon);
    if (!hint.isEmpty())
        SetHint(hint);
}

void TButtonFlat::SetIconKind(TButtonFlatIcon kind)
{
    m_icon = kind;
    setIcon(ButtonFlatIcon(kind, 24));
    setToolButtonStyle(kind == TButtonFlatIcon::None ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}

QSize TButtonFlat::sizeHint() const
{
    const QSize base = TSpeedButton::sizeHint();
    if (m_icon == TButtonFlatIcon::None)
        return base;
    // expandedTo takes the larger value in each direction, so a base of 40x28 gives 40x32. The
    // minimum leaves 4 pixels on each side of the picture.
    return base.expandedTo(QSize(32, 32));
}
