#pragma once
// Base of every widget test. After each test function (and its Cleanup) the released forms are
// freed and the test fails when a top-level window it made is still alive, visible or not: a form
// left behind would leak into the next test's focus, activation and modal runs. Windows alive
// before the function started (made in initTestCase) are not counted, nor windows the test keeps
// on purpose (Keep) and the windows they own, nor hidden popup menus (they go with the form whose
// popup menu object holds them, and that form is counted).
//
//   class TestX : public KmrTest::TGuiTest {
//       Q_OBJECT
//   protected:
//       void Init() override { ... }      // instead of an init() slot
//       void Cleanup() override { ... }   // instead of a cleanup() slot
//   private slots:
//       void someTest();
//   };
//   KMR_GUI_TEST_MAIN(TestX)
//
// A test class that declares init() or cleanup() slots itself would hide the check: the main
// refuses to run it.
#include <QApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QtTest/QTest>
#include <type_traits>

namespace KmrTest {

class TGuiTest : public QObject {
    Q_OBJECT
protected:
    virtual void Init() {}
    virtual void Cleanup() {}
    /** Accepts `window` (and the windows it owns) outliving the test functions from now on: a
     *  screen the code keeps on purpose, such as a module's filter screen that lives as long as
     *  its package. */
    void Keep(QWidget *window);
    /** The windows made since this function started and still alive, described; they are hidden
     *  and not reported again (cleanup fails the test when there are any). */
    QStringList LeftWindows();

private slots:
    void init();
    void cleanup();

private:
    QList<QPointer<QWidget>> m_before;
    QList<QPointer<QWidget>> m_kept;
};

/** The top-level windows alive now, as "Class 'objectName' (title)" texts. */
QStringList DescribeWindows(const QList<QWidget *> &windows);
/** Runs a widget test: refuses a class that hides the window check, then QTest::qExec. */
int RunGuiTest(TGuiTest &test, int argc, char **argv);

} // namespace KmrTest

#define KMR_GUI_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        static_assert(std::is_base_of_v<KmrTest::TGuiTest, TestObject>,                            \
                      "a widget test derives from KmrTest::TGuiTest");                             \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return KmrTest::RunGuiTest(tc, argc, argv);                                                \
    }
