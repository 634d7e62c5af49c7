/*
 * Reads and writes the workstation's settings in an INI file. Every read or write opens its own
 * QSettings through Abre(), so nothing is held between calls and the path is worked out anew each
 * time. GravaJanela writes the pair of keys that RestauraJanela reads back on the next start.
 */
#include "Estacao.h"
#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

namespace Estacao {

namespace {

QSettings Abre()
{
    return QSettings(Arquivo(), QSettings::IniFormat);
}

/** Maximised over the screen's free area, also without a window manager (a bare X server). */
void Maximiza(QMainWindow *janela)
{
    if (QScreen *screen = QGuiApplication::primaryScreen())
        janela->setGeometry(screen->availableGeometry());
    janela->showMaximized();
}

} // namespace

QString Arquivo()
{
    const QString fixo = qEnvironmentVariable("KMR_ESTACAO");
    if (!fixo.isEmpty())
        return fixo;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("estacao.ini"));
}

QString UltimoOperador()
{
    return Abre().value(QStringLiteral("login/operador")).toString();
}

void GravaOperador(const QString &codigo)
{
    QSettings s = Abre();
    s.setValue(QStringLiteral("login/operador"), codigo.trimmed());
    s.sync();
}

bool RestauraJanela(QMainWindow *janela)
{
    QSettings s = Abre();
    const QByteArray geometria = s.value(QStringLiteral("janela/geometria")).toByteArray();
    // Missing geometry and geometry that Qt rejects are treated alike, as a first run.
    if (geometria.isEmpty() || !janela->restoreGeometry(geometria)) {
        Maximiza(janela);
        return false;
    }
    if (s.value(QStringLiteral("janela/maximizada"), false).toBool())
        Maximiza(janela);
    else
        janela->show();
    return true;
}

void GravaJanela(const QMainWindow *janela)
{
    QSettings s = Abre();
    s.setValue(QStringLiteral("janela/geometria"), janela->saveGeometry());
    // Kept apart from the geometry so that RestauraJanela can maximise through Maximiza, which
    // also sets the size itself.
    s.setValue(QStringLiteral("janela/maximizada"), janela->isMaximized());
    s.sync();
}

} // namespace Estacao
