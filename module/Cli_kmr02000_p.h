#pragma once
// What the files of the maintenance screen share and nothing else needs.
#include "Consiste.h"
#include "DBGrid.h"
#include "Field.h"
#include "DateTime.h"
#include "Format.h"
#include <QString>

namespace Cli_kmr02000 {

/** The server object of the screen's requests. */
inline const QString NomeServidor = QStringLiteral("KMR02000.rdmReembSupri");

/** The edit mask of the four-digit branch and cost-centre codes. */
inline const QString MascaraCodigo = QStringLiteral("9999;0; ");

/** The largest item value, quantity, item total and request total the screen accepts: the stored
 *  columns, the payable and the accounting entries are doubles, exact to the cent up to 15
 *  significant digits; 13 (11 integer digits and the cents) leave room for the rounding of the
 *  products and sums made of them. The server refuses the same. */
inline constexpr double TetoValor = 99999999999.99;

/** The weekday's first three letters, the date as dd/mm/yy and the name. */
inline QString DataNome(TDateTime data, const QString &nome)
{
    return Consiste::NomeSemana(data).left(3) + QLatin1Char(' ') + FormatDateTime(QStringLiteral("dd/mm/yy"), data)
           + QLatin1Char(' ') + nome;
}

/** Money as the screen shows it: thousands grouped, two decimals. */
inline QString Dinheiro(double valor)
{
    return FormatFloat(QStringLiteral("#,##0.00"), valor);
}

/** Repaints a grid cell of a concluded request in grey (white on the highlight when selected),
 *  over the grid's default painting. */
inline void PintaCinza(TDBGrid *grid, const QRect &Rect, TColumn *Column, TGridDrawState State)
{
    TCanvas *canvas = grid->Canvas();
    const QString texto = Column && Column->Field() ? Column->Field()->DisplayText() : QString();
    // The grey text keeps the column's alignment (values at the right, as in the other rows).
    const TAlignment alinhamento = Column ? Column->Alignment() : taLeftJustify;
    const int largura = canvas->TextWidth(texto);
    const int x = alinhamento == taRightJustify ? Rect.right() - 2 - largura
                  : alinhamento == taCenter     ? Rect.left() + (Rect.width() - largura) / 2
                                                : Rect.left() + 2;
    canvas->FillRect(Rect);
    canvas->Font().SetColor(RGB(110, 110, 110));
    canvas->TextRect(Rect, x, Rect.top() + 2, texto);
    if (State.Contains(gdSelected)) {
        canvas->Brush().SetColor(clHighlight);
        canvas->Font().SetColor(clWhite);
        canvas->FillRect(Rect);
        canvas->TextRect(Rect, x, Rect.top() + 2, texto);
    }
}

} // namespace Cli_kmr02000
