#pragma once
// What the listener admits, so that no client, logged in or not, can take the server down or lock
// the others out: a bound on connections that stays well below the process's descriptor limit, a
// bound per peer address, and a bound on the connections that have not presented a session yet.
#include "ServerConfig.h"
#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

namespace ConnectionLimits {

/** Descriptors a served connection may hold: its socket, its thread's event wake-up, and the
 *  database files its calls open (SQLite: the file, its WAL and its shared-memory index). */
constexpr int DescriptorsPerConnection = 6;
/** Descriptors kept for everything else: the listener, the logs, the credential store, the
 *  refused peers being answered, the database engine's own files. */
constexpr int ReservedDescriptors = 160;
/** Refused peers answered at once; more are closed without an answer. */
constexpr int MaxRefusedPending = 32;

/** Raises the soft limit of open descriptors to the hard limit; returns the soft limit in force. */
int RaiseDescriptorLimit();
/** The soft limit of open descriptors in force. */
int DescriptorLimit();
/** Connections that fit in `descriptorLimit` with the reserve above (at least 1). */
int ConnectionsFor(int descriptorLimit);

}  // namespace ConnectionLimits

/** Admission of connections; thread-safe. Every admitted connection is released exactly once. */
class TConnectionAdmission {
public:
    TConnectionAdmission(const TServerConfig &config, int descriptorLimit);

    /** Connections served at once: the configured bound, lowered to what the descriptors allow. */
    int Capacity() const { return m_capacity; }
    int PendingCapacity() const { return m_pendingCapacity; }

    /** Takes a slot for a new connection (without a session yet) from `peer`; false, with the
     *  text the client reads in `refusal`, when one of the bounds is reached. */
    bool Admit(const QHostAddress &peer, QString &refusal);
    /** The connection presented a session: it no longer counts among the pending ones. */
    void Authenticated();
    /** The connection ended; `pending` when it never presented a session. */
    void Release(const QHostAddress &peer, bool pending);

    int Connections() const;

private:
    int m_capacity;
    int m_perPeer;
    int m_pendingCapacity;
    mutable QMutex m_mutex;
    int m_total = 0;
    int m_pending = 0;
    QHash<QString, int> m_byPeer;
};
