// List reads through the databases' own APIs on the thread's connection: SQLite statements
// stepped on the Qt connection's handle (a read inside a server call held until its answer is out),
// and the Firebird reader on the Qt connection's attachment.
#include "FirebirdStatus.h"
#include "StoreConnection.h"
#include <QSqlDriver>
#include <QVarLengthArray>
#include <QtDebug>

sqlite3_stmt *TStore::SqliteStatement(const QString &sql, const QVariantList &binds, TCallScope *call)
{
    if (m_dialect != TDialect::SQLite || !m_config.DirectSqliteReads)
        return nullptr;
    TConnection *conn = m_conn.hasLocalData() ? m_conn.localData() : nullptr;
    if (!conn || !conn->Handle) {
        QSqlDatabase db = Db();
        conn = m_conn.localData();
        const QVariant h = db.driver()->handle();
        if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
            return nullptr;
        conn->Handle = *static_cast<sqlite3 *const *>(h.constData());
        if (!conn->Handle)
            return nullptr;
    }
    // A fixed statement's text comes back as the same shared string: found without hashing it.
    if (conn->LastNative && sql.constData() == conn->LastSql.constData() && sql.size() == conn->LastSql.size())
        return HoldRead(conn, call, BindNative(conn->LastNative, binds, conn->Handle));
    sqlite3_stmt *&st = conn->Native[sql];
    if (!st) {
        // The list statements vary with the filter: keep a bounded set.
        if (conn->Native.size() > 64) {
            conn->LastSql.clear();
            conn->LastNative = nullptr;
            for (auto it = conn->Native.begin(); it != conn->Native.end();) {
                if (it.key() != sql) {
                    sqlite3_finalize(it.value());
                    it = conn->Native.erase(it);
                } else {
                    ++it;
                }
            }
        }
        sqlite3_stmt *&slot = conn->Native[sql];
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(conn->Handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        if (rc != SQLITE_OK) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(conn->Handle));
            sqlite3_finalize(slot);
            conn->Native.remove(sql);
            qWarning().noquote() << "store: prepare failed:" << detail << "in" << sql.left(200);
            const bool conflict = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
            throw EStoreError(conflict ? StoreText::Busy : StoreText::DbError, detail, conflict);
        }
        conn->LastSql = sql;
        conn->LastNative = slot;
        return HoldRead(conn, call, BindNative(slot, binds, conn->Handle));
    }
    conn->LastSql = sql;
    conn->LastNative = st;
    // Handed out reset: RunNative resets it on every way out.
    return HoldRead(conn, call, BindNative(st, binds, conn->Handle));
}

sqlite3_stmt *TStore::HoldRead(TConnection *conn, TCallScope *call, sqlite3_stmt *st)
{
    // A held read belongs to a call whose answer is not out yet: the answer would have ended it.
    Q_ASSERT(!conn->ReadHeld || (conn->HeldBy && conn->HeldBy->Open()));
    if (!call || !call->Open() || conn->ReadHeld || !sqlite3_get_autocommit(conn->Handle))
        return st;   // outside a server call, or inside a transaction already
    if (!conn->BeginRead) {
        if (sqlite3_prepare_v3(conn->Handle, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &conn->BeginRead, nullptr) != SQLITE_OK
            || sqlite3_prepare_v3(conn->Handle, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &conn->EndRead, nullptr) != SQLITE_OK) {
            sqlite3_finalize(conn->BeginRead);
            sqlite3_finalize(conn->EndRead);
            conn->BeginRead = conn->EndRead = nullptr;
            return st;   // the read then ends with its statement, as anywhere else
        }
    }
    const int rc = sqlite3_step(conn->BeginRead);
    sqlite3_reset(conn->BeginRead);
    if (rc == SQLITE_DONE) {
        conn->ReadHeld = true;
        conn->HeldBy = call;
        call->Defer(&TConnection::EndHeldRead, conn);
    }
    return st;
}

sqlite3_stmt *TStore::BindNative(sqlite3_stmt *st, const QVariantList &binds, sqlite3 *handle)
{
    // Every parameter is bound below, so the previous values need no clearing first.
    if (sqlite3_bind_parameter_count(st) != binds.size())
        throw EStoreError(StoreText::DbError, QStringLiteral("parameter count mismatch"));
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &b = binds.at(i);
        int rc;
        if (b.isNull()) {
            rc = sqlite3_bind_null(st, i + 1);
        } else {
            switch (b.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(st, i + 1, b.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(st, i + 1, b.toDouble());
                break;
            case QMetaType::QString: {
                // Codes and numbers are ASCII: narrowed on the stack, no conversion buffer per call.
                const QString &text = *static_cast<const QString *>(b.constData());
                QVarLengthArray<char, 128> ascii(text.size());
                bool isAscii = true;
                for (qsizetype k = 0; k < text.size() && isAscii; ++k) {
                    const char16_t c = text.at(k).unicode();
                    isAscii = c < 0x80;
                    ascii[k] = char(c);
                }
                if (isAscii) {
                    rc = sqlite3_bind_text64(st, i + 1, ascii.constData(), sqlite3_uint64(ascii.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                    break;
                }
                const QByteArray t = text.toUtf8();
                rc = sqlite3_bind_text64(st, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            default: {
                const QByteArray t = b.toString().toUtf8();
                rc = sqlite3_bind_text64(st, i + 1, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw EStoreError(StoreText::DbError, QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    return st;
}

FirebirdReads::TReader *TStore::FirebirdReader()
{
    if (m_dialect != TDialect::Firebird || !m_config.DirectFirebirdReads)
        return nullptr;
    QSqlDatabase db = Db();
    TConnection *conn = m_conn.localData();
    if (!conn->Fb) {
        const unsigned attachment = FirebirdStatus::AttachmentOf(db);
        if (!attachment)
            return nullptr;
        conn->Fb = std::make_unique<FirebirdReads::TReader>(attachment);
    }
    return conn->Fb.get();
}

void TStore::SqliteFail(int rc)
{
    TConnection *conn = m_conn.hasLocalData() ? m_conn.localData() : nullptr;
    const QString detail = conn && conn->Handle ? QString::fromUtf8(sqlite3_errmsg(conn->Handle)) : QString::number(rc);
    const bool conflict = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
    if (!conflict)
        qWarning().noquote() << "store: statement failed:" << detail;
    throw EStoreError(conflict ? StoreText::Busy : StoreText::DbError, detail, conflict);
}
