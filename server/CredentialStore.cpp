/*
 * Keeps operators' password hashes in a SQLite file and verifies passwords with libsodium. Open
 * must succeed first: it creates the file and table and only then records the path that
 * SetPassword and Lookup require. m_mutex covers the path, the error text and the database work,
 * while the slow password hashing runs outside it. Verify spends a hash computation on unknown
 * operators too, so its timing does not tell which codes exist.
 */
#include "CredentialStore.h"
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

// Connection names are global in Qt, so concurrent operations need different ones. Relaxed
// ordering is enough, as only uniqueness counts.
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
        // db lives in an inner block because removeDatabase must run after the last handle is
        // gone. For the same reason, fn must not let a query outlive it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Waits up to five seconds for another connection's lock instead of failing at once.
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
    // sodium_memzero is used because a plain memset on memory about to be freed may be optimised
    // away.
    ~TSecretUtf8() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    // A copy would share the buffer, and the non-const data() in the destructor would then detach
    // and wipe a duplicate, leaving the password in memory.
    TSecretUtf8(const TSecretUtf8 &) = delete;
    TSecretUtf8 &operator=(const TSecretUtf8 &) = delete;
    const char *data() const { return m_bytes.constData(); }
    unsigned long long size() const { return (unsigned long long)m_bytes.size(); }

private:
    QByteArray m_bytes;
};

QByteArray HashPassword(const QString &password)
{
    TSecretUtf8 pw(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.data(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw Exception(QStringLiteral("Não foi possível gerar o hash da senha (memória insuficiente)."));
    // The string contains the salt and cost settings, so verification needs nothing else and equal
    // passwords give different hashes.
    return QByteArray(out);
}

}  // namespace

TCredentialStore::TCredentialStore()
{
    // A repeated initialisation returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        qFatal("libsodium could not be initialised");
}

TCredentialStore::~TCredentialStore() = default;

bool TCredentialStore::Open(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    // Cleared first, so a failed reopening leaves the store closed rather than on the old file.
    m_path.clear();
    if (path.isEmpty()) {
        m_error = QStringLiteral("Arquivo de credenciais não configurado.");
        return false;
    }
    // Only the server's own user may read the hashes: the file is created owner-only, never
    // readable by others for a moment (SQLite gives its journal files the same mode).
    if (!QFileInfo::exists(path)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        // EEXIST means that someone created the file after the check above; it is then used as it
        // is.
        if (fd < 0 && errno != EEXIST) {
            m_error = QStringLiteral("Não foi possível criar o arquivo de credenciais %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Only the file and its mode were wanted: SQLite opens it by path and takes an empty file
        // as a new database.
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
    return ok;
}

bool TCredentialStore::IsOpen() const
{
    QMutexLocker lock(&m_mutex);
    return !m_path.isEmpty();
}

QString TCredentialStore::ErrorString() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

void TCredentialStore::SetPassword(const QString &op, const QString &name, const QString &password)
{
    const QString code = op.trimmed();
    if (code.isEmpty())
        throw Exception(QStringLiteral("Código do operador não informado."));
    if (password.isEmpty())
        throw Exception(QStringLiteral("A senha não pode ser vazia."));
    // Hashed before taking the lock, so that lookups by other threads do not wait for it.
    const QByteArray hash = HashPassword(password);
    QMutexLocker lock(&m_mutex);
    if (m_path.isEmpty())
        throw Exception(QStringLiteral("Arquivo de credenciais não aberto."));
    const bool ok = WithDatabase(m_path, m_error, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        // An operator already present is replaced, name included.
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

// An unknown operator, a closed store and a database failure all return Found false, so a login
// fails in each case. A database failure also leaves its text in m_error.
TCredentialStore::TRow TCredentialStore::Lookup(const QString &op) const
{
    TRow row;
    QMutexLocker lock(&m_mutex);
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

// Built on first need from 16 random bytes, written as 32 hex digits, with the same cost settings
// as real hashes. It never changes afterwards, so the returned reference stays valid without the
// lock.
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
    // An unusable row takes the dummy path, so the verification below still does its full work.
    const QByteArray &hash = usable ? row.Hash : DummyHash();
    TSecretUtf8 pw(password);
    const bool match = crypto_pwhash_str_verify(hash.constData(), pw.data(), pw.size()) == 0;
    // A match alone is not enough: it may be against the dummy hash. The empty password is refused
    // only here, after the same work as any other.
    return match && usable && !password.isEmpty();
}

QString TCredentialStore::OperatorName(const QString &op) const
{
    // Empty when the operator is not found.
    return Lookup(op).Name;
}

bool TCredentialStore::Exists(const QString &op) const
{
    return Lookup(op).Found;
}
