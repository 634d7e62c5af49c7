// A package for the host's tests that exports no IniProc.
#include <QtGlobal>

extern "C" {
Q_DECL_EXPORT int OutroSimbolo = 1;
}
