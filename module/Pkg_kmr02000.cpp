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

/**
 * The package's initialisation and finalisation: each unit's, in the order of the units (and the
 * reverse). The units are initialised when the package is loaded and finalised by FimProc, which
 * the host calls after its event loop, while the application and its windows still exist. The
 * static object itself finalises nothing: its destructor runs at process exit, also when the
 * window system's connection is lost and the process is ended from inside a modal loop, and by
 * then no widget may be touched (the system reclaims them).
 */
class TPacote {
public:
    TPacote() { Inicia(); }

    /** Idempotent: an entry after a finalisation starts the units again. */
    void Inicia()
    {
        if (m_iniciado)
            return;
        m_iniciado = true;
        Cli_kmr02000::InicializaUnidade();
        Cli_kmr02100::InicializaUnidade();
        Cli_kmr02200::InicializaUnidade();
    }
    /** Idempotent: a package already ended is not ended again. */
    void Finaliza()
    {
        if (!m_iniciado)
            return;
        m_iniciado = false;
        Cli_kmr02200::FinalizaUnidade();
        Cli_kmr02100::FinalizaUnidade();
        Cli_kmr02000::FinalizaUnidade();
    }

private:
    bool m_iniciado = false;
};
TPacote Pacote;

} // namespace

void IniProc()
{
    Pacote.Inicia();
    // Exceptions pass on to the host's dispatcher, which shows them.
    Cli_kmr02000::CriaReembSupri();
}

void FimProc()
{
    Pacote.Finaliza();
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
