/*
 * Draws on a QPainter that is borrowed between Begin and End, using a brush, pen, font and current
 * position kept in the canvas. Begin does not reset these, so settings from one painting carry
 * into the next unless the caller changes them. Methods that alter the painter's pen, brush, font
 * or clip save and restore its state, which leaves the owner's settings intact. Text measuring
 * needs no painter.
 */
#include "Canvas.h"

void TCanvas::Begin(QPainter *p, const QFont &base)
{
    m_painter = p;
    m_base = base;
}

void TCanvas::End()
{
    // The painter belongs to the caller and is only forgotten here.
    m_painter = nullptr;
}

QFont TCanvas::CurrentFont() const
{
    // The canvas font is resolved against the base font given to Begin, so measuring and drawing
    // use the same result.
    return m_font.ToQFont(m_base);
}

void TCanvas::FillRect(const QRect &r)
{
    if (m_painter && m_brush.Style() == bsSolid)
        m_painter->fillRect(r, m_brush.Color());
}

void TCanvas::FrameRect(const QRect &r)
{
    if (!m_painter)
        return;
    m_painter->save();
    // The frame takes the brush's colour, not the pen's, and is drawn even when the brush style is
    // bsClear.
    m_painter->setPen(m_brush.Color());
    m_painter->setBrush(Qt::NoBrush);
    // Qt's one-pixel outline reaches one pixel past the rectangle's width and height. A 10 by 5
    // rectangle is drawn as 9 by 4 and so covers exactly 10 by 5 pixels.
    m_painter->drawRect(r.adjusted(0, 0, -1, -1));
    m_painter->restore();
}

void TCanvas::Rectangle(const QRect &r)
{
    if (!m_painter)
        return;
    m_painter->save();
    m_painter->setPen(QPen(m_pen.Color(), m_pen.Width()));
    if (m_brush.Style() == bsSolid)
        m_painter->setBrush(m_brush.Color());
    else
        m_painter->setBrush(Qt::NoBrush);
    m_painter->drawRect(r.adjusted(0, 0, -1, -1));
    m_painter->restore();
}

void TCanvas::MoveTo(int x, int y)
{
    m_pos = QPoint(x, y);
}

void TCanvas::LineTo(int x, int y)
{
    if (m_painter) {
        m_painter->save();
        m_painter->setPen(QPen(m_pen.Color(), m_pen.Width()));
        m_painter->drawLine(m_pos, QPoint(x, y));
        m_painter->restore();
    }
    // The position advances even without a painter, so a chain of LineTo calls stays consistent.
    m_pos = QPoint(x, y);
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    if (!m_painter)
        return;
    const QFont f = CurrentFont();
    const QFontMetrics fm(f);
    if (m_brush.Style() == bsSolid)
        m_painter->fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), m_brush.Color());
    m_painter->save();
    m_painter->setFont(f);
    m_painter->setPen(m_font.Color());
    // drawText expects the baseline, so the ascent is added to turn the top edge y into it: y 20
    // with an ascent of 12 draws at 32.
    m_painter->drawText(x, y + fm.ascent(), text);
    m_painter->restore();
    // Leaves the position at the top right of the text, where a following LineTo starts.
    m_pos = QPoint(x + fm.horizontalAdvance(text), y);
}

void TCanvas::TextRect(const QRect &r, int x, int y, const QString &text)
{
    if (!m_painter)
        return;
    m_painter->save();
    // Intersecting keeps a clip already set on the painter, so text cannot spill outside the area
    // being painted. Unlike TextOut, this method leaves the current position alone.
    m_painter->setClipRect(r, Qt::IntersectClip);
    if (m_brush.Style() == bsSolid)
        m_painter->fillRect(r, m_brush.Color());
    const QFont f = CurrentFont();
    m_painter->setFont(f);
    m_painter->setPen(m_font.Color());
    m_painter->drawText(x, y + QFontMetrics(f).ascent(), text);
    m_painter->restore();
}

int TCanvas::TextWidth(const QString &text) const
{
    return QFontMetrics(CurrentFont()).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString &) const
{
    return QFontMetrics(CurrentFont()).height();
}

void TCanvas::Draw(int x, int y, const QPixmap &picture)
{
    if (m_painter)
        m_painter->drawPixmap(x, y, picture);
}

void TCanvas::Draw(int x, int y, const QImage &picture)
{
    if (m_painter)
        m_painter->drawImage(x, y, picture);
}

void TCanvas::StretchDraw(const QRect &r, const QPixmap &picture)
{
    if (m_painter)
        m_painter->drawPixmap(r, picture);
}
