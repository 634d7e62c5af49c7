/*
 * Runs a screen through its life: creation, showing as a top-level window or inside an MDI
 * sub-window, activation, closing and modal runs. Show creates, attaches, shows and activates in
 * that order; Close asks OnCloseQuery, lets OnClose change the action and hands it to DoClose. In
 * a modal run Close just sets the result, and ShowModal then asks the same questions through
 * CloseModal before EndModal hides the form. Frame() picks the widget that is shown or hidden, and
 * m_shown records whether the form is up.
 */
#include "Form.h"
#include "Application.h"
#include "Dialogs.h"
#include "Menus.h"
#include "SysUtils.h"
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

namespace {
/** The MDI area of a main form: the client that aligned bars and panels leave free. */
class TMdiClient : public QMdiArea, public TControl {
public:
    explicit TMdiClient(QWidget *parent) : QMdiArea(parent), TControl(this) { SetAlign(alClient); }
};

/** The MDI sub-window of a form; tells the form when it goes first (the host's window closing). */
class TMdiFrame : public QMdiSubWindow {
public:
    explicit TMdiFrame(TForm *form) : m_form(form) {}
    // Either side may go first: m_form is still set when the frame does, and the form clears it
    // beforehand when it is the one being destroyed.
    ~TMdiFrame() override
    {
        if (m_form)
            TFormFrameAccess::Gone(m_form);
    }
    TForm *m_form;
};

// Pairs BeginMdiChange with EndMdiChange over a scope, so the end call also runs on an early
// return or a throw.
struct MdiChange {
    MdiChange() { Application()->BeginMdiChange(); }
    ~MdiChange() { Application()->EndMdiChange(); }
};
} // namespace

TForm::TForm(QWidget *owner) : TQtWinControl<QWidget>(owner), m_focus(this)
{
    setWindowFlags(Qt::Window);
    SetTabStop(false);
    setFocusPolicy(Qt::NoFocus);
    SetColor(clBtnFace);
    resize(640, 480);
    Application()->FormCreated(this);
}

TForm::~TForm()
{
    // Set before anything else, because resizeEvent and closeEvent test it to keep handlers from
    // running on a form that is going away.
    m_destroying = true;
    if (m_modalLoop)
        m_modalLoop->quit();
    Application()->FormDestroyed(this);
    // The controls go first, while the form is whole: their destructors still reach it.
    QList<QPointer<QObject>> kids;
    // Deleting one child may delete others in the list; the QPointers turn null then, so nothing
    // is deleted twice. Widgets go before the other child objects.
    for (QObject *o : children())
        kids.append(o);
    for (const QPointer<QObject> &k : kids)
        if (k && k->isWidgetType())
            delete k.data();
    for (const QPointer<QObject> &k : kids)
        if (k)
            delete k.data();
    if (m_sub) {
        // Out of the sub-window first, then the sub-window goes at once.
        auto *frame = static_cast<TMdiFrame *>(m_sub.data());
        // The link is cut first so that the frame's destructor does not call back, and the form
        // leaves its parent so that deleting the frame does not delete the form with it.
        frame->m_form = nullptr;
        m_sub = nullptr;
        setParent(nullptr);
        delete frame;
    }
}

void TFormFrameAccess::Gone(TForm *f)
{
    f->m_sub = nullptr;
}

TForm *TForm::FromSubWindow(QMdiSubWindow *sub)
{
    return sub ? dynamic_cast<TForm *>(TControl::FromWidget(sub->widget())) : nullptr;
}

QWidget *TForm::Frame() const
{
    return m_sub ? static_cast<QWidget *>(m_sub.data()) : const_cast<TForm *>(this);
}

void TForm::SetCaption(const QString &c)
{
    setWindowTitle(c);
    if (m_sub)
        m_sub->setWindowTitle(c);
}

void TForm::SetFormStyle(TFormStyle s)
{
    m_style = s;
    // The MDI area is created once and kept, even if the style changes later.
    if (s == fsMDIForm && !m_mdiClient) {
        auto *client = new TMdiClient(this);
        m_mdiClient = client;
        Realign();
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, s == fsStayOnTop);
}

TWindowState TForm::WindowState() const
{
    // While shown, the real window answers, since the operator may have changed its state; before
    // that, the stored value is what ShowFrame will apply.
    if (m_shown) {
        const QWidget *f = Frame();
        if (f->isMinimized())
            return wsMinimized;
        if (f->isMaximized())
            return wsMaximized;
        return wsNormal;
    }
    return m_windowState;
}

void TForm::SetWindowState(TWindowState s)
{
    m_windowState = s;
    if (!m_shown)
        return;
    QWidget *f = Frame();
    switch (s) {
    case wsMaximized: f->showMaximized(); break;
    case wsMinimized: f->showMinimized(); break;
    case wsNormal: f->showNormal(); break;
    }
}

void TForm::SetBorderStyle(TFormBorderStyle b)
{
    m_borderStyle = b;
    setWindowFlag(Qt::FramelessWindowHint, b == bsNone);
}

void TForm::SetClientWidth(int w)
{
    resize(w, height());
    if (m_sub)
        m_sub->adjustSize();
}

void TForm::SetClientHeight(int h)
{
    // The menu takes its height from the form, so it is added to the client height: h = 400 with a
    // 20 pixel menu makes the form 420 high.
    const int menu = m_menu ? m_menu->sizeHint().height() : 0;
    resize(width(), h + menu);
    if (m_sub)
        m_sub->adjustSize();
}

void TForm::SetMenu(TMainMenu *menu)
{
    m_menu = menu;
    if (menu) {
        // Qt hides a widget when its parent changes, hence the show() further down.
        if (menu->parentWidget() != this)
            menu->setParent(this);
        menu->setGeometry(0, 0, width(), menu->sizeHint().height());
        menu->show();
    }
    Realign();
}

QRect TForm::AlignRect() const
{
    QRect r = contentsRect();
    if (m_menu && !m_menu->isHidden())
        r.setTop(r.top() + m_menu->sizeHint().height());
    return r;
}

void TForm::resizeEvent(QResizeEvent *e)
{
    if (m_menu)
        m_menu->setGeometry(0, 0, width(), m_menu->sizeHint().height());
    TQtWinControl<QWidget>::resizeEvent(e);
    if (OnResize && !m_destroying)
        Dispatch([this] { OnResize(this); });
}

void TForm::ApplyColor()
{
    TControl::ApplyColor();
}

void TForm::DoCreate()
{
    if (m_created)
        return;
    m_created = true;
    if (OnCreate)
        OnCreate(this);
}

void TForm::AttachToMdi()
{
    QMdiArea *area = Application()->MdiArea();
    if (m_style != fsMDIChild || !area || m_sub || Modal())
        return;
    MdiChange guard;
    // Read before the form goes into the frame, which may resize it. The frame then gets the
    // larger of its hint and this size in each direction.
    const QSize sz = size();
    auto *frame = new TMdiFrame(this);
    frame->setWidget(this);
    m_sub = frame;
    area->addSubWindow(frame);
    // Closing the sub-window must not delete it, as the form lives inside it and decides its own
    // end in DoClose.
    m_sub->setAttribute(Qt::WA_DeleteOnClose, false);
    m_sub->setWindowTitle(windowTitle());
    m_sub->resize(m_sub->sizeHint().expandedTo(sz));
}

void TForm::ShowFrame()
{
    MdiChange guard;
    QWidget *f = Frame();
    // The form inside the sub-window needs its own show; the switch below then shows the frame.
    if (m_sub)
        QWidget::show();
    else if (!m_shown && m_position != poDesigned && m_position != poDefault) {
        QWidget *ref = nullptr;
        if (m_position == poMainFormCenter)
            ref = Application()->MainWindow();
        else if (m_position == poOwnerFormCenter)
            ref = parentWidget();
        // Without a main window or owner the form is centred on the primary screen. For an area of
        // 1920 x 1080 at 0,0 the centre is 959,539, so a 640 x 480 form moves to 639,299.
        const QRect area = ref ? ref->frameGeometry()
                               : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                                  : QRect());
        if (area.isValid())
            move(area.center() - QPoint(width() / 2, height() / 2));
    }
    switch (m_windowState) {
    case wsMaximized: f->showMaximized(); break;
    case wsMinimized: f->showMinimized(); break;
    case wsNormal: f->show(); break;
    }
}

void TForm::SetVisible(bool v)
{
    if (v)
        Show();
    else
        Hide();
}

void TForm::Show()
{
    DoCreate();
    AttachToMdi();
    if (!m_shown) {
        ShowFrame();
        // Set before OnShow runs, so that a handler calling Show() again just raises the form
        // instead of firing OnShow twice.
        m_shown = true;
        if (OnShow)
            OnShow(this);
    } else {
        Frame()->raise();
    }
    if (m_sub)
        if (QMdiArea *area = Application()->MdiArea(); area && area->activeSubWindow() != m_sub) {
            MdiChange guard;
            area->setActiveSubWindow(m_sub);
        }
    Activate();
    if (m_shown && !ActiveControl())
        m_focus.SelectFirst();
}

void TForm::DoHide(bool fireOnHide)
{
    if (!m_shown)
        return;
    // Cleared first, so that a Hide() from one of the handlers below returns at once.
    m_shown = false;
    {
        MdiChange guard;
        Frame()->hide();
    }
    TApplication *app = Application();
    if (app->ActiveNonModalForm() == this) {
        // With no active form recorded, the next Show() fires OnActivate again.
        app->SetActiveNonModalForm(nullptr);
        if (OnDeactivate && fireOnHide)
            OnDeactivate(this);
    }
    if (fireOnHide && OnHide)
        OnHide(this);
}

void TForm::Hide()
{
    DoHide(true);
}

void TForm::Activate()
{
    if (Modal())
        return;
    TApplication *app = Application();
    TForm *prev = app->ActiveNonModalForm();
    if (prev == this)
        return;
    // Recorded before the handlers run, so an Activate() of this form from within them does
    // nothing.
    app->SetActiveNonModalForm(this);
    if (m_sub)
        if (QMdiArea *area = Application()->MdiArea(); area && area->activeSubWindow() != m_sub) {
            MdiChange guard;
            area->setActiveSubWindow(m_sub);
        }
    if (prev && prev->OnDeactivate)
        prev->OnDeactivate(prev);
    if (OnActivate)
        OnActivate(this);
}

bool TForm::Active() const
{
    return Application()->ActiveForm() == this;
}

bool TForm::CloseQuery()
{
    bool can = true;
    if (OnCloseQuery)
        OnCloseQuery(this, can);
    return can;
}

void TForm::Close()
{
    if (Modal()) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    // The default that OnClose receives by reference and may replace.
    TCloseAction action = m_style == fsMDIChild ? caMinimize : caHide;
    if (OnClose)
        OnClose(this, action);
    DoClose(action);
}

void TForm::DoClose(TCloseAction action)
{
    switch (action) {
    case caNone: return;
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree:
        Hide();
        Release();
        break;
    }
    // Any action but caNone on the main form ends the application, even caMinimize.
    if (Application()->MainForm() == this)
        Application()->Terminate();
}

void TForm::Release()
{
    if (m_releasing)
        return;
    m_releasing = true;
    deleteLater();
}

void TForm::SetModalResult(int r)
{
    m_modalResult = r;
    // Under a modal driver there is no loop to quit; the value is just stored until the driver
    // returns.
    if (m_modalLoop && r != mrNone)
        m_modalLoop->quit();
}

bool TForm::CloseModal()
{
    if (!CloseQuery()) {
        // Back to mrNone, so that the loop in ShowModal waits for a new result instead of ending
        // with the refused one.
        m_modalResult = mrNone;
        return false;
    }
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone) {
        m_modalResult = mrNone;
        return false;
    }
    m_modalAction = action;
    return true;
}

void TForm::EndModal()
{
    // A modal run ends without firing OnHide or OnDeactivate.
    DoHide(false);
    setWindowModality(Qt::NonModal);
    --m_modalLevel;
    TApplication *app = Application();
    app->PopModal(this);
    // Back to the form that was active, without activating it again.
    if (TForm *f = app->ActiveForm())
        f->FocusManager().RestoreQtFocus();
}

int TForm::ShowModal()
{
    if (m_shown || Modal())
        throw Exception(QStringLiteral("Não é possível tornar modal uma janela visível."));
    DoCreate();
    TApplication *app = Application();
    m_modalResult = mrNone;
    m_modalAction = caHide;
    ++m_modalLevel;
    app->PushModal(this);
    setWindowModality(Qt::ApplicationModal);
    // This changes the stored position for good: a later Show() of the same form is centred too.
    if (m_position == poDesigned)
        m_position = poMainFormCenter;
    try {
        ShowFrame();
        m_shown = true;
        if (OnShow)
            OnShow(this);
        if (OnActivate)
            OnActivate(this);
        if (!ActiveControl())
            m_focus.SelectFirst();
        if (const TApplication::TModalDriver &driver = app->ModalDriver()) {
            const TApplication::TModalDriver run = driver;  // the driver may replace itself
            run(this);
            if (m_modalResult == mrNone)
                m_modalResult = mrCancel;  // left open: closed as by the window's close button
            if (!CloseModal())
                m_modalResult = mrNone;  // refused, but the run is over when the driver returns
        } else {
            for (;;) {
                // A result already set by OnShow or OnActivate skips the loop and goes straight to
                // the close sequence.
                if (m_modalResult == mrNone) {
                    QEventLoop loop;
                    m_modalLoop = &loop;
                    loop.exec(QEventLoop::DialogExec);
                    m_modalLoop = nullptr;
                }
                if (m_destroying)
                    break;
                // The loop ended without a result, which counts as a cancel.
                if (m_modalResult == mrNone)
                    m_modalResult = mrCancel;
                if (CloseModal())
                    break;
            }
        }
    } catch (...) {
        m_modalLoop = nullptr;
        // A throw from a handler or the driver must still hide the form and take it off the modal
        // stack.
        EndModal();
        throw;
    }
    EndModal();
    // Release() deletes later, from the event loop, so the result can still be read below.
    if (m_modalAction == caFree)
        Release();
    return m_modalResult;
}

void TForm::closeEvent(QCloseEvent *e)
{
    // The close sequence is ours (the window's close button and Alt+F4 come here).
    e->ignore();
    if (m_destroying || !m_shown)
        return;
    Dispatch([this] { Close(); });
}

bool TForm::DialogKey(Word key, TShiftState shift)
{
    // Shift alone does not stop the button. False lets the caller treat the key as not taken.
    if (shift.Contains(ssCtrl) || shift.Contains(ssAlt))
        return false;
    TControl *button = key == VK_RETURN ? m_defaultButton : key == VK_ESCAPE ? m_cancelButton : nullptr;
    if (!button || !button->Showing() || !button->Widget()->isEnabled())
        return false;
    button->Click();
    return true;
}
