// A module package for the host's tests: its IniProc counts its calls and, when asked to, fails
// as a module's entry would, with the class library's exception.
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

}
