/*
 * Keeps operators' password hashes and checks passwords against them, in either of two places: a
 * SQLite file of this server, or tables in the application database reached through TStore.
 * OpenFor picks the place, and a set m_db takes precedence over m_path in the later calls. m_mutex
 * guards those two and the error text; database-mode work copies the shared pointer and releases
 * the mutex before running, while file-mode work keeps it throughout. Failed log-in counts exist
 * only in database mode. TStore::Write may run its function again after a collision, so those
 * functions reset their results at the start.
 */
#include "CredentialStore.h"
#include "Store.h"
#include "SysUtils.h"
#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Numbers the connection names, so threads working at the same moment do not share one. Only
// distinct values matter, hence the relaxed increment.
QAtomicInt g_connectionSeq;

/**
 * Runs `fn(db)` on a connection of its own. A Qt SQL connection belongs to the thread that made it,
 * and the store is called from the server's worker threads, so each operation opens and removes
 * its own; on SQLite that costs far less than one password hash.
 */
template <class F>
bool WithDatabase(const QString &path, QString &error, F &&fn)
{
    const QString name = QStringLiteral("kmr-credentials-%1").arg(g_connectionSeq.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        // This block ends before removeDatabase: Qt requires that no QSqlDatabase handle or query
        // still uses a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            ok = fn(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

/** A UTF-8 copy of a password that is wiped when it goes out of scope. */
class TSecretUtf8 {
public:
    explicit TSecretUtf8(const QString &s) : m_bytes(s.toUtf8()) {}
    // The copy constructor and assignment are deleted because QByteArray shares its buffer: with a
    // second owner, data() would detach and the wipe would clear a fresh copy instead of the
    // password.
    ~TSecretUtf8() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    TSecretUtf8(const TSecretUtf8 &) = delete;
    TSecretUtf8 &operator=(const TSecretUtf8 &) = delete;
    const char *data() const { return m_bytes.constData(); }
    unsigned long long size() const { return (unsigned long long)m_bytes.size(); }

private:
    QByteArray m_bytes;
};

// The resulting text carries its own salt and cost parameters, so verification needs nothing but
// this string. libsodium reports failure when it cannot get the memory the hash needs, and that
// becomes an exception, so no empty hash is returned.
QByteArray HashPassword(const QString &password)
{
    TSecretUtf8 pw(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.data(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Exception(QStringLiteral("Não foi possível gerar o hash da senha (memória insuficiente)."));
    return QByteArray(out);
}

/** An insert of a row another server may insert at the same moment: a duplicate key is a
 *  collision, and the transaction runs again (TStore::Write), finding the row then. */
void InsertOrCollide(QSqlDatabase &db, const QString &sql, const QVariantList &binds)
{
    try {
        StoreExec(db, sql, binds);
    } catch (const EStoreError &e) {
        throw EStoreError(e.Message(), e.Detail(), true);
    }
}

constexpr qint64 AttemptKeepMs = 3600 * 1000;   // an unlocked count not added to for this long is dropped
constexpr qint64 PurgeEveryMs = 60 * 1000;

}  // namespace

TCredentialStore::TCredentialStore()
{
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
}

TCredentialStore::~TCredentialStore() = default;

bool TCredentialStore::Open(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    // Cleared first, so a failed attempt does not leave an earlier path in use.
    m_path.clear();
    if (path.isEmpty()) {
        m_error = QStringLiteral("Arquivo de credenciais não configurado.");
        return false;
    }
    // Only the server's own user may read the hashes: the file is created owner-only, never
    // readable by others for a moment (SQLite gives its journal files the same mode).
    if (!QFileInfo::exists(path)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        // EEXIST means that another process created the file between the check and this call; that
        // file is then used. The empty file made here is a valid new SQLite database, and the
        // table is created in it below.
        if (fd < 0 && errno != EEXIST) {
            m_error = QStringLiteral("Não foi possível criar o arquivo de credenciais %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    const bool ok = WithDatabase(path, m_error, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS CREDENCIAL ("
                                   " CDOPERADOR VARCHAR(20) NOT NULL PRIMARY KEY,"
                                   " NMOPERADOR VARCHAR(60) NOT NULL,"
                                   " DSHASH VARCHAR(128) NOT NULL)"))) {
            m_error = q.lastError().text();
            return false;
        }
        return true;
    });
    if (ok)
        m_path = path;
    else
        m_error = QStringLiteral("Não foi possível abrir o arquivo de credenciais %1: %2").arg(path, m_error);
    return ok;
}

// The two queries select no rows and serve only to make a missing table throw. They run before
// m_db is assigned, so a database without the tables is not adopted. Clearing m_path leaves the
// database as the only place in use.
void TCredentialStore::OpenDatabase(std::shared_ptr<TStore> db)
{
    db->Read([](QSqlDatabase &c) {
        StoreScalar(c, QStringLiteral("SELECT COUNT(*) FROM CREDOPERADOR WHERE 1 = 0"));
        StoreScalar(c, QStringLiteral("SELECT COUNT(*) FROM FALHALOGIN WHERE 1 = 0"));
    });
    QMutexLocker lock(&m_mutex);
    m_db = std::move(db);
    m_path.clear();
}

// Reads the whole file into memory first, then inserts what is missing in a single write
// transaction. Running it again is harmless, because operators already in the table are skipped
// and keep their hash there. Returns how many entries were inserted, and throws if the file cannot
// be read or no database is open.
int TCredentialStore::ImportFile(const QString &path)
{
    struct TEntry { QString Code, Name, Hash; };
    QList<TEntry> entries;
    QString error;
    const bool read = WithDatabase(path, error, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT CDOPERADOR, NMOPERADOR, DSHASH FROM CREDENCIAL"))) {
            error = q.lastError().text();
            return false;
        }
        while (q.next())
            entries.append({q.value(0).toString().trimmed(), q.value(1).toString(), q.value(2).toString()});
        return true;
    });
    if (!read)
        throw Exception(QStringLiteral("Não foi possível ler o arquivo de credenciais %1: %2").arg(path, error));
    std::shared_ptr<TStore> store;
    {
        QMutexLocker lock(&m_mutex);
        store = m_db;
    }
    if (!store)
        throw Exception(QStringLiteral("Cadastro de senhas do banco não aberto."));
    int copied = 0;
    store->Write([&](QSqlDatabase &db) {
        // A rerun starts again from the rolled-back state, so the count must too; otherwise 3
        // entries inserted twice would be reported as 6.
        copied = 0;
        for (const TEntry &e : std::as_const(entries)) {
            // Entries that Lookup could not find by code, or whose hash Verify would treat as
            // unusable, are left out instead of being cut to fit.
            if (e.Code.isEmpty() || e.Code.size() > MaxCodeChars || e.Hash.size() >= int(crypto_pwhash_STRBYTES))
                continue;
            if (StoreScalar(db, QStringLiteral("SELECT 1 FROM CREDOPERADOR WHERE CDOPERADOR = ?"), {e.Code}).isValid())
                continue;
            InsertOrCollide(db, QStringLiteral("INSERT INTO CREDOPERADOR (CDOPERADOR, NMOPERADOR, DSHASH) VALUES (?, ?, ?)"),
                            {e.Code, e.Name.trimmed().left(60), e.Hash});
            ++copied;
        }
    });
    return copied;
}

bool TCredentialStore::InDatabase(const TServerConfig &config)
{
    return config.SharedSessions && config.DbKind == QLatin1String("firebird");
}

// Returns false with the reason in m_error instead of throwing. In database mode the credentials
// file is optional: when it is absent or not configured, the import is skipped and the opening
// still succeeds.
bool TCredentialStore::OpenFor(const TServerConfig &config, std::shared_ptr<TStore> db)
{
    if (!InDatabase(config))
        return Open(config.CredentialStorePath);
    try {
        OpenDatabase(std::move(db));
    } catch (const Exception &e) {
        QMutexLocker lock(&m_mutex);
        m_error = QStringLiteral("o banco não tem as tabelas de senhas (CREDOPERADOR, FALHALOGIN) de database/schema.*.sql: %1")
                      .arg(e.Message());
        return false;
    }
    // A group moving from a file per server to the database: the entries of this server's file
    // that the database does not have yet go in once; the database's own win.
    const QString file = config.CredentialStorePath;
    if (file.isEmpty() || !QFileInfo::exists(file))
        return true;
    try {
        const int copied = ImportFile(file);
        if (copied > 0)
            qInfo("credential store: %d entries of %s copied into the database", copied, qPrintable(file));
    } catch (const Exception &e) {
        QMutexLocker lock(&m_mutex);
        m_error = e.Message();
        return false;
    }
    return true;
}

bool TCredentialStore::IsOpen() const
{
    QMutexLocker lock(&m_mutex);
    return !m_path.isEmpty() || m_db;
}

bool TCredentialStore::SharedAttempts() const
{
    QMutexLocker lock(&m_mutex);
    return bool(m_db);
}

QString TCredentialStore::Where() const
{
    QMutexLocker lock(&m_mutex);
    return m_db ? QStringLiteral("banco de dados") : m_path;
}

// Adds one failure for `op`, unless a lock is still running. Returns true if it was counted, with
// `count` the new total and `until` the end of the lock now set, or 0 for none; returns false
// during a lock, with the stored values. Reading and writing share one transaction, so servers
// using the same database add to one count. Throws when no database is open.
bool TCredentialStore::CountAttempt(const QString &op, qint64 now, const std::function<qint64(int)> &lockFor, qint64 &until,
                                    int &count, TCallScope *call)
{
    std::shared_ptr<TStore> store;
    bool purge = false;
    {
        QMutexLocker lock(&m_mutex);
        store = m_db;
        // m_lastPurge moves forward under the mutex, so of several simultaneous calls only one
        // takes on the purge for that minute.
        if (now - m_lastPurge >= PurgeEveryMs) {
            m_lastPurge = now;
            purge = true;
        }
    }
    if (!store)
        throw Exception(QStringLiteral("Cadastro de senhas do banco não aberto."));
    bool counted = false;
    store->Write(call, [&](QSqlDatabase &db) {
        counted = false;
        // Rows whose lock is still running are kept however old they are; the others go after an
        // hour without a new failure.
        if (purge)
            StoreExec(db, QStringLiteral("DELETE FROM FALHALOGIN WHERE NRBLOQUEIO <= ? AND NRULTIMA < ?"), {now, now - AttemptKeepMs});
        TStoreQuery q = StoreExec(db, QStringLiteral("SELECT NRFALHAS, NRBLOQUEIO FROM FALHALOGIN WHERE CDOPERADOR = ?"), {op});
        const bool found = q.next();
        const int failures = found ? q.value(0).toInt() : 0;
        const qint64 locked = found ? q.value(1).toLongLong() : 0;
        // The read is finished before the same row is written below.
        q.finish();
        // Attempts during a lock neither raise the count nor extend the lock.
        if (locked > now) {
            until = locked;
            count = failures;
            return;
        }
        count = failures + 1;
        // lockFor decides the length from the new total and may be called again on a rerun, so it
        // should depend on its argument alone. With 4 stored failures it receives 5; if it answers
        // 60000 and now is 1000000, until becomes 1060000.
        const qint64 lockMs = lockFor(count);
        until = lockMs > 0 ? now + lockMs : 0;
        if (found)
            StoreExec(db, QStringLiteral("UPDATE FALHALOGIN SET NRFALHAS = ?, NRBLOQUEIO = ?, NRULTIMA = ? WHERE CDOPERADOR = ?"),
                      {count, until, now, op});
        else
            InsertOrCollide(db, QStringLiteral("INSERT INTO FALHALOGIN (CDOPERADOR, NRFALHAS, NRBLOQUEIO, NRULTIMA) VALUES (?, ?, ?, ?)"),
                            {op, count, until, now});
        counted = true;
    });
    return counted;
}

// Forgets the operator's failures, and any lock with them, by deleting the row. Does nothing in
// file mode, where no counts are stored.
void TCredentialStore::ClearAttempts(const QString &op, TCallScope *call)
{
    std::shared_ptr<TStore> store;
    {
        QMutexLocker lock(&m_mutex);
        store = m_db;
    }
    if (store)
        store->Write(call, [&](QSqlDatabase &db) { StoreExec(db, QStringLiteral("DELETE FROM FALHALOGIN WHERE CDOPERADOR = ?"), {op}); });
}

QString TCredentialStore::ErrorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

// Creates the operator or replaces both name and hash. The code is trimmed here just as Lookup
// trims it, so surrounding spaces make no difference. Failures are thrown, not returned.
void TCredentialStore::SetPassword(const QString &op, const QString &name, const QString &password)
{
    const QString code = op.trimmed();
    if (code.isEmpty())
        throw Exception(QStringLiteral("Código do operador não informado."));
    if (password.isEmpty())
        throw Exception(QStringLiteral("A senha não pode ser vazia."));
    // Hashing is slow on purpose, so it is done before the mutex is taken and does not hold up
    // other callers.
    const QByteArray hash = HashPassword(password);
    QMutexLocker lock(&m_mutex);
    if (m_db) {
        // Refused instead of shortened: Lookup answers longer codes as unknown, and a cut code
        // could belong to another operator.
        if (code.size() > MaxCodeChars)
            throw Exception(QStringLiteral("Código do operador com mais de %1 caracteres.").arg(MaxCodeChars));
        const std::shared_ptr<TStore> store = m_db;
        lock.unlock();
        try {
            store->Write([&](QSqlDatabase &db) {
                TStoreQuery upd = StoreExec(db, QStringLiteral("UPDATE CREDOPERADOR SET NMOPERADOR = ?, DSHASH = ? WHERE CDOPERADOR = ?"),
                                          {name.trimmed().left(60), QString::fromLatin1(hash), code});
                // No row updated means a new operator. If another server inserts the same code
                // first, the insert collides, the function runs again, and the UPDATE then finds
                // the row.
                if (upd.numRowsAffected() <= 0)
                    InsertOrCollide(db, QStringLiteral("INSERT INTO CREDOPERADOR (CDOPERADOR, NMOPERADOR, DSHASH) VALUES (?, ?, ?)"),
                                    {code, name.trimmed().left(60), QString::fromLatin1(hash)});
            });
        } catch (const EStoreError &e) {
            throw Exception(QStringLiteral("Não foi possível gravar a credencial do operador %1: %2").arg(code, e.Detail()));
        }
        return;
    }
    if (m_path.isEmpty())
        throw Exception(QStringLiteral("Arquivo de credenciais não aberto."));
    const bool ok = WithDatabase(m_path, m_error, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO CREDENCIAL (CDOPERADOR, NMOPERADOR, DSHASH) VALUES (?, ?, ?)"));
        q.addBindValue(code);
        q.addBindValue(name.trimmed());
        q.addBindValue(QString::fromLatin1(hash));
        if (!q.exec()) {
            m_error = q.lastError().text();
            return false;
        }
        return true;
    });
    if (!ok)
        throw Exception(QStringLiteral("Não foi possível gravar a credencial do operador %1: %2").arg(code, m_error));
}

// Fetches the name and hash of one operator; an unknown code gives a row with Found false. The two
// modes differ on failure: the database lets the exception through, while the file logs a failed
// query, keeps its text in m_error and answers as not found.
TCredentialStore::TRow TCredentialStore::Lookup(const QString &op) const
{
    TRow row;
    QMutexLocker lock(&m_mutex);
    if (m_db) {
        const std::shared_ptr<TStore> store = m_db;
        // The mutex is released before the query, so a slow database does not block the other
        // calls; the local shared pointer keeps the store alive meanwhile.
        lock.unlock();
        const QString code = op.trimmed();
        if (code.isEmpty() || code.size() > MaxCodeChars)   // longer than its column: nobody's
            return row;
        // A failure of the database goes up: the log-in is answered with it, not as a wrong password.
        store->Read([&](QSqlDatabase &db) {
            TStoreQuery q = StoreExec(db, QStringLiteral("SELECT NMOPERADOR, DSHASH FROM CREDOPERADOR WHERE CDOPERADOR = ?"), {code});
            if (q.next()) {
                row.Found = true;
                row.Name = TStore::ToText(q.value(0));
                row.Hash = q.value(1).toString().toLatin1();
            }
        });
        return row;
    }
    if (m_path.isEmpty())
        return row;
    WithDatabase(m_path, m_error, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT NMOPERADOR, DSHASH FROM CREDENCIAL WHERE CDOPERADOR = ?"));
        q.addBindValue(op.trimmed());
        if (!q.exec()) {
            m_error = q.lastError().text();
            qWarning("credential store: lookup failed: %s", qPrintable(m_error));
            return false;
        }
        if (q.next()) {
            row.Found = true;
            row.Name = q.value(0).toString();
            row.Hash = q.value(1).toString().toLatin1();
        }
        return true;
    });
    return row;
}

// Hash of a random password, made on first use and kept, for Verify to work on when there is no
// usable one. Its own mutex makes simultaneous first calls compute it once. The reference stays
// valid after the unlock because the value is not changed once set.
const QByteArray &TCredentialStore::DummyHash() const
{
    QMutexLocker lock(&m_dummyMutex);
    if (m_dummyHash.isEmpty()) {
        unsigned char random[16];
        randombytes_buf(random, sizeof random);
        m_dummyHash = HashPassword(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex()));
    }
    return m_dummyHash;
}

bool TCredentialStore::Verify(const QString &op, const QString &password) const
{
    const TRow row = Lookup(op);
    // A well-formed hash string is shorter than the buffer libsodium writes it into.
    const bool usable = row.Found && row.Hash.size() > 0 && row.Hash.size() < crypto_pwhash_STRBYTES;
    // The password is hashed even for an unknown operator, so a quick answer does not reveal which
    // codes exist.
    const QByteArray &hash = usable ? row.Hash : DummyHash();
    TSecretUtf8 pw(password);
    const bool match = crypto_pwhash_str_verify(hash.constData(), pw.data(), pw.size()) == 0;
    // A match against the dummy hash cannot log anyone in, because `usable` is false then. An
    // empty password is refused even if its hash matches.
    return match && usable && !password.isEmpty();
}

// Empty when the operator is unknown; a database failure is thrown, as in Lookup.
QString TCredentialStore::OperatorName(const QString &op) const
{
    return Lookup(op).Name;
}

// Tells only that a row exists; its hash may still be one that Verify does not accept.
bool TCredentialStore::Exists(const QString &op) const
{
    return Lookup(op).Found;
}
