#pragma once
// Operators' credentials: each holds an operator code, the operator's name and an Argon2id hash
// (libsodium's crypto_pwhash_str format, salt and cost parameters included); a clear password is
// never stored. They live either in a small SQLite file that only this server opens (Open), or,
// for servers sharing a Firebird database, in its table CREDOPERADOR (OpenDatabase), which the
// screens' reader role cannot read; the failed log-in attempts are then counted there too
// (FALHALOGIN), for the whole group. A SQLite suite database is opened by every workstation, so
// its servers keep the file.
#include "ServerConfig.h"
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>

class TCallScope;
class TStore;

class TCredentialStore {
public:
    TCredentialStore();
    ~TCredentialStore();
    TCredentialStore(const TCredentialStore &) = delete;
    TCredentialStore &operator=(const TCredentialStore &) = delete;

    /** Opens (creating when absent) the store at `path` with its table CREDENCIAL. False, with
     *  ErrorString(), when the file cannot be opened or created. */
    bool Open(const QString &path);
    /** Keeps the credentials in the suite database of `db` (tables CREDOPERADOR, FALHALOGIN).
     *  Throws EStoreError when the tables cannot be read. */
    void OpenDatabase(std::shared_ptr<TStore> db);
    /** Copies into the database the entries of the credential file at `path` whose operator has
     *  none there yet (the database's own stay as they are); returns how many. Throws Exception
     *  when the file cannot be read. */
    int ImportFile(const QString &path);
    /** True when the credentials of a server with `config` live in its database: sessions shared
     *  on a Firebird database. */
    static bool InDatabase(const TServerConfig &config);
    /** Opens the store a server with `config` reads: the database (`db`; entries of the
     *  configured file not there yet are copied in first) or the file. False with ErrorString(). */
    bool OpenFor(const TServerConfig &config, std::shared_ptr<TStore> db);
    bool IsOpen() const;
    /** True when the failed attempts are counted in the database, for every server on it. */
    bool SharedAttempts() const;
    /** Which store this is, for the log: the file's path or "banco de dados". */
    QString Where() const;
    QString ErrorString() const;

    /** Creates or replaces the operator's entry with a fresh hash of `password`. Throws Exception
     *  when the store is not open or the hash cannot be made. The code is trimmed. */
    void SetPassword(const QString &op, const QString &name, const QString &password);
    /** True when `op` exists and `password` matches its hash. An unknown operator costs the same
     *  work as a known one, so the answer's timing does not reveal which codes exist. */
    bool Verify(const QString &op, const QString &password) const;
    /** The operator's name; empty when the operator is unknown. */
    QString OperatorName(const QString &op) const;
    /** True when the store has an entry for `op`. */
    bool Exists(const QString &op) const;

    /** The widest operator code the database keeps (CREDOPERADOR, FALHALOGIN). */
    static constexpr int MaxCodeChars = 20;
    /**
     * Database mode: one attempt of `op`, counted before its password is checked. While the code
     * is locked (until a time after `now`, ms) returns false with `until`; otherwise adds one
     * failure, sets the lock `lockFor(count)` ms from now (0 = none) and returns true with the
     * count. Of attempts on several servers at once each is counted (the database's row lock).
     */
    bool CountAttempt(const QString &op, qint64 now, const std::function<qint64(int)> &lockFor, qint64 &until, int &count,
                      TCallScope *call = nullptr);
    /** Database mode: a correct password clears the count of `op`. */
    void ClearAttempts(const QString &op, TCallScope *call = nullptr);

private:
    struct TRow { bool Found = false; QString Name; QByteArray Hash; };
    TRow Lookup(const QString &op) const;
    const QByteArray &DummyHash() const;

    QString m_path;
    std::shared_ptr<TStore> m_db;   // database mode; null = the file at m_path
    mutable qint64 m_lastPurge = 0;
    mutable QString m_error;
    mutable QMutex m_mutex;        // one statement at a time; each runs on its own short-lived connection
    mutable QByteArray m_dummyHash;
    mutable QMutex m_dummyMutex;
};
