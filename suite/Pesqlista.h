#pragma once
// Pesqlista: the multiple-choice search list, writing the chosen rows' codes as a code list.
#include <QList>
#include <QString>

class TDataSet;
class TDataSource;

namespace Pesqlista {

/**
 * Lists the rows of `dataSource`'s open dataset for multiple choice and writes the codes (field
 * `keyFieldName`) of the chosen rows into `codeList`, in the order chosen, as the code list the
 * server reads: each code in single quotes with an inner quote doubled, separated by commas,
 * without blanks ('0001','0003'). A row chosen twice counts once. Returns true when rows were
 * chosen; a cancelled dialog leaves `codeList` unchanged and returns false.
 *
 * `text` is "title|message for an empty list", as for Pesquisa::Pesquisar; with no row to list the
 * message is shown as an error and `codeList` is left unchanged. `boAborta` true ends the
 * operation (EAbort) instead of returning false. The dataset's current row is left as it was.
 * An unknown key field raises the dataset's error.
 */
bool PesquisaLista(TDataSource *dataSource, const QString &keyFieldName, const QString &text, bool boAborta,
                   QString &codeList);

/** The code-list form of `codes`: 'a','b' with inner quotes doubled; "" for none. */
QString MontaLista(const QStringList &codes);

/** The codes of a code list (the inverse of MontaLista); false for a text not in that form. */
bool LeLista(const QString &codeList, QStringList &codes);

} // namespace Pesqlista
