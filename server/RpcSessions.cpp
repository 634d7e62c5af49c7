/*
 * Creates, finds and ends log-in sessions, held in a mutex-guarded hash keyed by raw token, with
 * an optional store behind it. With a store, Create writes the row before the session can be found
 * here. Find answers from the hash while the entry is live and recently checked; otherwise
 * FromStore reads the row and refreshes or drops the entry. Store calls run with the mutex
 * released, so another thread may change the hash between two steps.
 */
#include "RpcSessions.h"
#include "SessionStore.h"
#include "SysUtils.h"
#include <QtDebug>
#include <sodium.h>

void TSessionRegistry::SetLifetimes(int idleSeconds, int maxSeconds)
{
    QMutexLocker lock(&m_mutex);
    // Negative seconds become 0, which switches that bound off. The product is 64-bit because 30
    // days, 2,592,000,000 ms, would overflow an int.
    m_idleMs = qMax(0, idleSeconds) * qint64(1000);
    m_maxMs = qMax(0, maxSeconds) * qint64(1000);
}

void TSessionRegistry::SetStore(std::shared_ptr<TSessionStore> store)
{
    QMutexLocker lock(&m_mutex);
    m_store = std::move(store);
}

qint64 TSessionRegistry::TouchMs() const
{
    // A tenth of the idle time, capped at a minute: 300 s idle gives 30 s, 1800 s gives 60 s
    // rather than 180 s.
    return m_idleMs > 0 ? qBound<qint64>(1, m_idleMs / 10, MaxTouchMs) : MaxTouchMs;
}

bool TSessionRegistry::Expired(const TSession &s, qint64 now) const
{
    // Reaching a bound exactly already counts as expired; with both bounds at 0 a session does not
    // expire.
    return (m_idleMs > 0 && now - s.LastUsed() >= m_idleMs) || (m_maxMs > 0 && now - s.Created() >= m_maxMs);
}

std::shared_ptr<TSession> TSessionRegistry::Create(const QString &op, const QString &name, TCallScope *call)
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
    if (!m_store) {
        auto session = std::make_shared<TSession>(token, op, name);
        m_sessions.insert(token, session);
        return session;
    }
    const std::shared_ptr<TSessionStore> store = m_store;
    const bool purge = now - m_lastPurge >= MaxTouchMs;
    // Advanced before the mutex is released, so log-ins running at the same time do not purge as
    // well.
    if (purge)
        m_lastPurge = now;
    lock.unlock();
    // The database is written without the registry's lock: other connections go on meanwhile.
    auto session = std::make_shared<TSession>(token, op, name, now, store);
    store->Insert(token, op, name, now, call);   // a failure fails the log-in
    session->Checked.storeRelaxed(now);
    if (purge) {
        // Rows of sessions that ended, whichever server made them (the idle bound leaves room
        // for a last use not written yet).
        try {
            // With 1800 s idle, the cutoff for last use lies 1860 s back. A bound that is off
            // passes 0.
            store->Purge(m_idleMs > 0 ? now - m_idleMs - TouchMs() : 0, m_maxMs > 0 ? now - m_maxMs : 0, now, call);
        } catch (const Exception &e) {
            qWarning().noquote() << "session: ended sessions could not be deleted:" << e.Message();
        }
    }
    lock.relock();
    m_sessions.insert(token, session);
    return session;
}

void TSessionRegistry::KeepUse(TSession &s, qint64 now) const
{
    const qint64 stored = s.StoredUse.loadRelaxed();
    // Of several threads seeing the same old value, the exchange lets one write. The new time is
    // set before the write, so a failed write is not retried until another TouchMs has passed.
    if (now - stored < TouchMs() || !s.StoredUse.testAndSetRelaxed(stored, now))
        return;
    try {
        m_store->Touch(s.Token(), now);
    } catch (const Exception &e) {
        qWarning().noquote() << "session: the last use could not be written:" << e.Message();
    }
}

std::shared_ptr<TSession> TSessionRegistry::FromStore(const QByteArray &token, std::shared_ptr<TSession> cached, qint64 now) const
{
    TSessionStore::TRow row;
    bool found = false;
    try {
        found = m_store->Load(token, row);
    } catch (const Exception &e) {
        // The database is away for a moment: a session this server knows goes on.
        qWarning().noquote() << "session: the session store cannot be read:" << e.Message();
        // Checked stays as it was, so the next Find tries the store again.
        if (cached && !Expired(*cached, now)) {
            cached->Touch(now);
            return cached;
        }
        return nullptr;
    }
    if (!found) {
        QMutexLocker lock(&m_mutex);
        m_sessions.remove(token);
        return nullptr;
    }
    std::shared_ptr<TSession> s = cached ? cached : std::make_shared<TSession>(token, row.Operator, row.Name, row.Created, m_store);
    // Applied before the expiry test, so that a session idle here but used through another server
    // survives.
    s->Touch(row.LastUsed);   // the last use any server wrote
    if (row.LastUsed > s->StoredUse.loadRelaxed())
        s->StoredUse.storeRelaxed(row.LastUsed);
    if (Expired(*s, now)) {
        {
            QMutexLocker lock(&m_mutex);
            m_sessions.remove(token);
        }
        try {
            m_store->Remove(token);
        } catch (const Exception &e) {
            qWarning().noquote() << "session: an ended session could not be deleted:" << e.Message();
        }
        return nullptr;
    }
    // Starts a new RecheckMs window, in which Find does not read the row again.
    s->Checked.storeRelaxed(now);
    s->Touch(now);
    KeepUse(*s, now);
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.constFind(token);
    // Another thread may have loaded the same token meanwhile; its object wins, so callers share
    // one session.
    if (it != m_sessions.constEnd())
        return it.value();
    m_sessions.insert(token, s);
    return s;
}

std::shared_ptr<TSession> TSessionRegistry::Find(const QByteArray &token) const
{
    if (token.size() != TokenBytes)
        return nullptr;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMutexLocker lock(&m_mutex);
    const auto it = m_sessions.constFind(token);
    std::shared_ptr<TSession> cached = it == m_sessions.constEnd() ? nullptr : it.value();
    if (!m_store) {
        if (!cached)
            return nullptr;
        if (Expired(*cached, now)) {
            m_sessions.remove(token);
            return nullptr;
        }
        cached->Touch(now);
        return cached;
    }
    // FromStore takes this non-recursive mutex itself and would deadlock if it were still held.
    lock.unlock();
    if (cached && !Expired(*cached, now) && now - cached->Checked.loadRelaxed() < RecheckMs) {
        cached->Touch(now);
        KeepUse(*cached, now);
        return cached;
    }
    // Unknown here, read long enough ago, or idle here (another server may have been used).
    return FromStore(token, std::move(cached), now);
}

std::shared_ptr<TSession> TSessionRegistry::FindText(const QString &tokenHex) const
{
    if (tokenHex.size() != TokenBytes * 2)
        return nullptr;
    // QByteArray::fromHex skips invalid characters instead of failing, so each digit is checked
    // first.
    for (QChar c : tokenHex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return nullptr;
    }
    return Find(QByteArray::fromHex(tokenHex.toLatin1()));
}

void TSessionRegistry::Remove(const QByteArray &token, TCallScope *call)
{
    QMutexLocker lock(&m_mutex);
    // The local entry goes first: if the store then throws, the caller gets the exception with the
    // entry already gone from the hash.
    m_sessions.remove(token);
    const std::shared_ptr<TSessionStore> store = m_store;
    lock.unlock();
    if (store && token.size() == TokenBytes)
        store->Remove(token, call);
}

int TSessionRegistry::Count() const
{
    QMutexLocker lock(&m_mutex);
    // Includes expired sessions not yet swept out; with a store, only those cached by this server.
    return int(m_sessions.size());
}
