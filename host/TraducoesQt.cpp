/*
 * Loads Qt's base catalogue into a translator owned by the application and installs it only when
 * loading succeeded.
 */
#include "TraducoesQt.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

namespace TraducoesQt {

bool Instala(QCoreApplication *app)
{
    auto *qt = new QTranslator(app);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The names tried come from the default locale, for pt_BR qtbase_pt_BR before qtbase_pt, so
    // that default must be set before this call.
    if (!qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        qWarning().noquote() << QStringLiteral("kmr-host: sem as traduções do Qt para %1 em %2 "
                                               "(pacote qt6-translations-l10n); os textos do Qt ficam em inglês")
                                    .arg(QLocale().name(), dir);
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

} // namespace TraducoesQt
