#pragma once
// Sessions and step-up grants kept in the suite database (tables SESSAO and SESSAOAUTORIZ), so
// that every application server of a group on one database answers any workstation: a session
// made by one server is found by the others, and a grant left on one is used up once for all.
//
// A token is never stored: rows are keyed by the SHA-256 of its raw bytes, as 64 hex digits, so
// a reader of the table cannot present a session. Times are milliseconds since the epoch (UTC).
// Every method runs its own statement or transaction and throws EStoreError when the database
// fails. A writing method given the server call it runs in (`call`) waits for its write turn
// without that call's slot (TStore::Write).
#include <QByteArray>
#include <QString>
#include <memory>

class TCallScope;
class TStore;

class TSessionStore {
public:
    explicit TSessionStore(std::shared_ptr<TStore> store);

    /** Throws EStoreError when the database lacks the session tables (made before they existed). */
    void Check();

    /** The stored key of a raw token: SHA-256, lower-case hex. */
    static QString Hash(const QByteArray &token);

    struct TRow {
        QString Operator;
        QString Name;
        qint64 Created = 0;
        qint64 LastUsed = 0;
    };

    void Insert(const QByteArray &token, const QString &op, const QString &name, qint64 created, TCallScope *call = nullptr);
    /** The stored session of `token`; false when there is none. */
    bool Load(const QByteArray &token, TRow &row);
    /** Records a use at `now` (never moves the last use back). */
    void Touch(const QByteArray &token, qint64 now);
    /** Forgets the session and its grants. */
    void Remove(const QByteArray &token, TCallScope *call = nullptr);
    /** Deletes sessions last used before `idleBefore` or made before `createdBefore` (0 = no
     *  bound), and grants expired before `now`. */
    void Purge(qint64 idleBefore, qint64 createdBefore, qint64 now, TCallScope *call = nullptr);

    /** Leaves (or renews) the grant of `op` on the session until `expires`. */
    void Grant(const QByteArray &token, const QString &op, qint64 expires, TCallScope *call = nullptr);
    bool HasGrant(const QByteArray &token, const QString &op, qint64 now);
    /** Deletes the grant of `op`: true when one was alive. Of two servers taking the same grant at
     *  once, one gets it (the database's own row lock decides). */
    bool TakeGrant(const QByteArray &token, const QString &op, qint64 now, TCallScope *call = nullptr);

private:
    std::shared_ptr<TStore> m_store;
};
