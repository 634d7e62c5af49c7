// Temporary stand-ins for the header validators, so that saving links before they exist. Each is
// replaced by the real validator (Cli_kmr02000_Cabecalho.cpp) and this file goes with the last.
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

} // namespace Cli_kmr02000
