/*
 * Lets the user pick one dataset row and delivers the choice by making it the current row.
 * SeparaTexto first splits the caller's text into dialog title and empty-list message.
 */
#include "Pesquisa.h"

#include "Consiste.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "SysUtils.h"

namespace Pesquisa {

void SeparaTexto(const QString &text, QString &title, QString &emptyMessage)
{
    // Only the first bar separates: "A|B|C" gives title A and message B|C.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        title = text;
        emptyMessage.clear();
        return;
    }
    title = text.left(bar);
    emptyMessage = text.mid(bar + 1);
}

bool Pesquisar(TDataSource *dataSource, const QString &text, bool boAborta, bool boMsgVazio)
{
    QString title, emptyMessage;
    SeparaTexto(text, title, emptyMessage);
    TDataSet *ds = dataSource ? dataSource->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty()) {
        // boMsgVazio controls the message alone; boAborta still decides between aborting and
        // returning false.
        if (boMsgVazio && !emptyMessage.isEmpty())
            Consiste::MensErro(emptyMessage, false);
        if (boAborta)
            Abort();
        return false;
    }
    TChooseRequest request;
    request.Title = title;
    request.DataSet = ds;
    request.MultiSelect = false;
    const QList<int> rows = Dialogs().ChooseRows(request);
    if (rows.isEmpty()) {
        if (boAborta)
            Abort();
        return false;
    }
    ds->SetRecNo(rows.first());
    return true;
}

} // namespace Pesquisa
