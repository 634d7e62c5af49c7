#pragma once
// A logged-in operator's session on the server: created by Kalvora.Sessao.Login, found by the
// token each connection presents. Lives in memory, or, with a session store (servers sharing one
// database), in the database with this object as its cache: its grants are then read and used up
// in the database only.
#include <QAtomicInteger>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <memory>

class TCallScope;
class TSessionStore;

class TSession {
public:
    TSession(QByteArray token, QString op, QString name)
        : m_token(std::move(token)), m_operator(std::move(op)), m_name(std::move(name)),
          m_created(QDateTime::currentMSecsSinceEpoch()), m_lastUsed(m_created)
    {
    }
    /** A session kept in `store`, made at `created` (a cached copy of its row). */
    TSession(QByteArray token, QString op, QString name, qint64 created, std::shared_ptr<TSessionStore> store)
        : m_token(std::move(token)), m_operator(std::move(op)), m_name(std::move(name)), m_store(std::move(store)),
          m_created(created), m_lastUsed(created)
    {
        StoredUse.storeRelaxed(created);
    }

    const QByteArray &Token() const { return m_token; }
    const QString &Operator() const { return m_operator; }
    const QString &OperatorName() const { return m_name; }

    /** Records that `op` authenticated on this session (step-up), valid for `seconds`. `call`:
     *  the server call that writes it to a session store (TSessionStore), or null. */
    void Grant(const QString &op, int seconds, TCallScope *call = nullptr);
    /** True while a grant for `op` is alive (the session's own operator always is). */
    bool HasGrant(const QString &op) const;
    /** Uses up the grant for `op`: true when one was alive (the session's own operator always is).
     *  A grant approves one save; the next one needs the approver's password again. */
    bool TakeGrant(const QString &op, TCallScope *call = nullptr);

    /** Log-in time and last use, in milliseconds since the epoch. */
    qint64 Created() const { return m_created; }
    qint64 LastUsed() const { return m_lastUsed.loadRelaxed(); }
    void Touch(qint64 now)
    {
        if (now > m_lastUsed.loadRelaxed())
            m_lastUsed.storeRelaxed(now);
    }

    /** The store keeping the session; null for a session in memory only. */
    const std::shared_ptr<TSessionStore> &Store() const { return m_store; }
    /** Kept sessions: when the row was last read, and the last use written to it. */
    QAtomicInteger<qint64> Checked{0};
    QAtomicInteger<qint64> StoredUse{0};

private:
    QByteArray m_token;
    QString m_operator;
    QString m_name;
    std::shared_ptr<TSessionStore> m_store;
    mutable QMutex m_mutex;
    QHash<QString, QDateTime> m_grants;   // operator -> expiry (UTC)
    qint64 m_created;
    QAtomicInteger<qint64> m_lastUsed;
};
