/*
 * Loads Qt's own Brazilian Portuguese catalogue and installs it on the application object.
 */
#include "CommandLine.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace CommandLine {

void InstallQtTranslation(QCoreApplication &app)
{
    // Owned by app, so an installed translator lives as long as the application does.
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace CommandLine
