-- Version 4 -> 5: the operators' credentials and the failed log-in attempts in the database, for
-- application servers that share it (a password set once serves every server; the lock counts the
-- attempts made on any of them).

-- Argon2id hashes in libsodium's crypto_pwhash_str format (salt and costs included), never a
-- password. Only the servers' owner reads it: the screens' reader role has no grant on it.
CREATE TABLE CREDOPERADOR (
    CDOPERADOR      VARCHAR(20)  NOT NULL PRIMARY KEY,
    NMOPERADOR      VARCHAR(60)  NOT NULL,
    DSHASH          VARCHAR(128) NOT NULL
);

-- Failed attempts in a row per operator code, known or not (counted before the password is
-- checked, cleared by a correct one); locked until NRBLOQUEIO, milliseconds since 1970-01-01 UTC
-- (0 = not locked); NRULTIMA the last attempt, for the deletion of old rows.
CREATE TABLE FALHALOGIN (
    CDOPERADOR      VARCHAR(20)  NOT NULL PRIMARY KEY,
    NRFALHAS        INTEGER      NOT NULL,
    NRBLOQUEIO      BIGINT       NOT NULL,
    NRULTIMA        BIGINT       NOT NULL
);
