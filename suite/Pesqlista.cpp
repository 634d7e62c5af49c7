/*
 * Turns a multiple choice of dataset rows into a quoted, comma-separated code list, and parses
 * such a list back. PesquisaLista takes row numbers from the dialog, visits the valid ones to read
 * their key field, and hands the codes to MontaLista. LeLista is a strict reader of the same form.
 */
#include "Pesqlista.h"

#include "Consiste.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "Field.h"
#include "Pesquisa.h"
#include "SysUtils.h"

#include <QSet>
#include <QStringList>

namespace Pesqlista {

QString MontaLista(const QStringList &codes)
{
    QStringList quoted;
    quoted.reserve(codes.size());
    for (const QString &c : codes) {
        QString q = c;
        q.replace(QLatin1Char('\''), QLatin1String("''"));
        quoted.append(QLatin1Char('\'') + q + QLatin1Char('\''));
    }
    return quoted.join(QLatin1Char(','));
}

bool LeLista(const QString &codeList, QStringList &codes)
{
    codes.clear();
    const qsizetype n = codeList.size();
    if (n == 0)
        return true;
    // Each pass reads one quoted code, and a comma must be followed by another. A trailing comma,
    // a blank or an unquoted code returns false, leaving in codes what was read before it.
    qsizetype i = 0;
    for (;;) {
        if (i >= n || codeList.at(i) != QLatin1Char('\''))
            return false;
        ++i;
        QString code;
        for (;;) {
            if (i >= n)
                return false;   // unterminated
            const QChar c = codeList.at(i);
            if (c == QLatin1Char('\'')) {
                // Two quotes in a row stand for one quote inside the code, a lone one ends it:
                // 'D''1' gives D'1.
                if (i + 1 < n && codeList.at(i + 1) == QLatin1Char('\'')) {
                    code.append(c);
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            code.append(c);
            ++i;
        }
        codes.append(code);
        if (i == n)
            return true;
        if (codeList.at(i) != QLatin1Char(','))
            return false;
        ++i;
    }
}

bool PesquisaLista(TDataSource *dataSource, const QString &keyFieldName, const QString &text, bool boAborta,
                   QString &codeList)
{
    QString title, emptyMessage;
    Pesquisa::SeparaTexto(text, title, emptyMessage);
    TDataSet *ds = dataSource ? dataSource->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) {
        if (!emptyMessage.isEmpty())
            Consiste::MensErro(emptyMessage, false);
        if (boAborta)
            Abort();
        return false;
    }
    TField *key = ds->FieldByName(keyFieldName);   // raises for an unknown field before anything shows

    TChooseRequest request;
    request.Title = title;
    request.DataSet = ds;
    request.MultiSelect = true;
    const QList<int> rows = Dialogs().ChooseRows(request);
    if (rows.isEmpty()) {
        if (boAborta)
            Abort();
        return false;
    }

    QStringList codes;
    QSet<int> seen;
    // Reading the keys moves the current row, so its position is kept and the controls are held
    // off until the loop is done.
    const TBookmark where = ds->GetBookmark();
    ds->DisableControls();
    try {
        for (const int row : rows) {
            // Rows count from 1. Duplicates are told by row number, so two rows with the same code
            // both enter the list.
            if (row < 1 || row > ds->RecordCount() || seen.contains(row))
                continue;
            seen.insert(row);
            ds->SetRecNo(row);
            codes.append(key->AsString());
        }
        if (where.IsValid() && ds->BookmarkValid(where))
            ds->GotoBookmark(where);
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    if (codes.isEmpty())
        return false;
    // The output is written only here, so every earlier exit leaves it unchanged.
    codeList = MontaLista(codes);
    return true;
}

} // namespace Pesqlista
