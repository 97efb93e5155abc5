-- The empty index database every StarDict dictionary's "<name>.sqlite" starts from.
-- Built into "SDIdxDB.sqlite" at build time; the loader itself creates no tables.

PRAGMA page_size = 4096;
PRAGMA journal_mode = DELETE;  -- built-in databases are opened read-only: no WAL side files
PRAGMA user_version = 3;

-- Dictionaries whose index was imported completely (the row is written last).
CREATE TABLE ZDICTLIST (
    Z_PK          INTEGER PRIMARY KEY,
    ZDICTID       INTEGER NOT NULL UNIQUE,
    ZDICTNAME     TEXT NOT NULL,
    ZVERSION      TEXT,
    ZWORDCOUNT    INTEGER,
    ZSYNWORDCOUNT INTEGER,
    ZAUTHOR       TEXT,
    ZDESCRIPTION  TEXT,
    ZDATE         TEXT,
    ZSAMETYPESEQ  TEXT,
    ZDICTTYPE     TEXT,
    ZBOOKNAME     TEXT
);
CREATE INDEX ZDICTLIST_ZDICTNAME ON ZDICTLIST (ZDICTNAME);

-- One row per head word. ZFOLDEDWORD is the word's case-folded key (Unicode folding, filled by the
-- import), so a lookup of "ecole" or "ÉCOLE" finds "école". The unique index compares bytes, so
-- "Run" and "run" are both kept while a head word repeated exactly is refused with a constraint
-- violation (and skipped by the import). Databases made before the folded key existed lack the
-- column; the loader then compares ZWORD without regard to ASCII case.
CREATE TABLE ZDICTINDEX (
    Z_PK        INTEGER PRIMARY KEY,
    ZDICTID     INTEGER NOT NULL,
    ZWORD       TEXT NOT NULL COLLATE NOCASE,
    ZOFFSET     INTEGER NOT NULL,
    ZLENGTH     INTEGER NOT NULL,
    ZFOLDEDWORD TEXT COLLATE NOCASE
);
CREATE UNIQUE INDEX ZDICTINDEX_ZDICTID_ZWORD ON ZDICTINDEX (ZDICTID, ZWORD COLLATE BINARY);
-- The lookups: equality (and prefix LIKE) on the folded word within one dictionary.
CREATE INDEX ZDICTINDEX_FOLDED ON ZDICTINDEX (ZDICTID, ZFOLDEDWORD);

-- Size and modification time (nanoseconds) of ".dict" and ".idx" when the index was built (-1: no
-- ".idx"): files replaced in place no longer match the offsets above, and the index is built
-- again. Databases made before this table existed get it when they are next opened for writing.
CREATE TABLE ZSOURCEFILES (
    ZDICTID    INTEGER PRIMARY KEY,
    ZDICTSIZE  INTEGER NOT NULL,
    ZDICTMTIME INTEGER NOT NULL,
    ZIDXSIZE   INTEGER NOT NULL,
    ZIDXMTIME  INTEGER NOT NULL
);
