// Transactions: writes that take turns within the process and retry when writers of other
// processes collide, consistent reads, and the statements run inside them.
#include "FirebirdStatus.h"
#include "SavedCalls.h"
#include "StoreConnection.h"
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QtDebug>
#include <mutex>

FirebirdWrites::TWriter *TStore::FirebirdWriter(QSqlDatabase &db)
{
    if (m_dialect != TDialect::Firebird || !m_config.DirectFirebirdWrites)
        return nullptr;
    TConnection *conn = m_conn.localData();
    if (!conn->Fw) {
        const unsigned attachment = FirebirdStatus::AttachmentOf(db);
        if (!attachment)
            return nullptr;
        conn->Fw = std::make_unique<FirebirdWrites::TWriter>(attachment, conn->Name);
    }
    return conn->Fw.get();
}

void TStore::Begin(QSqlDatabase &db, bool driver)
{
    if (m_dialect == TDialect::SQLite) {
        // IMMEDIATE takes the write lock at once: two writers queue on the busy timeout instead of
        // both reading and then failing to upgrade.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw EStoreError(StoreIsConflict(q.lastError()) ? StoreText::Busy : StoreText::DbError, q.lastError().text(), StoreIsConflict(q.lastError()));
    } else if (FirebirdWrites::TWriter *w = driver ? nullptr : FirebirdWriter(db)) {
        w->Begin();
    } else if (!db.transaction()) {
        throw EStoreError(StoreText::DbError, db.lastError().text());
    }
}

void TStore::Commit(QSqlDatabase &db)
{
    if (m_dialect == TDialect::SQLite) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("COMMIT")))
            throw EStoreError(StoreText::DbError, q.lastError().text(), StoreIsConflict(q.lastError()));
    } else if (TConnection *conn = m_conn.hasLocalData() ? m_conn.localData() : nullptr; conn && conn->Fw && conn->Fw->Active()) {
        conn->Fw->Commit();
    } else if (!db.commit()) {
        throw EStoreError(StoreText::DbError, db.lastError().text(), StoreIsConflict(db.lastError()));
    }
}

void TStore::Rollback(QSqlDatabase &db) noexcept
{
    if (m_dialect == TDialect::SQLite) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    } else if (TConnection *conn = m_conn.hasLocalData() ? m_conn.localData() : nullptr; conn && conn->Fw && conn->Fw->Active()) {
        conn->Fw->Rollback();
    } else {
        db.rollback();
    }
}

void TStore::Write(TCallScope *call, const std::function<void(QSqlDatabase &)> &fn)
{
    Write(call, fn, false);
}

void TStore::DriverWrite(const std::function<void(QSqlDatabase &)> &fn)
{
    Write(nullptr, fn, true);
}

void TStore::Write(TCallScope *call, const std::function<void(QSqlDatabase &)> &fn, bool driver)
{
    // No read of this call stays open while it waits for its turn.
    if (m_conn.hasLocalData() && m_conn.localData()) {
        m_conn.localData()->EndReadNow();
        Q_ASSERT(!m_conn.localData()->ReadHeld);
    }
    // A second write of a call that holds its save's transaction joins it (the turn is held), and
    // so does a write of this thread without the call (a session's last use) meanwhile.
    TSavedCall *saved = call ? call->Saved() : nullptr;
    if (!saved && HeldByThisThread())
        saved = HeldByThisThread();
    if (saved && !saved->For(*this))
        saved = nullptr;
    if (saved && saved->HeldStore()) {
        try {
            fn(saved->HeldDb());
        } catch (const EStoreError &e) {
            saved->Spoil();
            if (e.Conflict())
                saved->MarkBusy();
            throw;
        } catch (...) {
            saved->Spoil();
            throw;
        }
        return;
    }
    constexpr int kAttempts = 40;
    // Firebird lets two writers of the same row collide and one of them fail ("update conflicts"),
    // and SQLite has one writer at a time anyway: the writers of this process take turns, waiting
    // without holding a call slot, and only writers of other processes are left to the retries below.
    std::unique_lock<std::mutex> turn(m_writeTurn, std::defer_lock);
    if (call)
        call->WaitOutside([&] { turn.lock(); });
    else
        turn.lock();
    for (int attempt = 1;; ++attempt) {
        QSqlDatabase db = Db();
        try {
            Begin(db, driver);
        } catch (const EStoreError &e) {
            // SQLite waited its busy timeout for the write lock: the workstation may send it again.
            if (e.Conflict() && saved)
                saved->MarkBusy();
            throw;
        }
        try {
            if (saved) {
                saved->Claim(db);
                fn(db);
                // Committed with the call's answer (TSavedCall::Finish).
                saved->Hold(db, std::move(turn));
                return;
            }
            fn(db);
            Commit(db);
            return;
        } catch (const EStoreError &e) {
            Rollback(db);
            if (e.Conflict() && attempt < kAttempts) {
                // Let the other writer finish; a short, growing pause avoids lock-step retries.
                QThread::usleep(static_cast<unsigned long>(500 * attempt + (reinterpret_cast<quintptr>(QThread::currentThreadId()) % 997)));
                continue;
            }
            if (e.Conflict()) {
                if (saved)
                    saved->MarkBusy();
                throw EStoreError(StoreText::Busy, e.Detail(), true);
            }
            throw;
        } catch (...) {
            Rollback(db);
            throw;
        }
    }
}

TSavedCall *&TStore::HeldByThisThread()
{
    thread_local TSavedCall *held = nullptr;
    return held;
}

void TStore::Read(const std::function<void(QSqlDatabase &)> &fn, bool driver)
{
    QSqlDatabase db = Db();
    if (m_dialect == TDialect::SQLite || (HeldByThisThread() && HeldByThisThread()->HeldStore() == this)) {
        fn(db);
        return;
    }
    if (FirebirdWrites::TWriter *w = driver ? nullptr : FirebirdWriter(db)) {
        if (w->Active()) {   // inside this connection's write transaction: read in it
            fn(db);
            return;
        }
        w->Begin(true);
        try {
            fn(db);
            w->Commit();
        } catch (...) {
            w->Rollback();
            throw;
        }
        return;
    }
    if (!db.transaction())
        throw EStoreError(StoreText::DbError, db.lastError().text());
    try {
        fn(db);
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

void TStore::ReadCommitted(const std::function<void(QSqlDatabase &)> &fn)
{
    FirebirdWrites::TWriter *w = nullptr;
    QSqlDatabase db;
    if (m_dialect == TDialect::Firebird && !(HeldByThisThread() && HeldByThisThread()->HeldStore() == this)) {
        db = Db();
        w = FirebirdWriter(db);
    }
    if (!w || w->Active()) {
        Read(fn);
        return;
    }
    w->BeginLookup();
    try {
        fn(db);
    } catch (...) {
        w->EndLookup();
        throw;
    }
    w->EndLookup();
}

bool StoreIsConflict(const QSqlError &error)
{
    return StoreIsConflict(error.nativeErrorCode(), error.databaseText() + u' ' + error.driverText());
}

bool StoreIsConflict(const QString &code, const QString &text)
{
    // SQLite: SQLITE_BUSY (5), SQLITE_LOCKED (6). Firebird: SQLCODE -913 (deadlock, update
    // conflict) and -901 lock conflicts, recognised by their texts as well.
    if (code == QLatin1String("5") || code == QLatin1String("6") || code == QLatin1String("-913"))
        return true;
    return text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("deadlock"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("update conflicts"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("lock conflict"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("concurrent transaction"), Qt::CaseInsensitive);
}

TStoreQuery StoreExec(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    // Inside a write transaction of the client library every statement runs in it.
    if (FirebirdWrites::TWriter *w = FirebirdWrites::TWriter::ActiveFor(db))
        return TStoreQuery(w->Exec(sql, binds));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        const QSqlError err = q.lastError();
        qWarning().noquote() << "store: prepare failed:" << err.text() << "in" << sql.left(200);
        throw EStoreError(StoreText::DbError, err.text(), StoreIsConflict(err));
    }
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        const bool conflict = StoreIsConflict(err);
        if (!conflict)
            qWarning().noquote() << "store: statement failed:" << err.text() << "in" << sql.left(200);
        throw EStoreError(conflict ? StoreText::Busy : StoreText::DbError, err.text(), conflict);
    }
    return TStoreQuery(std::move(q));
}

QVariant StoreScalar(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    TStoreQuery q = StoreExec(db, sql, binds);
    if (!q.next())
        return {};
    return q.value(0);
}
