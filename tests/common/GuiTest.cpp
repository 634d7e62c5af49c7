#include "GuiTest.h"
#include "Application.h"
#include <cstdio>

namespace KmrTest {

void TGuiTest::init()
{
    m_before.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
        m_before.append(w);
    Init();
}

void TGuiTest::Keep(QWidget *window)
{
    if (window)
        m_kept.append(window);
}

namespace {

bool Contains(const QList<QPointer<QWidget>> &list, const QWidget *w)
{
    for (const QPointer<QWidget> &p : list)
        if (p == w)
            return true;
    return false;
}

} // namespace

void TGuiTest::cleanup()
{
    Cleanup();
    const QStringList left = LeftWindows();
    if (!left.isEmpty())
        QFAIL(qPrintable(QStringLiteral("top-level windows left by the test: ") + left.join(QStringLiteral(", "))));
}

QStringList TGuiTest::LeftWindows()
{
    Application()->ProcessMessages();  // forms released with caFree go now
    QList<QWidget *> left;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // A hidden popup menu belongs to the object that made it (a form's popup menu goes with
        // the form, which is counted itself).
        if (w->windowType() == Qt::Popup && !w->isVisible())
            continue;
        bool kept = false;
        for (const QWidget *p = w; p && !kept; p = p->parentWidget())
            kept = Contains(m_kept, p);
        if (!kept && !Contains(m_before, w))
            left.append(w);
    }
    // Hidden so that they disturb the next test no more; counted as known from now on.
    for (QWidget *w : std::as_const(left)) {
        w->hide();
        m_before.append(w);
    }
    // A window owned by another one left behind goes with its owner: only the owner is named.
    QList<QWidget *> owners;
    for (QWidget *w : std::as_const(left)) {
        bool owned = false;
        for (const QWidget *p = w->parentWidget(); p && !owned; p = p->parentWidget())
            owned = left.contains(p);
        if (!owned)
            owners.append(w);
    }
    return DescribeWindows(owners);
}

QStringList DescribeWindows(const QList<QWidget *> &windows)
{
    QStringList out;
    for (QWidget *w : windows)
        out << QStringLiteral("%1 '%2' (%3%4)")
                   .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), w->windowTitle(),
                        w->isVisible() ? QStringLiteral(", visible") : QString());
    return out;
}

int RunGuiTest(TGuiTest &test, int argc, char **argv)
{
    const QMetaObject *mo = test.metaObject();
    for (const char *fixture : {"init()", "cleanup()"}) {
        if (mo->indexOfMethod(fixture) >= TGuiTest::staticMetaObject.methodCount()) {
            std::fprintf(stderr, "%s declares the slot %s, which hides the window check of KmrTest::TGuiTest: "
                                 "override %s instead\n",
                         mo->className(), fixture, qstrcmp(fixture, "init()") == 0 ? "Init()" : "Cleanup()");
            return 2;
        }
    }
    return QTest::qExec(&test, argc, argv);
}

} // namespace KmrTest
