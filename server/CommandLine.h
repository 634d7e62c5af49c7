#pragma once
// What the command-line programs of the server (kmr-appserver, kmr-dbtool) share: Qt's own texts
// of the option parser ("Uso:", "Opções:", unknown options) in Portuguese.
class QCoreApplication;

namespace CommandLine {

/** Installs Qt's Brazilian Portuguese translation of its own texts on `app`, when the system has it
 *  (package qt6-translations-l10n); without it Qt's texts stay in English. */
void InstallQtTranslation(QCoreApplication &app);

} // namespace CommandLine
