#include "Store.h"
#include "CallScope.h"
#include "FirebirdReads.h"
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QVarLengthArray>
#include <QtDebug>
#include <sqlite3.h>

namespace {

// Numbers the stores so that two of them on one thread get different connection names, which Qt
// keeps in one process-wide list. Only uniqueness matters, so relaxed ordering is enough.
QAtomicInt g_storeCounter;

// SQLite's memory statistics take a process-wide mutex on every allocation and free of every
// connection; nothing here reads them. Set when the library loads, before SQLite's first use.
const int g_sqliteNoMemStatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

const QString kDbError = QStringLiteral("Erro de acesso ao banco de dados. Tente novamente; se o erro persistir, informe o administrador do servidor.");
const QString kBusy = QStringLiteral("O banco de dados está ocupado por outras gravações. Tente novamente em instantes.");

// ISO "YYYY-MM-DD" (optionally followed by a time) without QDate's general parser: the request
// list converts tens of thousands of these per call.
QDate ParseIsoDate(const QString &s)
{
    // Text that is too short or lacks the two dashes goes to Qt's parser, so the indexing below
    // stays within the string.
    if (s.size() < 10 || s.at(4) != u'-' || s.at(7) != u'-')
        return QDate::fromString(s, Qt::ISODate);
    // Gives -1 at the first non-digit. For "2024-03-15 10:20:00" the three calls give 2024, 3 and
    // 15, and the time is not looked at. An impossible day such as 30 February ends as an invalid
    // QDate.
    auto num = [&](int from, int len) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            const ushort c = s.at(i).unicode();
            if (c < '0' || c > '9')
                return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);
}

// Day 0 of the TDateTime count, Julian day 2415019. ToDate subtracts it, so 1900-01-01 becomes 2.
const qint64 kJulian18991230 = QDate(1899, 12, 30).toJulianDay();

} // namespace

struct TStore::TConnection {
    QString Name;
    QHash<QString, QSqlQuery *> Statements;
    sqlite3 *Handle = nullptr;                      // the Qt connection's own SQLite handle
    QHash<QString, sqlite3_stmt *> Native;          // statements of SqliteStatement
    QString LastSql;                                // the last of them asked for (its key, shared)
    sqlite3_stmt *LastNative = nullptr;
    std::unique_ptr<FirebirdReads::TReader> Fb;     // list reads on Firebird, on the same attachment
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
    ~TConnection()
    {
        EndReadNow();
        sqlite3_finalize(BeginRead);
        sqlite3_finalize(EndRead);
        Fb.reset();   // its statements go before the attachment
        for (sqlite3_stmt *st : std::as_const(Native))
            sqlite3_finalize(st);
        Native.clear();
        qDeleteAll(Statements);
        Statements.clear();
        {
            QSqlDatabase db = QSqlDatabase::database(Name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(Name);
    }
};

// Any kind other than "firebird", in whatever letter case, selects SQLite. The dialect is read
// from m_config because the argument has been moved from, so m_config must be declared ahead of
// m_dialect.
TStore::TStore(TServerConfig config)
    : m_config(std::move(config)),
      m_dialect(m_config.DbKind.compare(QLatin1String("firebird"), Qt::CaseInsensitive) == 0 ? TDialect::Firebird : TDialect::SQLite),
      m_prefix(QStringLiteral("kmrstore-%1").arg(g_storeCounter.fetchAndAddRelaxed(1)))
{
}

TStore::~TStore()
{
    // This thread's connection goes now; worker threads drop theirs when they end.
    if (m_conn.hasLocalData())
        m_conn.setLocalData(nullptr);
}

QSqlDatabase TStore::Db()
{
    if (!m_conn.hasLocalData() || !m_conn.localData())
        return Open();
    // Whoever asks for the Qt connection may go on to begin a transaction, which SQLite refuses
    // while a held read is still open.
    m_conn.localData()->EndReadNow();
    QSqlDatabase db = QSqlDatabase::database(m_conn.localData()->Name, false);
    if (!db.isOpen()) {
        // The statements of the lost attachment went with it.
        if (auto &fb = m_conn.localData()->Fb) {
            fb->Forget();
            fb.reset();
        }
    }
    if (!db.isOpen() && !db.open()) {
        const QString detail = db.lastError().text();
        qWarning().noquote() << "store: cannot reopen the database:" << detail;
        throw EStoreError(kDbError, detail);
    }
    return db;
}

QSqlDatabase TStore::Open()
{
    auto *conn = new TConnection;
    // A Qt connection may be used only by the thread that made it, so the thread id is part of the
    // name, as in "kmrstore-0-4711".
    conn->Name = QStringLiteral("%1-%2").arg(m_prefix).arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
    // Stored before the open can fail, so the thread's slot already owns the object; the failure
    // path empties the slot again.
    m_conn.setLocalData(conn);
    QSqlDatabase db;
    if (m_dialect == TDialect::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn->Name);
        db.setDatabaseName(m_config.DbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), conn->Name);
        db.setDatabaseName(m_config.DbHost.isEmpty() ? m_config.DbPath : m_config.DbHost + u':' + m_config.DbPath);
        db.setUserName(m_config.DbUser.isEmpty() ? QStringLiteral("SYSDBA") : m_config.DbUser);
        db.setPassword(m_config.DbPassword);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
    if (!db.open()) {
        const QString detail = db.lastError().text();
        qWarning().noquote() << "store: cannot open the database" << m_config.DbPath << ":" << detail;
        m_conn.setLocalData(nullptr);
        throw EStoreError(kDbError, detail);
    }
    if (m_dialect == TDialect::SQLite) {
        QSqlQuery q(db);
        // WAL lets the screens read while the server writes; the setting persists in the file.
        q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        // Unlike the journal mode, these two settings belong to the connection and not to the
        // file, so they are set for each connection made here. SQLite does not enforce foreign
        // keys by default.
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    return db;
}

void TStore::Check()
{
    QSqlDatabase db = Db();
    StoreScalar(db, QStringLiteral("SELECT COUNT(*) FROM SOLISUPRI WHERE 1 = 0"));
}

// Runs a statement kept per thread and SQL text. The result lives in the connection: a later call
// with the same text runs it again or replaces it, so its rows must be read before that.
QSqlQuery &TStore::Cached(const QString &sql, const QVariantList &binds)
{
    QSqlDatabase db = Db();
    TConnection *conn = m_conn.localData();
    QSqlQuery *&q = conn->Statements[sql];
    if (q && m_dialect == TDialect::Firebird) {
        // The Firebird driver ties a prepared statement to the transaction it was prepared in.
        delete q;
        q = nullptr;
    }
    if (!q) {
        q = new QSqlQuery(db);
        q->setForwardOnly(true);
        if (!q->prepare(sql)) {
            const QSqlError err = q->lastError();
            delete q;
            conn->Statements.remove(sql);
            qWarning().noquote() << "store: prepare failed:" << err.text() << "in" << sql.left(200);
            throw EStoreError(kDbError, err.text(), StoreIsConflict(err));
        }
    }
    for (int i = 0; i < binds.size(); ++i)
        q->bindValue(i, binds.at(i));
    if (!q->exec()) {
        const QSqlError err = q->lastError();
        // Conflicts are not logged, since they are expected among concurrent writers and Write
        // retries them. finish() then releases the statement, which stays in the cache for the
        // next call.
        const bool conflict = StoreIsConflict(err);
        q->finish();
        if (!conflict)
            qWarning().noquote() << "store: statement failed:" << err.text() << "in" << sql.left(200);
        throw EStoreError(conflict ? kBusy : kDbError, err.text(), conflict);
    }
    return *q;
}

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
            throw EStoreError(conflict ? kBusy : kDbError, detail, conflict);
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
        throw EStoreError(kDbError, QStringLiteral("parameter count mismatch"));
    for (int i = 0; i < binds.size(); ++i) {
        const QVariant &b = binds.at(i);
        int rc;
        // Covers typed nulls too, such as those made by DateParam and TextParam.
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
                // Up to 128 characters stay on the stack. The loop stops at the first character
                // above 0x7F, and the half-filled buffer is then given up for a UTF-8 conversion.
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs because the buffer
                // dies with this block.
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
            throw EStoreError(kDbError, QString::fromUtf8(sqlite3_errmsg(handle)));
    }
    return st;
}

FirebirdReads::TReader *TStore::FirebirdReader()
{
    // As in SqliteStatement, null means that no native read is available. The reader belongs to
    // the connection, so the pointer must not be kept once that is reopened or destroyed.
    if (m_dialect != TDialect::Firebird || !m_config.DirectFirebirdReads)
        return nullptr;
    // Db() comes first, since it drops the reader of a lost attachment; the test below then makes
    // a new one.
    QSqlDatabase db = Db();
    TConnection *conn = m_conn.localData();
    if (!conn->Fb) {
        const QVariant h = db.driver()->handle();
        if (!h.isValid() || h.metaType().sizeOf() != sizeof(unsigned))
            return nullptr;
        const unsigned attachment = *static_cast<const unsigned *>(h.constData());
        if (!attachment)
            return nullptr;
        conn->Fb = std::make_unique<FirebirdReads::TReader>(attachment);
    }
    return conn->Fb.get();
}

const QString &TStore::DbErrorMessage()
{
    return kDbError;
}

void TStore::SqliteFail(int rc)
{
    // Must run on the thread whose statement failed, because the message is taken from that
    // thread's connection.
    TConnection *conn = m_conn.hasLocalData() ? m_conn.localData() : nullptr;
    const QString detail = conn && conn->Handle ? QString::fromUtf8(sqlite3_errmsg(conn->Handle)) : QString::number(rc);
    // Extended codes carry the basic one in their low byte: 517 is 0x205, and masking leaves 5,
    // SQLITE_BUSY.
    const bool conflict = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
    if (!conflict)
        qWarning().noquote() << "store: statement failed:" << detail;
    throw EStoreError(conflict ? kBusy : kDbError, detail, conflict);
}

void TStore::Begin(QSqlDatabase &db)
{
    if (m_dialect == TDialect::SQLite) {
        // IMMEDIATE takes the write lock at once: two writers queue on the busy timeout instead of
        // both reading and then failing to upgrade.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw EStoreError(StoreIsConflict(q.lastError()) ? kBusy : kDbError, q.lastError().text(), StoreIsConflict(q.lastError()));
    } else if (!db.transaction()) {
        throw EStoreError(kDbError, db.lastError().text());
    }
}

void TStore::Commit(QSqlDatabase &db)
{
    // A conflict that shows up only at commit carries the flag, so Write can run the whole
    // callback again.
    if (m_dialect == TDialect::SQLite) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("COMMIT")))
            throw EStoreError(kDbError, q.lastError().text(), StoreIsConflict(q.lastError()));
    } else if (!db.commit()) {
        throw EStoreError(kDbError, db.lastError().text(), StoreIsConflict(db.lastError()));
    }
}

void TStore::Rollback(QSqlDatabase &db) noexcept
{
    // Errors are ignored here: this runs while Write is handling another exception, and that is
    // the one the caller needs to see.
    if (m_dialect == TDialect::SQLite) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        db.rollback();
    }
}

void TStore::Write(TCallScope *call, const std::function<void(QSqlDatabase &)> &fn)
{
    // No read of this call stays open while it waits for its turn.
    if (m_conn.hasLocalData() && m_conn.localData())
        m_conn.localData()->EndReadNow();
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
        Begin(db);
        try {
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
            if (e.Conflict())
                throw EStoreError(kBusy, e.Detail());
            throw;
        } catch (...) {
            Rollback(db);
            throw;
        }
    }
}

void TStore::Read(const std::function<void(QSqlDatabase &)> &fn)
{
    QSqlDatabase db = Db();
    // On SQLite each statement reads on its own, so two of them in one fn can see different states
    // of the data. On Firebird one transaction covers them.
    if (m_dialect == TDialect::SQLite) {
        fn(db);
        return;
    }
    if (!db.transaction())
        throw EStoreError(kDbError, db.lastError().text());
    try {
        fn(db);
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

QDate TStore::Today() const
{
    return m_config.FixedDate.isValid() ? m_config.FixedDate : QDate::currentDate();
}

QDateTime TStore::Now() const
{
    const QDateTime now = QDateTime::currentDateTime();
    // Joins the date, which the configuration may fix, with the real time of day cut to whole
    // seconds, the precision StampParam writes on SQLite.
    return QDateTime(Today(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

QVariant TStore::DateParam(TDateTime d) const
{
    // A null that still carries a type: text on SQLite, where dates are bound as ISO strings, and
    // a date on Firebird.
    if (d.IsZero())
        return m_dialect == TDialect::SQLite ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QMetaType(QMetaType::QDate));
    return DateParam(DateOf(d).ToQDate());
}

QVariant TStore::DateParam(const QDate &d) const
{
    if (!d.isValid())
        return m_dialect == TDialect::SQLite ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QMetaType(QMetaType::QDate));
    if (m_dialect == TDialect::SQLite)
        return d.toString(Qt::ISODate);
    return d;
}

QVariant TStore::StampParam(const QDateTime &dt) const
{
    if (m_dialect == TDialect::SQLite)
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt;
}

QDate TStore::ToQDate(const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate();
    case QMetaType::QDateTime:
        return v.toDateTime().date();
    default:
        return ParseIsoDate(v.toString());
    }
}

TDateTime TStore::ToDate(const QVariant &v)
{
    const QDate d = ToQDate(v);
    if (!d.isValid())
        return TDateTime();
    return TDateTime(static_cast<double>(d.toJulianDay() - kJulian18991230));
}

QDateTime TStore::ToStamp(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // The format StampParam writes is tried first; the ISO parser then takes forms such as a "T"
    // between date and time.
    QDateTime dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(v.toString(), Qt::ISODate);
    return dt;
}

QVariant TStore::TextParam(const QString &s)
{
    // Empty text is bound as NULL and ToText turns NULL back into empty text, so the two cannot be
    // told apart after a round trip.
    if (s.isEmpty())
        return QVariant(QMetaType(QMetaType::QString));
    return s;
}

QString TStore::ToText(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

bool StoreIsConflict(const QSqlError &error)
{
    // The number test below does not include -901, so such an error counts as a conflict only
    // through its text. Write decides by this answer whether to run again.
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText() + u' ' + error.driverText();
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

// Unlike Cached, this prepares anew on each call and hands the query to the caller, so the result
// does not depend on later calls. Values are bound in list order to the ? marks.
QSqlQuery StoreExec(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        const QSqlError err = q.lastError();
        qWarning().noquote() << "store: prepare failed:" << err.text() << "in" << sql.left(200);
        throw EStoreError(kDbError, err.text(), StoreIsConflict(err));
    }
    for (const QVariant &b : binds)
        q.addBindValue(b);
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        const bool conflict = StoreIsConflict(err);
        if (!conflict)
            qWarning().noquote() << "store: statement failed:" << err.text() << "in" << sql.left(200);
        throw EStoreError(conflict ? kBusy : kDbError, err.text(), conflict);
    }
    return q;
}

QVariant StoreScalar(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = StoreExec(db, sql, binds);
    // No row gives an invalid variant, while a NULL column gives a valid one that is null.
    // TakeGrant recognises a missing row by this difference.
    if (!q.next())
        return {};
    return q.value(0);
}
