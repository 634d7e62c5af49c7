/*
 * Runs a named save at most once by keeping its answer in the row that the save's own transaction
 * claims. Claim inserts the row without an answer, Hold keeps the transaction open past the
 * object's write, and Finish fills in the answer and commits, or rolls back. The held state is
 * tied to the thread through TStore::HeldByThisThread(), so Hold and the release must happen on
 * the same thread. The time of the last purge is shared by the whole process.
 */
#include "SavedCalls.h"
#include "StoreConnection.h"
#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

constexpr qint64 kKeepSeconds = 2 * 24 * 3600;
constexpr qint64 kPurgeEverySeconds = 3600;
std::atomic<qint64> g_lastPurge{0};

/** The claim of a save found it done by another call: the call answers with that call's answer. */
class ESaveDone : public Exception {
public:
    ESaveDone() : Exception(QStringLiteral("Gravação já feita.")) {}
};

// Goes by the engine's error text: SQLite's "UNIQUE constraint failed" and Firebird's "PRIMARY or
// UNIQUE KEY" both match.
bool IsDuplicateKey(const EStoreError &e)
{
    return e.Detail().contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive)
        || e.Detail().contains(QLatin1String("PRIMARY"), Qt::CaseInsensitive);
}

/** The Nth named save of this process after whose commit it kills itself (tests); 0 = none. */
int KillAfter()
{
    static const int n = qEnvironmentVariableIntValue("KMR_TEST_KILL_AFTER_SAVE");
    return n;
}

// The frame header is cut off because DecodeAnswer, which reads the column back, takes the payload
// alone.
QByteArray AnswerBytes(const Rpc::TRpcAnswer &answer)
{
    return Rpc::EncodeAnswerFrame(answer).mid(Rpc::FrameHeaderBytes);
}

}  // namespace

bool TSavedCalls::ValidId(const QString &id)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Za-z-]{16,64}$"));
    return shape.match(id).hasMatch();
}

// A call abandoned before Finish, by an exception for instance, still holds its transaction and
// the write turn; both are given up here and nothing is saved.
TSavedCall::~TSavedCall()
{
    if (m_held)
        Release(false);
}

bool TSavedCall::Stored(Rpc::TRpcAnswer &answer)
{
    QByteArray bytes;
    bool found = false;
    m_store->ReadCommitted([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT BLRESPOSTA FROM CHAMADAGRAVADA WHERE DSIDCHAMADA = ? AND CDOPERADOR = ?"), {m_id, m_op});
        if (q.next()) {
            found = true;
            bytes = q.value(0).toByteArray();
        }
    });
    if (found)
        answer = Rpc::DecodeAnswer(bytes);
    return found;
}

void TSavedCall::Claim(QSqlDatabase &db)
{
    TStoreQuery q = StoreExec(db, QStringLiteral("SELECT BLRESPOSTA FROM CHAMADAGRAVADA WHERE DSIDCHAMADA = ? AND CDOPERADOR = ?"), {m_id, m_op});
    if (q.next()) {
        m_answer = q.value(0).toByteArray();
        m_repeated = true;
        throw ESaveDone();
    }
    // Ends the SELECT before the same transaction writes to the table it read.
    q.finish();
    try {
        StoreExec(db, QStringLiteral("INSERT INTO CHAMADAGRAVADA (DSIDCHAMADA, CDOPERADOR, DTHRCHAMADA) VALUES (?, ?, ?)"),
                  {m_id, m_op, m_store->StampParam(QDateTime::currentDateTime())});
    } catch (const EStoreError &e) {
        // The same save claimed by a transaction of another server that committed meanwhile: a
        // collision, retried; the retry finds its answer.
        if (!e.Conflict() && IsDuplicateKey(e))
            throw EStoreError(StoreText::Busy, e.Detail(), true);
        throw;
    }
}

void TSavedCall::Hold(QSqlDatabase db, std::unique_lock<std::mutex> turn)
{
    m_db = std::move(db);
    m_turn = std::move(turn);
    m_held = true;
    TStore::HeldByThisThread() = this;
}

// m_held is cleared first, so a commit that throws is not released a second time by Finish or the
// destructor. The guard drops the connection and then the turn on every path, after the
// transaction has ended.
void TSavedCall::Release(bool commit)
{
    m_held = false;
    TStore::HeldByThisThread() = nullptr;
    const auto done = qScopeGuard([this] {
        m_db = QSqlDatabase();
        if (m_turn.owns_lock())
            m_turn.unlock();
    });
    if (!commit) {
        m_store->Rollback(m_db);
        return;
    }
    try {
        m_store->Commit(m_db);
    } catch (...) {
        m_store->Rollback(m_db);
        throw;
    }
}

Rpc::TRpcAnswer TSavedCall::Finish(Rpc::TRpcAnswer answer)
{
    // Claim threw before Hold could run, so normally nothing is held; what the object made of that
    // exception is discarded for the stored answer.
    if (m_repeated) {
        if (m_held)
            Release(false);
        try {
            return Rpc::DecodeAnswer(m_answer);
        } catch (const ERpcProtocolError &) {
            return Rpc::TRpcAnswer::Failure(TStore::DbErrorMessage());
        }
    }
    if (!m_held) {
        answer.Busy = answer.Busy || m_busy;
        return answer;
    }
    if (!answer.Ok || m_spoiled) {
        Release(false);
        answer.Busy = answer.Busy || m_busy;
        return answer;
    }
    try {
        StoreExec(m_db, QStringLiteral("UPDATE CHAMADAGRAVADA SET BLRESPOSTA = ? WHERE DSIDCHAMADA = ? AND CDOPERADOR = ?"),
                  {AnswerBytes(answer), m_id, m_op});
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        qint64 last = g_lastPurge.load();
        // With last = 1000, a save at 4599 skips the purge and one at 4600 does it. Of several
        // threads reading the same `last`, only the one whose exchange succeeds purges.
        if (now - last >= kPurgeEverySeconds && g_lastPurge.compare_exchange_strong(last, now)) {
            StoreExec(m_db, QStringLiteral("DELETE FROM CHAMADAGRAVADA WHERE DTHRCHAMADA < ?"),
                      {m_store->StampParam(QDateTime::currentDateTime().addSecs(-kKeepSeconds))});
        }
        Release(true);
    } catch (const EStoreError &e) {
        // Still held when a statement failed; already released and rolled back when the commit
        // did.
        if (m_held)
            Release(false);
        Rpc::TRpcAnswer failed = Rpc::TRpcAnswer::Failure(e.Message());
        failed.Busy = e.Conflict();
        return failed;
    }
    static std::atomic<int> saves{0};
    if (KillAfter() > 0 && ++saves == KillAfter())
        ::kill(::getpid(), SIGKILL);
    return answer;
}
