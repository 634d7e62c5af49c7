#pragma once
// "Kalvora.Sessao": the operators' log-in and the step-up authentication of another operator.
//
//   Login(operator, password)     -> ["OK", token (64 hex digits), operator name]
//                                    or ["Operador ou senha inválidos."]
//   Autentica(operator, password) -> ["OK", operator name], leaving a grant for that operator on
//                                    the calling session for TServerConfig::GrantSeconds;
//                                    or the refusal text as the only element
//   Logout()                      -> ["OK"]; forgets the calling session
//
// Operator codes are trimmed, nothing else. Failed attempts are counted per operator code (Login and
// Autentica together, known codes or not), each one before its password is checked: from the
// MaxFailures-th attempt in a row on, the code is locked for LockBaseSeconds, doubled with each
// further failure up to LockMaxSeconds; a locked code is refused without checking its password.
// A correct password resets the count. With the credentials in the database (servers sharing one)
// the count is kept there, so the attempts made on every server of the group add up.
#include "CredentialStore.h"
#include "RpcObject.h"
#include "RpcSessions.h"
#include "ServerConfig.h"
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <memory>

class TSessionService : public TRpcObject {
public:
    static constexpr int MaxFailures = 5;
    static constexpr int LockBaseSeconds = 15;
    static constexpr int LockMaxSeconds = 900;

    TSessionService(TSessionRegistry &sessions, std::shared_ptr<TCredentialStore> store, const TServerConfig &config);

    QString ObjectName() const override;
    Variant Invoke(const QString &method, VariantArray &args, TCallContext &ctx) override;

    static QString InvalidText();

private:
    struct TFailures {
        int Count = 0;
        QDateTime LockedUntil;   // UTC; invalid = not locked
    };
    static QString LockText(qint64 secondsLeft);
    QString LockText(const TFailures &f) const;
    /** How long `failures` attempts in a row lock a code (0 = not locked). */
    static int LockSeconds(int failures);
    /** True when the attempts of `op` are counted in the database (a code its columns can hold). */
    bool SharedCount(const QString &op) const;
    /** The refusal text while `op` is locked; otherwise counts the attempt as a failure (undone by
     *  RecordSuccess) and returns an empty text. */
    QString BeginAttempt(const QString &op, TCallScope *call);
    void RecordSuccess(const QString &op, TCallScope *call);
    /** Reads (operator, password) and checks them, counting failures. Clears the password argument. */
    bool Check(VariantArray &args, const QString &method, QString &op, QString &refusal, TCallScope *call);

    TSessionRegistry &m_sessions;
    std::shared_ptr<TCredentialStore> m_store;
    int m_grantSeconds;
    QMutex m_mutex;
    QHash<QString, TFailures> m_failures;
};
