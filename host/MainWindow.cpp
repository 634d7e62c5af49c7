/*
 * Builds the menus, the MDI area and the status label, then publishes the window and the area
 * through Application(); the destructor withdraws both. The module menu goes through the loader,
 * which has to stay alive as long as the menu can be used, while the window menu drives the MDI
 * area directly. Sair calls close(), so it passes through the same closeEvent questions as the
 * title bar's button.
 */
#include "MainWindow.h"
#include "Application.h"
#include "Estacao.h"
#include "Form.h"
#include "Kalvora.h"
#include "ModuleLoader.h"
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

TMainWindow::TMainWindow(TModuleLoader *loader, QWidget *parent) : QMainWindow(parent), m_loader(loader)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Kalvora"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    // Alt+D: Alt+M belongs to the screens' "Manutenção", in the same window.
    QMenu *modulos = menuBar()->addMenu(QStringLiteral("Mó&dulos"));
    mnuReembSupri = modulos->addAction(QStringLiteral("&Reembolso de Suprimento de Valores (KMR02000)"));
    mnuReembSupri->setObjectName(QStringLiteral("mnuReembSupri"));
    connect(mnuReembSupri, &QAction::triggered, this, [this] { AbreReembSupri(); });

    QMenu *janela = menuBar()->addMenu(QStringLiteral("&Janela"));
    mnuCascata = janela->addAction(QStringLiteral("Em &cascata"));
    mnuCascata->setObjectName(QStringLiteral("mnuCascata"));
    connect(mnuCascata, &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    mnuLadoALado = janela->addAction(QStringLiteral("&Lado a lado"));
    mnuLadoALado->setObjectName(QStringLiteral("mnuLadoALado"));
    connect(mnuLadoALado, &QAction::triggered, m_mdi, &QMdiArea::tileSubWindows);

    mnuSair = menuBar()->addAction(QStringLiteral("&Sair"));
    mnuSair->setObjectName(QStringLiteral("mnuSair"));
    mnuSair->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(mnuSair, &QAction::triggered, this, &QWidget::close);

    m_sessao = new QLabel(this);
    statusBar()->addPermanentWidget(m_sessao);
    AtualizaSessao();

    // Published last, when the area and the menus already exist for whoever asks the application
    // object for them.
    Application()->SetTitle(windowTitle());
    Application()->SetMainWindow(this);
    Application()->SetMdiArea(m_mdi);
}

TMainWindow::~TMainWindow()
{
    // Each pointer is cleared only while it is still this window's, so a registration made since
    // by another window survives.
    if (Application()->MdiArea() == m_mdi)
        Application()->SetMdiArea(nullptr);
    if (Application()->MainWindow() == this)
        Application()->SetMainWindow(nullptr);
}

bool TMainWindow::AbreReembSupri()
{
    return m_loader->Run(PacoteReembSupri());
}

void TMainWindow::AtualizaSessao()
{
    // The label is a snapshot, so this must be called again when the operator or branch changes.
    // With operator 12, name Ana and no branch it starts "Operador: 12 - Ana" and goes straight on
    // to the server.
    QString text = Kalvora::Operador().isEmpty()
                       ? QStringLiteral("Nenhum operador")
                       : QStringLiteral("Operador: %1 - %2").arg(Kalvora::Operador(), Kalvora::NomeOperador());
    if (!Kalvora::FiliProc().isEmpty())
        text += QStringLiteral("   Filial: %1").arg(Kalvora::FiliProc());
    text += QStringLiteral("   Servidor: %1:%2").arg(Kalvora::WebURL()).arg(Kalvora::WebPort());
    m_sessao->setText(text);
}

void TMainWindow::closeEvent(QCloseEvent *e)
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        TForm *form = TForm::FromSubWindow(sub);
        bool canClose = false;   // a close query that raises keeps the host open
        // A subwindow that holds no TForm has nothing to ask and counts as willing.
        Dispatch([&] { canClose = !form || form->CloseQuery(); });
        if (!canClose) {
            e->ignore();
            return;
        }
    }
    // Reached only after every screen agreed; a refusal returns before this call.
    Estacao::GravaJanela(this);
    e->accept();
}
