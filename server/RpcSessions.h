#pragma once
// The server's session registry: token -> session, in memory only. Tokens are 32 random bytes
// from libsodium; clients carry them as 64 hexadecimal digits.
#include "Session.h"
#include <QHash>
#include <QMutex>
#include <memory>

class TSessionRegistry {
public:
    static constexpr int TokenBytes = 32;

    /** A new session for `op` with a fresh random token. */
    std::shared_ptr<TSession> Create(const QString &op, const QString &name);
    /** The session of a raw token; null when unknown. */
    std::shared_ptr<TSession> Find(const QByteArray &token) const;
    /** The session of a token in its text form (hex); null when unknown or not well formed. */
    std::shared_ptr<TSession> FindText(const QString &tokenHex) const;
    void Remove(const QByteArray &token);
    int Count() const;

private:
    mutable QMutex m_mutex;
    QHash<QByteArray, std::shared_ptr<TSession>> m_sessions;
};
