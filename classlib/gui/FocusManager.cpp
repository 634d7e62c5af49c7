/*
 * Moves a form's focus between its controls and keeps Qt's own focus in step with the recorded
 * active control. Requests from code, Tab moves and Qt focus-in events all lead to RequestFocus,
 * which leaves the current control, records the target and then enters it. m_settingQtFocus and
 * m_depth keep the events that Qt sends back from starting a second move, and m_exiting tells a
 * request made while a control is being left from a fresh one.
 */
#include "FocusManager.h"
#include "Application.h"
#include "Controls.h"
#include "Form.h"
#include <algorithm>

namespace {
// Counts down on each way out of RequestFocus, a throw included. After a nested move the depth
// falls from 2 to 1, so Moving() stays true until the outer move ends.
struct DepthGuard {
    int &d;
    explicit DepthGuard(int &depth) : d(depth) { ++d; }
    ~DepthGuard() { --d; }
};

void collect(QWidget *w, QList<TWinControl *> &out)
{
    struct Child {
        QWidget *w;
        TWinControl *c;
        int index;
    };
    QList<Child> kids;
    int i = 0;
    for (QObject *o : w->children()) {
        auto *cw = qobject_cast<QWidget *>(o);
        if (!cw || cw->isWindow())
            continue;
        kids.append({cw, dynamic_cast<TWinControl *>(TControl::FromWidget(cw)), i++});
    }
    // Plain widgets get the key -1, so they come before controls whose tab order is 0 or more.
    // Controls that share a TabOrder follow their creation: orders 1, 0, 1 created in that
    // sequence come out as second, first, third.
    std::stable_sort(kids.begin(), kids.end(), [](const Child &a, const Child &b) {
        const int ka = a.c ? a.c->TabOrder() : -1;
        const int kb = b.c ? b.c->TabOrder() : -1;
        if (ka != kb)
            return ka < kb;
        if (a.c && b.c)
            return a.c->CreationSeq() < b.c->CreationSeq();
        return a.index < b.index;
    });
    for (const Child &k : kids) {
        // A hidden widget drops its whole subtree, while a shown plain widget adds nothing itself
        // but still has its children collected.
        if (k.w->isHidden())
            continue;
        if (k.c) {
            if (!k.c->Visible())
                continue;
            out.append(k.c);
        }
        collect(k.w, out);
    }
}
} // namespace

TWinControl *TFocusManager::ActiveControl() const
{
    return m_activeWidget ? m_active : nullptr;
}

void TFocusManager::SetActive(TWinControl *c)
{
    m_active = c;
    m_activeWidget = c ? c->Widget() : nullptr;
}

void TFocusManager::GiveQtFocus(TWinControl *c)
{
    if (!c)
        return;
    QWidget *w = c->FocusWidget();
    if (!w || w->hasFocus())
        return;
    m_settingQtFocus = true;
    w->setFocus(Qt::OtherFocusReason);
    m_settingQtFocus = false;
}

void TFocusManager::RestoreQtFocus()
{
    GiveQtFocus(ActiveControl());
}

void TFocusManager::RequestFocus(TWinControl *target)
{
    if (!target)
        return;
    TForm *tf = target->Form();
    if (tf && tf != m_form) {
        tf->FocusManager().RequestFocus(target);
        return;
    }
    TWinControl *current = ActiveControl();
    if (target == current) {
        GiveQtFocus(target);
        return;
    }
    DepthGuard depth(m_depth);
    if (m_exiting) {
        // Asked for while the active control is being left (its exit or a check it runs): the
        // focus goes there at once and the interrupted move stops.
        SetActive(target);
        target->FocusChanged(true);
        GiveQtFocus(target);
        target->DoEnter();
        if (ActiveControl() == target)
            target->SelectOnEntry();
        return;
    }
    if (current) {
        m_exiting = current;
        try {
            current->DoExit();
        } catch (...) {
            m_exiting = nullptr;
            // If the handler moved the focus before it threw, the old control has not yet been
            // told of the loss.
            if (ActiveControl() != current)
                current->FocusChanged(false);
            RestoreQtFocus();
            throw;
        }
        m_exiting = nullptr;
        if (ActiveControl() != current) {
            current->FocusChanged(false);  // the exit moved the focus itself
            return;
        }
    }
    SetActive(target);
    if (current)
        current->FocusChanged(false);
    target->FocusChanged(true);
    GiveQtFocus(target);
    target->DoEnter();
    // DoEnter may move the focus on, so the target selects its text only if it still holds the
    // focus.
    if (ActiveControl() == target)
        target->SelectOnEntry();
}

QList<TWinControl *> TFocusManager::TabList(bool checkTabStop, QWidget *within) const
{
    QList<TWinControl *> all;
    QWidget *root = within ? within : m_form->Widget();
    collect(root, all);
    QList<TWinControl *> out;
    for (TWinControl *c : std::as_const(all))
        if (c->CanFocus() && (!checkTabStop || c->TabStop()))
            out.append(c);
    return out;
}

void TFocusManager::SelectNext(TWinControl *from, bool forward, bool checkTabStop)
{
    if (!from)
        from = ActiveControl();
    QList<TWinControl *> all;
    collect(m_form->Widget(), all);
    const int n = int(all.size());
    if (n == 0)
        return;
    int start = from ? int(all.indexOf(from)) : -1;
    // Without a usable start the search begins just outside the list: with n = 3, forward starts
    // at -1 and tries 0 first, backward starts at 3 and tries 2 first.
    if (start < 0)
        start = forward ? -1 : n;
    for (int step = 1; step <= n; ++step) {
        // The added n corrects the negative remainder of C++: going back from 0 with n = 3, -1 % 3
        // is -1, and (-1 + 3) % 3 gives 2.
        const int i = ((start + (forward ? step : -step)) % n + n) % n;
        TWinControl *c = all.at(i);
        if (c == from)
            break;
        if (c->CanFocus() && (!checkTabStop || c->TabStop())) {
            RequestFocus(c);
            // Moved by the keyboard: the style draws the focus frame (Qt shows it only after a
            // keyboard move), so that a radio group or a button that took the focus shows it.
            if (TWinControl *a = ActiveControl())
                if (QWidget *w = a->FocusWidget()) {
                    w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
                    w->update();
                }
            return;
        }
    }
}

void TFocusManager::SelectFirst(QWidget *within)
{
    const QList<TWinControl *> list = TabList(true, within);
    if (!list.isEmpty())
        RequestFocus(list.first());
}

void TFocusManager::QtFocusIn(TWinControl *c, Qt::FocusReason reason)
{
    if (m_settingQtFocus || m_depth > 0 || c == ActiveControl())
        return;
    if (ActiveControl() && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
                            reason == Qt::MenuBarFocusReason)) {
        RestoreQtFocus();
        return;
    }
    try {
        RequestFocus(c);
    } catch (...) {
        // Qt's focus goes back before the error is shown, so that the message box closing does not
        // hand the focus to the refused control again.
        const std::exception_ptr e = std::current_exception();
        if (reason == Qt::MouseFocusReason)
            m_refused = c;
        RestoreQtFocus();
        ShowException(e);
        return;
    }
    // Nothing was thrown, yet a handler left the focus on another control, so Qt's focus has to
    // follow it.
    if (ActiveControl() != c) {
        if (reason == Qt::MouseFocusReason)
            m_refused = c;
        RestoreQtFocus();
    }
}

bool TFocusManager::TakeRefused(TWinControl *c)
{
    if (m_refused != c)
        return false;
    m_refused = nullptr;
    return true;
}

void TFocusManager::ControlDestroyed(TWinControl *c)
{
    // Clears the raw pointers, so that a later control created at the same address is not taken
    // for this one.
    if (m_active == c)
        SetActive(nullptr);
    if (m_exiting == c)
        m_exiting = nullptr;
    if (m_refused == c)
        m_refused = nullptr;
}
