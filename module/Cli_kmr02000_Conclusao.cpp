// The maintenance screen: the payable due date, concluding a reimbursement and the expense
// accounting entry.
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

void TfrmReembSupri::LigaConclusao()
{
}

} // namespace Cli_kmr02000
