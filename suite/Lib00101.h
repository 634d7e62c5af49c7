#pragma once
// Lib00101: the suite's accounting-entry routines: the integration screen on which the operator
// corrects the accounting entries that the server could not post, and the viewer of a stored
// entry.
//
// Entries travel as the data packet of entry lines: CDEMPRESA (string 2), NRLANCCONT (string 12),
// NRSEQLANC (integer), CDCONTA (string 20, the account), IDDEBCRED ("D"/"C"), VRLANC (float),
// DSHISTORICO (string 100), DSERRO (string 200, why the line is in error; empty when it is not).
#include "LancContView.h"
#include "ManutIntegra.h"
#include "Variant.h"
#include <QString>

class TNetConnection;

namespace Lib00101 {

/**
 * The integration screen of the last CriaManutencao, left for the caller to read; null when there
 * is none. This library owns the screen: LiberaManutencao is what frees it (the caller calls it
 * when done). The main window is only the screen's window parent; if it goes first, the screen's
 * destructor clears this name.
 */
extern TfrmManutIntegra *frmManutIntegra;

/** Frees the integration screen left in frmManutIntegra, if any, and sets it to null. */
void LiberaManutencao();

/**
 * Runs the integration screen modally on `entries` (a packet of entry lines as the server sent
 * it): the operator changes the account (CDCONTA) of the lines, typed or chosen from the chart of
 * accounts of the line's company, and confirms or cancels. Returns the entries as the operator
 * left them (the dataset's packet, with its change log) on confirm, Null on cancel. The form stays
 * in frmManutIntegra until LiberaManutencao (a form left there by an earlier call is freed
 * first). Entries that are no packet of entry lines raise Exception and show no screen.
 */
Variant CriaManutencao(const Variant &entries);

/**
 * Reads the accounting entry `number` of `company` from the server's "Lib00101.LancCont"
 * (GetLancCont) through `net` (its host, port and session; the server object is switched for the
 * call only) and shows it modally in the viewer, with its lines and the totals of debits and
 * credits. An error answer shows its text as an error and ends the operation (EAbort).
 */
void GetLancCont(TNetConnection *net, const QString &company, const QString &number);

} // namespace Lib00101
