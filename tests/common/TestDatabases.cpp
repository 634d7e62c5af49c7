/*
 * Gives each test object its own database file: Template() builds or finds the shared original for
 * a dialect and demo flag, the constructor copies it into the object's folder, and Config()
 * describes that copy to the server code. SetPasswords() does the same for credential stores,
 * keyed by dialect and password. Both caches are function statics behind their own mutex and last
 * until the process ends. A failed build or copy of the database is kept in m_error, whereas a
 * failed copy of a credential store throws.
 */
#include "TestDatabases.h"
#include "DbTool.h"
#include "SysUtils.h"
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <memory>
#include <QSqlDriver>
#include <sqlite3.h>

namespace {

// Dir owns the folder that holds Path, so the file exists as long as the cache keeps the entry. A
// non-empty Error means that the build failed and Path must not be copied.
struct TTemplate {
    std::unique_ptr<QTemporaryDir> Dir;
    QString Path;
    QString Error;
};

QString FileName(TTestDatabase::TKind kind)
{
    return kind == TTestDatabase::TKind::SQLite ? QStringLiteral("kmr.db") : QStringLiteral("kmr.fdb");
}

TServerConfig BaseConfig(TTestDatabase::TKind kind, const QString &path)
{
    TServerConfig c;
    c.DbKind = TTestDatabase::KindName(kind);
    c.DbPath = path;
    c.FixedDate = TTestDatabase::DemoDate();
    c.ListenAddress = QHostAddress(QHostAddress::LocalHost);
    c.Port = 0;
    return c;
}

// The built database of each (dialect, demo) pair, made once per process.
const TTemplate &Template(TTestDatabase::TKind kind, bool demo)
{
    static QMutex mutex;
    static QHash<int, std::shared_ptr<TTemplate>> cache;
    QMutexLocker lock(&mutex);
    // The two values are packed into one integer: SQLite gives 0 without and 1 with the demo data,
    // Firebird gives 2 and 3.
    const int key = int(kind) * 2 + (demo ? 1 : 0);
    auto &slot = cache[key];
    if (!slot) {
        slot = std::make_shared<TTemplate>();
        slot->Dir = std::make_unique<QTemporaryDir>();
        slot->Path = slot->Dir->filePath(FileName(kind));
        try {
            DbTool::CreateDatabase(BaseConfig(kind, slot->Path), demo);
        } catch (const Exception &e) {
            // The failure stays in the filled slot, so later objects of the same pair report the
            // same message without building again.
            slot->Error = e.Message();
        }
    }
    // The reference stays usable after the lock is released: the template lives on the heap, so
    // growth of the hash does not move it, and it is not changed once built.
    return *slot;
}

} // namespace

QList<TTestDatabase::TKind> TTestDatabase::Kinds()
{
    QList<TKind> kinds{TKind::SQLite};
    if (DbTool::FirebirdAvailable())
        kinds << TKind::Firebird;
    return kinds;
}

QString TTestDatabase::KindName(TKind kind)
{
    return kind == TKind::SQLite ? QStringLiteral("sqlite") : QStringLiteral("firebird");
}

TTestDatabase::TTestDatabase(TKind kind, bool demo) : m_kind(kind)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return;
    }
    const TTemplate &t = Template(kind, demo);
    if (!t.Error.isEmpty()) {
        m_error = t.Error;
        return;
    }
    m_path = m_dir.filePath(FileName(kind));
    if (!QFile::copy(t.Path, m_path))
        m_error = QStringLiteral("cannot copy the database template to ") + m_path;
    // QFile::copy carries the source's permissions over, so the copy's are set explicitly to let
    // owner and group read and write it.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
}

TTestDatabase::~TTestDatabase() = default;

TServerConfig TTestDatabase::Config() const
{
    TServerConfig c = BaseConfig(m_kind, m_path);
    // This only names the path; SetPasswords() is what puts a file there.
    c.CredentialStorePath = m_dir.filePath(QStringLiteral("credenciais.db"));
    c.GrantSeconds = 300;
    return c;
}

void TTestDatabase::SetPasswords(const QString &password) const
{
    // Hashing is deliberately slow: each (dialect, password) store is made once and copied.
    static QMutex mutex;
    // Held through shared_ptr because QTemporaryDir cannot be copied, which a QHash value must
    // allow.
    static QHash<QString, std::shared_ptr<QTemporaryDir>> stores;
    QMutexLocker lock(&mutex);
    const QString key = KindName(m_kind) + u'|' + password;
    auto &dir = stores[key];
    if (!dir) {
        dir = std::make_shared<QTemporaryDir>();
        // The operators come from this object's database, but the store is written to the cached
        // folder, not to the path in Config().
        DbTool::ProvisionCredentials(Config(), dir->filePath(QStringLiteral("credenciais.db")), password);
    }
    const QString target = Config().CredentialStorePath;
    // QFile::copy refuses to overwrite, so the earlier store goes first; this lets a test call
    // SetPasswords() again with another password.
    QFile::remove(target);
    if (!QFile::copy(dir->filePath(QStringLiteral("credenciais.db")), target))
        throw Exception(QStringLiteral("cannot copy the credential store to ") + target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

QSqlDatabase TTestDatabase::OpenReader(const QString &connectionName) const
{
    QSqlDatabase db;
    if (m_kind == TKind::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
        db.setDatabaseName(m_path);
        db.setUserName(QStringLiteral("KMR_LEITOR"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
    // The result of open() is not reported here; the caller finds a failure through isOpen() and
    // lastError() of the returned connection.
    db.open();
    return db;
}

QSqlDatabase TTestDatabase::OpenOwner(const QString &connectionName) const
{
    QSqlDatabase db;
    if (m_kind == TKind::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(m_path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName);
        db.setDatabaseName(m_path);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    }
    db.open();
    return db;
}

namespace {

// NVL(NULL, 5) gives 5 and NVL(3, 5) gives 3. The argument count is ignored because the function
// is registered for exactly two.
void SqlNvl(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void SqlToNumber(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
        sqlite3_result_null(ctx);
        break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        sqlite3_result_value(ctx, argv[0]);
        break;
    default:
        sqlite3_result_double(ctx, QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0]))).toDouble());
        break;
    }
}

} // namespace

bool TTestDatabase::RegisterOracleFunctions(QSqlDatabase &db)
{
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE"))
        return false;
    // The driver hands its handle over inside a QVariant; the type name is checked before the cast
    // below, which reads the stored pointer through data().
    const QVariant h = db.driver()->handle();
    if (qstrcmp(h.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *handle = *static_cast<sqlite3 *const *>(h.data());
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The functions belong to this one connection, so each connection that runs such queries has
    // to be registered after it is opened.
    return sqlite3_create_function_v2(handle, "NVL", 2, flags, nullptr, SqlNvl, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(handle, "TO_NUMBER", 1, flags, nullptr, SqlToNumber, nullptr, nullptr, nullptr) == SQLITE_OK;
}
