/*
 * Starts an Xvfb child, which reports its display number through a pipe, and points the process's
 * DISPLAY at it. The constructor forks, reads the number and sets the environment; a failure
 * leaves a reason in m_why and no child running. The destructor ends and reaps the child that the
 * constructor left in m_pid.
 */
#include "XServer.h"
#include <QByteArray>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KmrTest {

TXServer::TXServer(int width, int height)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_why = QStringLiteral("pipe: %1").arg(errno);
        return;
    }
    // Both arguments are built before the fork, so the child allocates nothing between fork and
    // exec; 1280 by 1024 gives "1280x1024x24".
    const QByteArray fd = QByteArray::number(fds[1]);
    const QByteArray screen = QByteArray::number(width) + 'x' + QByteArray::number(height) + "x24";
    m_pid = ::fork();
    if (m_pid == 0) {
        // The write end stays open in the X server (it writes the display number there).
        ::fcntl(fds[1], F_SETFD, 0);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.constData(), "-screen", "0", screen.constData(), "-nolisten", "tcp",
                 "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (m_pid < 0) {
        m_why = QStringLiteral("fork: %1").arg(errno);
        ::close(fds[0]);
        return;
    }
    QByteArray number;
    // Reads up to the newline, so "99\n" becomes ":99". If exec fails, the child's exit closes the
    // last write end and read returns 0, leaving the number empty.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.isEmpty()) {
        m_why = QStringLiteral("o Xvfb não iniciou (instalado?)");
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // The child is already reaped, and -1 keeps the destructor from signalling a process
        // number that may be reused.
        m_pid = -1;
        return;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    ::setenv("DISPLAY", m_display.toLatin1().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

TXServer::~TXServer()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
}

}  // namespace KmrTest
