// The maintenance screen: the header fields of a request (branches, cost centre, supply type,
// beneficiary supplier and approver), their validation and search buttons.
#include "Cli_kmr02000.h"
#include "Cli_kmr02000_p.h"
#include "ADOIBQuery.h"
#include "Application.h"
#include "BtnPesquisa.h"
#include "ButtonFlat.h"
#include "Cli_kmr02100.h"
#include "ComCtrls.h"
#include "Consiste.h"
#include "ConsisteGrid.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "DateEditPlus.h"
#include "DateTime.h"
#include "Format.h"
#include "Kalvora.h"
#include "Lib00101.h"
#include "MaskEdit.h"
#include "Menus.h"
#include "NetConnection.h"
#include "Showavi.h"
#include "StatusImages.h"
#include "SysUtils.h"

namespace Cli_kmr02000 {

void TfrmReembSupri::LigaCabecalho()
{
    medCdForneced->OnChange = [this](QObject *s) { medCdFornecedChange(s); };
}

void TfrmReembSupri::medCdFornecedChange(QObject *)
{
    if (IsEditing(cdsReembSupri))
        cdsReembSupri->FieldByName(QStringLiteral("NMFANTFORN"))->Clear();
}

} // namespace Cli_kmr02000
