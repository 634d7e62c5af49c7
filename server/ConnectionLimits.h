#pragma once
// What the listener admits, so that no client, logged in or not, can take the server down or lock
// the others out: a bound on connections that stays well below the process's descriptor limit, a
// bound per peer address, and a bound on the connections that have not presented a session yet.
#include "ServerConfig.h"
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>
#include <functional>
#include <map>
#include <vector>

namespace ConnectionLimits {

/** Descriptors a served connection may hold: its socket, its thread's event wake-up, and the
 *  database files its calls open (SQLite: the file, its WAL and its shared-memory index). */
constexpr int DescriptorsPerConnection = 6;
/** Descriptors kept for everything else: the listener, the logs, the credential store, the
 *  refused peers being answered, the database engine's own files. */
constexpr int ReservedDescriptors = 160;
/** Refused peers kept open until they have read their answer; more are answered with what fits
 *  in the socket at once and closed. */
constexpr int MaxRefusedPending = 32;
/** Of them, those of one address answered over TLS (each answer costs a handshake). */
constexpr int MaxRefusedOverTlsPerPeer = 4;
/** A connection without a session is old enough to give its place to a newcomer after this. */
constexpr int PendingEvictAfterMs = 1000;

/** Raises the soft limit of open descriptors to the hard limit; returns the soft limit in force. */
int RaiseDescriptorLimit();
/** The soft limit of open descriptors in force. */
int DescriptorLimit();
/** Connections that fit in `descriptorLimit` with the reserve above (at least 1). */
int ConnectionsFor(int descriptorLimit);

}  // namespace ConnectionLimits

/** Admission of connections; thread-safe. Every admitted connection is released exactly once.
 *  When the connections without a session fill their pool (or every connection is taken and some
 *  have no session), one of them gives its place to the newcomer (the oldest of the address that
 *  holds the most): holding connections open without logging in cannot lock real clients out, it
 *  only makes the holder's connections drop. */
class TConnectionAdmission {
public:
    /** Tells an admitted connection that it was dropped for a newcomer; `text` is for its client.
     *  Called with the admission's lock released, from the thread that admitted the newcomer. */
    using TEvict = std::function<void(const QString &text)>;

    TConnectionAdmission(const TServerConfig &config, int descriptorLimit);

    /** Connections served at once: the configured bound, lowered to what the descriptors allow. */
    int Capacity() const { return m_capacity; }
    int PendingCapacity() const { return m_pendingCapacity; }

    /** Takes a slot for a new connection (without a session yet) from `peer`: its ticket (> 0),
     *  or 0, with the text the client reads in `refusal`, when one of the bounds is reached. The
     *  connections dropped for it are appended to `evicted`: the caller calls each, while it keeps
     *  the dropped connections from ending. */
    quint64 Admit(const QHostAddress &peer, const TEvict &evict, QString &refusal, std::vector<TEvict> &evicted);
    /** The connection presented a session: it no longer counts among the pending ones. */
    void Authenticated(quint64 ticket);
    /** The connection ended (nothing when it was dropped for a newcomer: already released). */
    void Release(quint64 ticket);

    int Connections() const;
    int Pending() const;

    /** Room for a frame of `bytes` being received by a connection of `session`; false, with the
     *  text its client reads in `refusal`, when the session's or the server's bound is reached. */
    bool TakeFrameBytes(const QByteArray &session, qint64 bytes, QString &refusal);
    /** The frame taken above was received whole, or its connection ended. */
    void GiveFrameBytes(const QByteArray &session, qint64 bytes);

    static QString PendingFullText();

    /** A TLS handshake of `peer` begins; false, with the text its client reads, when the peer has
     *  too many under way or began too many in the last seconds. */
    bool TakeHandshake(const QHostAddress &peer, QString &refusal);
    /** That handshake ended (completed, failed, or its connection closed). */
    void HandshakeDone(const QHostAddress &peer);

private:
    struct TEntry {
        QString Peer;
        bool Pending = true;
        qint64 Since = 0;
        TEvict Evict;
    };
    void Drop(std::map<quint64, TEntry>::iterator it);
    void NotPending(const QString &peer);

    int m_capacity;
    int m_perPeer;
    int m_pendingCapacity;
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    quint64 m_next = 1;
    int m_pending = 0;
    std::map<quint64, TEntry> m_entries;   // by ticket: the oldest first
    QHash<QString, int> m_byPeer;
    QHash<QString, int> m_pendingByPeer;

    struct THandshakes {
        int UnderWay = 0;
        double Tokens = 0;
        qint64 Refilled = 0;
    };
    int m_handshakesPerPeer;
    int m_handshakeRate;
    QMutex m_handshakeMutex;
    QHash<QString, THandshakes> m_handshakes;

    qint64 m_framesPerSession;
    qint64 m_framesTotal;
    QMutex m_framesMutex;
    qint64 m_framesTaken = 0;
    QHash<QByteArray, qint64> m_framesBySession;
};
