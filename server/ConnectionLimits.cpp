/*
 * Decides, under three separate mutexes, which connections, TLS handshakes and partly received
 * frames the server takes on. Admit turns a peer into a ticket; Authenticated and Release later
 * move that ticket out of the pending group and out of the table, so totals and per-peer counts
 * change together under m_mutex. Handshakes draw on a token bucket per peer, and frame bytes are
 * charged to a session and to the whole server at once. What TakeHandshake or TakeFrameBytes
 * grants must be handed back through HandshakeDone or GiveFrameBytes; a refusal leaves nothing to
 * hand back.
 */
#include "ConnectionLimits.h"
#include <sys/resource.h>

namespace ConnectionLimits {

int RaiseDescriptorLimit()
{
    rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 1024;
    if (lim.rlim_cur < lim.rlim_max) {
        rlimit raised = lim;
        // A process may raise its soft limit up to the hard one without privileges. If the call
        // fails the old limit stays, and the closing DescriptorLimit call reads what is in force.
        raised.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            lim = raised;
    }
    return DescriptorLimit();
}

int DescriptorLimit()
{
    rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return 1024;
    // Unlimited or huge values are cut to 2^30, so the cast to int below cannot overflow.
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > rlim_t(1) << 30)
        return 1 << 30;
    return int(lim.rlim_cur);
}

int ConnectionsFor(int descriptorLimit)
{
    // A limit of 1024 gives (1024 - 160) / 6 = 144 connections; a limit of 100 gives a negative
    // quotient, which qMax turns into 1.
    return qMax(1, (descriptorLimit - ReservedDescriptors) / DescriptorsPerConnection);
}

}  // namespace ConnectionLimits

namespace {

QString PeerKey(const QHostAddress &peer)
{
    // An IPv4 client reached over an IPv6 listener counts as its IPv4 address.
    bool v4 = false;
    const quint32 a = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(a).toString() : peer.toString();
}

}  // namespace

// m_capacity is declared before m_pendingCapacity, so it is already set when the latter is derived
// from it; keep that order in the class. Without a configured pending bound half the capacity is
// used: 144 gives 72, and 1 gives 1 instead of 0.
TConnectionAdmission::TConnectionAdmission(const TServerConfig &config, int descriptorLimit)
    : m_capacity(qMin(qMax(1, config.MaxConnections), ConnectionLimits::ConnectionsFor(descriptorLimit))),
      m_perPeer(config.MaxConnectionsPerPeer),
      m_pendingCapacity(config.MaxPendingConnections > 0 ? config.MaxPendingConnections : qMax(1, m_capacity / 2)),
      m_handshakesPerPeer(config.TlsHandshakesPerPeer),
      m_handshakeRate(config.TlsHandshakesPerPeerSecond),
      m_framesPerSession(config.PartialFramesPerSession),
      m_framesTotal(config.PartialFramesTotal)
{
    m_clock.start();
    if (m_capacity < config.MaxConnections)
        qWarning("rpc: at most %d connections are served: the descriptor limit of the process is %d", m_capacity,
                 descriptorLimit);
}

QString TConnectionAdmission::PendingFullText()
{
    return QStringLiteral("O servidor de aplicação tem conexões demais aguardando o login. Tente novamente mais tarde.");
}

quint64 TConnectionAdmission::Admit(const QHostAddress &peer, const TEvict &evict, QString &refusal, std::vector<TEvict> &evicted)
{
    const QString key = PeerKey(peer);
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    // Checked before anything is evicted, so a peer at its own bound is refused without costing
    // another connection its place. A bound of zero or less switches the check off.
    if (m_perPeer > 0 && m_byPeer.value(key) >= m_perPeer) {
        refusal = QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas deste endereço (%2). "
                                 "Tente novamente mais tarde.")
                      .arg(m_perPeer)
                      .arg(key);
        return 0;
    }
    // A full pool (of connections, or of those without a session) makes room by dropping a
    // connection without a session: the oldest of the address holding the most of them, when that
    // is more than the newcomer's would then hold (an address cannot crowd the others out by
    // reconnecting quickly); otherwise the oldest of all, if it has had its moment to log in.
    while (int(m_entries.size()) >= m_capacity || m_pending >= m_pendingCapacity) {
        QString crowded;
        int most = 0;
        for (auto it = m_pendingByPeer.cbegin(); it != m_pendingByPeer.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                crowded = it.key();
            }
        }
        // The + 1 counts the newcomer. If its address has 2 pending connections it would hold 3,
        // so another address must have at least 4 to be the one that loses a connection.
        const bool byShare = most > m_pendingByPeer.value(key) + 1;
        // Tickets only grow and the map is ordered by them, so the first match is the oldest one.
        // Connections that have a session are passed over.
        auto victim = m_entries.begin();
        while (victim != m_entries.end() && !(victim->second.Pending && (!byShare || victim->second.Peer == crowded)))
            ++victim;
        // The minimum age applies only when no address is crowding; a crowding address loses its
        // oldest pending connection however young it is. With no pending connection left to drop,
        // the newcomer is refused.
        if (victim == m_entries.end() || (!byShare && now - victim->second.Since < ConnectionLimits::PendingEvictAfterMs)) {
            if (int(m_entries.size()) >= m_capacity)
                refusal = QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas. Tente novamente mais tarde.")
                              .arg(m_capacity);
            else
                refusal = PendingFullText();
            return 0;
        }
        // The callback is copied out before Drop destroys the entry, and is not called here
        // because m_mutex is held.
        if (victim->second.Evict)
            evicted.push_back(victim->second.Evict);
        Drop(victim);
    }
    const quint64 ticket = m_next++;
    m_entries.emplace(ticket, TEntry {key, true, now, evict});
    ++m_pending;
    ++m_pendingByPeer[key];
    ++m_byPeer[key];
    // Every pending connection is a connection; one peer's are some of them.
    Q_ASSERT(m_pending <= int(m_entries.size()) && m_byPeer.value(key) <= int(m_entries.size()));
    return ticket;
}

// Takes one entry out of all the counts; the caller holds m_mutex. The entry is erased last
// because NotPending and the m_byPeer lookup still read its Peer. Per-peer counters that reach
// zero are removed, so the hashes hold only peers with live connections.
void TConnectionAdmission::Drop(std::map<quint64, TEntry>::iterator it)
{
    if (it->second.Pending)
        NotPending(it->second.Peer);
    auto peer = m_byPeer.find(it->second.Peer);
    if (peer != m_byPeer.end() && --peer.value() <= 0)
        m_byPeer.erase(peer);
    m_entries.erase(it);
}

void TConnectionAdmission::Authenticated(quint64 ticket)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(ticket);
    if (it == m_entries.end() || !it->second.Pending)
        return;   // dropped for a newcomer meanwhile (it closes), or reported already
    it->second.Pending = false;
    // An entry with a session is no longer a candidate for eviction, so its callback and whatever
    // it captured can be let go now.
    it->second.Evict = nullptr;
    NotPending(it->second.Peer);
}

void TConnectionAdmission::NotPending(const QString &peer)
{
    --m_pending;
    auto it = m_pendingByPeer.find(peer);
    if (it != m_pendingByPeer.end() && --it.value() <= 0)
        m_pendingByPeer.erase(it);
}

void TConnectionAdmission::Release(quint64 ticket)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(ticket);
    if (it != m_entries.end())
        Drop(it);
}

int TConnectionAdmission::Connections() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

int TConnectionAdmission::Pending() const
{
    QMutexLocker lock(&m_mutex);
    return m_pending;
}

bool TConnectionAdmission::TakeFrameBytes(const QByteArray &session, qint64 bytes, QString &refusal)
{
    QMutexLocker lock(&m_framesMutex);
    // operator[] creates a zero entry for a session seen for the first time; the refusals below
    // remove it again, so refused sessions leave no trace. After that removal `mine` refers to
    // nothing and must not be used.
    qint64 &mine = m_framesBySession[session];
    if (m_framesPerSession > 0 && mine + bytes > m_framesPerSession) {
        if (mine == 0)
            m_framesBySession.remove(session);
        refusal = QStringLiteral("O servidor de aplicação já está recebendo dados demais desta sessão. Tente novamente em instantes.");
        return false;
    }
    if (m_framesTotal > 0 && m_framesTaken + bytes > m_framesTotal) {
        if (mine == 0)
            m_framesBySession.remove(session);
        refusal = QStringLiteral("O servidor de aplicação já está recebendo dados demais. Tente novamente em instantes.");
        return false;
    }
    // Both totals change only after both bounds have passed. With a session bound of 100 and 60
    // taken, 40 more fit exactly and 41 are refused.
    mine += bytes;
    m_framesTaken += bytes;
    return true;
}

void TConnectionAdmission::GiveFrameBytes(const QByteArray &session, qint64 bytes)
{
    QMutexLocker lock(&m_framesMutex);
    auto it = m_framesBySession.find(session);
    Q_ASSERT(it != m_framesBySession.end() && it.value() >= bytes && m_framesTaken >= bytes);
    m_framesTaken -= bytes;
    // The session's entry goes once its last bytes are returned; `bytes` must be the amount that
    // was taken for the frame.
    if (it != m_framesBySession.end() && (it.value() -= bytes) <= 0)
        m_framesBySession.erase(it);
}

bool TConnectionAdmission::TakeHandshake(const QHostAddress &peer, QString &refusal)
{
    const QString key = PeerKey(peer);
    QMutexLocker lock(&m_handshakeMutex);
    const qint64 now = m_clock.elapsed();
    // The bucket holds two seconds' worth of handshakes: a rate of 5 per second allows a burst of
    // 10.
    const double burst = 2.0 * m_handshakeRate;
    if (m_handshakes.size() > 4096) {   // peers that have been quiet long enough are forgotten
        // An idle peer is dropped once its bucket must be full again, which takes 2000 ms at
        // whatever rate: with 5 per second, 2000 * 5 reaches 10 * 1000. A new entry starts full,
        // so forgetting the peer changes nothing for it.
        for (auto it = m_handshakes.begin(); it != m_handshakes.end();)
            it = it->UnderWay == 0 && (now - it->Refilled) * m_handshakeRate >= burst * 1000 ? m_handshakes.erase(it) : std::next(it);
    }
    auto it = m_handshakes.find(key);
    if (it == m_handshakes.end())
        it = m_handshakes.insert(key, THandshakes {0, burst, now});
    THandshakes &h = it.value();
    if (m_handshakeRate > 0) {
        // Tokens are fractional, so short intervals are not lost: at 5 per second, 100 ms add 0.5.
        // The refill also happens before a refusal, and Refilled moves along with it so that no
        // interval is credited twice.
        h.Tokens = qMin(burst, h.Tokens + double(now - h.Refilled) * m_handshakeRate / 1000.0);
        h.Refilled = now;
    }
    if ((m_handshakesPerPeer > 0 && h.UnderWay >= m_handshakesPerPeer) || (m_handshakeRate > 0 && h.Tokens < 1.0)) {
        refusal = QStringLiteral("O servidor de aplicação recebeu conexões cifradas demais deste endereço (%1). "
                                 "Tente novamente em instantes.")
                      .arg(key);
        return false;
    }
    // Counted only once both checks have passed, so HandshakeDone must follow a true answer and
    // not a false one. Ending a handshake frees its place under way but does not return its token.
    ++h.UnderWay;
    if (m_handshakeRate > 0)
        h.Tokens -= 1.0;
    return true;
}

void TConnectionAdmission::HandshakeDone(const QHostAddress &peer)
{
    QMutexLocker lock(&m_handshakeMutex);
    auto it = m_handshakes.find(PeerKey(peer));
    Q_ASSERT(it != m_handshakes.end() && it->UnderWay > 0);
    if (it != m_handshakes.end() && it->UnderWay > 0)
        --it->UnderWay;
}
