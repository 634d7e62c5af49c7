#pragma once
// The focus manager of a form: the one place where the focus moves.
//
// Moving the focus from A to B: A's DoExit() runs first (a data-aware control writes its text into
// its field, then A's OnExit runs). If it raises, the focus stays where it is (on A, or on whatever
// A's handler focused meanwhile), B's OnEnter does not run and the exception goes on to the caller
// (the dispatcher for moves an operator made). Otherwise B becomes the active control and B's
// OnEnter runs. A handler that asks for the focus while A is being left (a field's FocusControl in
// an exit or before-post check) moves it at once; the interrupted move then stops there.
//
// Tab, a click (the widget's focus-in from Qt) and SetFocus()/FocusControl() all come here, and the
// result is recorded as the form's ActiveControl() whether or not a window system gives real focus.
#include <QList>
#include <QPointer>
#include <QWidget>

class TForm;
class TWinControl;

class TFocusManager {
public:
    explicit TFocusManager(TForm *form) : m_form(form) {}
    TFocusManager(const TFocusManager &) = delete;
    TFocusManager &operator=(const TFocusManager &) = delete;

    /** The control that holds the form's focus (nullptr when none). */
    TWinControl *ActiveControl() const;
    /** Moves the focus to `target` as described above; throws what the exit raised. */
    void RequestFocus(TWinControl *target);
    /** Moves to the next (previous) tab stop after `from` (the active control when nullptr),
     *  wrapping around; nothing when there is no other one. */
    void SelectNext(TWinControl *from = nullptr, bool forward = true, bool checkTabStop = true);
    /** Focuses the first tab stop of the form (or of `within`). */
    void SelectFirst(QWidget *within = nullptr);
    /** The focusable controls in tab order: depth first, siblings by TabOrder. */
    QList<TWinControl *> TabList(bool checkTabStop = true, QWidget *within = nullptr) const;

    // ---- used by the controls ----
    /** Qt gave `c` the focus (a click, Qt's own tabbing): route it as a request; when refused,
     *  Qt's focus goes back to the active control. A window's activation only gives Qt's focus
     *  back to the active control. */
    void QtFocusIn(TWinControl *c, Qt::FocusReason reason);
    /** True once after a Qt focus-in of `c` was refused (its mouse press is then dropped). */
    bool TakeRefused(TWinControl *c);
    void ControlDestroyed(TWinControl *c);
    /** Gives Qt's focus to the active control again (after a dialog, a refused move). */
    void RestoreQtFocus();
    /** True while a move runs (the exit or enter handlers of a move). */
    bool Moving() const { return m_depth > 0; }

private:
    void GiveQtFocus(TWinControl *c);
    void SetActive(TWinControl *c);
    TForm *m_form;
    TWinControl *m_active = nullptr;
    QPointer<QWidget> m_activeWidget;  // detects a control deleted without notice
    TWinControl *m_exiting = nullptr;
    TWinControl *m_refused = nullptr;
    bool m_settingQtFocus = false;
    int m_depth = 0;
};
