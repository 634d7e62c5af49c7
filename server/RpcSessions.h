#pragma once
// The server's session registry: token -> session, in memory only. Tokens are 32 random bytes
// from libsodium; clients carry them as 64 hexadecimal digits. A session ends when it has not been
// used for the idle time, and in any case once the absolute time since its log-in has passed.
#include "Session.h"
#include <QHash>
#include <QMutex>
#include <memory>

class TSessionRegistry {
public:
    static constexpr int TokenBytes = 32;

    /** Idle and absolute lifetimes in seconds (0 = none). */
    void SetLifetimes(int idleSeconds, int maxSeconds);

    /** A new session for `op` with a fresh random token. */
    std::shared_ptr<TSession> Create(const QString &op, const QString &name);
    /** The session of a raw token, marked as used now; null when unknown or expired. */
    std::shared_ptr<TSession> Find(const QByteArray &token) const;
    /** The session of a token in its text form (hex); null when unknown or not well formed. */
    std::shared_ptr<TSession> FindText(const QString &tokenHex) const;
    void Remove(const QByteArray &token);
    int Count() const;

private:
    bool Expired(const TSession &s, qint64 now) const;

    qint64 m_idleMs = 0;
    qint64 m_maxMs = 0;
    mutable QMutex m_mutex;
    mutable QHash<QByteArray, std::shared_ptr<TSession>> m_sessions;
};
