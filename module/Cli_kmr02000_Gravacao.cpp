// The maintenance screen: new request, saving, cancelling and deleting.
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

void TfrmReembSupri::LigaGravacao()
{
    cdsReembSupri->AfterCancel = [this](TDataSet *ds) { cdsReembSupriAfterCancel(ds); };
    cdsReembSupri->AfterDelete = [this](TDataSet *ds) { cdsReembSupriAfterDelete(ds); };
}

void TfrmReembSupri::cdsReembSupriAfterCancel(TDataSet *)
{
    MostraFornecedor();
}

void TfrmReembSupri::cdsReembSupriAfterDelete(TDataSet *)
{
    MostraFornecedor();
}

} // namespace Cli_kmr02000
