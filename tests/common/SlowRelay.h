#pragma once
// A relay between a workstation and the real application server on loopback that can slow the
// server's answers down: a call that lasts as long as a test needs, with every byte of it coming
// from the real server.
#include <QList>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace KmrTest {

/** Listens on 127.0.0.1 (a free port) and forwards every connection to host:port, both ways, on
 *  threads of its own. The server's bytes go at once until SetPace asks for them `bytes` at a
 *  time, `pauseMs` apart, or Hold keeps them back (a TLS handshake that the server does not
 *  answer, an answer that does not come); the workstation's go at once until SetUpPace slows
 *  them down (a server that reads slowly: the relay takes them in a small receive window). Cut
 *  ends the connections made so far, and Refuse closes the next ones as soon as they come (a
 *  server that is gone). */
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
    /** The same for the workstation's bytes. */
    void SetUpPace(int bytes, int pauseMs);
    /** While on, the server's bytes wait in the relay (none is lost: they go when it is off). */
    void Hold(bool on);
    /** Ends every connection relayed so far, both ways. */
    void Cut();
    /** While on, a new connection is accepted and closed at once, never reaching the server. */
    void Refuse(bool on) { m_refuse = on; }
    /** How many of the server's bytes went to the workstation so far. */
    qint64 Down() const { return m_down.load(); }
    /** How many of the workstation's bytes went to the server so far. */
    qint64 Up() const { return m_up.load(); }
    /** How many connections came (refused ones too). */
    int Accepted() const { return m_accepted.load(); }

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
    std::atomic<int> m_upPaceBytes{0};
    std::atomic<int> m_upPauseMs{0};
    std::atomic<bool> m_hold{false};
    std::atomic<bool> m_refuse{false};
    std::atomic<qint64> m_down{0};
    std::atomic<qint64> m_up{0};
    std::atomic<int> m_accepted{0};
    std::mutex m_mutex;
    std::condition_variable m_released;   // Hold went off, or the relay stops
    QList<int> m_fds;
    std::list<std::thread> m_pumps;
    std::thread m_acceptor;
};

/** A port on 127.0.0.1 that neither takes nor refuses a connection: its listen queue is full, so
 *  a connect to it waits for an answer that never comes (a server whose network drops it). */
class TStalledPort {
public:
    TStalledPort();
    ~TStalledPort();
    TStalledPort(const TStalledPort &) = delete;
    TStalledPort &operator=(const TStalledPort &) = delete;
    /** 0 when it could not listen. */
    quint16 Port() const { return m_port; }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;   // connections that fill the queue, never accepted
};

}  // namespace KmrTest
