#pragma once
// The host's main window: the MDI area where the modules' screens live (registered with the
// application object as main window and MDI client), the modules menu, the window menu and Sair.
#include <QMainWindow>

class QAction;
class QLabel;
class QMdiArea;
class TModuleLoader;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    /** The package of the reimbursement-request module. */
    static QString PacoteReembSupri() { return QStringLiteral("libkmr02000.so"); }

    /** `loader` (not owned) loads the packages of the modules menu. */
    explicit TMainWindow(TModuleLoader *loader, QWidget *parent = nullptr);
    ~TMainWindow() override;

    QMdiArea *MdiArea() const { return m_mdi; }

    QAction *mnuReembSupri;   // "Reembolso de Suprimento de Valores (KMR02000)"
    QAction *mnuCascata;
    QAction *mnuLadoALado;
    QAction *mnuSair;

    /** Loads the reimbursement-request package and calls its entry. */
    bool AbreReembSupri();
    /** Shows the logged-in operator, branch and server in the status bar. */
    void AtualizaSessao();

protected:
    /** The screens are asked first (their close queries); one that refuses keeps the host open. */
    void closeEvent(QCloseEvent *e) override;

private:
    TModuleLoader *m_loader;
    QMdiArea *m_mdi;
    QLabel *m_sessao;
};
