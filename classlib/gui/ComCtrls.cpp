/*
 * Runs page changes in a fixed order, whether they come from the operator, from code or from Qt
 * itself. A change by the operator asks OnChanging, moves the focus off the old page, switches,
 * moves the focus into the new page and then calls OnChange; code skips the two events. Switches
 * made here raise m_quiet so that CurrentChanged ignores them, and m_lastIndex remembers the page
 * to return to when Qt switches unasked. The page control itself holds the focus between leaving
 * one page and entering the next.
 */
#include "ComCtrls.h"
#include "Application.h"
#include "Form.h"
#include "SysUtils.h"
#include <QMouseEvent>

namespace {
bool contains(const QWidget *ancestor, const QWidget *w)
{
    // A widget counts as containing itself, so a focus on the page itself is found too.
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}
} // namespace

TPageControl::TPageControl(QWidget *parent) : TQtWinControl<QTabWidget>(parent)
{
    SetTabStop(false);
    setFocusPolicy(Qt::NoFocus);
    tabBar()->setFocusPolicy(Qt::NoFocus);
    QObject::connect(this, &QTabWidget::currentChanged, this, [this](int i) { CurrentChanged(i); });
    // The operator's choice of a tab is decided before Qt switches pages (and moves Qt's focus).
    tabBar()->installEventFilter(this);
}

bool TPageControl::eventFilter(QObject *o, QEvent *e)
{
    if (o == tabBar()) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            auto *m = static_cast<QMouseEvent *>(e);
            const int i = tabBar()->tabAt(m->position().toPoint());
            // A left press on another tab is consumed even if that tab is disabled or the change
            // is refused. Passing it on would let Qt switch by itself.
            if (m->button() == Qt::LeftButton && i >= 0 && i != currentIndex()) {
                if (isTabEnabled(i))
                    ChangePageByUser(i);
                return true;
            }
        } else if (e->type() == QEvent::Wheel) {
            // Swallowed so that turning the wheel over the tabs does not change the page.
            return true;
        }
    }
    return QTabWidget::eventFilter(o, e);
}

bool TPageControl::MayLeave(bool &focusLeft)
{
    focusLeft = false;
    // Both kinds of refusal end as false through Dispatch. The EAbort thrown for a false `allow`
    // shows no message, while an error raised by the focused control's exit is displayed. In
    // either case the page has not been switched yet.
    return Dispatch([&] {
        bool allow = true;
        if (OnChanging)
            OnChanging(this, allow);
        if (!allow)
            throw EAbort();
        focusLeft = LeavePage(currentIndex());
    });
}

TPageControl::~TPageControl()
{
    // The pages go with the page control: no page change is reported, no page reaches back.
    QObject::disconnect(this, &QTabWidget::currentChanged, nullptr, nullptr);
    // The sheets are child widgets, deleted later by the base class destructors. With the pointer
    // cleared, their own destructor does not call RemoveSheet on a control that is already partly
    // gone.
    for (int i = 0; i < count(); ++i)
        if (TTabSheet *t = Pages(i))
            t->m_pageControl = nullptr;
}

TTabSheet *TPageControl::Pages(int i) const
{
    return dynamic_cast<TTabSheet *>(TControl::FromWidget(widget(i)));
}

TTabSheet *TPageControl::ActivePage() const
{
    return dynamic_cast<TTabSheet *>(TControl::FromWidget(currentWidget()));
}

void TPageControl::AddSheet(TTabSheet *sheet)
{
    // Qt selects the first tab added to an empty control and signals it. That is not the
    // operator's choice, so it is kept quiet.
    ++m_quiet;
    addTab(sheet, sheet->Caption());
    --m_quiet;
    m_lastIndex = currentIndex();
}

void TPageControl::RemoveSheet(TTabSheet *sheet)
{
    const int i = indexOf(sheet);
    if (i < 0)
        return;
    ++m_quiet;
    removeTab(i);
    --m_quiet;
    // Removing a tab can shift the current index: with page 2 active, removing tab 0 makes it page
    // 1.
    m_lastIndex = currentIndex();
}

void TPageControl::SetIndexQuietly(int index)
{
    if (index < -1)
        return;
    // A counter rather than a flag, so nested quiet sections do not end the outer one early.
    ++m_quiet;
    setCurrentIndex(index);
    --m_quiet;
    // Read back from Qt instead of copied from `index`, because Qt may not accept the requested
    // value.
    m_lastIndex = currentIndex();
}

// Returns true only if the focus was on the page and has been moved to the page control. EnterPage
// needs that answer to decide whether the new page gets the focus.
bool TPageControl::LeavePage(int index)
{
    TForm *f = Form();
    QWidget *page = widget(index);
    if (!f || !page)
        return false;
    TWinControl *active = f->ActiveControl();
    if (!active || !contains(page, active->Widget()))
        return false;
    f->FocusManager().RequestFocus(this);
    return true;
}

void TPageControl::EnterPage(bool focusWasOnOldPage)
{
    TForm *f = Form();
    // If the focus is no longer on the page control, something else has claimed it since
    // LeavePage, and it stays there.
    if (!f || !focusWasOnOldPage || f->ActiveControl() != this)
        return;
    if (QWidget *page = currentWidget())
        f->FocusManager().SelectFirst(page);
}

void TPageControl::SetActivePage(TTabSheet *page)
{
    const int i = page ? indexOf(page) : -1;
    SetActivePageIndex(i);
}

void TPageControl::SetActivePageIndex(int i)
{
    if (i < -1 || i >= count() || i == currentIndex())
        return;
    // An exception from the focused control's exit goes to the caller from here, before the
    // switch, so the old page remains active.
    const bool left = LeavePage(currentIndex());
    SetIndexQuietly(i);
    EnterPage(left);
}

void TPageControl::CurrentChanged(int index)
{
    // A change that Qt made by itself (not through a tab click or code): the same steps, late.
    if (m_quiet > 0)
        return;
    const int now = index;
    // Goes back first, so that OnChanging and the focus exit run with the old page still current.
    // If Qt moved from 0 to 2, page 0 is restored and then 2 is requested; a refusal simply leaves
    // 0.
    SetIndexQuietly(m_lastIndex);
    ChangePageByUser(now);
}

bool TPageControl::ChangePageByUser(int index)
{
    if (index < 0 || index >= count() || index == currentIndex() || !isTabEnabled(index))
        return false;
    bool left = false;
    if (!MayLeave(left))
        return false;
    SetIndexQuietly(index);
    // The switch is already made, so an exception here is shown but does not undo it.
    Dispatch([&] {
        EnterPage(left);
        if (OnChange)
            OnChange(this);
    });
    // OnChange may itself select another page, and then the result is false.
    return currentIndex() == index;
}

void TPageControl::SelectNextPage(bool forward)
{
    const int n = count();
    for (int step = 1; step < n; ++step) {
        // Adding n before the second remainder keeps the index from going negative. With 3 pages,
        // going back from page 0 gives (-1 % 3 + 3) % 3 = 2. The loop ends at n - 1 steps, before
        // it would reach the current page again.
        const int i = ((currentIndex() + (forward ? step : -step)) % n + n) % n;
        if (isTabEnabled(i) && isTabVisible(i)) {
            // Only the first selectable page is tried; if the change is refused, the search does
            // not go on.
            ChangePageByUser(i);
            return;
        }
    }
}

void TPageControl::KeyDown(Word &Key, TShiftState Shift)
{
    // The inherited handling comes first and receives Key by reference, so if it sets Key to 0 the
    // page does not change.
    TWinControl::KeyDown(Key, Shift);
    if (Key == VK_TAB && Shift.Contains(ssCtrl)) {
        SelectNextPage(!Shift.Contains(ssShift));
        // Zero marks the key as used.
        Key = 0;
    }
}

// ---- TTabSheet ----------------------------------------------------------------------------------

TTabSheet::TTabSheet(TPageControl *pageControl, const QString &caption)
    : TQtWinControl<QWidget>(pageControl), m_pageControl(pageControl), m_caption(caption)
{
    SetTabStop(false);
    setFocusPolicy(Qt::NoFocus);
    // AddSheet reads Caption(), so m_caption has to be set before this call, as the initializer
    // list does.
    if (m_pageControl)
        m_pageControl->AddSheet(this);
}

TTabSheet::~TTabSheet()
{
    // The pointer is null when the page control is being destroyed, and the index is -1 once the
    // tab has been removed.
    if (m_pageControl && m_pageControl->indexOf(this) >= 0)
        m_pageControl->RemoveSheet(this);
}

void TTabSheet::SetCaption(const QString &c)
{
    m_caption = c;
    if (m_pageControl)
        m_pageControl->setTabText(PageIndex(), c);
}

int TTabSheet::PageIndex() const
{
    return m_pageControl ? m_pageControl->indexOf(const_cast<TTabSheet *>(this)) : -1;
}

void TTabSheet::SetPageIndex(int i)
{
    if (!m_pageControl)
        return;
    const int from = PageIndex();
    if (from < 0 || i == from || i < 0 || i >= m_pageControl->count())
        return;
    // The move is made on the tab bar, and QTabWidget moves the page along with its tab.
    m_pageControl->TabBar()->moveTab(from, i);
}

void TTabSheet::SetEnabled(bool enabled)
{
    // A sheet without a tab has only its own widget to enable or disable.
    if (!m_pageControl || PageIndex() < 0) {
        setEnabled(enabled);
        return;
    }
    // Qt would move the current page off a tab being disabled; the active page stays what it was.
    const int current = m_pageControl->currentIndex();
    // Kept quiet so that Qt's move to another page does not run OnChanging and OnChange as if the
    // operator had made it.
    ++m_pageControl->m_quiet;
    m_pageControl->setTabEnabled(PageIndex(), enabled);
    --m_pageControl->m_quiet;
    if (m_pageControl->currentIndex() != current)
        m_pageControl->SetIndexQuietly(current);
}

void TTabSheet::SetTabVisible(bool v)
{
    // Remembered even when there is no tab to show or hide.
    m_tabVisible = v;
    if (m_pageControl && PageIndex() >= 0)
        m_pageControl->setTabVisible(PageIndex(), v);
}

bool TTabSheet::Visible() const
{
    // Follows the active page and not the tab, so TabVisible can differ from it. A sheet without a
    // page control answers by its own hidden state.
    return m_pageControl ? m_pageControl->currentWidget() == this : !isHidden();
}
