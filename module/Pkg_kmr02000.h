#pragma once
// Pkg_kmr02000: the loadable package of the reimbursement-request module (libkmr02000.so).
//
// The host loads the package and resolves its C entry IniProc. The module variables of the
// package's units are exported by name as well: their own (namespace-qualified) symbols are part
// of the package's dynamic symbol table, and PkgVariavel gives their addresses by the names
// "<unit>.<variable>" ("Cli_kmr02000.inOperac") to a host that resolves only C names.
//
// Loading the package runs each unit's initialisation once (a load counter guards it). The host
// ends the package with FimProc after its event loop, before its main window goes: each unit's
// finalisation runs then, freeing the unit's screens while the application still exists. Nothing
// of the package runs from a static destructor (at process exit no widget may be touched).

#define KMR_PKG_EXPORT extern "C" __attribute__((visibility("default")))

/** The entry: creates (once) and shows the maintenance screen, maximised. What it raises passes
 *  on to the host, after the cursor and the busy animation are restored. */
KMR_PKG_EXPORT void IniProc();

/** The end of the package: finalises each unit once, in the reverse order of the units (the
 *  due-date dialog, the filter screen, the maintenance screen and an integration screen it left
 *  are freed). Calling it again does nothing; a later IniProc starts the units afresh. The host
 *  calls it after its event loop, while the application object and the main window exist. */
KMR_PKG_EXPORT void FimProc();

/** Address of the exported module variable `name` ("Cli_kmr02000.frmReembSupri",
 *  "Cli_kmr02000.boIdCriado", "Cli_kmr02000.boItensAlterados", "Cli_kmr02000.inOperac", and the
 *  variables of the package's other units); nullptr for any other name. */
KMR_PKG_EXPORT void *PkgVariavel(const char *name);

/** The names PkgVariavel knows, separated by commas. */
KMR_PKG_EXPORT const char *PkgVariaveis();
