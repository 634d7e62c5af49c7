/*
 * Leaves, tests and uses up step-up grants on a session. With a store set, the calls go to it with
 * the session's token and times in milliseconds; otherwise m_grants holds the expiries, guarded by
 * m_mutex. Codes are trimmed both when a grant is left and when it is looked up, so the keys
 * agree.
 */
#include "Session.h"
#include "SessionStore.h"

void TSession::Grant(const QString &op, int seconds, TCallScope *call)
{
    if (m_store) {
        m_store->Grant(m_token, op.trimmed(), QDateTime::currentMSecsSinceEpoch() + qint64(seconds) * 1000, call);
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    // Forget grants that have run out, so a long session does not collect them.
    for (auto it = m_grants.begin(); it != m_grants.end();) {
        // Same boundary as in HasGrant and TakeGrant: a grant is already dead at its exact expiry
        // time.
        if (it.value() <= now)
            it = m_grants.erase(it);
        else
            ++it;
    }
    m_grants.insert(op.trimmed(), now.addSecs(seconds));
}

bool TSession::HasGrant(const QString &op) const
{
    const QString code = op.trimmed();
    if (code.isEmpty())
        return false;
    if (code == m_operator)
        return true;
    if (m_store)
        return m_store->HasGrant(m_token, code, QDateTime::currentMSecsSinceEpoch());
    QMutexLocker lock(&m_mutex);
    const auto it = m_grants.constFind(code);
    return it != m_grants.constEnd() && QDateTime::currentDateTimeUtc() < it.value();
}

bool TSession::TakeGrant(const QString &op, TCallScope *call)
{
    const QString code = op.trimmed();
    if (code.isEmpty())
        return false;
    if (code == m_operator)
        return true;
    if (m_store)
        return m_store->TakeGrant(m_token, code, QDateTime::currentMSecsSinceEpoch(), call);
    QMutexLocker lock(&m_mutex);
    const auto it = m_grants.find(code);
    if (it == m_grants.end())
        return false;
    const bool alive = QDateTime::currentDateTimeUtc() < it.value();
    // Erased even when expired: a 300 s grant taken after 301 s gives false and leaves no entry.
    m_grants.erase(it);
    return alive;
}
