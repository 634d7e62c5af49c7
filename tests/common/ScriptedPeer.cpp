#include "ScriptedPeer.h"
#include <QtEndian>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KmrTest {

TScriptedPeer::TScriptedPeer(QList<QByteArray> answers, int chunk) : m_answers(std::move(answers)), m_chunk(chunk)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_listen, 1) == 0
        && ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

TScriptedPeer::~TScriptedPeer()
{
    // Wakes the thread from accept or recv.
    ::shutdown(m_listen, SHUT_RDWR);
    if (m_conn >= 0)
        ::shutdown(m_conn, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
    if (m_conn >= 0)
        ::close(m_conn);
}

void TScriptedPeer::Serve()
{
    m_conn = ::accept(m_listen, nullptr, nullptr);
    if (m_conn < 0)
        return;
    const int one = 1;
    ::setsockopt(m_conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const QByteArray &answer : std::as_const(m_answers)) {
        char head[4];
        if (!ReadAll(head, 4))
            return;
        QByteArray payload(qFromBigEndian<quint32>(head), Qt::Uninitialized);
        if (!ReadAll(payload.data(), payload.size()))
            return;
        for (qsizetype at = 0; at < answer.size(); at += m_chunk) {
            const qsizetype n = qMin<qsizetype>(m_chunk, answer.size() - at);
            if (::send(m_conn, answer.constData() + at, size_t(n), MSG_NOSIGNAL) != n)
                return;
        }
    }
    char rest;
    while (::recv(m_conn, &rest, 1, 0) > 0) {
    }
}

bool TScriptedPeer::ReadAll(char *to, qsizetype n)
{
    for (qsizetype got = 0; got < n;) {
        const ssize_t r = ::recv(m_conn, to + got, size_t(n - got), 0);
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

}  // namespace KmrTest
