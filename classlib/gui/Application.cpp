/*
 * Keeps C++ exceptions from reaching Qt's event loop and holds the application-wide state of
 * forms, MDI area and cursor. Handlers run inside Dispatch, which passes whatever they throw to
 * ShowException, and from there it reaches either OnException or an error dialog. The screen
 * object stores only the cursor and asks the application object for its forms. Form pointers are
 * held raw, so FormDestroyed has to run before a form's memory goes away.
 */
#include "Application.h"
#include "Dialogs.h"
#include "Form.h"
#include "SysUtils.h"
#include <QApplication>
#include <QCursor>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <stdexcept>

namespace {
// An installed OnException replaces the dialog entirely. It gets a null Sender, since the source
// of the error is not known at this point.
void showError(const QString &message, const std::exception &e) noexcept
{
    try {
        TApplication *app = Application();
        if (app->OnException) {
            app->OnException(nullptr, e);
            return;
        }
        Dialogs().MessageDlg(message, TMsgDlgType::mtError, mbOK, 0);
    } catch (...) {
        // Showing failed too: nothing may cross the event loop; keep the text for the log.
        qWarning("Erro não exibido: %s", message.toUtf8().constData());
    }
}
} // namespace

void ShowException(std::exception_ptr ep) noexcept
{
    if (!ep)
        return;
    try {
        // Rethrowing is how the type behind the pointer is recovered. The handlers are tried from
        // top to bottom, so Exception has to stay above std::exception; otherwise its own
        // Message() would give way to what().
        std::rethrow_exception(ep);
    } catch (const EAbort &) {
        // Its message, if any, was shown by whoever aborted.
    } catch (const Exception &e) {
        showError(e.Message(), e);
    } catch (const std::exception &e) {
        showError(QString::fromUtf8(e.what()), e);
    } catch (...) {
        // A thrown value such as an int carries no text and is no std::exception, so one is built
        // here to give OnException an object to receive.
        const std::runtime_error e("Erro desconhecido.");
        showError(QStringLiteral("Erro desconhecido."), e);
    }
}

bool Dispatch(const std::function<void()> &handler) noexcept
{
    // An empty handler counts as completed, so callers may pass an unset std::function.
    if (!handler)
        return true;
    try {
        handler();
        return true;
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

// ---- TScreen ------------------------------------------------------------------------------------

namespace {
Qt::CursorShape shapeOf(TCursor c)
{
    // crSQLWait shares the hourglass shape, and crMultiDrag that of crDrag. crDefault, crArrow and
    // unlisted numbers end as the plain arrow.
    switch (c) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}
} // namespace

void TScreen::SetCursor(TCursor c)
{
    if (c == m_cursor)
        return;
    // Without a QGuiApplication, as in a console program, the cursor is only remembered and Qt's
    // cursor functions are not called.
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // Qt keeps override cursors on a stack, so the previous one is popped before another is pushed
    // and at most one of ours is there. Going crDefault, crHourGlass, crSQLWait, crDefault gives
    // push, pop and push, pop.
    if (m_overridden && gui)
        QGuiApplication::restoreOverrideCursor();
    m_overridden = false;
    m_cursor = c;
    if (c != crDefault && gui) {
        QGuiApplication::setOverrideCursor(QCursor(shapeOf(c)));
        m_overridden = true;
    }
}

TForm *TScreen::ActiveForm() const
{
    return Application()->ActiveForm();
}

TWinControl *TScreen::ActiveControl() const
{
    TForm *f = ActiveForm();
    return f ? f->ActiveControl() : nullptr;
}

QList<TForm *> TScreen::Forms() const
{
    return Application()->Forms();
}

TScreen *Screen()
{
    static TScreen screen;
    return &screen;
}

// ---- TApplication -------------------------------------------------------------------------------

TApplication *TApplication::Instance()
{
    // Created on first use and not deleted here, so the pointer stays valid while static objects
    // are being destroyed.
    static TApplication *app = new TApplication;
    return app;
}

TApplication *Application()
{
    return TApplication::Instance();
}

void TApplication::SetMainForm(TForm *f)
{
    m_mainForm = f;
    if (f && f->MdiClient())
        SetMdiArea(f->MdiClient());
}

QWidget *TApplication::MainWindow() const
{
    if (m_mainForm)
        return m_mainForm;
    return m_mainWindow;
}

void TApplication::SetMdiArea(QMdiArea *area)
{
    // Without this, the former area would go on activating forms after being replaced.
    if (m_mdiConnection)
        QObject::disconnect(m_mdiConnection);
    m_mdiArea = area;
    if (area)
        m_mdiConnection = QObject::connect(area, &QMdiArea::subWindowActivated, this,
                                           [this](QMdiSubWindow *sub) { SubWindowActivated(sub); });
}

void TApplication::SubWindowActivated(QMdiSubWindow *sub)
{
    // A deactivation (nullptr) changes nothing: the MDI child stays the active one among the
    // children, so coming back from another window does not activate it again.
    if (!sub || m_mdiChange > 0)
        return;
    // Sub-windows that hold no form, or a form not visible, are ignored. Activation goes through
    // Dispatch because this runs inside a Qt signal, which an exception must not cross.
    TForm *f = TForm::FromSubWindow(sub);
    if (f && f->Visible())
        Dispatch([f] { f->Activate(); });
}

TForm *TApplication::ActiveForm() const
{
    // Modal forms nest, and the last one pushed is the innermost. When it is popped, the one
    // beneath becomes active again.
    if (!m_modal.isEmpty())
        return m_modal.last();
    return m_activeForm;
}

// Clears each raw pointer to the form, including its place among the modal ones, so ActiveForm and
// MainForm cannot return a dead object.
void TApplication::FormDestroyed(TForm *f)
{
    m_forms.removeAll(f);
    m_modal.removeAll(f);
    if (m_activeForm == f)
        m_activeForm = nullptr;
    if (m_mainForm == f)
        m_mainForm = nullptr;
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves deleteLater requests pending, so they are delivered explicitly; the
    // null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TApplication::Terminate()
{
    QCoreApplication::quit();
}
