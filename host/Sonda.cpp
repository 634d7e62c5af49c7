#include "Sonda.h"

#include "DBGrid.h"
#include "DataSet.h"
#include "Field.h"
#include "Showavi.h"

#include <QApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

Q_LOGGING_CATEGORY(lcSonda, "kmr.sonda", QtWarningMsg)

namespace {

/** One grid as the operator reads it: rows, the current one and its first cells. */
QString Grade(TDBGrid *g)
{
    TDataSet *ds = g->DataSet();
    if (!ds || !ds->Active())
        return QStringLiteral("grade %1 fechada").arg(g->objectName());
    QStringList cells;
    for (int i = 0; i < g->Columns().Count() && cells.size() < 3; ++i) {
        TColumn *c = g->Columns().Items(i);
        if (c && c->Visible() && c->Field())
            cells << c->Field()->DisplayText();
    }
    return QStringLiteral("grade %1 registros=%2 atual=%3 [%4]")
        .arg(g->objectName())
        .arg(ds->RecordCount())
        .arg(ds->RecNo())
        .arg(cells.join(QStringLiteral(" | ")));
}

QStringList Estado()
{
    QStringList out;
    out << QStringLiteral("ocupado=%1 progresso=\"%2\"").arg(Showavi::Nivel() > 0 ? 1 : 0).arg(Showavi::Progresso());
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<QMainWindow *>(w); main && main->isVisible() && main->statusBar())
            out << QStringLiteral("status=\"%1\"").arg(main->statusBar()->currentMessage());
    }
    for (QWidget *w : QApplication::allWidgets()) {
        if (auto *g = dynamic_cast<TDBGrid *>(w); g && g->isVisible())
            out << Grade(g);
    }
    return out;
}

} // namespace

namespace Sonda {

void Inicia(QObject *parent)
{
    if (!lcSonda().isInfoEnabled())
        return;
    auto *timer = new QTimer(parent);
    timer->setInterval(100);
    auto ultimo = std::make_shared<QStringList>();
    QObject::connect(timer, &QTimer::timeout, timer, [ultimo] {
        // Timers run inside a long server call too (its wait repaints the windows): a dataset read
        // there sees what the screen shows at that moment.
        const QStringList agora = Estado();
        for (const QString &linha : agora) {
            if (!ultimo->contains(linha))
                qCInfo(lcSonda).noquote() << QDateTime::currentMSecsSinceEpoch() << linha;
        }
        *ultimo = agora;
    });
    timer->start();
}

} // namespace Sonda
