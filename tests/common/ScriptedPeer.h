#pragma once
// A stand-in for the application server that says exactly what a test scripts, bytes and all: a
// workstation's handling of odd or hostile answers is tested against it.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace ServerTls {
class TContext;
}

namespace KmrTest {

/** Listens on 127.0.0.1 (a free port), takes one connection and answers each request it reads
 *  (one frame, or the part frames of a request sent in parts) with the next of `answers`, written
 *  `chunk` bytes at a time (frames split anywhere), on a thread of its own; then reads until the
 *  workstation closes. With `tls`, it speaks TLS with that context: the answers go in records of
 *  at most `chunk` bytes, the records' bytes `chunk` at a time. */
class TScriptedPeer {
public:
    /** A request as it came: its payload (the parts gathered) and the frames it came in. */
    struct TRequest {
        QByteArray Payload;
        QList<qsizetype> Frames;   // each frame's payload length, in order
    };
    TScriptedPeer(QList<QByteArray> answers, int chunk, std::shared_ptr<ServerTls::TContext> tls = nullptr);
    ~TScriptedPeer();
    TScriptedPeer(const TScriptedPeer &) = delete;
    TScriptedPeer &operator=(const TScriptedPeer &) = delete;
    /** 0 when it could not listen. */
    quint16 Port() const { return m_port; }
    /** The requests read so far (each one before its answer was written). */
    QList<TRequest> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void Serve();
    bool ReadAll(char *to, qsizetype n);
    bool SendPieces(const char *data, qsizetype n);

    QList<QByteArray> m_answers;
    int m_chunk;
    std::shared_ptr<ServerTls::TContext> m_tls;
    int m_listen = -1;
    std::atomic<int> m_conn{-1};
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    QList<TRequest> m_requests;
    std::thread m_thread;
};

}  // namespace KmrTest
