#pragma once
// TPageControl and its pages (TTabSheet).
//
// The operator's change of page (a click on a tab, Ctrl+Tab, SelectNextPage) runs OnChanging (which
// may refuse), leaves a focused control on the old page through the focus manager (its exit may
// refuse), switches, focuses the first control of the new page when the focus was on the old one,
// and then runs OnChange. Making a page active in code (SetActivePage, SetActivePageIndex) does the
// focus part but runs neither OnChanging nor OnChange. A disabled page's tab cannot be chosen.
#include "Controls.h"
#include <QTabBar>
#include <QTabWidget>

class TTabSheet;

class TPageControl : public TQtWinControl<QTabWidget> {
public:
    explicit TPageControl(QWidget *parent);
    ~TPageControl() override;

    int PageCount() const { return count(); }
    TTabSheet *Pages(int i) const;
    TTabSheet *ActivePage() const;
    /** Code's change of page: no OnChanging/OnChange. */
    void SetActivePage(TTabSheet *page);
    int ActivePageIndex() const { return currentIndex(); }
    void SetActivePageIndex(int i);
    /** The operator's change to the next (previous) enabled page. */
    void SelectNextPage(bool forward = true);
    /** The operator's change to page `index` (as a click on its tab); false when refused. */
    bool ChangePageByUser(int index);
    QTabBar *TabBar() const { return tabBar(); }
    bool HandlesPageKeys() const override { return true; }
    void PageKey(bool forward) override { SelectNextPage(forward); }

    std::function<void(QObject *Sender)> OnChange;
    std::function<void(QObject *Sender, bool &AllowChange)> OnChanging;

protected:
    friend class TTabSheet;
    void AddSheet(TTabSheet *sheet);
    void RemoveSheet(TTabSheet *sheet);
    void KeyDown(Word &Key, TShiftState Shift) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    /** OnChanging, then the focus leaves the old page; false when refused (shown). */
    bool MayLeave(bool &focusLeft);
    void CurrentChanged(int index);
    /** Moves a focus held on page `index` to the page control; throws what the exit raises. */
    bool LeavePage(int index);
    void EnterPage(bool focusWasOnOldPage);
    void SetIndexQuietly(int index);
    int m_lastIndex = -1;
    int m_quiet = 0;
};

class TTabSheet : public TQtWinControl<QWidget> {
    friend class TPageControl;

public:
    explicit TTabSheet(TPageControl *pageControl, const QString &caption = QString());
    ~TTabSheet() override;

    TPageControl *PageControl() const { return m_pageControl; }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &c);
    /** Position among the pages. */
    int PageIndex() const;
    void SetPageIndex(int i);
    /** Enabling a page enables its tab and everything on it. */
    void SetEnabled(bool enabled) override;
    bool TabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool v);
    /** True for the active page. */
    bool Visible() const override;

private:
    TPageControl *m_pageControl;
    QString m_caption;
    bool m_tabVisible = true;
};
