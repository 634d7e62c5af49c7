#pragma once
// A relay between a workstation and the real application server on loopback that can slow the
// server's answers down: a call that lasts as long as a test needs, with every byte of it coming
// from the real server.
#include <QList>
#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace KmrTest {

/** Listens on 127.0.0.1 (a free port) and forwards every connection to host:port, both ways, on
 *  threads of its own. The workstation's bytes go at once; the server's go at once too until
 *  SetPace asks for them `bytes` at a time, `pauseMs` apart. */
class TSlowRelay {
public:
    TSlowRelay(const QString &host, quint16 port);
    ~TSlowRelay();
    TSlowRelay(const TSlowRelay &) = delete;
    TSlowRelay &operator=(const TSlowRelay &) = delete;
    /** 0 when it could not listen. */
    quint16 Port() const { return m_port; }
    /** From now on (the next piece of the server's bytes on) `bytes` at a time, `pauseMs` apart;
     *  pauseMs 0 = at once. */
    void SetPace(int bytes, int pauseMs);
    /** How many of the server's bytes went to the workstation so far. */
    qint64 Down() const { return m_down.load(); }

private:
    void Accept();
    void Pump(int from, int to, bool down);

    QString m_host;
    quint16 m_target;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_paceBytes{0};
    std::atomic<int> m_pauseMs{0};
    std::atomic<qint64> m_down{0};
    std::mutex m_mutex;
    QList<int> m_fds;
    std::list<std::thread> m_pumps;
    std::thread m_acceptor;
};

}  // namespace KmrTest
