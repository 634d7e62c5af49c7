#pragma once
// Key arguments of the server objects' calls, checked against their columns' widths before a
// statement binds them. SQLite compares a longer text and finds no row; Firebird refuses to bind it
// (string truncation), which would reach the operator as a failure of the database. A key longer
// than its column names no row on either engine, and is answered as a row not found.
#include <QString>

namespace KeyArgs {

// The key columns' widths in characters, as database/schema.*.sql declare them.
constexpr int Filial = 4;         // CDFILISOLI, CDFILIAL
constexpr int Solicitacao = 10;   // NRSOLISUPRI
constexpr int Empresa = 2;        // CDEMPRESA
constexpr int LancCont = 12;      // NRLANCCONT
constexpr int Conta = 20;         // CDCONTA (PLANOCONTA)

/** True when `value` fits a column of `width` characters. */
inline bool Fits(const QString &value, int width)
{
    return value.size() <= width;
}

/** True when branch and number can name a stored request. */
inline bool RequestKeyFits(const QString &fili, const QString &number)
{
    return Fits(fili, Filial) && Fits(number, Solicitacao);
}

} // namespace KeyArgs
