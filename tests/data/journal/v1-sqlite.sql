-- A journal of schema version 1 as an SQLite file: the statements the version-1 program ran to
-- make its schema (and its write-ahead log), then three entries. The journal's tests make the
-- file from this and upgrade it; v1-postgres.sql is the same journal in PostgreSQL.
PRAGMA journal_mode = WAL;
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE entries (
  server TEXT NOT NULL,
  job_id INTEGER NOT NULL,
  time INTEGER NOT NULL,
  queue TEXT NOT NULL,
  user_name BLOB NOT NULL,
  title BLOB NOT NULL,
  copies INTEGER NOT NULL,
  pages INTEGER,
  main_code BLOB NOT NULL,
  sub_code BLOB NOT NULL,
  hold INTEGER NOT NULL,
  verdict TEXT NOT NULL,
  reason TEXT NOT NULL,
  backend_status INTEGER,
  PRIMARY KEY (server, job_id));
CREATE INDEX entries_by_time ON entries (time);
INSERT INTO schema_version (version) VALUES (1);
-- Job 1 of two servers; a code of any bytes, unknown pages, no backend status.
INSERT INTO entries (server, job_id, time, queue, user_name, title, copies, pages, main_code,
                     sub_code, hold, verdict, reason, backend_status) VALUES
  ('print1', 1, 1000, 'Office', CAST('alice' AS BLOB), CAST('a.pdf' AS BLOB), 2, 3,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'printed', 'none', 0),
  ('print2', 1, 1001, 'Lab', CAST('bob' AS BLOB), CAST('b.ps' AS BLOB), 1, NULL,
   X'410042ff', X'', 1, 'held', 'journal-failed', NULL),
  ('print1', 2, 1002, 'Office', CAST('carol' AS BLOB), CAST('c.pdf' AS BLOB), 1, 0,
   CAST('ACME' AS BLOB), X'', 0, 'cancelled', 'code-not-listed', NULL);
