#include "Pkg_kmr02000.h"
#include "Cli_kmr02000.h"
#include "Cli_kmr02100.h"
#include "Cli_kmr02200.h"
#include <QByteArray>
#include <cstring>

namespace {

struct TVariavel {
    const char *Nome;
    void *Endereco;
};

const TVariavel Variaveis[] = {
    {"Cli_kmr02000.frmReembSupri", &Cli_kmr02000::frmReembSupri},
    {"Cli_kmr02000.boIdCriado", &Cli_kmr02000::boIdCriado},
    {"Cli_kmr02000.boItensAlterados", &Cli_kmr02000::boItensAlterados},
    {"Cli_kmr02000.inOperac", &Cli_kmr02000::inOperac},
    {"Cli_kmr02100.Filtro", &Cli_kmr02100::Filtro},
    {"Cli_kmr02100.frmFiltroReembSupri", &Cli_kmr02100::frmFiltroReembSupri},
    {"Cli_kmr02100.boIdCriado", &Cli_kmr02100::boIdCriado},
    {"Cli_kmr02200.frmDtVencCont", &Cli_kmr02200::frmDtVencCont},
    {"Cli_kmr02200.boIdCriado", &Cli_kmr02200::boIdCriado},
    {"Cli_kmr02200.boConfirma", &Cli_kmr02200::boConfirma},
};

/** The package's initialisation and finalisation: each unit's, in the order of the units. */
struct TPacote {
    TPacote()
    {
        Cli_kmr02000::InicializaUnidade();
        Cli_kmr02100::InicializaUnidade();
        Cli_kmr02200::InicializaUnidade();
    }
    ~TPacote()
    {
        Cli_kmr02200::FinalizaUnidade();
        Cli_kmr02100::FinalizaUnidade();
        Cli_kmr02000::FinalizaUnidade();
    }
};
const TPacote Pacote;

} // namespace

void IniProc()
{
    // Exceptions pass on to the host's dispatcher, which shows them.
    Cli_kmr02000::CriaReembSupri();
}

void *PkgVariavel(const char *name)
{
    if (!name)
        return nullptr;
    for (const TVariavel &v : Variaveis)
        if (std::strcmp(v.Nome, name) == 0)
            return v.Endereco;
    return nullptr;
}

const char *PkgVariaveis()
{
    static const QByteArray nomes = [] {
        QByteArray n;
        for (const TVariavel &v : Variaveis) {
            if (!n.isEmpty())
                n += ',';
            n += v.Nome;
        }
        return n;
    }();
    return nomes.constData();
}
