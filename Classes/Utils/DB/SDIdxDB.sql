-- The empty index database every StarDict dictionary's "<name>.sqlite" starts from.
-- Built into "SDIdxDB.sqlite" at build time; the loader itself creates no tables.

PRAGMA page_size = 4096;
PRAGMA journal_mode = DELETE;  -- built-in databases are opened read-only: no WAL side files
PRAGMA user_version = 1;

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

-- One row per head word. ZWORD compares without regard to (ASCII) case, so a lookup of "run"
-- finds "Run"; the unique index compares bytes, so "Run" and "run" are both kept while a head word
-- repeated exactly is refused with a constraint violation (and skipped by the import).
CREATE TABLE ZDICTINDEX (
    Z_PK    INTEGER PRIMARY KEY,
    ZDICTID INTEGER NOT NULL,
    ZWORD   TEXT NOT NULL COLLATE NOCASE,
    ZOFFSET INTEGER NOT NULL,
    ZLENGTH INTEGER NOT NULL
);
CREATE UNIQUE INDEX ZDICTINDEX_ZDICTID_ZWORD ON ZDICTINDEX (ZDICTID, ZWORD COLLATE BINARY);
-- The lookups: equality (and prefix LIKE) on the case-insensitive word within one dictionary.
CREATE INDEX ZDICTINDEX_LOOKUP ON ZDICTINDEX (ZDICTID, ZWORD COLLATE NOCASE);
