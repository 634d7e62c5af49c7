/*
 * Relays TCP connections from a loopback port to a target address at a set pace, and offers a port
 * where connecting gets no answer. One thread accepts; for each connection that reaches the
 * target, two Pump threads copy the bytes, one per direction. Pace, hold and stop are shared state
 * that the pumps look at while they run, so a test can change them in the middle of a transfer.
 * Descriptors stay in a list under the mutex until the destructor closes them, after the threads
 * have ended.
 */
#include "SlowRelay.h"
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KmrTest {

TSlowRelay::TSlowRelay(const QString &host, quint16 port) : m_host(host), m_target(port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A small receive window toward the workstation (taken by every accepted connection): a slow
    // pace of its bytes then holds back its writes instead of filling the kernel's buffers.
    const int window = 64 * 1024;
    ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_listen, 8) == 0
        && ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

TSlowRelay::~TSlowRelay()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so that a pump between testing its wait condition and falling
        // asleep can't miss the notification.
        m_stop = true;
    }
    m_released.notify_all();
    // Wakes every thread from accept, recv or send.
    ::shutdown(m_listen, SHUT_RDWR);
    // The acceptor ends first: from then on no connection or pump is added, and the lists used
    // below are complete.
    m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : std::as_const(m_fds))
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : m_pumps)
        t.join();
    for (int fd : std::as_const(m_fds))
        ::close(fd);
    ::close(m_listen);
}

void TSlowRelay::SetPace(int bytes, int pauseMs)
{
    // At least one byte per piece: zero would keep a pump looping without progress.
    m_paceBytes = qMax(1, bytes);
    m_pauseMs = qMax(0, pauseMs);
}

void TSlowRelay::SetUpPace(int bytes, int pauseMs)
{
    m_upPaceBytes = qMax(1, bytes);
    m_upPauseMs = qMax(0, pauseMs);
}

void TSlowRelay::Hold(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_hold = on;
    }
    m_released.notify_all();
}

void TSlowRelay::Cut()
{
    // Shutting down wakes the pumps without freeing the descriptor numbers they use; the listener
    // stays open for new connections.
    std::lock_guard lock(m_mutex);
    for (int fd : std::as_const(m_fds))
        ::shutdown(fd, SHUT_RDWR);
}

void TSlowRelay::Accept()
{
    for (;;) {
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0 || m_stop) {
            if (client >= 0)
                ::close(client);
            return;
        }
        ++m_accepted;
        if (m_refuse) {
            ::close(client);
            continue;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_target);
        ::inet_pton(AF_INET, m_host.toLatin1().constData(), &a.sin_addr);
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held to the end of this round, connect included, so that Cut can't run between listing
        // the pair and starting its pumps.
        std::lock_guard lock(m_mutex);
        m_fds << client << server;
        if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::shutdown(client, SHUT_RDWR);
            continue;
        }
        m_pumps.emplace_back([this, client, server] { Pump(client, server, false); });
        m_pumps.emplace_back([this, client, server] { Pump(server, client, true); });
    }
}

void TSlowRelay::Pump(int from, int to, bool down)
{
    char buf[65536];
    for (;;) {
        const ssize_t r = ::recv(from, buf, sizeof buf, 0);
        if (r <= 0)
            break;
        // Tested after recv, so a held pump keeps the bytes of one read (up to 65536) and passes
        // them on at release.
        if (down && m_hold) {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return !m_hold || m_stop; });
        }
        for (ssize_t at = 0; at < r;) {
            // Read again for each piece, so a new pace applies within a buffer. With 10 bytes, a
            // pace of 4 and a pause of 50 ms, the pieces are 4, 4 and 2, over about 150 ms;
            // without a pause the rest of the buffer goes in one call.
            const int pause = down ? m_pauseMs.load() : m_upPauseMs.load();
            const ssize_t piece = pause > 0 ? qMin<ssize_t>(down ? m_paceBytes.load() : m_upPaceBytes.load(), r - at) : r - at;
            if (pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            if (m_stop || ::send(to, buf + at, size_t(piece), MSG_NOSIGNAL) != piece) {
                ::shutdown(from, SHUT_RDWR);
                ::shutdown(to, SHUT_RDWR);
                return;
            }
            at += piece;
            (down ? m_down : m_up) += piece;
        }
    }
    // One side closed: the other learns it.
    ::shutdown(to, SHUT_WR);
}

TStalledPort::TStalledPort()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // A queue of one, filled by connections of its own that are never accepted: the kernel then
    // drops every new connection's first packet, and the connect gets no answer at all.
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_listen, 0) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return;
    // Non-blocking, since a connect that finds the queue full would otherwise hang here.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&a), len);
        m_fillers << fd;
    }
    // The queue is full once the first ones are in it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_port = ntohs(a.sin_port);
}

TStalledPort::~TStalledPort()
{
    for (int fd : std::as_const(m_fillers))
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

}  // namespace KmrTest
