/*
 * Plays the server side of one connection on a thread of its own. The constructor opens the
 * listening socket and starts Serve, which reads a request, records it under the mutex and writes
 * the next scripted answer, until the answers run out or the connection fails. Plain and TLS
 * traffic share the same request loop and differ in how bytes are read and sent. The destructor
 * shuts the sockets down to end that thread.
 */
#include "ScriptedPeer.h"
#include "RpcCodec.h"
#include "TlsChannel.h"
#include <QtEndian>
#include <cstring>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KmrTest {

TScriptedPeer::TScriptedPeer(QList<QByteArray> answers, int chunk, std::shared_ptr<ServerTls::TContext> tls)
    : m_answers(std::move(answers)), m_chunk(chunk), m_tls(std::move(tls))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the kernel picks a free one and getsockname reads it back.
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
    // Joined before the descriptors are closed, so the thread never works on a closed or reused
    // number.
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
    std::unique_ptr<ServerTls::TChannel> channel = m_tls ? std::make_unique<ServerTls::TChannel>(*m_tls) : nullptr;
    QByteArray plain;   // over TLS: request bytes decrypted and not yet read
    auto flush = [&] {
        const QByteArray records = channel->TakeOutput();
        return SendPieces(records.constData(), records.size());
    };
    // A request's bytes, through the session when there is one (its handshake on the way).
    auto read = [&](char *to, qsizetype n) {
        if (!channel)
            return ReadAll(to, n);
        // One recv may bring less or more than n bytes: what is left over stays in plain for the
        // next read. The flush after each Feed sends the handshake replies, without which the
        // workstation could not complete its side.
        while (plain.size() < n) {
            char buf[16384];
            const ssize_t r = ::recv(m_conn, buf, sizeof buf, 0);
            if (r <= 0 || !channel->Feed(QByteArray(buf, qsizetype(r)), plain) || !flush())
                return false;
        }
        std::memcpy(to, plain.constData(), size_t(n));
        plain.remove(0, n);
        return true;
    };
    for (const QByteArray &answer : std::as_const(m_answers)) {
        // One request: a frame, or part frames until their announced total is in.
        TRequest request;
        for (;;) {
            char head[4];
            if (!read(head, 4))
                return;
            QByteArray payload(qFromBigEndian<quint32>(head), Qt::Uninitialized);
            if (!read(payload.data(), payload.size()))
                return;
            request.Frames.append(payload.size());
            quint64 total = 0;
            QByteArrayView part;
            bool isPart = false;
            // A payload that the codec rejects is not taken as a part: it is kept as a whole
            // request.
            try {
                isPart = Rpc::ReadRequestPart(payload, total, part);
            } catch (const ERpcProtocolError &) {
            }
            if (!isPart) {
                request.Payload = payload;
                break;
            }
            request.Payload.append(part);
            // With a total of 100 and parts of 60 and 40 bytes, the second part ends the request.
            if (quint64(request.Payload.size()) >= total)
                break;
        }
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
        }
        if (!channel) {
            if (!SendPieces(answer.constData(), answer.size()))
                return;
            continue;
        }
        // A TLS record carries at most 16384 bytes of plaintext, however large the chunk is.
        const qsizetype record = qMin(m_chunk, 16384);
        for (qsizetype at = 0; at < answer.size(); at += record) {
            if (!channel->Encrypt(QByteArrayView(answer).sliced(at, qMin(record, answer.size() - at))) || !flush())
                return;
        }
    }
    char rest;
    while (::recv(m_conn, &rest, 1, 0) > 0) {
    }
}

bool TScriptedPeer::SendPieces(const char *data, qsizetype n)
{
    // With 12 bytes and a chunk of 5 the pieces are 5, 5 and 2.
    for (qsizetype at = 0; at < n; at += m_chunk) {
        const qsizetype piece = qMin<qsizetype>(m_chunk, n - at);
        if (::send(m_conn, data + at, size_t(piece), MSG_NOSIGNAL) != piece)
            return false;
    }
    return true;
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
