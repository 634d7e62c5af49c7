#include "RpcSessions.h"
#include <sodium.h>

std::shared_ptr<TSession> TSessionRegistry::Create(const QString &op, const QString &name)
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
    QByteArray token(TokenBytes, '\0');
    QMutexLocker lock(&m_mutex);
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
    return m_sessions.value(token);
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
