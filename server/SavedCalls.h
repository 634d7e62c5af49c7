#pragma once
// Saves that are done once however often they are sent. The workstation names each save it makes
// with a random identifier (the call's "id", RpcCodec.h) and sends the same one every time it
// repeats that save after its answer was lost, to this server or to another one on the database.
//
// The name and the answer are written in the save's own transaction (table CHAMADAGRAVADA):
//   - the connection arms a TSavedCall for a call that names a save (RpcCalls.cpp) and first looks
//     for its stored answer, which is then the call's answer: nothing runs;
//   - the call's first write transaction (TStore::Write) claims the name inside the transaction,
//     before the object's statements: a row for it committed meanwhile by another server makes the
//     call answer with that row's answer instead, and a claim by a transaction still open elsewhere
//     collides (the key) and is retried like any collision;
//   - the transaction is not committed when the object's work returns: the call holds it, the
//     object's other writes of the same call (and any other write or read of that store on the
//     call's thread meanwhile) join it, and once the object has answered the answer
//     goes into the claimed row and everything commits at once (Finish). A failure answer rolls
//     it all back.
// So a save is committed together with its answer or not at all: a process killed after the commit
// and before the answer went out leaves the answer for the repetition, and one killed before the
// commit leaves nothing, to be done by the repetition.
//
// Rows are kept two days (at least a day, as promised to the workstations) and purged within a
// save's transaction at most once an hour.
//
// For the tests only: with KMR_TEST_KILL_AFTER_SAVE=N in its environment the server kills itself
// (SIGKILL) right after the commit of its Nth named save, before that save's answer is sent.
#include "RpcCodec.h"
#include "Store.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

/** The stored answers of named saves of one database. */
class TSavedCalls {
public:
    explicit TSavedCalls(std::shared_ptr<TStore> store) : m_store(std::move(store)) {}
    TStore &Store() const { return *m_store; }
    /** Whether `id` is acceptable as a save's name: 16 to 64 letters, digits or '-'. */
    static bool ValidId(const QString &id);

private:
    std::shared_ptr<TStore> m_store;
};

/** One call that names a save, from its arming by the connection to its answer. */
class TSavedCall {
public:
    TSavedCall(const TSavedCalls &calls, QString id, QString op) : m_store(&calls.Store()), m_id(std::move(id)), m_op(std::move(op)) {}
    ~TSavedCall();
    TSavedCall(const TSavedCall &) = delete;
    TSavedCall &operator=(const TSavedCall &) = delete;

    /** The answer stored for this save, when it was done before; throws EStoreError when the
     *  database cannot be read. */
    bool Stored(Rpc::TRpcAnswer &answer);

    // For TStore::Write.
    /** The store whose transaction this call holds (null: none yet). */
    TStore *HeldStore() const { return m_held ? m_store : nullptr; }
    QSqlDatabase &HeldDb() { return m_db; }
    bool For(const TStore &store) const { return &store == m_store; }
    /** Inside the call's first write transaction, before the object's statements: claims the
     *  name, or throws (an Exception) when the save was committed meanwhile by another call. */
    void Claim(QSqlDatabase &db);
    /** The object's statements ran: the call keeps the open transaction and the write turn. */
    void Hold(QSqlDatabase db, std::unique_lock<std::mutex> turn);
    /** A later write of the call failed inside the held transaction: it is rolled back, whatever
     *  the object answers. */
    void Spoil() { m_spoiled = true; }
    /** A write of the call gave up on colliding writers: nothing was written, and the answer says
     *  the save may be sent again. */
    void MarkBusy() { m_busy = true; }

    /** The call's answer: the stored one when the save was already done; else `answer`, after
     *  it was written with the save and committed (a failure rolls the save back). */
    Rpc::TRpcAnswer Finish(Rpc::TRpcAnswer answer);

private:
    void Release(bool commit);

    TStore *m_store;
    QString m_id;
    QString m_op;
    bool m_held = false;
    bool m_spoiled = false;
    bool m_busy = false;
    bool m_repeated = false;     // the claim found the save done: m_answer is its answer
    QByteArray m_answer;
    QSqlDatabase m_db;
    std::unique_lock<std::mutex> m_turn;
};
