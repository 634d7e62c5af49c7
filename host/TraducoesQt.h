#pragma once
// Qt's own texts (an edit box's context menu, the standard buttons of Qt's dialogs) in the
// language of the regional settings: the Qt translations of the system (Debian's
// qt6-translations-l10n), loaded once for the host's whole run.
class QCoreApplication;

namespace TraducoesQt {

/** Installs Qt's translations for the default locale on `app` (the translator lives as long as
 *  the application). False, with a warning in the log, when the system has none for it: Qt's
 *  texts then stay in English. */
bool Instala(QCoreApplication *app);

} // namespace TraducoesQt
