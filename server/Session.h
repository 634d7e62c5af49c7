#pragma once
// A logged-in operator's session on the server: created by Kalvora.Sessao.Login, found by the
// token each connection presents. Lives only in memory.
#include <QAtomicInteger>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

class TSession {
public:
    TSession(QByteArray token, QString op, QString name)
        : m_token(std::move(token)), m_operator(std::move(op)), m_name(std::move(name)),
          m_created(QDateTime::currentMSecsSinceEpoch()), m_lastUsed(m_created)
    {
    }

    const QByteArray &Token() const { return m_token; }
    const QString &Operator() const { return m_operator; }
    const QString &OperatorName() const { return m_name; }

    /** Records that `op` authenticated on this session (step-up), valid for `seconds`. */
    void Grant(const QString &op, int seconds);
    /** True while a grant for `op` is alive (the session's own operator always is). */
    bool HasGrant(const QString &op) const;
    /** Uses up the grant for `op`: true when one was alive (the session's own operator always is).
     *  A grant approves one save; the next one needs the approver's password again. */
    bool TakeGrant(const QString &op);

    /** Log-in time and last use, in milliseconds since the epoch. */
    qint64 Created() const { return m_created; }
    qint64 LastUsed() const { return m_lastUsed.loadRelaxed(); }
    void Touch(qint64 now) { m_lastUsed.storeRelaxed(now); }

private:
    QByteArray m_token;
    QString m_operator;
    QString m_name;
    mutable QMutex m_mutex;
    QHash<QString, QDateTime> m_grants;   // operator -> expiry (UTC)
    qint64 m_created;
    QAtomicInteger<qint64> m_lastUsed;
};
