/*
 * Turns raw Qt events into the handler calls of a class library whose controls wrap Qt widgets. A
 * registry maps a widget's address to its control, and parents, forms and alignment are found by
 * walking the widget tree through it. Key presses pass from the page control to the form and then
 * the control, and reach Qt's own handling last, unless a step consumes them. Focus changes go
 * through the form's focus manager, which decides whether the active control may be left. Handlers
 * started by the operator or a timer run inside Dispatch, so their exceptions end there; those
 * started by code, such as SetChecked, let exceptions reach the caller.
 */
#include "Controls.h"
#include "Application.h"
#include "Form.h"
#include "Menus.h"
#include "SysUtils.h"
#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <cmath>

// ---- Keys ---------------------------------------------------------------------------------------

TShiftState TShiftState::FromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons)
{
    // Modifier keys and mouse buttons share one bit set, so a single value serves key handlers and
    // mouse handlers alike.
    int bits = 0;
    if (mods & Qt::ShiftModifier)
        bits |= ssShift;
    if (mods & Qt::AltModifier)
        bits |= ssAlt;
    if (mods & Qt::ControlModifier)
        bits |= ssCtrl;
    if (buttons & Qt::LeftButton)
        bits |= ssLeft;
    if (buttons & Qt::RightButton)
        bits |= ssRight;
    if (buttons & Qt::MiddleButton)
        bits |= ssMiddle;
    return bits;
}

// Returns 0 for a key with no counterpart; QtKeyPress and QtKeyRelease then skip the KeyDown and
// KeyUp stages. Ranges are mapped by offset: F5 is Key_F1 + 4 and becomes VK_F1 + 4. Tab and
// Backtab fold into VK_TAB, and both Enter keys into VK_RETURN, so the direction of a Tab must be
// read from the shift state.
Word QtKeyToVK(int k)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return Word('A' + (k - Qt::Key_A));
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return Word('0' + (k - Qt::Key_0));
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return Word(VK_F1 + (k - Qt::Key_F1));
    switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    return 0;
}

// Inverse of QtKeyToVK except where that folds two keys into one: VK_TAB gives Key_Tab, never
// Backtab, and VK_RETURN gives Key_Return, never the Enter key. A code outside the table gives
// Key_unknown, not 0.
int VKToQtKey(Word vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk <= VK_F12)
        return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_PAUSE: return Qt::Key_Pause;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    default: break;
    }
    return Qt::Key_unknown;
}

// ---- TFont --------------------------------------------------------------------------------------

void TFont::SetColor(const QColor &c)
{
    m_color = c;
    Changed();
}

void TFont::SetName(const QString &name)
{
    m_name = name;
    Changed();
}

void TFont::SetSize(int points)
{
    m_size = points;
    Changed();
}

// The result is negative, the form SetHeight reads as pure character height. At 96 dots per inch,
// 10 points are 13.33 pixels and give -13. A size of 0 means none was set, so the application
// font's size is used.
int TFont::Height() const
{
    const int points = m_size > 0 ? m_size : QApplication::font().pointSize();
    return -int(std::lround(points * 96.0 / 72.0));
}

void TFont::SetHeight(int height)
{
    // A negative height is the character height in pixels; a positive one includes the internal
    // leading, about a fifth of it.
    const double pixels = height < 0 ? -height : height * 0.8;
    // At least 1, because a stored 0 would mean "take the base font's size". A height of -13 gives
    // 9.75 and is stored as 10 points; a height of 20 counts as 16 pixels and is stored as 12.
    m_size = std::max(1, int(std::lround(pixels * 72.0 / 96.0)));
    Changed();
}

void TFont::SetStyle(int styles)
{
    m_style = styles;
    Changed();
}

void TFont::SetCharset(int charset)
{
    m_charset = charset;
    Changed();
}

// Copies the look but not OnChange, so this font stays tied to its own control. The fields are set
// directly and Changed runs once at the end, instead of once for each setter.
void TFont::Assign(const TFont &o)
{
    m_color = o.m_color;
    m_name = o.m_name;
    m_size = o.m_size;
    m_style = o.m_style;
    m_charset = o.m_charset;
    Changed();
}

// An unset name or size leaves that of `base`, but the four styles are always written: a bold base
// becomes regular when fsBold is not in the style.
QFont TFont::ToQFont(const QFont &base) const
{
    QFont f = base;
    if (!m_name.isEmpty())
        f.setFamily(m_name);
    if (m_size > 0)
        f.setPointSize(m_size);
    f.setBold(m_style & fsBold);
    f.setItalic(m_style & fsItalic);
    f.setUnderline(m_style & fsUnderline);
    f.setStrikeOut(m_style & fsStrikeOut);
    if (m_charset == SYMBOL_CHARSET)
        f.setStyleStrategy(QFont::StyleStrategy(f.styleStrategy() | QFont::PreferMatch));
    return f;
}

// ---- TControl -----------------------------------------------------------------------------------

namespace {
// Lives inside a function so that it is built at its first use, whatever the order in which static
// objects are initialised.
QHash<const QWidget *, TControl *> &registry()
{
    static QHash<const QWidget *, TControl *> r;
    return r;
}
// Source of the creation numbers of windowed controls. It is incremented before use, so the first
// control gets 1.
quint64 g_seq = 0;
} // namespace

// Registers the control under its widget's address; the two are different objects in a class with
// both bases, so a widget cannot simply be cast to its control.
TControl::TControl(QWidget *self) : m_widget(self)
{
    registry().insert(self, this);
    // Any change made through the font object ends the inheritance from the parent's font before
    // the new font is applied.
    m_font.OnChange = [this] {
        m_parentFont = false;
        ApplyFont();
    };
}

TControl::~TControl()
{
    // The entry must go with the control, or a later widget at the same address would be taken for
    // this one.
    registry().remove(m_widget);
}

// Exact lookup: a plain Qt widget, or null, gives nullptr. Use ControlOf to reach the control that
// encloses an inner widget.
TControl *TControl::FromWidget(const QWidget *w)
{
    return w ? registry().value(w, nullptr) : nullptr;
}

// Starts at `w` itself and climbs, so a Qt widget nested inside a control resolves to that
// control.
TControl *TControl::ControlOf(const QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (TControl *c = FromWidget(w))
            return c;
    return nullptr;
}

QString TControl::Name() const
{
    return m_widget->objectName();
}

void TControl::SetName(const QString &name)
{
    m_widget->setObjectName(name);
}

// Plain Qt containers in between are skipped, so this may be a more distant ancestor than the
// widget's direct parent.
TControl *TControl::Parent() const
{
    return ControlOf(m_widget->parentWidget());
}

// The search starts with this control, so a form returns itself. That is why callers that hand
// work to the form also test `f != this`.
TForm *TControl::Form() const
{
    for (const TControl *c = this; c; c = c->Parent())
        if (TForm *f = dynamic_cast<TForm *>(const_cast<TControl *>(c)))
            return f;
    return nullptr;
}

// Reads the control's own setting. A control that was not disabled itself still reads as enabled
// on a disabled parent; CanFocus asks Qt for the combined state instead.
bool TControl::Enabled() const
{
    return !m_widget->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool enabled)
{
    m_widget->setEnabled(enabled);
}

// A child reports its own flag, whatever its ancestors do, so it can be Visible on a form not yet
// shown. A window reports whether it is really on screen.
bool TControl::Visible() const
{
    return m_widget->isWindow() ? m_widget->isVisible() : !m_widget->isHidden();
}

void TControl::SetVisible(bool visible)
{
    if (visible == Visible())
        return;
    m_widget->setVisible(visible);
    // Realign leaves hidden controls out, so hiding an aligned control hands its strip to the
    // others and showing it takes the strip back.
    if (m_align != alNone)
        RealignParent();
}

// Looks at the ancestors below the form but stops short of the form itself. Controls therefore
// count as showing before their form appears, which lets code choose the focus in advance.
bool TControl::Showing() const
{
    if (!Visible())
        return false;
    const TForm *f = Form();
    const QWidget *top = f ? static_cast<const TControl *>(f)->Widget() : m_widget->window();
    for (const QWidget *w = m_widget; w && w != top && !w->isWindow(); w = w->parentWidget())
        if (w->isHidden())
            return false;
    return true;
}

// An invalid colour means "not set" and defers to the parent, level by level, ending in clBtnFace
// when no control above has one.
QColor TControl::Color() const
{
    if (m_color.isValid())
        return m_color;
    if (const TControl *p = Parent())
        return p->Color();
    return clBtnFace;
}

void TControl::SetColor(const QColor &color)
{
    m_color = color;
    ApplyColor();
}

void TControl::ApplyColor()
{
    if (!m_color.isValid())
        return;
    QPalette p = m_widget->palette();
    // Both roles are needed: entry widgets paint their background with Base, most others with
    // Window.
    p.setColor(QPalette::Window, m_color);
    p.setColor(QPalette::Base, m_color);
    m_widget->setPalette(p);
    // Without this a plain child widget would leave its background to the parent and the colour
    // would not show.
    m_widget->setAutoFillBackground(true);
}

void TControl::ApplyFont()
{
    // Starts from the parent's font, so the parts left unset in m_font follow the parent. The
    // result is computed at this moment.
    const QFont base = m_widget->parentWidget() ? m_widget->parentWidget()->font() : QApplication::font();
    m_widget->setFont(m_font.ToQFont(base));
    QPalette p = m_widget->palette();
    // Labels take their text colour from WindowText, entry widgets from Text and buttons from
    // ButtonText, so all three are set.
    p.setColor(QPalette::WindowText, m_font.Color());
    p.setColor(QPalette::Text, m_font.Color());
    p.setColor(QPalette::ButtonText, m_font.Color());
    m_widget->setPalette(p);
}

void TControl::SetHint(const QString &hint)
{
    // The text is kept even while hints are off, so SetShowHint can bring it back later.
    m_hint = hint;
    m_widget->setToolTip(m_showHint ? hint : QString());
}

void TControl::SetShowHint(bool v)
{
    m_showHint = v;
    m_widget->setToolTip(v ? m_hint : QString());
}

int TControl::Left() const { return m_widget->x(); }
int TControl::Top() const { return m_widget->y(); }
int TControl::Width() const { return m_widget->width(); }
int TControl::Height() const { return m_widget->height(); }
void TControl::SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
void TControl::SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
void TControl::SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
void TControl::SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }

// Negative sizes become 0. An aligned control does not keep an arbitrary position: the parent's
// Realign puts it back on its edge, using the new height or width as its thickness. Realign sets
// the widgets' geometry directly and so does not come back here.
void TControl::SetBounds(int left, int top, int width, int height)
{
    m_widget->setGeometry(left, top, std::max(0, width), std::max(0, height));
    if (m_align != alNone)
        RealignParent();
}

int TControl::ClientWidth() const { return AlignRect().width(); }
int TControl::ClientHeight() const { return AlignRect().height(); }

void TControl::SetAlign(TAlign a)
{
    if (a == m_align)
        return;
    m_align = a;
    // Needed for alNone too: the others then take over the space this control gives up, while it
    // keeps its last bounds itself.
    RealignParent();
}

void TControl::SetPopupMenu(TPopupMenu *menu)
{
    m_popup = menu;
    m_popupGuard = menu;
}

// Returns false when there is no menu to show. Once a menu was tried the result is true, even if a
// handler failed, because Dispatch has already dealt with the exception.
bool TControl::ShowPopupAt(const QPoint &globalPos)
{
    if (!m_popup || !m_popupGuard)
        return false;
    Dispatch([&] { m_popup->Popup(globalPos.x(), globalPos.y()); });
    return true;
}

void TControl::Invalidate() { m_widget->update(); }
void TControl::Repaint() { m_widget->repaint(); }
void TControl::BringToFront() { m_widget->raise(); }

void TControl::Click()
{
    if (OnClick)
        OnClick(m_widget);
}

QRect TControl::AlignRect() const
{
    return m_widget->contentsRect();
}

// Uses the direct parent only: when that is a plain Qt widget there is no alignment to redo.
void TControl::RealignParent()
{
    if (TControl *p = FromWidget(m_widget->parentWidget()))
        p->Realign();
}

// Hands out the client area in passes: top, bottom, left, right, and the rest to alClient. Each
// placed control shrinks `r` for those that follow. In an area of 200 by 100, a top control 20
// high leaves 200 by 80, a left control 50 wide then leaves 150 by 80, and a client control gets
// those at (50, 20).
void TControl::Realign()
{
    QRect r = AlignRect();
    QList<TControl *> kids;
    for (QObject *o : m_widget->children()) {
        QWidget *w = qobject_cast<QWidget *>(o);
        // A dialog can be a child object of this widget without occupying any of its area.
        if (!w || w->isWindow())
            continue;
        TControl *c = FromWidget(w);
        if (c && c->m_align != alNone && !w->isHidden())
            kids.append(c);
    }
    if (kids.isEmpty())
        return;
    auto pass = [&](TAlign a, auto less) {
        QList<TControl *> group;
        for (TControl *c : kids)
            if (c->m_align == a)
                group.append(c);
        // The present position decides the order along an edge; equal positions keep the order of
        // the child list, so repeated layouts do not swap controls.
        std::stable_sort(group.begin(), group.end(), less);
        for (TControl *c : group) {
            QWidget *w = c->m_widget;
            switch (a) {
            case alTop:
                w->setGeometry(r.left(), r.top(), r.width(), w->height());
                r.setTop(r.top() + w->height());
                break;
            case alBottom:
                // QRect's bottom and right are inclusive, hence the + 1. In an area 100 high,
                // bottom() is 99, so a control 20 high goes to y = 80 and the remaining area ends
                // at 79.
                w->setGeometry(r.left(), r.bottom() + 1 - w->height(), r.width(), w->height());
                r.setBottom(r.bottom() - w->height());
                break;
            case alLeft:
                w->setGeometry(r.left(), r.top(), w->width(), r.height());
                r.setLeft(r.left() + w->width());
                break;
            case alRight:
                w->setGeometry(r.right() + 1 - w->width(), r.top(), w->width(), r.height());
                r.setRight(r.right() - w->width());
                break;
            case alClient:
                // The area is not reduced here, so several client controls get the same rectangle
                // and overlap.
                w->setGeometry(r);
                break;
            case alNone: break;
            }
        }
    };
    pass(alTop, [](TControl *a, TControl *b) { return a->Top() < b->Top(); });
    // The lowest control goes first and so stays against the edge; alRight does the same with the
    // rightmost.
    pass(alBottom, [](TControl *a, TControl *b) { return a->Top() > b->Top(); });
    pass(alLeft, [](TControl *a, TControl *b) { return a->Left() < b->Left(); });
    pass(alRight, [](TControl *a, TControl *b) { return a->Left() > b->Left(); });
    pass(alClient, [](TControl *, TControl *) { return false; });
}

// ---- TWinControl --------------------------------------------------------------------------------

TWinControl::TWinControl(QWidget *self) : TControl(self), m_seq(++g_seq)
{
    // Tab order among the siblings that exist now, as the class library numbers them.
    int order = 0;
    // Counts only windowed controls: labels and plain Qt children take no number. With three such
    // siblings the new control gets 3, and without a parent it gets 0.
    if (QWidget *p = self->parentWidget())
        for (QObject *o : p->children())
            if (o != self)
                if (auto *w = qobject_cast<QWidget *>(o))
                    if (dynamic_cast<TWinControl *>(FromWidget(w)))
                        ++order;
    m_tabOrder = order;
}

TWinControl::~TWinControl()
{
    // The focus manager must forget this control while the widget can still be walked up to its
    // form. When a form itself reaches this point it no longer casts to TForm, so the search goes
    // on above it.
    if (TForm *f = Form())
        f->FocusManager().ControlDestroyed(this);
}

void TWinControl::SetTabStop(bool v)
{
    m_tabStop = v;
}

// Needs the effective enabled state, so a disabled ancestor blocks the focus even though Enabled()
// is true.
bool TWinControl::CanFocus() const
{
    return Showing() && Widget()->isEnabled();
}

// The answer comes from the form's record of its active control, not from Qt's hasFocus.
bool TWinControl::Focused() const
{
    const TForm *f = Form();
    return f && const_cast<TForm *>(f)->FocusManager().ActiveControl() == this;
}

void TWinControl::SetFocus()
{
    TForm *f = Form();
    // Checked before anything moves, so a failed call leaves the focus where it was.
    if (!CanFocus())
        throw Exception(QStringLiteral("Não é possível dar o foco a uma janela desabilitada ou invisível."));
    // With no form there is no focus manager to consult, and Qt's focus is moved directly.
    if (!f) {
        FocusWidget()->setFocus(Qt::OtherFocusReason);
        return;
    }
    f->FocusManager().RequestFocus(this);
}

void TWinControl::DoEnter()
{
    if (OnEnter)
        OnEnter(Widget());
}

void TWinControl::DoExit()
{
    // The value is written back before OnExit so that the handler sees it stored. If the writing
    // throws, OnExit does not run.
    WriteBack();
    if (OnExit)
        OnExit(Widget());
}

void TWinControl::KeyDown(Word &Key, TShiftState Shift)
{
    if (OnKeyDown)
        OnKeyDown(Widget(), Key, Shift);
}

void TWinControl::KeyPress(QChar &Key)
{
    if (OnKeyPress)
        OnKeyPress(Widget(), Key);
}

void TWinControl::KeyUp(Word &Key, TShiftState Shift)
{
    if (OnKeyUp)
        OnKeyUp(Widget(), Key, Shift);
}

// Reports Qt's focus to the form's manager and notes whether a click brought it here. The manager
// may refuse the entry, so Focused() is compared before and after: a click on the already active
// control does not count as an entry, nor does a refused one.
void TWinControl::QtFocusIn(Qt::FocusReason reason)
{
    m_clickEntry = false;
    if (TForm *f = Form(); f && f != this) {
        const bool before = Focused();
        f->FocusManager().QtFocusIn(this, reason);
        m_clickEntry = reason == Qt::MouseFocusReason && !before && Focused();
    }
}

// Reading clears the mark, so an entry by click is acted on once.
bool TWinControl::TakeClickEntry()
{
    const bool entered = m_clickEntry;
    m_clickEntry = false;
    return entered;
}

// For a masked edit, brings a caret that landed in the empty part back to just after the last
// letter or digit. An edit without a mask, or with a selection, is left alone.
void KeepCaretOnEntered(QLineEdit *edit)
{
    if (edit->inputMask().isEmpty() || edit->hasSelectedText())
        return;
    const QString shown = edit->displayText();
    const int caret = edit->cursorPosition();
    for (int i = caret; i < shown.size(); ++i)
        if (shown.at(i).isLetterOrNumber())
            return;   // something entered lies after the caret: the operator placed it there
    // With "1" entered in a date mask the text shown is "1 /  /    "; a caret at 8 steps back over
    // blanks and separators to 1. With nothing entered it reaches 0.
    int p = caret;
    while (p > 0 && !shown.at(p - 1).isLetterOrNumber())
        --p;
    if (p != caret)
        edit->setCursorPosition(p);
}

namespace {
// Above 0 while a Tab key press is being handled. It is a counter, not a flag, because a handler
// may run a nested event loop in which another Tab arrives.
int g_tabKeyDepth = 0;
} // namespace

// Shift is allowed, as it only reverses the direction; with Ctrl or Alt the key is not a move
// between controls. The type is tested first because the casts are valid for key events only.
TWinControl::TTabKeyScope::TTabKeyScope(const QEvent *e)
    : active(e->type() == QEvent::KeyPress &&
             (static_cast<const QKeyEvent *>(e)->key() == Qt::Key_Tab ||
              static_cast<const QKeyEvent *>(e)->key() == Qt::Key_Backtab) &&
             !(static_cast<const QKeyEvent *>(e)->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
{
    if (active)
        ++g_tabKeyDepth;
}

TWinControl::TTabKeyScope::~TTabKeyScope()
{
    if (active)
        --g_tabKeyDepth;
}

// True means the move was dealt with and Qt must not choose a widget itself. That holds even when
// the exit was refused or a handler failed, or Qt would move the focus all the same.
bool TWinControl::QtTab(bool next)
{
    TForm *f = Form();
    if (!f || f == this)
        return false;
    if (g_tabKeyDepth == 0)
        return true;  // Qt moving off a widget it disables or hides: the focus stays ours
    // The control may use Tab for itself, in which case the form's order is not consulted.
    if (HandlesTab(next))
        return true;
    Dispatch([&] { f->FocusManager().SelectNext(nullptr, next, true); });
    return true;
}

namespace {
/** Characters that reach KeyPress: what a keyboard types, with Backspace, Return, Escape and the
 *  control characters of Ctrl combinations; never Delete. */
bool isKeyPressChar(const QKeyEvent *e)
{
    // Judges by the first character of the event's text, the one QtKeyPress passes on. Keys
    // without text, such as the arrows, never reach KeyPress.
    const QString t = e->text();
    if (t.isEmpty() || e->key() == Qt::Key_Delete)
        return false;
    const QChar c = t.at(0);
    return !c.isNull() && c.unicode() != 0x7f;
}
} // namespace

namespace {
/** 1 forward, -1 back, 0 no page key. */
int pageKeyDirection(const QKeyEvent *e)
{
    // Masks off the other modifiers, such as the keypad's. Ctrl with Alt is turned down because
    // many keyboards send that pair for AltGr.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier))
        return 0;
    const bool shift = mods & Qt::ShiftModifier;
    switch (e->key()) {
    // Ctrl+Shift+Tab may arrive as Tab with Shift or as Backtab; both mean back.
    case Qt::Key_Tab: return shift ? -1 : 1;
    case Qt::Key_Backtab: return -1;
    case Qt::Key_PageDown: return shift ? 0 : 1;
    case Qt::Key_PageUp: return shift ? 0 : -1;
    default: return 0;
    }
}

/** The nearest page control holding `w` (itself included), up to its window. */
TWinControl *pageControlOf(QWidget *w)
{
    // With nested page controls the inner one wins. The climb ends at the window, so a dialog does
    // not turn the pages of the form that owns it.
    for (; w; w = w->parentWidget()) {
        if (auto *c = dynamic_cast<TWinControl *>(TControl::FromWidget(w)); c && c->HandlesPageKeys())
            return c;
        if (w->isWindow())
            break;
    }
    return nullptr;
}
} // namespace

namespace {
/** Takes the page key that follows a claimed override before the application's other event
 *  filters: the MDI area filters every Ctrl+Tab of the application to cycle its windows. */
class TPageKeyFilter : public QObject {
public:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        const int dir = pageKeyDirection(k);
        if (dir == 0 || !o->isWidgetType())
            return false;
        TWinControl *pages = pageControlOf(static_cast<QWidget *>(o));
        if (!pages)
            return false;
        // The press changes the page; the release is swallowed as well, so that no other filter or
        // widget sees half of a key stroke.
        if (e->type() == QEvent::KeyPress)
            Dispatch([&] { pages->PageKey(dir > 0); });
        return true;
    }
};
} // namespace

// Claims a page key before shortcuts are tried, but only if some page control encloses this one.
// Accepting the override makes Qt deliver the key as an ordinary press, which the filter then
// takes.
bool TWinControl::QtPageKeyOverride(QEvent *e)
{
    if (e->type() != QEvent::ShortcutOverride)
        return false;
    auto *k = static_cast<QKeyEvent *>(e);
    if (pageKeyDirection(k) == 0 || !pageControlOf(Widget()))
        return false;
    // The override comes right before the key itself: the filter, installed last, sees it first.
    static TPageKeyFilter *filter = nullptr;
    if (!filter)
        filter = new TPageKeyFilter;
    // Qt asks the most recently installed filter first, so it is installed afresh for each key to
    // get ahead of any added since.
    QCoreApplication::instance()->removeEventFilter(filter);
    QCoreApplication::instance()->installEventFilter(filter);
    e->accept();
    return true;
}

// Stages run in order: page key, KeyDown, KeyPress, Qt's own handling. A handler consumes the key
// by setting it to 0 (or the character to null), and a handler that fails consumes it too, so a
// refused key never edits the text. Replacing the key by another nonzero one affects the handlers
// after it, while Qt still receives the original event.
void TWinControl::QtKeyPress(QKeyEvent *e)
{
    if (const int dir = pageKeyDirection(e)) {
        if (TWinControl *pages = pageControlOf(Widget())) {
            Dispatch([&] { pages->PageKey(dir > 0); });
            e->accept();
            return;
        }
    }
    TForm *f = Form();
    // Null when this control is the form itself, which would otherwise handle the key twice.
    TForm *preview = (f && f != this && f->KeyPreview()) ? f : nullptr;
    Word key = QtKeyToVK(e->key());
    const TShiftState shift = TShiftState::FromQt(e->modifiers());
    if (key != 0) {
        const bool ok = Dispatch([&] {
            if (preview)
                preview->KeyDown(key, shift);
            // Return and Escape go to the form's dialog handling before the control's KeyDown,
            // unless the control wants them. The test uses `key` as the previewing form left it,
            // so a key cleared there goes no further.
            if ((key == VK_RETURN || key == VK_ESCAPE) && f && !WantsDialogKey(key) && f->DialogKey(key, shift))
                key = 0;
            if (key != 0)
                KeyDown(key, shift);
        });
        if (!ok || key == 0) {
            e->accept();
            return;
        }
    }
    if (isKeyPressChar(e)) {
        const QChar typed = e->text().at(0);
        QChar ch = typed;
        const bool ok = Dispatch([&] {
            if (preview)
                preview->KeyPress(ch);
            if (!ch.isNull())
                KeyPress(ch);
        });
        if (!ok || ch.isNull()) {
            e->accept();
            return;
        }
        // The handler swapped the character, for example a point for a comma. Qt inserts the
        // event's text, so a copy carrying the new text is passed on in place of the original.
        if (ch != typed) {
            QKeyEvent changed(e->type(), e->key(), e->modifiers(), QString(ch), e->isAutoRepeat(),
                              ushort(e->count()));
            BaseKeyPress(&changed);
            return;
        }
    }
    BaseKeyPress(e);
}

void TWinControl::QtKeyRelease(QKeyEvent *e)
{
    Word key = QtKeyToVK(e->key());
    if (key != 0) {
        const TShiftState shift = TShiftState::FromQt(e->modifiers());
        const bool ok = Dispatch([&] { KeyUp(key, shift); });
        if (!ok || key == 0) {
            e->accept();
            return;
        }
    }
    BaseKeyRelease(e);
}

// False tells the caller to drop the press, because the focus manager refused this control. A
// form, or a control outside any form, has no such refusal to ask about.
bool TWinControl::QtMousePress()
{
    TForm *f = Form();
    if (!f || f == this)
        return true;
    return !f->FocusManager().TakeRefused(this);
}

// ---- TLabel -------------------------------------------------------------------------------------

TLabel::TLabel(QWidget *parent, const QString &caption) : QLabel(caption, parent), TControl(this)
{
    setFocusPolicy(Qt::NoFocus);
    // Otherwise Qt would guess, and a caption that looks like markup would be rendered as rich
    // text.
    setTextFormat(Qt::PlainText);
    if (!caption.isEmpty())
        adjustSize();
}

void TLabel::SetCaption(const QString &c)
{
    setText(c);
    // A label without auto size keeps the bounds it was given, however long the text.
    if (m_autoSize)
        adjustSize();
}

void TLabel::SetAutoSize(bool v)
{
    m_autoSize = v;
    if (v)
        adjustSize();
}

void TLabel::SetAlignment(TAlignment a)
{
    m_alignment = a;
    const Qt::Alignment h = a == taCenter ? Qt::AlignHCenter : a == taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
    setAlignment(h | Qt::AlignVCenter);
}

void TLabel::SetTransparent(bool v)
{
    setAutoFillBackground(!v);
}

void TLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    // Releasing outside the label cancels the click, as with a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
        Dispatch([this] { Click(); });
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *e)
{
    QLabel::mouseDoubleClickEvent(e);
    if (OnDblClick && isEnabled())
        Dispatch([this] { OnDblClick(this); });
}

// ---- TPanel -------------------------------------------------------------------------------------

TPanel::TPanel(QWidget *parent, const QString &caption) : TQtWinControl<QFrame>(parent), m_caption(caption)
{
    // A panel is a container: Tab passes over it and a click on its surface does not take the
    // focus from the active control.
    SetTabStop(false);
    setFocusPolicy(Qt::NoFocus);
    SetColor(clBtnFace);
    ApplyBevel();
}

void TPanel::SetCaption(const QString &c)
{
    m_caption = c;
    update();
}

void TPanel::SetBevelOuter(TBevelCut b)
{
    m_outer = b;
    ApplyBevel();
}

void TPanel::SetBevelInner(TBevelCut b)
{
    m_inner = b;
    ApplyBevel();
}

void TPanel::ApplyBevel()
{
    switch (m_outer) {
    case bvNone:
    case bvSpace: setFrameStyle(QFrame::NoFrame); break;
    case bvLowered: setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case bvRaised: setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    }
    // The frame's width is part of contentsRect, so the aligned children must be laid out again.
    Realign();
}

void TPanel::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    if (m_caption.isEmpty())
        return;
    QPainter p(this);
    // Uses WindowText, the role ApplyFont fills with the font's colour, in the variant that
    // matches the enabled state.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}

// ---- TGroupBox ----------------------------------------------------------------------------------

TGroupBox::TGroupBox(QWidget *parent, const QString &caption) : TQtWinControl<QGroupBox>(parent)
{
    setTitle(caption);
    SetTabStop(false);
    setFocusPolicy(Qt::NoFocus);
}

// Asks the style for the area inside the frame and below the title, so that aligned children do
// not cover the caption. Falls back to the plain contents when the style gives no valid rectangle.
QRect TGroupBox::AlignRect() const
{
    QStyleOptionGroupBox opt;
    const_cast<TGroupBox *>(this)->initStyleOption(&opt);
    QRect r = style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxContents, this);
    return r.isValid() ? r : contentsRect();
}

// ---- TImage -------------------------------------------------------------------------------------

TImage::TImage(QWidget *parent) : QWidget(parent), TControl(this)
{
    setFocusPolicy(Qt::NoFocus);
}

void TImage::SetPicture(const QPixmap &p)
{
    m_picture = p;
    update();
}

void TImage::SetStretch(bool v)
{
    m_stretch = v;
    update();
}

void TImage::SetCenter(bool v)
{
    m_center = v;
    update();
}

void TImage::SetTransparent(bool v)
{
    m_transparent = v;
    update();
}

// Builds the transparent picture on a copy, so m_picture keeps its pixels and the setting can be
// reversed.
QPixmap TImage::Displayed() const
{
    if (!m_transparent || m_picture.isNull())
        return m_picture;
    QPixmap p = m_picture;
    const QImage img = p.toImage();
    // The bottom left pixel names the colour to hide: for a picture 16 high it is (0, 15). Every
    // pixel of that colour becomes transparent, inside the drawing too.
    const QColor key = img.pixelColor(0, img.height() - 1);
    p.setMask(p.createMaskFromColor(key, Qt::MaskInColor));
    return p;
}

void TImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    const QPixmap pm = Displayed();
    // Stretching fills the whole control without keeping the proportions, and it takes precedence
    // over centring.
    if (m_stretch) {
        p.drawPixmap(rect(), pm);
        return;
    }
    QPoint at(0, 0);
    // A picture larger than the control gets a negative offset and is cropped on both sides: 140
    // wide in 100 starts at -20.
    if (m_center)
        at = QPoint((width() - pm.width()) / 2, (height() - pm.height()) / 2);
    p.drawPixmap(at, pm);
}

void TImage::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && isEnabled())
        Dispatch([this] { Click(); });
}

// ---- TCheckBox ----------------------------------------------------------------------------------

TCheckBox::TCheckBox(QWidget *parent, const QString &caption) : TQtWinControl<QCheckBox>(parent)
{
    setText(caption);
    // Qt emits toggled for changes by code as well. The flag tells them apart, so that Click runs
    // once for each change and, when code made it, outside Dispatch.
    QObject::connect(this, &QAbstractButton::toggled, this, [this](bool) {
        if (!m_settingByCode)
            Dispatch([this] { Click(); });
    });
}

void TCheckBox::SetChecked(bool v)
{
    if (v == isChecked())
        return;
    m_settingByCode = true;
    setChecked(v);
    m_settingByCode = false;
    // Called directly, so an exception from OnClick reaches the code that set the value. The box
    // has already changed by then.
    Click();
}

// ---- TRadioButton -------------------------------------------------------------------------------

TRadioButton::TRadioButton(QWidget *parent, const QString &caption) : TQtWinControl<QRadioButton>(parent)
{
    setText(caption);
    // Exclusion is ours: Qt's would refuse unchecking by code.
    setAutoExclusive(false);
    QObject::connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // Only a button turned on by the operator clears its siblings and clicks; one being turned
        // off does neither.
        if (m_settingByCode || !on)
            return;
        // Done before Click, so the handler already sees a single checked button.
        TurnSiblingsOff();
        Dispatch([this] { Click(); });
    });
}

void TRadioButton::nextCheckState()
{
    // A click checks an unchecked button and leaves a checked one as it is.
    if (!isChecked())
        setChecked(true);
}

// The group is the set of radio buttons that share this direct parent. They are turned off without
// a Click of their own.
void TRadioButton::TurnSiblingsOff()
{
    QWidget *p = parentWidget();
    if (!p)
        return;
    for (QObject *o : p->children()) {
        auto *r = dynamic_cast<TRadioButton *>(o);
        if (r && r != this && r->isChecked()) {
            r->m_settingByCode = true;
            r->setChecked(false);
            r->m_settingByCode = false;
        }
    }
}

// Unchecking by code runs no Click and may leave the group with no button checked; checking clears
// the siblings first and then clicks.
void TRadioButton::SetChecked(bool v)
{
    if (v == isChecked())
        return;
    m_settingByCode = true;
    setChecked(v);
    m_settingByCode = false;
    if (v) {
        TurnSiblingsOff();
        Click();
    }
}

// ---- TSpeedButton -------------------------------------------------------------------------------

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent), TControl(this)
{
    // Pressing this button leaves the focus where it is, so the active control's exit does not
    // run.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    QObject::connect(this, &QToolButton::clicked, this, [this] { Dispatch([this] { Click(); }); });
}

void TSpeedButton::SetCaption(const QString &c)
{
    setText(c);
    // Without a glyph the text stands alone; with one, the text is shown beside it only when there
    // is any.
    setToolButtonStyle(m_glyph.isNull() ? Qt::ToolButtonTextOnly
                                        : (c.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon));
}

void TSpeedButton::SetGlyph(const QPixmap &p)
{
    m_glyph = p;
    setIcon(QIcon(p));
    if (!p.isNull())
        setIconSize(p.size());
    // Sets the same text again to recompute the button style, which depends on the glyph just
    // stored.
    SetCaption(text());
}

void TSpeedButton::SetDown(bool v)
{
    // Qt ignores setChecked on a button that is not checkable.
    setCheckable(true);
    setChecked(v);
}

// Repeats the enabled test because code can call Click directly, without Qt's own check of the
// mouse event.
void TSpeedButton::Click()
{
    if (Enabled())
        TControl::Click();
}

// ---- TButton ------------------------------------------------------------------------------------

TButton::TButton(QWidget *parent, const QString &caption) : TQtWinControl<QPushButton>(parent)
{
    setText(caption);
    // In a QDialog Qt would otherwise let Return press a focused button by itself; here Return
    // goes through the form's DialogKey.
    setAutoDefault(false);
    QObject::connect(this, &QPushButton::clicked, this, [this] { Dispatch([this] { Click(); }); });
}

void TButton::Click()
{
    // The result is set before OnClick runs, so the handler can still change it, for instance back
    // to 0.
    if (m_modalResult != 0)
        if (TForm *f = Form())
            f->SetModalResult(m_modalResult);
    TControl::Click();
}

// ---- TTimer -------------------------------------------------------------------------------------

TTimer::TTimer(QObject *owner) : QObject(owner)
{
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Dispatch([this] { Timer(); }); });
    Update();
}

void TTimer::SetInterval(int ms)
{
    m_interval = std::max(0, ms);
    Update();
}

void TTimer::SetEnabled(bool v)
{
    m_enabled = v;
    Update();
}

// An interval of 0 means off even while enabled, whereas a QTimer with 0 would fire on every pass
// of the event loop. Starting a running timer begins its interval again, so setting the same
// interval or enabling it twice delays the next tick.
void TTimer::Update()
{
    if (m_enabled && m_interval > 0)
        m_timer.start(m_interval);
    else
        m_timer.stop();
}

void TTimer::Timer()
{
    if (OnTimer)
        OnTimer(this);
}
