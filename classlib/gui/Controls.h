#pragma once
// The control conventions of the class library over Qt widgets.
//
// Every control IS its Qt widget (TDBEdit is a QLineEdit, TPanel a QFrame, ...) and carries the
// class library's properties as X()/SetX(v) and its events as public std::function members. A
// handler's Sender is the control's widget (a QObject *). Every entry from the Qt event loop into a
// handler goes through Dispatch() (Application.h), so no exception crosses the event loop; code that
// calls Click(), SetChecked(), SetFocus() ... directly gets the exceptions itself.
//
// Focus: focusable controls (TWinControl) never take the focus behind the form's focus manager's
// back: Tab, a click and SetFocus() all become requests to it (FocusManager.h), and the form records
// the result as its ActiveControl() whether or not a window system gives real focus.
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QToolButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <type_traits>

class TForm;
class TPopupMenu;
class TWinControl;

using Word = quint16;

// ---- Colours ------------------------------------------------------------------------------------
using TColor = QColor;
inline QColor RGB(int r, int g, int b) { return QColor(r, g, b); }

// The named colours. System colours use the classic desktop values, fixed so that painting does not
// depend on the platform's style.
inline const QColor clBlack{0, 0, 0};
inline const QColor clMaroon{128, 0, 0};
inline const QColor clGreen{0, 128, 0};
inline const QColor clOlive{128, 128, 0};
inline const QColor clNavy{0, 0, 128};
inline const QColor clPurple{128, 0, 128};
inline const QColor clTeal{0, 128, 128};
inline const QColor clGray{128, 128, 128};
inline const QColor clSilver{192, 192, 192};
inline const QColor clRed{255, 0, 0};
inline const QColor clLime{0, 255, 0};
inline const QColor clYellow{255, 255, 0};
inline const QColor clBlue{0, 0, 255};
inline const QColor clFuchsia{255, 0, 255};
inline const QColor clAqua{0, 255, 255};
inline const QColor clWhite{255, 255, 255};
inline const QColor clBtnFace{240, 240, 240};
inline const QColor clBtnShadow{160, 160, 160};
inline const QColor clBtnText{0, 0, 0};
inline const QColor clInfoBk{255, 255, 225};
inline const QColor clInfoText{0, 0, 0};
inline const QColor clWindow{255, 255, 255};
inline const QColor clWindowText{0, 0, 0};
inline const QColor clHighlight{0, 120, 215};
inline const QColor clHighlightText{255, 255, 255};
inline const QColor clGrayText{109, 109, 109};
/** No colour (an invalid QColor). */
inline const QColor clNone{};

// ---- Keys ---------------------------------------------------------------------------------------
enum TShiftStateItem : int {
    ssShift = 0x01, ssAlt = 0x02, ssCtrl = 0x04, ssLeft = 0x08, ssRight = 0x10, ssMiddle = 0x20,
    ssDouble = 0x40,
};

/** A set of TShiftStateItem, as handlers receive it: Shift.Contains(ssCtrl). */
class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr TShiftState(int bits) : m_bits(bits) {}
    constexpr bool Contains(TShiftStateItem i) const { return (m_bits & i) != 0; }
    constexpr int Bits() const { return m_bits; }
    constexpr bool Empty() const { return m_bits == 0; }
    friend constexpr bool operator==(TShiftState a, TShiftState b) { return a.m_bits == b.m_bits; }
    friend constexpr TShiftState operator|(TShiftState a, TShiftState b) { return a.m_bits | b.m_bits; }
    static TShiftState FromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);

private:
    int m_bits = 0;
};

// Virtual key codes as handlers compare them (Key == VK_DELETE); letters and digits are their
// upper-case character codes ('A' = 65, '0' = 48).
constexpr Word VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18,
               VK_PAUSE = 19, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35,
               VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_INSERT = 45,
               VK_DELETE = 46, VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116,
               VK_F6 = 117, VK_F7 = 118, VK_F8 = 119, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122,
               VK_F12 = 123;

/** The virtual key of a Qt key; 0 for keys without one. */
Word QtKeyToVK(int qtKey);
/** The Qt key of a virtual key (Qt::Key_unknown when none). */
int VKToQtKey(Word vk);

// ---- Layout and text ----------------------------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Character sets a font may ask for.
constexpr int ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2;
enum TFontStyleItem : int { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };

/** A font as controls and canvases hold it: colour, name, size, style and character set. */
class TFont {
public:
    TFont() = default;
    const QColor &Color() const { return m_color; }
    void SetColor(const QColor &c);
    /** Empty = the application's font family. */
    const QString &Name() const { return m_name; }
    void SetName(const QString &name);
    /** Points; 0 = the application's size. */
    int Size() const { return m_size; }
    void SetSize(int points);
    /** Pixels at 96 dpi; negative values give the character height as the class library does. */
    int Height() const;
    void SetHeight(int height);
    int Style() const { return m_style; }
    void SetStyle(int styles);
    int Charset() const { return m_charset; }
    /** SYMBOL_CHARSET asks for a symbol font: the glyphs are those of the font that the system
     *  supplies for Name (Qt falls back to a regular font when it has none). */
    void SetCharset(int charset);
    void Assign(const TFont &other);
    QFont ToQFont(const QFont &base = QFont()) const;

    /** Runs after every change (the owning control applies it). */
    std::function<void()> OnChange;

private:
    void Changed() { if (OnChange) OnChange(); }
    QColor m_color = clWindowText;
    QString m_name;
    int m_size = 0;
    int m_style = 0;
    int m_charset = DEFAULT_CHARSET;
};

// ---- TControl -----------------------------------------------------------------------------------

/**
 * Properties and events shared by every control. Not a QObject: the control's Qt widget is the
 * QObject (Widget(), also the Sender of its events).
 */
class TControl {
public:
    explicit TControl(QWidget *self);
    virtual ~TControl();
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    QWidget *Widget() const { return m_widget; }
    /** The control that is this widget (nullptr when it is none). */
    static TControl *FromWidget(const QWidget *w);
    /** The control that is `w` or the nearest ancestor that is one. */
    static TControl *ControlOf(const QWidget *w);

    QString Name() const;
    void SetName(const QString &name);
    /** The nearest ancestor that is a control. */
    TControl *Parent() const;
    /** The form that holds the control (the form itself for a form). */
    TForm *Form() const;

    /** The control's own Enabled (a disabled parent disables it too, as Qt does). */
    bool Enabled() const;
    virtual void SetEnabled(bool enabled);
    /** The control's own Visible (for a form: it is shown). */
    virtual bool Visible() const;
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    /** Visible, and so is every parent up to its form (the form need not be on screen). */
    bool Showing() const;

    /** The control's colour; a control without its own takes its parent's. */
    QColor Color() const;
    virtual void SetColor(const QColor &color);
    TFont &Font() { return m_font; }
    const TFont &Font() const { return m_font; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool v) { m_parentFont = v; }

    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    void SetBounds(int left, int top, int width, int height);
    int ClientWidth() const;
    int ClientHeight() const;
    TAlign Align() const { return m_align; }
    void SetAlign(TAlign a);
    int Tag() const { return m_tag; }
    void SetTag(int t) { m_tag = t; }
    TPopupMenu *PopupMenu() const { return m_popup; }
    void SetPopupMenu(TPopupMenu *menu);

    void Invalidate();
    void Repaint();
    void BringToFront();

    std::function<void(QObject *Sender)> OnClick;
    std::function<void(QObject *Sender)> OnDblClick;

    /** Runs OnClick (code may call it as an operator's click). */
    virtual void Click();

    /** Lays out the aligned children of the control's widget (alTop ... alClient). */
    void Realign();

protected:
    /** Applies Color() to the widget (by default the Window and Base roles). */
    virtual void ApplyColor();
    /** Applies Font() to the widget. */
    virtual void ApplyFont();
    /** The area aligned children share. */
    virtual QRect AlignRect() const;
    void RealignParent();
    /** Called by the widget classes: a right click with a popup menu shows it. */
    bool ShowPopupAt(const QPoint &globalPos);

private:
    QWidget *m_widget;
    QColor m_color;
    TFont m_font;
    bool m_parentFont = true;
    QString m_hint;
    bool m_showHint = true;
    TAlign m_align = alNone;
    int m_tag = 0;
    TPopupMenu *m_popup = nullptr;
    QPointer<QObject> m_popupGuard;
};

// ---- TWinControl --------------------------------------------------------------------------------

/**
 * A control that can hold the focus. Its focus always moves through the form's focus manager:
 * leaving it runs WriteBack() (data-aware controls write their text into the field) and then
 * OnExit; entering runs OnEnter. Keys reach OnKeyDown (key by reference: 0 consumes it) and then
 * OnKeyPress (0 refuses the character) before the widget sees them.
 */
class TWinControl : public TControl {
public:
    explicit TWinControl(QWidget *self);
    ~TWinControl() override;

    /** Position among the siblings when tabbing (ties keep the order of creation). */
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool v);
    /** Enabled and showing, with every parent up to the form enabled. */
    bool CanFocus() const;
    /** The control is its form's active control. */
    bool Focused() const;
    /** Asks the form's focus manager for the focus. EInvalidOperation when the control cannot take
     *  it; whatever the control being left raises on its exit. */
    virtual void SetFocus();

    std::function<void(QObject *Sender)> OnEnter;
    std::function<void(QObject *Sender)> OnExit;
    std::function<void(QObject *Sender, Word &Key, TShiftState Shift)> OnKeyDown;
    std::function<void(QObject *Sender, Word &Key, TShiftState Shift)> OnKeyUp;
    std::function<void(QObject *Sender, QChar &Key)> OnKeyPress;

    // ---- the focus manager's protocol ----
    /** Runs OnEnter. */
    virtual void DoEnter();
    /** Leaving: WriteBack(), then OnExit. Anything thrown keeps the focus here. */
    virtual void DoExit();
    /** Writes pending text into the field (data-aware controls); may throw. */
    virtual void WriteBack() {}
    /** The logical focus arrived (true) or left (false): controls switch what they show. */
    virtual void FocusChanged(bool /*focused*/) {}
    /** The Qt widget that takes the real focus. */
    virtual QWidget *FocusWidget() const { return Widget(); }
    /** Tab moves inside the control (the grid with its Tab option) instead of to the next one. */
    virtual bool HandlesTab(bool /*forward*/) { return false; }
    /** The focus arrived through the manager (after OnEnter): an edit box selects its text, so
     *  that what the operator types replaces it. */
    virtual void SelectOnEntry() {}
    /** A page control: Ctrl+Tab / Ctrl+PageDown (forward) and Ctrl+Shift+Tab / Ctrl+PageUp from
     *  any control inside it change its page (PageKey). */
    virtual bool HandlesPageKeys() const { return false; }
    virtual void PageKey(bool /*forward*/) {}
    /** Enter or Esc is the control's own key now (the grid's open editor, a memo's new line):
     *  the form's default and cancel buttons leave it to the control. */
    virtual bool WantsDialogKey(Word /*key*/) const { return false; }

    // ---- keys (the widget calls these; code may call them to act as a keyboard) ----
    /** OnKeyDown; subclasses add their own handling of the key after it. */
    virtual void KeyDown(Word &Key, TShiftState Shift);
    /** OnKeyPress; subclasses add their own handling of the character after it. */
    virtual void KeyPress(QChar &Key);
    virtual void KeyUp(Word &Key, TShiftState Shift);

    /** Creation order, for ties of TabOrder. */
    quint64 CreationSeq() const { return m_seq; }

    /** Marks the handling of a Tab key press: Qt also asks widgets to move the focus when the
     *  focused one is disabled or hidden, and those requests must not move ours. */
    struct TTabKeyScope {
        const bool active;
        explicit TTabKeyScope(const QEvent *e);
        ~TTabKeyScope();
    };

protected:
    // Entries from the widget's Qt event handlers (TQtWinControl).
    void QtFocusIn(Qt::FocusReason reason);
    /** True when handled: a Tab key moves the focus through the manager; Qt's own requests (a
     *  focused widget disabled or hidden) leave it where it is. */
    bool QtTab(bool next);
    void QtKeyPress(QKeyEvent *e);
    void QtKeyRelease(QKeyEvent *e);
    /** A page key (see PageKey) is claimed before Qt's shortcuts see it (the MDI area takes
     *  Ctrl+Tab to cycle its windows) when a page control holds this control. */
    bool QtPageKeyOverride(QEvent *e);
    /** False when the press must not reach the widget (the click's focus request was refused). */
    bool QtMousePress();
    /** True once after a click gave this control the focus (the press that entered it). */
    bool TakeClickEntry();
    virtual void BaseKeyPress(QKeyEvent *e) = 0;
    virtual void BaseKeyRelease(QKeyEvent *e) = 0;

private:
    int m_tabOrder;
    bool m_tabStop = true;
    bool m_clickEntry = false;
    quint64 m_seq;
};

/** Edit boxes with a mask: a click that leaves the caret in the blank tail of the box puts it
 *  right after what was entered (the first position of an empty box), where typing goes on. */
void KeepCaretOnEntered(QLineEdit *edit);

/** Binds a TWinControl to a Qt widget class: the widget's focus, Tab, key, mouse and resize events
 *  feed the class library's protocol. */
template <class QtBase>
class TQtWinControl : public QtBase, public TWinControl {
public:
    explicit TQtWinControl(QWidget *parent) : QtBase(parent), TWinControl(this) {}

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QtBase::focusInEvent(e);
        QtFocusIn(e->reason());
    }
    bool event(QEvent *e) override
    {
        if (QtPageKeyOverride(e))
            return true;
        TTabKeyScope tab(e);
        return QtBase::event(e);
    }
    bool focusNextPrevChild(bool next) override { return QtTab(next) || QtBase::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent *e) override { QtKeyPress(e); }
    void keyReleaseEvent(QKeyEvent *e) override { QtKeyRelease(e); }
    static constexpr bool kLineEdit = std::is_base_of_v<QLineEdit, QtBase>;
    void mousePressEvent(QMouseEvent *e) override
    {
        if (!QtMousePress()) {
            e->accept();
            return;
        }
        if constexpr (kLineEdit) {
            // The press that entered the box keeps the selection the entry made: Qt would drop it
            // and put the caret under the mouse (past the end of an empty masked box).
            if (TakeClickEntry() && e->button() == Qt::LeftButton) {
                m_entryPress = true;
                e->accept();
                return;
            }
        }
        QtBase::mousePressEvent(e);
        if constexpr (kLineEdit)
            KeepCaretOnEntered(this);
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (m_entryPress) {
            e->accept();
            return;
        }
        QtBase::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (m_entryPress) {
            m_entryPress = false;
            e->accept();
            return;
        }
        QtBase::mouseReleaseEvent(e);
        if constexpr (kLineEdit)
            KeepCaretOnEntered(this);
    }
    void SelectOnEntry() override
    {
        if constexpr (kLineEdit)
            this->selectAll();
    }
    void resizeEvent(QResizeEvent *e) override
    {
        QtBase::resizeEvent(e);
        Realign();
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        if (!ShowPopupAt(e->globalPos()))
            QtBase::contextMenuEvent(e);
    }
    void BaseKeyPress(QKeyEvent *e) override { QtBase::keyPressEvent(e); }
    void BaseKeyRelease(QKeyEvent *e) override { QtBase::keyReleaseEvent(e); }

private:
    bool m_entryPress = false;
};

// ---- Plain controls -----------------------------------------------------------------------------

/** A text label. Clicking it runs OnClick; FocusControl names the control it labels. */
class TLabel : public QLabel, public TControl {
public:
    explicit TLabel(QWidget *parent, const QString &caption = QString());
    QString Caption() const { return text(); }
    void SetCaption(const QString &c);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool v);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    bool Transparent() const { return !autoFillBackground(); }
    void SetTransparent(bool v);
    TWinControl *FocusControl() const { return m_focusControl; }
    void SetFocusControl(TWinControl *c) { m_focusControl = c; }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    bool m_autoSize = true;
    TAlignment m_alignment = taLeftJustify;
    TWinControl *m_focusControl = nullptr;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

/** A container with an optional caption and bevels. Not a tab stop. */
class TPanel : public TQtWinControl<QFrame> {
public:
    explicit TPanel(QWidget *parent, const QString &caption = QString());
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &c);
    TBevelCut BevelOuter() const { return m_outer; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return m_inner; }
    void SetBevelInner(TBevelCut b);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void ApplyBevel();
    QString m_caption;
    TBevelCut m_outer = bvRaised;
    TBevelCut m_inner = bvNone;
};

/** A framed group with a caption; disabling it disables everything inside. Not a tab stop. */
class TGroupBox : public TQtWinControl<QGroupBox> {
public:
    explicit TGroupBox(QWidget *parent, const QString &caption = QString());
    QString Caption() const { return title(); }
    void SetCaption(const QString &c) { setTitle(c); }

protected:
    QRect AlignRect() const override;
};

/** A picture. Picture() is the QPixmap shown; Stretch/Center/Transparent as the class library has
 *  them (Transparent uses the colour of the bottom-left pixel as the transparent one). */
class TImage : public QWidget, public TControl {
public:
    explicit TImage(QWidget *parent);
    const QPixmap &Picture() const { return m_picture; }
    void SetPicture(const QPixmap &p);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool v);
    bool Center() const { return m_center; }
    void SetCenter(bool v);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v);
    /** The picture with its transparent colour masked out when Transparent. */
    QPixmap Displayed() const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QPixmap m_picture;
    bool m_stretch = false;
    bool m_center = false;
    bool m_transparent = false;
};

/**
 * A check box. Setting Checked by code runs OnClick only when the state changes; an operator's click
 * toggles it and runs OnClick through the dispatcher.
 */
class TCheckBox : public TQtWinControl<QCheckBox> {
public:
    explicit TCheckBox(QWidget *parent, const QString &caption = QString());
    QString Caption() const { return text(); }
    void SetCaption(const QString &c) { setText(c); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool v);

private:
    bool m_settingByCode = false;
};

/**
 * A radio button; the radio buttons with the same parent exclude one another. Setting Checked true
 * by code unchecks the siblings and runs OnClick when the state changes; unchecking by code runs no
 * handler. An operator's click on an unchecked button checks it and runs OnClick.
 */
class TRadioButton : public TQtWinControl<QRadioButton> {
public:
    explicit TRadioButton(QWidget *parent, const QString &caption = QString());
    QString Caption() const { return text(); }
    void SetCaption(const QString &c) { setText(c); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool v);

protected:
    void nextCheckState() override;

private:
    void TurnSiblingsOff();
    bool m_settingByCode = false;
};

/**
 * A flat tool button: never takes the focus (leaving an edit for it runs no exit handler), Hint as
 * tool tip, optional Glyph. Click() runs OnClick only when the button is enabled.
 */
class TSpeedButton : public QToolButton, public TControl {
public:
    explicit TSpeedButton(QWidget *parent);
    QString Caption() const { return text(); }
    void SetCaption(const QString &c);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool v) { setAutoRaise(v); }
    const QPixmap &Glyph() const { return m_glyph; }
    void SetGlyph(const QPixmap &p);
    bool Down() const { return isChecked(); }
    void SetDown(bool v);
    void Click() override;

private:
    QPixmap m_glyph;
};

/** A push button. ModalResult, when not 0, is set on the form on a click (ending a modal run). */
class TButton : public TQtWinControl<QPushButton> {
public:
    explicit TButton(QWidget *parent, const QString &caption = QString());
    QString Caption() const { return text(); }
    void SetCaption(const QString &c) { setText(c); }
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int r) { m_modalResult = r; }
    void Click() override;

private:
    int m_modalResult = 0;
};

/** A timer component: OnTimer runs through the dispatcher every Interval milliseconds while it is
 *  Enabled (both by default: 1000 ms, enabled). Timer() runs the handler as a tick does. */
class TTimer : public QObject {
public:
    explicit TTimer(QObject *owner = nullptr);
    int Interval() const { return m_interval; }
    void SetInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    void Timer();
    std::function<void(QObject *Sender)> OnTimer;

private:
    void Update();
    QTimer m_timer;
    int m_interval = 1000;
    bool m_enabled = true;
};
