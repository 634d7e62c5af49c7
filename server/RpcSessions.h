#pragma once
// The server's session registry: token -> session. Tokens are 32 random bytes from libsodium;
// clients carry them as 64 hexadecimal digits. A session ends when it has not been used for the
// idle time, and in any case once the absolute time since its log-in has passed.
//
// Alone, the registry keeps its sessions in memory. Given a session store (servers sharing one
// database), the database is the truth and the registry its cache: a token unknown here is looked
// up there (a session made by another server), a cached one is read again when it was last read
// more than RecheckMs ago (a log-out on another server ends it here within that time), and its
// last use is written back when the stored one is older than TouchMs (the idle time is then kept
// to within that much across servers).
#include "Session.h"
#include <QHash>
#include <QMutex>
#include <memory>

class TCallScope;
class TSessionStore;

class TSessionRegistry {
public:
    static constexpr int TokenBytes = 32;
    static constexpr qint64 RecheckMs = 1000;
    static constexpr qint64 MaxTouchMs = 60000;

    /** Idle and absolute lifetimes in seconds (0 = none). */
    void SetLifetimes(int idleSeconds, int maxSeconds);
    /** Keeps the sessions in `store` from now on (null: memory only). Set before the server starts. */
    void SetStore(std::shared_ptr<TSessionStore> store);
    const std::shared_ptr<TSessionStore> &Store() const { return m_store; }

    /** A new session for `op` with a fresh random token. `call`: the log-in's server call, which
     *  writes it to the session store (null outside one). */
    std::shared_ptr<TSession> Create(const QString &op, const QString &name, TCallScope *call = nullptr);
    /** The session of a raw token, marked as used now; null when unknown or expired. */
    std::shared_ptr<TSession> Find(const QByteArray &token) const;
    /** The session of a token in its text form (hex); null when unknown or not well formed. */
    std::shared_ptr<TSession> FindText(const QString &tokenHex) const;
    void Remove(const QByteArray &token, TCallScope *call = nullptr);
    int Count() const;

private:
    bool Expired(const TSession &s, qint64 now) const;
    /** The kept session of `token` as the database has it now; null when it has ended. */
    std::shared_ptr<TSession> FromStore(const QByteArray &token, std::shared_ptr<TSession> cached, qint64 now) const;
    void KeepUse(TSession &s, qint64 now) const;
    qint64 TouchMs() const;

    qint64 m_idleMs = 0;
    qint64 m_maxMs = 0;
    std::shared_ptr<TSessionStore> m_store;
    mutable qint64 m_lastPurge = 0;
    mutable QMutex m_mutex;
    mutable QHash<QByteArray, std::shared_ptr<TSession>> m_sessions;
};
