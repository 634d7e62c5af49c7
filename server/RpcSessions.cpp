#include "RpcSessions.h"
#include <sodium.h>

void TSessionRegistry::SetLifetimes(int idleSeconds, int maxSeconds)
{
    QMutexLocker lock(&m_mutex);
    m_idleMs = qMax(0, idleSeconds) * qint64(1000);
    m_maxMs = qMax(0, maxSeconds) * qint64(1000);
}

bool TSessionRegistry::Expired(const TSession &s, qint64 now) const
{
    return (m_idleMs > 0 && now - s.LastUsed() >= m_idleMs) || (m_maxMs > 0 && now - s.Created() >= m_maxMs);
}

std::shared_ptr<TSession> TSessionRegistry::Create(const QString &op, const QString &name)
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
    QByteArray token(TokenBytes, '\0');
    QMutexLocker lock(&m_mutex);
    // Expired sessions go as new ones come, so the registry does not keep them.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (Expired(*it.value(), now))
            it = m_sessions.erase(it);
        else
            ++it;
    }
    do {
        randombytes_buf(token.data(), size_t(token.size()));
    } while (m_sessions.contains(token));
    auto session = std::make_shared<TSession>(token, op, name);
    m_sessions.insert(token, session);
    return session;
}

std::shared_ptr<TSession> TSessionRegistry::Find(const QByteArray &token) const
{
    if (token.size() != TokenBytes)
        return nullptr;
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.constFind(token);
    if (it == m_sessions.constEnd())
        return nullptr;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (Expired(*it.value(), now)) {
        m_sessions.remove(token);
        return nullptr;
    }
    it.value()->Touch(now);
    return it.value();
}

std::shared_ptr<TSession> TSessionRegistry::FindText(const QString &tokenHex) const
{
    if (tokenHex.size() != TokenBytes * 2)
        return nullptr;
    for (QChar c : tokenHex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return nullptr;
    }
    return Find(QByteArray::fromHex(tokenHex.toLatin1()));
}

void TSessionRegistry::Remove(const QByteArray &token)
{
    QMutexLocker lock(&m_mutex);
    m_sessions.remove(token);
}

int TSessionRegistry::Count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_sessions.size());
}
