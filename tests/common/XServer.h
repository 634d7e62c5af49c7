#pragma once
// An X server of the test's own (Xvfb, on a display number it picks itself) for a widget test that
// needs what a real display does: windows that cover one another, pictures of the screen, input
// that comes through the window system. Made at file scope, it starts before the QApplication and
// points DISPLAY at itself and the Qt platform at xcb; without Xvfb the test stays on offscreen
// (Available() false, Why() says why) and should skip.
//
//   static KmrTest::TXServer g_x;      // before KMR_GUI_TEST_MAIN's QApplication
//   if (!g_x.Available()) QSKIP(qPrintable(g_x.Why()));
#include <QString>
#include <sys/types.h>

namespace KmrTest {

class TXServer {
public:
    TXServer(int width = 1280, int height = 1024);
    ~TXServer();
    TXServer(const TXServer &) = delete;
    TXServer &operator=(const TXServer &) = delete;
    bool Available() const { return m_pid > 0 && !m_display.isEmpty(); }
    QString Why() const { return m_why; }
    /** ":N" */
    QString Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    QString m_display;
    QString m_why;
};

}  // namespace KmrTest
