#pragma once
// Temporary suite databases for tests: a SQLite file or an embedded Firebird database with the
// module's schema and, optionally, the demo data, in a QTemporaryDir removed with the object.
// Each dialect's database is built once per test process and copied for every test, so each
// test starts from the same data and tests do not depend on each other.
#include "ServerConfig.h"
#include <QDate>
#include <QList>
#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

class TTestDatabase {
public:
    enum class TKind { SQLite, Firebird };

    /** SQLite always; Firebird when this build and machine can create embedded databases. */
    static QList<TKind> Kinds();
    static QString KindName(TKind kind);   // "sqlite" / "firebird" (row names of data tables)
    /** The demo data's processing date, which tests fix as the server's date. */
    static QDate DemoDate() { return QDate(2025, 3, 14); }

    explicit TTestDatabase(TKind kind, bool demo = true);
    ~TTestDatabase();

    bool IsValid() const { return m_error.isEmpty(); }
    const QString &ErrorString() const { return m_error; }
    TKind Kind() const { return m_kind; }

    /** Server settings for this database: dialect, path, credential store in the same folder,
     *  fixed date DemoDate(), loopback on any free port. */
    TServerConfig Config() const;
    QString Path() const { return m_path; }
    QString Dir() const { return m_dir.path(); }

    /** Gives every operator of the database `password` in the credential store of Config(). */
    void SetPasswords(const QString &password) const;

    /**
     * A connection opened the way the screens open the database: SQLite read-only; Firebird as
     * the reader user KMR_LEITOR. The caller removes it (QSqlDatabase::removeDatabase).
     */
    QSqlDatabase OpenReader(const QString &connectionName) const;
    /** A connection with the server's rights (for tests that inspect stored rows). */
    QSqlDatabase OpenOwner(const QString &connectionName) const;

    /** Registers NVL(a, b) and TO_NUMBER(x) on a SQLite connection, as the screens' lookup
     *  queries need them to run the Oracle texts. False when `db` is not an open SQLite one. */
    static bool RegisterOracleFunctions(QSqlDatabase &db);

private:
    TKind m_kind;
    QTemporaryDir m_dir;
    QString m_path;
    QString m_error;
};

// Data tables of the tests have a column of database kinds.
Q_DECLARE_METATYPE(TTestDatabase::TKind)
