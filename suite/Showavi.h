#pragma once
// Showavi: the busy animation shown over a window while a long operation runs.
//
// ActiveShowAvi shows an animated overlay (a spinning ring on a translucent veil that also keeps
// clicks from the window) over the form; the calls nest: only the first shows it, and it stays
// until DeactiveShowAvi has been called as often as ActiveShowAvi. The animation is painted at
// once when shown and advances whenever events are processed. While a modal window (a message box,
// a dialog, a modal form) is open the veil stands aside, so a message is never read behind it; it
// comes back when the last one closes and the operation still runs.
//
// While a server call waits (past its first moments) the windows are repainted and the animation
// moves, but input stays held back until the call ends, so no handler runs inside another. A list
// load tells under the animation how much of the list has come (TProgressoCarga).
#include <QString>
class QWidget;
class TForm;
class TNetConnection;
struct TNetProgress;

namespace Showavi {

/** Shows the busy animation over `form` (the application's main window when nullptr). `kind` 1
 *  is the processing animation (a ring); 2 a bar of dots; any other value the ring. */
void ActiveShowAvi(TForm *form, int kind = 1);
/** Ends one ActiveShowAvi; the animation hides when the last one ended. Extra calls do nothing. */
void DeactiveShowAvi();

/** The busy animation, and the hourglass cursor when asked, for the life of a scope: shown when
 *  made, ended when the scope is left, by a return or by an exception. Every server call of the
 *  screens runs under one. */
class TAguarde {
public:
    explicit TAguarde(TForm *form = nullptr, int kind = 1, bool hourglass = false);
    ~TAguarde();
    TAguarde(const TAguarde &) = delete;
    TAguarde &operator=(const TAguarde &) = delete;

    /** Ends the animation now; the hourglass, if any, stays until the scope ends. */
    void FimAnimacao();

private:
    bool m_animacao = true;
    bool m_ampulheta = false;
};

/** The line under the animation (empty: none); cleared when the animation hides. */
void Progresso(const QString &texto);
QString Progresso();
/** What a load tells of its progress: "Recebidas 12.345 de 100.000 solicitações..." once rows
 *  are counted (without "de ..." when the total is not known), else the bytes come, "Recebendo
 *  solicitações: 1,2 de 3,4 MB...", and before anything came "Aguardando as solicitações do
 *  servidor...". `itens` names the rows in the plural; `feminino` its gender. */
QString TextoProgresso(const TNetProgress &p, const QString &itens, bool feminino = true);

/** For the life of a scope: the progress of `net`'s calls shown under the animation. The
 *  connection's own progress handler comes back when the scope ends. */
class TProgressoCarga {
public:
    explicit TProgressoCarga(TNetConnection *net, const QString &itens = QStringLiteral("solicitações"), bool feminino = true);
    ~TProgressoCarga();
    TProgressoCarga(const TProgressoCarga &) = delete;
    TProgressoCarga &operator=(const TProgressoCarga &) = delete;

private:
    struct TDados;
    TDados *m_dados;
};

/** How many ActiveShowAvi calls are not yet ended (0 when hidden). */
int Nivel();
/** The overlay widget while shown (nullptr otherwise). */
QWidget *Overlay();

} // namespace Showavi
