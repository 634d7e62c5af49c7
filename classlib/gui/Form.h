#pragma once
// TForm: a screen. An MDI child of the application's main window (FormStyle fsMDIChild, when the
// application has an MDI area) or a top-level window, shown modally with ShowModal().
//
// Life cycle, as the screens rely on it:
//  - Created with new (or Application()->CreateForm(ref)); OnCreate runs once, from CreateForm or
//    at the first Show/ShowModal (DoCreate() runs it at once).
//  - OnActivate is fired by this layer, deterministically: when the form is shown, when the host
//    switches to it among the MDI children (Activate()), and at the start of every modal run. A
//    message box or a modal form closing does not fire it again.
//  - Close(): OnCloseQuery, then OnClose(Sender, Action) with the default action (caHide; caMinimize
//    for an MDI child); caFree hides the form and frees it when control returns to the event loop
//    (Release; Application()->ProcessMessages() in tests). In a modal run Close() ends the run with
//    mrCancel and the close sequence runs with caHide as default.
//  - ShowModal() runs a real modal loop, or hands the form to the application's modal driver (tests)
//    and returns when the driver returns; a run the driver left open ends as a Close().
#include "Controls.h"
#include "FocusManager.h"
#include <QPointer>
#include <functional>

class QEventLoop;
#include <QMdiArea>
#include <QMdiSubWindow>
class TMainMenu;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter, poOwnerFormCenter };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

class TForm;
/** Lets the form's MDI sub-window tell the form that it is being destroyed. */
struct TFormFrameAccess {
    static void Gone(TForm *f);
};

class TForm : public TQtWinControl<QWidget> {
    friend struct TFormFrameAccess;

public:
    /** `owner` is the window the form belongs to (a modal form is centred on it). */
    explicit TForm(QWidget *owner = nullptr);
    ~TForm() override;

    /** Shown (on its own or as an MDI child). */
    bool Visible() const override { return m_shown; }
    void SetVisible(bool v) override;
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &c);
    TFormStyle FormStyle() const { return m_style; }
    /** fsMDIForm gives the form an MDI area filling its client (MdiClient()). */
    void SetFormStyle(TFormStyle s);
    QMdiArea *MdiClient() const { return m_mdiClient; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState s);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition p) { m_position = p; }
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle b);
    void SetClientWidth(int w);
    void SetClientHeight(int h);
    /** The form's menu bar, shown at the top of its client area. */
    TMainMenu *Menu() const { return m_menu; }
    void SetMenu(TMainMenu *menu);
    /** The form's OnKeyDown/OnKeyPress see keys before the focused control. */
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool v) { m_keyPreview = v; }
    /** The button that Enter presses (the form's confirm), and the one Esc presses (its cancel or
     *  close): a key the focused control does not take for itself clicks the button when it is
     *  enabled and shown. nullptr: none. */
    TControl *DefaultButton() const { return m_defaultButton; }
    void SetDefaultButton(TControl *c) { m_defaultButton = c; }
    TControl *CancelButton() const { return m_cancelButton; }
    void SetCancelButton(TControl *c) { m_cancelButton = c; }
    /** Enter or Esc for the default or cancel button: true when a button took it. */
    bool DialogKey(Word key, TShiftState shift);

    // ---- showing and closing ----
    void Show();
    void Hide();
    void Close();
    /** Frees the form when control returns to the event loop. */
    void Release();
    int ShowModal();
    /** True during a modal run of this form. */
    bool Modal() const { return m_modalLevel > 0; }
    int ModalResult() const { return m_modalResult; }
    /** A value other than mrNone during a modal run ends it (after the close sequence). */
    void SetModalResult(int r);
    /** OnCloseQuery's answer (true without a handler). */
    bool CloseQuery();
    /** Makes this the active form; fires OnDeactivate of the previous one and OnActivate of this
     *  one when it was not already active. The host calls it when it switches MDI children. */
    void Activate();
    /** This form is the screen's active form. */
    bool Active() const;

    // ---- focus ----
    TWinControl *ActiveControl() const { return m_focus.ActiveControl(); }
    /** Focus request through the manager (throws what the left control's exit raises). */
    void SetActiveControl(TWinControl *c) { m_focus.RequestFocus(c); }
    /** Moves the focus to `c` as an operator would (same as SetActiveControl). */
    void FocusTo(TWinControl *c) { m_focus.RequestFocus(c); }
    /** Tab (forward) or Shift+Tab from the active control. */
    void SelectNext(bool forward = true) { m_focus.SelectNext(nullptr, forward, true); }
    TFocusManager &FocusManager() { return m_focus; }

    /** Runs OnCreate now unless it ran already. */
    void DoCreate();
    bool Created() const { return m_created; }

    /** The MDI sub-window holding the form (nullptr unless it is shown as an MDI child). */
    QMdiSubWindow *MdiSubWindow() const { return m_sub; }
    /** The top-level widget that shows the form (its MDI sub-window or itself). */
    QWidget *Frame() const;

    std::function<void(QObject *Sender)> OnCreate, OnShow, OnHide, OnActivate, OnDeactivate, OnResize;
    std::function<void(QObject *Sender, TCloseAction &Action)> OnClose;
    std::function<void(QObject *Sender, bool &CanClose)> OnCloseQuery;

    // Used by TApplication when the host's MDI area activates a sub-window.
    static TForm *FromSubWindow(QMdiSubWindow *sub);

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    QRect AlignRect() const override;
    void ApplyColor() override;

private:
    void AttachToMdi();
    void ShowFrame();
    void DoClose(TCloseAction action);
    bool CloseModal();
    void DoHide(bool fireOnHide);
    void EndModal();

    TFocusManager m_focus;
    TFormStyle m_style = fsNormal;
    TWindowState m_windowState = wsNormal;
    TPosition m_position = poDesigned;
    TFormBorderStyle m_borderStyle = bsSizeable;
    QMdiArea *m_mdiClient = nullptr;
    QPointer<QMdiSubWindow> m_sub;
    TMainMenu *m_menu = nullptr;
    bool m_keyPreview = false;
    TControl *m_defaultButton = nullptr;
    TControl *m_cancelButton = nullptr;
    bool m_created = false;
    bool m_shown = false;
    bool m_destroying = false;
    bool m_releasing = false;
    int m_modalLevel = 0;
    int m_modalResult = 0;
    TCloseAction m_modalAction = caHide;
    QEventLoop *m_modalLoop = nullptr;
};
