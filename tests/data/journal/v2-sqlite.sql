-- A journal of schema version 2 as an SQLite file: the statements the version-2 program ran to
-- make its schema (and its write-ahead log), then four entries. The journal's tests make the
-- file from this and upgrade it; v2-postgres.sql is the same journal in PostgreSQL.
PRAGMA journal_mode = WAL;
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE entries (server TEXT NOT NULL, job_id INTEGER NOT NULL, time INTEGER NOT NULL,
  queue TEXT NOT NULL, user_name BLOB NOT NULL, title BLOB NOT NULL, copies INTEGER NOT NULL,
  pages INTEGER, main_code BLOB NOT NULL, sub_code BLOB NOT NULL, hold INTEGER NOT NULL,
  verdict TEXT NOT NULL, reason TEXT NOT NULL, backend_status INTEGER, job_uuid TEXT);
CREATE INDEX entries_by_time ON entries (time);
CREATE UNIQUE INDEX entries_by_uuid ON entries (job_uuid);
CREATE UNIQUE INDEX entries_by_job ON entries (server, job_id) WHERE job_uuid IS NULL;
INSERT INTO schema_version (version) VALUES (2);
-- Job 1 of two servers (print1's with its UUID, print2's written without one); a code of any
-- bytes, unknown pages, no backend status; print1's job 1 again under another UUID (cupsd
-- numbering from 1 again), a job of its own.
INSERT INTO entries (server, job_id, time, queue, user_name, title, copies, pages, main_code,
                     sub_code, hold, verdict, reason, backend_status, job_uuid) VALUES
  ('print1', 1, 1000, 'Office', CAST('alice' AS BLOB), CAST('a.pdf' AS BLOB), 2, 3,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'printed', 'none', 0,
   'urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a1'),
  ('print2', 1, 1001, 'Lab', CAST('bob' AS BLOB), CAST('b.ps' AS BLOB), 1, NULL,
   X'410042ff', X'', 1, 'held', 'journal-failed', NULL, NULL),
  ('print1', 2, 1002, 'Office', CAST('carol' AS BLOB), CAST('c.pdf' AS BLOB), 1, 0,
   CAST('ACME' AS BLOB), X'', 0, 'cancelled', 'code-not-listed', NULL,
   'urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a2'),
  ('print1', 1, 1003, 'Office', CAST('dave' AS BLOB), CAST('d.pdf' AS BLOB), 1, 1,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'printed', 'none', 0,
   'urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a3');
