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
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > rlim_t(1) << 30)
        return 1 << 30;
    return int(lim.rlim_cur);
}

int ConnectionsFor(int descriptorLimit)
{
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

TConnectionAdmission::TConnectionAdmission(const TServerConfig &config, int descriptorLimit)
    : m_capacity(qMin(qMax(1, config.MaxConnections), ConnectionLimits::ConnectionsFor(descriptorLimit))),
      m_perPeer(config.MaxConnectionsPerPeer),
      m_pendingCapacity(config.MaxPendingConnections > 0 ? config.MaxPendingConnections : qMax(1, m_capacity / 2))
{
    if (m_capacity < config.MaxConnections)
        qWarning("rpc: at most %d connections are served: the descriptor limit of the process is %d", m_capacity,
                 descriptorLimit);
}

bool TConnectionAdmission::Admit(const QHostAddress &peer, QString &refusal)
{
    const QString key = PeerKey(peer);
    QMutexLocker lock(&m_mutex);
    if (m_total >= m_capacity) {
        refusal = QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas. Tente novamente mais tarde.")
                      .arg(m_capacity);
        return false;
    }
    if (m_perPeer > 0 && m_byPeer.value(key) >= m_perPeer) {
        refusal = QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas deste endereço (%2). "
                                 "Tente novamente mais tarde.")
                      .arg(m_perPeer)
                      .arg(key);
        return false;
    }
    if (m_pending >= m_pendingCapacity) {
        refusal = QStringLiteral("O servidor de aplicação tem conexões demais aguardando o login. Tente novamente mais tarde.");
        return false;
    }
    ++m_total;
    ++m_pending;
    ++m_byPeer[key];
    // Every pending connection is a connection; one peer's are some of them.
    Q_ASSERT(m_pending <= m_total && m_byPeer.value(key) <= m_total);
    return true;
}

void TConnectionAdmission::Authenticated()
{
    QMutexLocker lock(&m_mutex);
    Q_ASSERT(m_pending > 0);   // each admitted connection reports its session once
    if (m_pending > 0)
        --m_pending;
}

void TConnectionAdmission::Release(const QHostAddress &peer, bool pending)
{
    const QString key = PeerKey(peer);
    QMutexLocker lock(&m_mutex);
    // Released once for each admission, pending only if it never reported a session.
    Q_ASSERT(m_total > 0 && (!pending || m_pending > 0) && m_byPeer.value(key) > 0);
    if (m_total > 0)
        --m_total;
    if (pending && m_pending > 0)
        --m_pending;
    auto it = m_byPeer.find(key);
    if (it != m_byPeer.end() && --it.value() <= 0)
        m_byPeer.erase(it);
}

int TConnectionAdmission::Connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_total;
}
