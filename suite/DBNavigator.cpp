/*
 * Moves a dataset through four drawn buttons and keeps them in step with its position. Notices
 * from the data link and the end of each move lead to UpdateButtons(), which works out afresh what
 * is possible. Clicks and direct calls share BtnClick(), so both obey the same enabled states.
 */
#include "DBNavigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

// Triangles and bars drawn on a 16x16 grid: |<  <  >  >|
QIcon navIcon(TNavigateBtn btn)
{
    // The pixmap is 32 pixels wide and the painter scales by 2, so the coordinates below run from
    // 0 to 16.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 96, 180));
    const bool left = btn == nbFirst || btn == nbPrior;
    QPainterPath tri;
    if (left) {
        tri.moveTo(12, 3);
        tri.lineTo(12, 13);
        tri.lineTo(5, 8);
    } else {
        tri.moveTo(4, 3);
        tri.lineTo(4, 13);
        tri.lineTo(11, 8);
    }
    tri.closeSubpath();
    p.drawPath(tri);
    if (btn == nbFirst)
        p.drawRect(QRectF(3, 3, 2, 10));
    if (btn == nbLast)
        p.drawRect(QRectF(11, 3, 2, 10));
    p.end();
    return QIcon(pm);
}

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent) : TPanel(parent)
{
    SetBevelOuter(bvNone);
    SetTabStop(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    static const char *const hints[4] = {"Primeiro registro", "Registro anterior", "Próximo registro",
                                         "Último registro"};
    for (int i = 0; i < 4; ++i) {
        // The loop index doubles as the enum value: hints and buttons must stay in the order of
        // TNavigateBtn.
        const auto btn = TNavigateBtn(i);
        auto *b = new TSpeedButton(this);
        b->SetFlat(true);
        b->setIcon(navIcon(btn));
        b->setIconSize(QSize(16, 16));
        b->SetHint(QString::fromUtf8(hints[i]));
        b->OnClick = [this, btn](QObject *) { BtnClick(btn); };
        layout->addWidget(b);
        m_buttons[i] = b;
    }
    // This has to come after the loop, because it touches all four entries of m_buttons.
    UpdateButtons();
}

TDBNavigator::~TDBNavigator()
{
    // Detaches from the data source so that it keeps no link to a destroyed navigator.
    SetDataSource(nullptr);
}

void TDBNavigator::SetEnabled(bool enabled)
{
    TPanel::SetEnabled(enabled);
    UpdateButtons();
}

void TDBNavigator::UpdateButtons()
{
    TDataSet *ds = DataSet();
    const bool browsing = ds && ds->Active() && !Editing() && ds->State() == TDataSetState::dsBrowse;
    const bool any = browsing && !ds->IsEmpty();
    // By position rather than Bof/Eof, so that standing on the first row already disables
    // "first" and "prior" without a move having tried to go past it.
    const bool canBack = any && ds->RecNo() > 1;
    // In a set of 5 rows, row 1 allows only forward moves, row 3 both ways and row 5 only backward
    // moves. An empty set, or one being edited, allows none.
    const bool canForward = any && ds->RecNo() < ds->RecordCount();
    m_buttons[nbFirst]->SetEnabled(canBack);
    m_buttons[nbPrior]->SetEnabled(canBack);
    m_buttons[nbNext]->SetEnabled(canForward);
    m_buttons[nbLast]->SetEnabled(canForward);
}

void TDBNavigator::BtnClick(TNavigateBtn btn)
{
    if (!Enabled() || !m_buttons[btn]->Enabled())
        return;
    TDataSet *ds = DataSet();
    if (!ds)
        return;
    switch (btn) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    }
    // The states are refreshed before OnClick, so the handler already sees the buttons as they are
    // for the new row.
    UpdateButtons();
    if (OnClick)
        OnClick(this, btn);
}
