/*
 * Answers the log-in, step-up and log-out calls. Login and Autentica share Check, which counts the
 * attempt in BeginAttempt, verifies the password and lets RecordSuccess undo the count. Login then
 * creates a session in the registry, while Autentica leaves a grant on the session that called.
 * The counts live in the credential store when SharedCount allows it, otherwise in m_failures
 * under m_mutex.
 */
#include "SessionService.h"
#include "RpcAnswers.h"
#include "SysUtils.h"
#include <QtDebug>

namespace {
constexpr int MaxTrackedCodes = 10000;   // bounds the failure table against floods of made-up codes
}

TSessionService::TSessionService(TSessionRegistry &sessions, std::shared_ptr<TCredentialStore> store,
                                 const TServerConfig &config)
    : m_sessions(sessions), m_store(std::move(store)), m_grantSeconds(config.GrantSeconds)
{
}

QString TSessionService::ObjectName() const
{
    return QStringLiteral("Kalvora.Sessao");
}

QString TSessionService::InvalidText()
{
    return QStringLiteral("Operador ou senha inválidos.");
}

QString TSessionService::LockText(qint64 secondsLeft)
{
    // secsTo drops fractions of a second, so a lock with 0.4 s left would read as 0; the text
    // shows at least 1.
    return QStringLiteral("Operador temporariamente bloqueado por tentativas inválidas. Tente novamente em %1 segundos.")
        .arg(qMax<qint64>(1, secondsLeft));
}

QString TSessionService::LockText(const TFailures &f) const
{
    return LockText(QDateTime::currentDateTimeUtc().secsTo(f.LockedUntil));
}

int TSessionService::LockSeconds(int failures)
{
    if (failures < MaxFailures)
        return 0;
    // Attempt 5 locks for 15 s, attempt 6 for 30 s, attempt 10 for 480 s; attempt 11 would give
    // 960 s and is cut to 900. The bound of 16 keeps the shift valid however high the count
    // climbs.
    const int doublings = qMin(failures - MaxFailures, 16);
    return int(qMin<qint64>(qint64(LockBaseSeconds) << doublings, LockMaxSeconds));
}

bool TSessionService::SharedCount(const QString &op) const
{
    // BeginAttempt and RecordSuccess must choose the same counter, so both ask here. An empty or
    // overlong code is counted in memory even when the store shares its counts.
    return m_store && m_store->SharedAttempts() && !op.isEmpty() && op.size() <= TCredentialStore::MaxCodeChars;
}

QString TSessionService::BeginAttempt(const QString &op, TCallScope *call)
{
    if (SharedCount(op)) {
        // Counted in the database: the attempts made on every server of the group add up.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 until = 0;
        int count = 0;
        // The lambda hands the store the same lock schedule as the one used in memory, in
        // milliseconds. The time left is rounded up: 1 ms gives 1 s, 1001 ms gives 2 s.
        if (!m_store->CountAttempt(op, now, [](int n) { return qint64(LockSeconds(n)) * 1000; }, until, count, call))
            return LockText((until - now + 999) / 1000);
        if (until > 0)
            qWarning("session: operator code locked for %d s after %d attempts", LockSeconds(count), count);
        return {};
    }
    // Held from the lock test to the count, so that two calls for one code cannot both pass on the
    // same old count.
    QMutexLocker lock(&m_mutex);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        const auto it = m_failures.constFind(op);
        if (it != m_failures.constEnd() && it->LockedUntil.isValid() && now < it->LockedUntil)
            return LockText(*it);
    }
    // Only a code not yet in the table can make it grow, so a known one skips the sweep. Entries
    // whose lock is still running survive it.
    if (m_failures.size() >= MaxTrackedCodes && !m_failures.contains(op)) {
        for (auto it = m_failures.begin(); it != m_failures.end();) {
            if (!it->LockedUntil.isValid() || it->LockedUntil <= now)
                it = m_failures.erase(it);
            else
                ++it;
        }
    }
    // Counted as a failure before the password is checked, and undone only by a success: attempts
    // made side by side cannot all get past the lock while their hashes are being worked out.
    TFailures &f = m_failures[op];
    ++f.Count;
    // The lock applies to the attempts after this one: the fifth still has its password checked,
    // and if that is right RecordSuccess lifts the lock again. The count outlives the lock, so a
    // sixth failure after the 15 s locks for 30 s.
    if (f.Count >= MaxFailures) {
        const int seconds = LockSeconds(f.Count);
        f.LockedUntil = now.addSecs(seconds);
        qWarning("session: operator code locked for %d s after %d attempts", seconds, f.Count);
    }
    return {};
}

void TSessionService::RecordSuccess(const QString &op, TCallScope *call)
{
    if (SharedCount(op)) {
        m_store->ClearAttempts(op, call);
        return;
    }
    QMutexLocker lock(&m_mutex);
    // Dropping the entry clears the count and the lock together.
    m_failures.remove(op);
}

bool TSessionService::Check(VariantArray &args, const QString &method, QString &op, QString &refusal, TCallScope *call)
{
    if (args.size() != 2)
        throw Exception(QStringLiteral("Kalvora.Sessao.%1 espera 2 argumentos (operador, senha); recebeu %2.")
                            .arg(method).arg(args.size()));
    op = args[0].ToString().trimmed();
    QString password = args[1].ToString();
    args[1] = Variant();   // the password never travels back as a final argument value
    refusal = BeginAttempt(op, call);
    if (!refusal.isEmpty()) {
        password.fill(QChar(u'\0'));
        return false;
    }
    // An empty code, an absent store and a failed verification all end in the same text, so the
    // answer does not tell them apart.
    const bool ok = !op.isEmpty() && m_store && m_store->Verify(op, password);
    password.fill(QChar(u'\0'));
    if (!ok) {
        refusal = InvalidText();
        return false;
    }
    RecordSuccess(op, call);
    return true;
}

Variant TSessionService::Invoke(const QString &method, VariantArray &args, TCallContext &ctx)
{
    if (method == QLatin1String("Login")) {
        QString op, refusal;
        if (!Check(args, method, op, refusal, ctx.Call))
            return RpcAnswers::Refusal(refusal);
        // m_store is not null here: Check returns true only after the store has verified the
        // password.
        const QString name = m_store->OperatorName(op);
        const auto session = m_sessions.Create(op, name, ctx.Call);
        return VarArrayOf({RpcAnswers::Ok(), QString::fromLatin1(session->Token().toHex()), name});
    }
    if (method == QLatin1String("Autentica")) {
        // Tested before Check, so a call without a session counts no attempt against the operator
        // code.
        if (!ctx.Session || ctx.Session->Token().isEmpty())
            throw Exception(QStringLiteral("Acesso negado: a conexão não apresentou uma sessão. Faça o login no sistema."));
        QString op, refusal;
        if (!Check(args, method, op, refusal, ctx.Call))
            return RpcAnswers::Refusal(refusal);
        // The session keeps its own operator; the one who just authenticated only gains a grant on
        // it.
        ctx.Session->Grant(op, m_grantSeconds, ctx.Call);
        return VarArrayOf({RpcAnswers::Ok(), m_store->OperatorName(op)});
    }
    if (method == QLatin1String("Logout")) {
        // Logging out without a session is not an error: nothing is removed and the answer is
        // still OK.
        if (ctx.Session && !ctx.Session->Token().isEmpty())
            m_sessions.Remove(ctx.Session->Token(), ctx.Call);
        return VarArrayOf({RpcAnswers::Ok()});
    }
    RpcUnknownMethod(*this, method);
}
