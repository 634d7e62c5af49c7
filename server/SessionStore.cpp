/*
 * Keeps sessions and their step-up grants as rows of two tables joined by the hash of the token.
 * Each operation runs inside a single TStore::Read or TStore::Write, so its statements succeed or
 * fail together. Write runs its lambda again after a conflict, so a lambda must not carry results
 * over from an earlier run. Apart from the creation time and the purge bounds, the current time or
 * expiry also comes from the caller; nothing here reads the clock.
 */
#include "SessionStore.h"
#include "Store.h"
#include <QCryptographicHash>

TSessionStore::TSessionStore(std::shared_ptr<TStore> store) : m_store(std::move(store)) {}

void TSessionStore::Check()
{
    // The condition 1 = 0 matches no row, so the queries cost little, yet they still fail when a
    // table is absent.
    m_store->Read([](QSqlDatabase &db) {
        StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SESSAO WHERE 1 = 0"));
        StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SESSAOAUTORIZ WHERE 1 = 0"));
    });
}

QString TSessionStore::Hash(const QByteArray &token)
{
    // The 32-byte digest becomes 64 hex digits. Rows are found only through this value, so
    // changing the hash or its spelling would orphan every stored session and grant.
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

void TSessionStore::Insert(const QByteArray &token, const QString &op, const QString &name, qint64 created, TCallScope *call)
{
    const QString key = Hash(token);
    m_store->Write(call, [&](QSqlDatabase &db) {
        // The last use starts at the creation time, so a new session does not look idle. The name
        // is cut to 100 characters, and an empty one is stored as null, which Load turns back into
        // empty text.
        StoreExec(db, QStringLiteral("INSERT INTO SESSAO (DSHASHSESSAO, CDOPERADOR, NMOPERADOR, NRCRIACAO, NRULTIMOUSO) "
                                     "VALUES (?, ?, ?, ?, ?)"),
                  {key, op, TStore::TextParam(name.left(100)), created, created});
    });
}

bool TSessionStore::Load(const QByteArray &token, TRow &row)
{
    const QString key = Hash(token);
    bool found = false;
    m_store->Read([&](QSqlDatabase &db) {
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, NRCRIACAO, NRULTIMOUSO FROM SESSAO "
                                                   "WHERE DSHASHSESSAO = ?"),
                                {key});
        // Without a matching row the caller's `row` is left as it was.
        if (!q.next())
            return;
        found = true;
        row.Operator = q.value(0).toString();
        row.Name = TStore::ToText(q.value(1));
        row.Created = q.value(2).toLongLong();
        row.LastUsed = q.value(3).toLongLong();
    });
    return found;
}

void TSessionStore::Touch(const QByteArray &token, qint64 now)
{
    const QString key = Hash(token);
    m_store->Write([&](QSqlDatabase &db) {
        // The last condition lets late writers lose: with 5000 stored, a use at 4000 changes
        // nothing. A session already removed matches no row, which is not an error.
        StoreExec(db, QStringLiteral("UPDATE SESSAO SET NRULTIMOUSO = ? WHERE DSHASHSESSAO = ? AND NRULTIMOUSO < ?"),
                  {now, key, now});
    });
}

void TSessionStore::Remove(const QByteArray &token, TCallScope *call)
{
    const QString key = Hash(token);
    m_store->Write(call, [&](QSqlDatabase &db) {
        // Both deletions share one transaction, so a failure between them cannot leave a session
        // stripped of its grants.
        StoreExec(db, QStringLiteral("DELETE FROM SESSAOAUTORIZ WHERE DSHASHSESSAO = ?"), {key});
        StoreExec(db, QStringLiteral("DELETE FROM SESSAO WHERE DSHASHSESSAO = ?"), {key});
    });
}

void TSessionStore::Purge(qint64 idleBefore, qint64 createdBefore, qint64 now, TCallScope *call)
{
    m_store->Write(call, [&](QSqlDatabase &db) {
        // A bound of 0 matches nothing, since the stored times are positive.
        StoreExec(db, QStringLiteral("DELETE FROM SESSAO WHERE NRULTIMOUSO < ? OR NRCRIACAO < ?"),
                  {idleBefore, createdBefore});
        // Must come after the deletion of sessions: NOT EXISTS then also catches the grants of
        // those just removed.
        StoreExec(db, QStringLiteral("DELETE FROM SESSAOAUTORIZ WHERE NREXPIRA <= ? OR NOT EXISTS "
                                     "(SELECT 1 FROM SESSAO S WHERE S.DSHASHSESSAO = SESSAOAUTORIZ.DSHASHSESSAO)"),
                  {now});
    });
}

void TSessionStore::Grant(const QByteArray &token, const QString &op, qint64 expires, TCallScope *call)
{
    const QString key = Hash(token);
    m_store->Write(call, [&](QSqlDatabase &db) {
        // Delete and insert: the same statements on both dialects, and a renewed grant replaces
        // the one before.
        StoreExec(db, QStringLiteral("DELETE FROM SESSAOAUTORIZ WHERE DSHASHSESSAO = ? AND CDOPERADOR = ?"), {key, op});
        StoreExec(db, QStringLiteral("INSERT INTO SESSAOAUTORIZ (DSHASHSESSAO, CDOPERADOR, NREXPIRA) VALUES (?, ?, ?)"),
                  {key, op, expires});
    });
}

bool TSessionStore::HasGrant(const QByteArray &token, const QString &op, qint64 now)
{
    const QString key = Hash(token);
    bool alive = false;
    m_store->Read([&](QSqlDatabase &db) {
        // Only looks and uses nothing up, so a true answer does not promise that a later TakeGrant
        // will succeed. A grant expiring exactly at `now` is dead, as in Purge.
        alive = StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SESSAOAUTORIZ WHERE DSHASHSESSAO = ? AND CDOPERADOR = ? "
                                               "AND NREXPIRA > ?"),
                            {key, op, now})
                    .toInt()
                > 0;
    });
    return alive;
}

bool TSessionStore::TakeGrant(const QByteArray &token, const QString &op, qint64 now, TCallScope *call)
{
    const QString key = Hash(token);
    bool alive = false;
    m_store->Write(call, [&](QSqlDatabase &db) {
        // Reset on each run: after a conflict, a true left by the attempt rolled back would
        // otherwise survive into a run that finds no row.
        alive = false;
        const QVariant expires = StoreScalar(db, QStringLiteral("SELECT NREXPIRA FROM SESSAOAUTORIZ WHERE DSHASHSESSAO = ? AND CDOPERADOR = ?"),
                                             {key, op});
        // An invalid value means that no row came back, so there is no grant to take.
        if (!expires.isValid())
            return;
        // A second server deleting the same row at once collides here and runs again, finding
        // no row: the grant approves one save in the whole group.
        TStoreQuery del = StoreExec(db, QStringLiteral("DELETE FROM SESSAOAUTORIZ WHERE DSHASHSESSAO = ? AND CDOPERADOR = ?"), {key, op});
        // Qt reports -1 when the driver cannot tell the number of rows, so only 0 counts as
        // nothing deleted.
        const int deleted = del.numRowsAffected();
        // An expired grant is deleted too but approves nothing: with an expiry of 5000, taking it
        // at 4999 gives true and at 5000 false.
        alive = deleted != 0 && expires.toLongLong() > now;
    });
    return alive;
}
