#pragma once
// TCanvas: the drawing surface handed to owner-draw handlers (the grid's OnDrawColumnCell), with
// the brush, pen and font of the cell being painted.
#include "Controls.h"
#include <QPainter>

enum TBrushStyle { bsSolid, bsClear };

class TBrush {
public:
    const QColor &Color() const { return m_color; }
    void SetColor(const QColor &c) { m_color = c; }
    TBrushStyle Style() const { return m_style; }
    void SetStyle(TBrushStyle s) { m_style = s; }

private:
    QColor m_color = clWhite;
    TBrushStyle m_style = bsSolid;
};

class TPen {
public:
    const QColor &Color() const { return m_color; }
    void SetColor(const QColor &c) { m_color = c; }
    int Width() const { return m_width; }
    void SetWidth(int w) { m_width = w; }

private:
    QColor m_color = clBlack;
    int m_width = 1;
};

/** Drawing on a widget during its painting, as the class library's canvas does: text output is
 *  opaque (its background filled with the brush) unless the brush style is bsClear. */
class TCanvas {
public:
    TBrush &Brush() { return m_brush; }
    TFont &Font() { return m_font; }
    TPen &Pen() { return m_pen; }
    void FillRect(const QRect &r);
    void FrameRect(const QRect &r);
    void Rectangle(const QRect &r);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    /** Text with its top-left corner at (x, y). */
    void TextOut(int x, int y, const QString &text);
    /** Fills `r` and writes the text at (x, y), clipped to `r`. */
    void TextRect(const QRect &r, int x, int y, const QString &text);
    int TextWidth(const QString &text) const;
    int TextHeight(const QString &text) const;
    void Draw(int x, int y, const QPixmap &picture);
    void Draw(int x, int y, const QImage &picture);
    void StretchDraw(const QRect &r, const QPixmap &picture);
    /** The painter while painting (nullptr otherwise: drawing calls then do nothing). */
    QPainter *Painter() const { return m_painter; }

    // ---- used by the painting control ----
    void Begin(QPainter *p, const QFont &base);
    void End();

private:
    QFont CurrentFont() const;
    QPainter *m_painter = nullptr;
    QFont m_base;
    TBrush m_brush;
    TFont m_font;
    TPen m_pen;
    QPoint m_pos;
};
