#pragma once
// Pesquisa: the one-row search dialog over a data source's dataset.
#include <QString>

class TDataSource;

namespace Pesquisa {

/**
 * Lists the rows of `dataSource`'s open dataset (its visible fields, under their labels) and lets
 * the operator choose one; returns true with the dataset standing on the chosen row.
 *
 * `text` is the dialog title, a vertical bar and the message for an empty list ("Produto|Não há
 * produtos"); without a bar it is the title alone. With no row to list (no dataset, closed or
 * empty) the message is shown as an error when `boMsgVazio` is true. `boAborta` true ends the
 * operation (EAbort) instead of returning false, for an empty list and for a cancelled dialog.
 * A cancelled dialog leaves the dataset where it was.
 */
bool Pesquisar(TDataSource *dataSource, const QString &text, bool boAborta = false, bool boMsgVazio = true);

/** Splits "title|message" at the first bar. */
void SeparaTexto(const QString &text, QString &title, QString &emptyMessage);

} // namespace Pesquisa
