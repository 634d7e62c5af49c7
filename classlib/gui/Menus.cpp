/*
 * Mirrors a tree of TMenuItem objects onto Qt's menus. Each item drives one QAction; a parent
 * shows its children's actions in a host widget, which for a root is the bar or popup given to
 * SetHost and otherwise a QMenu made for the first child. Insert updates the tree and then
 * rebuilds the host from it, while Remove takes out a single action. A triggered action comes back
 * through Dispatch to Click(), which runs OnClick.
 */
#include "Menus.h"
#include "Application.h"
#include "Form.h"
#include <QAction>
#include <QHash>
#include <QMenu>

QKeySequence ShortCut(Word key, TShiftState shift)
{
    const int qtKey = VKToQtKey(key);
    if (qtKey == Qt::Key_unknown)
        return {};
    Qt::KeyboardModifiers mods;
    if (shift.Contains(ssShift))
        mods |= Qt::ShiftModifier;
    if (shift.Contains(ssCtrl))
        mods |= Qt::ControlModifier;
    if (shift.Contains(ssAlt))
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(qtKey)));
}

QKeySequence TextToShortCut(const QString &text)
{
    QStringList parts = text.trimmed().split(QLatin1Char('+'));
    if (parts.isEmpty())
        return {};
    // Key names the class library spells differently from Qt.
    static const QHash<QString, QString> names = {
        {QStringLiteral("del"), QStringLiteral("Delete")}, {QStringLiteral("ins"), QStringLiteral("Insert")},
        {QStringLiteral("enter"), QStringLiteral("Return")}, {QStringLiteral("esc"), QStringLiteral("Escape")},
        {QStringLiteral("bksp"), QStringLiteral("Backspace")},
    };
    QString &key = parts.last();
    // key refers into parts, so the join below sees the new name: "Ctrl+Bksp" becomes
    // "Ctrl+Backspace".
    key = names.value(key.trimmed().toLower(), key.trimmed());
    const QKeySequence s = QKeySequence::fromString(parts.join(QLatin1Char('+')), QKeySequence::PortableText);
    // Qt also reads sequences of several strokes, such as "Ctrl+K, Ctrl+L"; these are refused, and
    // empty text gives an empty shortcut.
    return s.count() == 1 ? s : QKeySequence();
}

QString ShortCutToText(const QKeySequence &s)
{
    return s.toString(QKeySequence::PortableText);
}

// ---- TMenuItem ----------------------------------------------------------------------------------

TMenuItem::TMenuItem(QObject *owner, const QString &caption) : QObject(owner), m_action(new QAction(this))
{
    SetCaption(caption);
    QObject::connect(m_action, &QAction::triggered, this, [this] {
        // The check mark follows Checked, not Qt's toggling.
        m_action->setChecked(m_checked);
        Dispatch([this] { Click(); });
    });
}

TMenuItem::~TMenuItem()
{
    if (m_parent)
        m_parent->m_items.removeAll(this);
    // Sub-items are not freed here; they belong to their QObject owners. Clearing their parent
    // pointer keeps their own destructors from reaching into this list once it is gone. m_menu has
    // no Qt parent, so it must be deleted by hand.
    for (TMenuItem *c : std::as_const(m_items))
        c->m_parent = nullptr;
    m_items.clear();
    delete m_menu;
}

void TMenuItem::SetCaption(const QString &c)
{
    m_caption = c;
    m_action->setSeparator(IsLine());
    m_action->setText(IsLine() ? QString() : c);
}

QKeySequence TMenuItem::ShortCut() const
{
    return m_action->shortcut();
}

void TMenuItem::SetShortCut(const QKeySequence &s)
{
    m_action->setShortcut(s);
}

void TMenuItem::SetEnabled(bool v)
{
    m_enabled = v;
    m_action->setEnabled(v);
}

void TMenuItem::UpdateCheckable()
{
    m_action->setCheckable(m_checked || m_autoCheck);
    m_action->setChecked(m_checked);
}

void TMenuItem::SetChecked(bool v)
{
    m_checked = v;
    UpdateCheckable();
}

void TMenuItem::SetAutoCheck(bool v)
{
    m_autoCheck = v;
    UpdateCheckable();
}

void TMenuItem::SetVisible(bool v)
{
    m_visible = v;
    m_action->setVisible(v);
}

void TMenuItem::SetHint(const QString &h)
{
    m_hint = h;
    m_action->setStatusTip(h);
    m_action->setToolTip(h);
}

int TMenuItem::IndexOf(const TMenuItem *item) const
{
    return int(m_items.indexOf(const_cast<TMenuItem *>(item)));
}

int TMenuItem::MenuIndex() const
{
    return m_parent ? m_parent->IndexOf(this) : -1;
}

void TMenuItem::Add(TMenuItem *item)
{
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem *item)
{
    if (!item || item == this)
        return;
    // Taking the item out first means that index counts positions without it: with A, B, C,
    // Insert(3, A) leaves B, C, the clamp turns 3 into 2, and A ends up last.
    if (item->m_parent)
        item->m_parent->Remove(item);
    index = std::clamp(index, 0, Count());
    m_items.insert(index, item);
    item->m_parent = this;
    SyncChildren();
}

void TMenuItem::Remove(TMenuItem *item)
{
    if (!item || item->m_parent != this)
        return;
    m_items.removeAll(item);
    item->m_parent = nullptr;
    if (QWidget *h = ChildHost())
        h->removeAction(item->m_action);
}

// An index out of range is ignored. The item's own sub-items are only detached, unless they have
// it as their QObject owner.
void TMenuItem::Delete(int index)
{
    TMenuItem *item = m_items.value(index);
    if (!item)
        return;
    Remove(item);
    delete item;
}

void TMenuItem::Clear()
{
    while (!m_items.isEmpty())
        Delete(Count() - 1);
}

void TMenuItem::Click()
{
    // Only this item's own flag counts: a disabled parent does not stop a direct call.
    if (!m_enabled)
        return;
    if (m_autoCheck)
        SetChecked(!m_checked);
    if (OnClick)
        OnClick(this);
}

void TMenuItem::SetHost(QWidget *host)
{
    m_isRoot = true;
    m_host = host;
    SyncChildren();
}

// Returns null for an item that has never had sub-items, and for a root whose host widget is
// destroyed, since m_host is a QPointer. The callers then skip the Qt side.
QWidget *TMenuItem::ChildHost()
{
    if (m_isRoot)
        return m_host;
    if (!m_menu && !m_items.isEmpty()) {
        m_menu = new QMenu();
        m_menu->setTitle(m_caption);
        m_action->setMenu(m_menu);
    }
    return m_menu;
}

void TMenuItem::SyncChildren()
{
    QWidget *host = ChildHost();
    if (!host)
        return;
    // addAction appends, so the order of m_items is obtained by emptying the host and refilling
    // it. Actions placed on the host from elsewhere are removed too.
    for (QAction *a : host->actions())
        host->removeAction(a);
    for (TMenuItem *c : std::as_const(m_items))
        host->addAction(c->m_action);
    if (m_menu)
        m_menu->setTitle(m_caption);
}

// ---- TMainMenu ----------------------------------------------------------------------------------

TMainMenu::TMainMenu(QWidget *owner) : QMenuBar(owner), TControl(this), m_root(new TMenuItem(this))
{
    setNativeMenuBar(false);
    m_root->SetHost(this);
    if (TForm *f = dynamic_cast<TForm *>(TControl::FromWidget(owner)))
        if (!f->Menu())
            f->SetMenu(this);
}

TMainMenu::~TMainMenu()
{
    // The items belong to their owners; only the bar goes.
    if (TForm *f = dynamic_cast<TForm *>(TControl::FromWidget(parentWidget())))
        if (f->Menu() == this)
            f->SetMenu(nullptr);
}

// ---- TPopupMenu ---------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(QObject *owner) : QObject(owner), m_menu(new QMenu()), m_root(new TMenuItem(this))
{
    m_root->SetHost(m_menu);
}

TPopupMenu::~TPopupMenu()
{
    delete m_menu;
}

void TPopupMenu::Popup(int x, int y)
{
    if (OnPopup)
        OnPopup(this);
    m_menu->popup(QPoint(x, y));
}
