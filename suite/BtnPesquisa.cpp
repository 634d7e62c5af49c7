/*
 * Keeps a small button glued to the right of another control and, on a click, runs a guarded row
 * choice over a dataset. An event filter on that control's widget drives the placement, so the
 * button follows each move or resize. The search passes through a veto hook, a check for rows, the
 * dialog and the cursor move before the final hook sees the chosen row.
 */
#include "BtnPesquisa.h"

#include "Consiste.h"
#include "DataSource.h"
#include "Dialogs.h"

#include <QEvent>

TBtnPesquisa::TBtnPesquisa(QWidget *parent) : TButtonFlat(parent, TButtonFlatIcon::Pesquisa)
{
    setIconSize(QSize(16, 16));
    SetHint(QStringLiteral("Pesquisar"));
}

void TBtnPesquisa::SetAssociate(TWinControl *control)
{
    if (m_associateWidget)
        m_associateWidget->removeEventFilter(this);
    m_associate = control;
    m_associateWidget = control ? control->Widget() : nullptr;
    if (m_associateWidget) {
        m_associateWidget->installEventFilter(this);
        FollowAssociate();
    }
}

void TBtnPesquisa::FollowAssociate()
{
    QWidget *w = m_associateWidget;
    // Geometry is relative to the parent, so the numbers below only fit when both widgets share
    // one.
    if (!w || w->parentWidget() != parentWidget())
        return;
    const QRect g = w->geometry();
    const int h = g.height() > 0 ? g.height() : height();
    // A control at x 10, 100 wide and 21 high has right() 109, so the button starts at 111 and is
    // 21x21.
    setGeometry(g.right() + 2, g.top(), qMax(h, 20), h);
}

bool TBtnPesquisa::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_associateWidget && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
        FollowAssociate();
    return TButtonFlat::eventFilter(watched, e);
}

bool TBtnPesquisa::Pesquisa()
{
    bool continua = true;
    if (OnBeforePesq)
        OnBeforePesq(this, continua);
    if (!continua)
        return false;
    // Looked up after OnBeforePesq, so a handler can still open or fill the dataset.
    TDataSet *ds = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!ds || !ds->Active() || ds->IsEmpty())
        Consiste::MensErro(m_emptyError.isEmpty() ? QStringLiteral("Não há dados cadastrados.") : m_emptyError, true);
    TChooseRequest request;
    request.Title = m_title;
    request.DataSet = ds;
    request.MultiSelect = false;
    const QList<int> rows = Dialogs().ChooseRows(request);
    if (rows.isEmpty())
        return false;
    ds->SetRecNo(rows.first());
    if (OnAfterPesq)
        OnAfterPesq(this);
    return true;
}

void TBtnPesquisa::Click()
{
    if (!Enabled())
        return;
    if (OnClick) {
        OnClick(this);
        return;
    }
    Pesquisa();
}
