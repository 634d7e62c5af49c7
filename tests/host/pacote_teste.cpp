// A module package for the host's tests: its IniProc and FimProc count their calls and, when asked
// to, fail as a module's entry would, with the class library's exception. Built with
// KMR_SEM_FIMPROC it has no FimProc (a package with nothing to end).
#include "SysUtils.h"
#include <QtGlobal>

extern "C" {

Q_DECL_EXPORT int ChamadasIniProc = 0;
Q_DECL_EXPORT int FalhaIniProc = 0;

Q_DECL_EXPORT void IniProc()
{
    ++ChamadasIniProc;
    if (FalhaIniProc)
        throw Exception(QStringLiteral("Falha no módulo de teste."));
}

#ifndef KMR_SEM_FIMPROC
Q_DECL_EXPORT int ChamadasFimProc = 0;
Q_DECL_EXPORT int FalhaFimProc = 0;

Q_DECL_EXPORT void FimProc()
{
    ++ChamadasFimProc;
    if (FalhaFimProc)
        throw Exception(QStringLiteral("Falha ao encerrar o módulo de teste."));
}
#endif

}
