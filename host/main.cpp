// kmr-host: the suite's desktop host. Reads the suite configuration, logs the operator in at the
// application server, shows the MDI main window and loads module packages from its menu.
#include "Application.h"
#include "DBGeral.h"
#include "Estacao.h"
#include "Dialogs.h"
#include "Kalvora.h"
#include "Lib02900.h"
#include "LoginDialog.h"
#include "MainWindow.h"
#include "ModuleLoader.h"
#include "NetConnection.h"
#include "Sonda.h"
#include "TraducoesQt.h"
#include "SysUtils.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QtDebug>

namespace {

/** Reads and clears an environment variable, so the secret does not linger for child processes. */
QString TakeEnv(const char *name)
{
    QString v = qEnvironmentVariable(name);
    qunsetenv(name);
    return v;
}

/** The log-in: unattended from KMR_OPERADOR/KMR_SENHA when both are set (demos), else the dialog.
 *  False when the operator gave up. */
bool LogIn()
{
    const QString envOp = qEnvironmentVariable("KMR_OPERADOR");
    QString envPassword = TakeEnv("KMR_SENHA");
    QString message;
    if (!envOp.isEmpty() && !envPassword.isEmpty()) {
        if (HostLogin::Entrar(envOp, envPassword, message))
            return true;
    }
    Lib02900::ApagaSegredo(envPassword);
    TLoginDialog dlg;
    // The operator who logged in last is proposed, so only the password needs typing.
    dlg.SetOperador(envOp.isEmpty() ? Estacao::UltimoOperador() : envOp);
    dlg.SetMensagem(message);
    return dlg.exec() == QDialog::Accepted;
}

/** Saves the whole screen (the main window and whatever is open over it) as a picture. */
bool Captura(const QString &file)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(file, "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kmr-host"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kalvora"));
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    TraducoesQt::Instala(&app);   // before any widget: Qt's own texts in Portuguese
    Sonda::Inicia(&app);          // only with kmr.sonda enabled (end-to-end tests)

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kalvora - estação de trabalho"));
    parser.addHelpOption();
    const QCommandLineOption configOpt(QStringLiteral("config"),
                                       QStringLiteral("Arquivo de configuração da suíte (padrão: KMR_CONFIG, ~/.config/kmr/kmr.ini, /etc/kmr/kmr.ini ou kmr.ini ao lado do programa)."),
                                       QStringLiteral("arquivo"));
    const QCommandLineOption moduleDirOpt(QStringLiteral("module-dir"),
                                          QStringLiteral("Diretório dos pacotes dos módulos (padrão: KMR_MODULE_DIR ou ../lib do programa)."),
                                          QStringLiteral("diretório"));
    const QCommandLineOption openOpt(QStringLiteral("abrir"),
                                     QStringLiteral("Abre o módulo Reembolso de Suprimento de Valores ao iniciar."));
    const QCommandLineOption shotOpt(QStringLiteral("captura"),
                                     QStringLiteral("Grava a imagem da tela em ARQUIVO (PNG) e encerra (demonstrações)."),
                                     QStringLiteral("arquivo"));
    const QCommandLineOption shotDelayOpt(QStringLiteral("captura-espera"),
                                          QStringLiteral("Milissegundos até a captura (padrão 2000)."),
                                          QStringLiteral("ms"), QStringLiteral("2000"));
    parser.addOption(configOpt);
    parser.addOption(moduleDirOpt);
    parser.addOption(openOpt);
    parser.addOption(shotOpt);
    parser.addOption(shotDelayOpt);
    parser.process(app);

    try {
        Kalvora::SetConfig(Kalvora::LoadConfig(parser.value(configOpt)));
    } catch (const Exception &e) {
        qWarning().noquote() << "kmr-host:" << e.Message();
        MessageDlg(e.Message(), TMsgDlgType::mtError, mbOK, 0);
        return 2;
    }
    const QString cfgFile = Kalvora::Config().SourceFile;
    qInfo().noquote() << QStringLiteral("kmr-host: configuração %1; servidor %2:%3")
                             .arg(cfgFile.isEmpty() ? QStringLiteral("(padrões e ambiente)") : cfgFile,
                                  Kalvora::WebURL())
                             .arg(Kalvora::WebPort());
    CriaDBGeral();

    if (parser.isSet(shotOpt)) {
        // Set before the log-in, so that whatever is on screen then (the log-in dialog, or the
        // main window after an unattended log-in) is what gets saved.
        const QString file = parser.value(shotOpt);
        QTimer::singleShot(parser.value(shotDelayOpt).toInt(), &app, [file] {
            const bool saved = Captura(file);
            qInfo().noquote() << (saved ? QStringLiteral("kmr-host: tela gravada em %1").arg(file)
                                        : QStringLiteral("kmr-host: não foi possível gravar %1").arg(file));
            // Closing every window (modal ones included) and leaving every loop ends the run.
            QApplication::closeAllWindows();
            QCoreApplication::exit(saved ? 0 : 3);
        });
    }

    if (!LogIn()) {
        LiberaDBGeral();
        return 1;
    }
    Estacao::GravaOperador(Kalvora::Operador());

    QString moduleDir = parser.value(moduleDirOpt);
    if (moduleDir.isEmpty())
        moduleDir = qEnvironmentVariable("KMR_MODULE_DIR");
    TModuleLoader loader(TModuleLoader::DefaultDirs(moduleDir));

    int rc = 0;
    {
        auto *window = new TMainWindow(&loader);
        Estacao::RestauraJanela(window);
        if (parser.isSet(openOpt))
            QTimer::singleShot(0, window, [window] { window->AbreReembSupri(); });
        rc = app.exec();
        // The packages end first, while the application and the main window exist: their units
        // free their screens (the MDI children included), so that the window takes none of them
        // and nothing of theirs is left for the static destructors at process exit.
        loader.Finaliza();
        delete window;
    }
    TNetConnection::Logout(Kalvora::WebURL(), quint16(Kalvora::WebPort()));
    Kalvora::EncerraSessao();
    LiberaDBGeral();
    return rc;
}
