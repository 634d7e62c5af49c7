-- Version 3 -> 4: the answers of the saves the workstations named.
-- The saves the workstations named (a random identifier per save, the same for every repetition
-- of it), each with its answer, written in the save's own transaction: a save repeated after its
-- answer was lost is answered from here and writes nothing. Kept at least a day.
CREATE TABLE CHAMADAGRAVADA (
    DSIDCHAMADA     VARCHAR(64) NOT NULL,
    CDOPERADOR      VARCHAR(40) NOT NULL,
    DTHRCHAMADA     TIMESTAMP   NOT NULL,
    BLRESPOSTA      BLOB,
    PRIMARY KEY (DSIDCHAMADA, CDOPERADOR)
);
CREATE INDEX IX_CHAMADAGRAVADA_DTHR ON CHAMADAGRAVADA (DTHRCHAMADA);
