/*
 * Offers the dataset's rows through the application's dialog service as a single-choice list and
 * turns the answer, a row number, into the dataset's position.
 */
#include "Procurar.h"

#include "DataSet.h"
#include "Dialogs.h"

namespace Procurar {

bool Procura(TDataSet *dataSet)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        return false;
    TChooseRequest request;
    request.Title = QStringLiteral("Procurar");
    request.DataSet = dataSet;
    request.MultiSelect = false;
    const QList<int> rows = Dialogs().ChooseRows(request);
    if (rows.isEmpty())
        return false;
    dataSet->SetRecNo(rows.first());
    return true;
}

} // namespace Procurar
