#pragma once
// Menus: TMainMenu (a form's menu bar), TPopupMenu and TMenuItem, over QMenuBar/QMenu/QAction.
//
// Items are built in code as the class library builds them: an item with sub-items is a menu, a
// caption "-" is a separator, "&" marks the accelerator ("Fi&ltrar"), ShortCut is a key sequence
// (ShortCut('L', ssCtrl) or TextToShortCut("Ctrl+L")). Choosing an item (click, accelerator,
// shortcut) runs Click() through the dispatcher; Click() runs OnClick only when the item is enabled.
// Checked shows a check mark and is never toggled by a click unless AutoCheck is set.
#include "Controls.h"
#include <QKeySequence>
#include <QList>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QMenu;

using TShortCut = QKeySequence;
/** The shortcut of a virtual key with modifiers: ShortCut('L', ssCtrl). */
QKeySequence ShortCut(Word key, TShiftState shift);
/** "Ctrl+L", "Shift+F5", "Ctrl+Del" (also the Portuguese "Ctrl+Del"); empty when unreadable. */
QKeySequence TextToShortCut(const QString &text);
QString ShortCutToText(const QKeySequence &s);

class TMenuItem : public QObject {
    Q_OBJECT
public:
    explicit TMenuItem(QObject *owner = nullptr, const QString &caption = QString());
    ~TMenuItem() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &n) { setObjectName(n); }
    QString Caption() const { return m_caption; }
    /** "-" makes the item a separator. */
    void SetCaption(const QString &c);
    bool IsLine() const { return m_caption == QLatin1String("-"); }
    QKeySequence ShortCut() const;
    void SetShortCut(const QKeySequence &s);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    bool Checked() const { return m_checked; }
    void SetChecked(bool v);
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool v);
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    QString Hint() const { return m_hint; }
    void SetHint(const QString &h);
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }

    // ---- sub-items ----
    int Count() const { return int(m_items.size()); }
    TMenuItem *Items(int i) const { return m_items.value(i); }
    TMenuItem *operator[](int i) const { return m_items.value(i); }
    int IndexOf(const TMenuItem *item) const;
    /** Position among its parent's items (-1 without a parent). */
    int MenuIndex() const;
    TMenuItem *Parent() const { return m_parent; }
    /** Appends `item` (taking it from a previous parent). */
    void Add(TMenuItem *item);
    /** Inserts `item` at `index` (0 = first; Count() or more = last). */
    void Insert(int index, TMenuItem *item);
    void Remove(TMenuItem *item);
    /** Removes and frees the item at `index`. */
    void Delete(int index);
    /** Removes and frees every sub-item. */
    void Clear();

    /** Runs OnClick when enabled (AutoCheck toggles Checked first). */
    void Click();
    std::function<void(QObject *Sender)> OnClick;

    QAction *Action() const { return m_action; }
    /** The QMenu of the sub-items (created with the first one). */
    QMenu *SubMenu() const { return m_menu; }

protected:
    friend class TMainMenu;
    friend class TPopupMenu;
    /** Root items show their sub-items in `host` (a menu bar or a popup) instead of a sub-menu. */
    void SetHost(QWidget *host);
    void SyncChildren();
    void UpdateCheckable();

private:
    QWidget *ChildHost();
    QString m_caption;
    bool m_enabled = true;
    bool m_checked = false;
    bool m_autoCheck = false;
    bool m_visible = true;
    QString m_hint;
    int m_tag = 0;
    QAction *m_action;
    QMenu *m_menu = nullptr;
    QPointer<QWidget> m_host;
    bool m_isRoot = false;
    TMenuItem *m_parent = nullptr;
    QList<TMenuItem *> m_items;
};

/** A form's menu bar. Created on a form, it becomes the form's Menu() at the top of its client. */
class TMainMenu : public QMenuBar, public TControl {
public:
    explicit TMainMenu(QWidget *owner);
    ~TMainMenu() override;
    /** The root: its sub-items are the bar's menus. */
    TMenuItem *Items() const { return m_root; }

private:
    TMenuItem *m_root;
};

/** A context menu; Popup() shows it at a screen position. A control's PopupMenu shows on a right
 *  click. */
class TPopupMenu : public QObject {
    Q_OBJECT
public:
    explicit TPopupMenu(QObject *owner = nullptr);
    ~TPopupMenu() override;
    QString Name() const { return objectName(); }
    void SetName(const QString &n) { setObjectName(n); }
    TMenuItem *Items() const { return m_root; }
    /** OnPopup, then shows the menu (without blocking) at the global position. */
    void Popup(int x, int y);
    QMenu *Menu() const { return m_menu; }
    std::function<void(QObject *Sender)> OnPopup;

private:
    QMenu *m_menu;
    TMenuItem *m_root;
};
