#pragma once
// What the workstation remembers between runs of the host, per user: the last operator code that
// logged in (never a password) and the main window's size, position and maximised state. Kept in
// an INI file of the user's configuration folder (`~/.config/kmr-host/estacao.ini`), or in the file
// that KMR_ESTACAO names.
#include <QString>

class QMainWindow;

namespace Estacao {

/** The file the workstation's memory is kept in. */
QString Arquivo();

/** The code of the operator who logged in last ("" the first time). */
QString UltimoOperador();
/** Remembers `codigo` as the last operator who logged in. */
void GravaOperador(const QString &codigo);

/** Gives `janela` the size and position it had when last closed and shows it (maximised, as it
 *  was, or the first time). False when nothing was remembered and it was maximised by default. */
bool RestauraJanela(QMainWindow *janela);
/** Remembers the size, position and maximised state of `janela`. */
void GravaJanela(const QMainWindow *janela);

} // namespace Estacao
