// Temporary stand-ins for the header and supply-type validators, so that saving links before they
// exist. Each is replaced by the real validator (Cli_kmr02000_Cabecalho.cpp, _TipoSupri.cpp) and
// this file goes with the last of them.
#include "Cli_kmr02000.h"

namespace Cli_kmr02000 {

// Replaced by the real validator of the requested branch.
void TfrmReembSupri::Vd_FiliSolicitada(bool) {}
// Replaced by the real validator of the requesting branch.
void TfrmReembSupri::Vd_FiliSolicitante(bool) {}
// Replaced by the real validator of the beneficiary supplier.
void TfrmReembSupri::Vd_Fornecedor(bool) {}
// Replaced by the real validator of the approving operator.
void TfrmReembSupri::Vd_OperAprov() {}
// Replaced by the real default of the requested branch.
void TfrmReembSupri::preenche_fili_padrao() {}
// Replaced by the real validator of the supply type and its standard items.
void TfrmReembSupri::Vd_TipoSupri(bool) {}

} // namespace Cli_kmr02000
