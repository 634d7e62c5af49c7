#pragma once
// Inside the store (not for its users): a worker thread's connection and the texts of its errors,
// shared by the store's parts: StoreConnections.cpp (a connection per thread), StoreDialect.cpp
// (values of the two dialects), StoreNative.cpp (list reads through the databases' own APIs) and
// StoreWrite.cpp (transactions, retries of colliding writes, statements).
#include "CallScope.h"
#include "FirebirdReads.h"
#include "FirebirdWrites.h"
#include "Store.h"
#include <QHash>
#include <QSqlQuery>
#include <memory>
#include <sqlite3.h>

namespace StoreText {
/** What the operator reads of a database failure; of a collision that outlasted the retries. */
extern const QString DbError;
extern const QString Busy;
}  // namespace StoreText

struct TStore::TConnection {
    QString Name;
    quint64 LostMark = 0;                           // the thread's count of lost connections when it opened
    QHash<QString, QSqlQuery *> Statements;
    sqlite3 *Handle = nullptr;                      // the Qt connection's own SQLite handle
    QHash<QString, sqlite3_stmt *> Native;          // statements of SqliteStatement
    QString LastSql;                                // the last of them asked for (its key, shared)
    sqlite3_stmt *LastNative = nullptr;
    std::unique_ptr<FirebirdReads::TReader> Fb;     // list reads on Firebird, on the same attachment
    std::unique_ptr<FirebirdWrites::TWriter> Fw;    // write transactions on Firebird, on the same attachment
    // A native read inside a server call runs in a read transaction of its own that ends once
    // the call's answer is out (deferred to its TCallScope), not before the answer is sent.
    sqlite3_stmt *BeginRead = nullptr;
    sqlite3_stmt *EndRead = nullptr;
    bool ReadHeld = false;
    TCallScope *HeldBy = nullptr;                   // the call whose answer ends the held read

    static void EndHeldRead(void *self)
    {
        auto *c = static_cast<TConnection *>(self);
        if (!c->ReadHeld)
            return;
        c->ReadHeld = false;
        c->HeldBy = nullptr;
        const int rc = sqlite3_step(c->EndRead);
        sqlite3_reset(c->EndRead);
        if (rc != SQLITE_DONE && !sqlite3_get_autocommit(c->Handle))
            sqlite3_exec(c->Handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    /** Ends a read left open by a native read before the connection is used otherwise. */
    void EndReadNow()
    {
        if (ReadHeld) {
            Q_ASSERT(HeldBy);
            HeldBy->Forget(this);
            EndHeldRead(this);
        }
    }
    ~TConnection();
};
