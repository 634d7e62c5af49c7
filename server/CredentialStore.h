#pragma once
// Operators' credentials: a small SQLite file that only the application server opens. Each row
// holds an operator code, the operator's name and an Argon2id hash (libsodium's crypto_pwhash_str
// format, salt and cost parameters included); a clear password is never stored.
#include <QMutex>
#include <QString>

class TCredentialStore {
public:
    TCredentialStore();
    ~TCredentialStore();
    TCredentialStore(const TCredentialStore &) = delete;
    TCredentialStore &operator=(const TCredentialStore &) = delete;

    /** Opens (creating when absent) the store at `path` with its table CREDENCIAL. False, with
     *  ErrorString(), when the file cannot be opened or created. */
    bool Open(const QString &path);
    bool IsOpen() const;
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

private:
    struct TRow { bool Found = false; QString Name; QByteArray Hash; };
    TRow Lookup(const QString &op) const;
    const QByteArray &DummyHash() const;

    QString m_path;
    mutable QString m_error;
    mutable QMutex m_mutex;        // one statement at a time; each runs on its own short-lived connection
    mutable QByteArray m_dummyHash;
    mutable QMutex m_dummyMutex;
};
