-- Version 1 -> 2: the schema records its version. (kmr-dbtool adds the row of version 2 itself.)
CREATE TABLE VERSAOESQUEMA (
    NRVERSAO        INTEGER     NOT NULL PRIMARY KEY,
    DTHRAPLICACAO   TIMESTAMP   NOT NULL
);
