#pragma once
// A logged-in operator's session on the server: created by Kalvora.Sessao.Login, found by the
// token each connection presents. Lives only in memory.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

class TSession {
public:
    TSession(QByteArray token, QString op, QString name) : m_token(std::move(token)), m_operator(std::move(op)), m_name(std::move(name)) {}

    const QByteArray &Token() const { return m_token; }
    const QString &Operator() const { return m_operator; }
    const QString &OperatorName() const { return m_name; }

    /** Records that `op` authenticated on this session (step-up), valid for `seconds`. */
    void Grant(const QString &op, int seconds);
    /** True while a grant for `op` is alive (the session's own operator always is). */
    bool HasGrant(const QString &op) const;

private:
    QByteArray m_token;
    QString m_operator;
    QString m_name;
    mutable QMutex m_mutex;
    QHash<QString, QDateTime> m_grants;   // operator -> expiry (UTC)
};
