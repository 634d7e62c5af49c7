#pragma once
// What the files of the maintenance screen share and nothing else needs.
#include "Consiste.h"
#include "DateTime.h"
#include "Format.h"
#include <QString>

namespace Cli_kmr02000 {

/** The server object of the screen's requests. */
inline const QString NomeServidor = QStringLiteral("KMR02000.rdmReembSupri");

/** The edit mask of the four-digit branch and cost-centre codes. */
inline const QString MascaraCodigo = QStringLiteral("9999;0; ");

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

} // namespace Cli_kmr02000
