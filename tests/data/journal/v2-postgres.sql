-- A journal of schema version 2 in PostgreSQL: the statements the version-2 program ran to make
-- its schema in an empty database, then the four entries of v2-sqlite.sql. The journal's tests
-- run it as the journal's own user (who owns the tables, as the program made them) and upgrade
-- it.
CREATE TABLE schema_version (version integer NOT NULL);
CREATE TABLE entries (server text NOT NULL, job_id bigint NOT NULL, time bigint NOT NULL,
  queue text NOT NULL, user_name bytea NOT NULL, title bytea NOT NULL, copies bigint NOT NULL,
  pages bigint, main_code bytea NOT NULL, sub_code bytea NOT NULL, hold integer NOT NULL,
  verdict text NOT NULL, reason text NOT NULL, backend_status integer, job_uuid text);
CREATE INDEX entries_by_time ON entries (time);
CREATE UNIQUE INDEX entries_by_uuid ON entries (job_uuid);
CREATE UNIQUE INDEX entries_by_job ON entries (server, job_id) WHERE job_uuid IS NULL;
INSERT INTO schema_version (version) VALUES (2);
INSERT INTO entries (server, job_id, time, queue, user_name, title, copies, pages, main_code,
                     sub_code, hold, verdict, reason, backend_status, job_uuid) VALUES
  ('print1', 1, 1000, 'Office', 'alice'::bytea, 'a.pdf'::bytea, 2, 3,
   'ACME'::bytea, '42'::bytea, 0, 'printed', 'none', 0,
   'urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a1'),
  ('print2', 1, 1001, 'Lab', 'bob'::bytea, 'b.ps'::bytea, 1, NULL,
   '\x410042ff'::bytea, '\x'::bytea, 1, 'held', 'journal-failed', NULL, NULL),
  ('print1', 2, 1002, 'Office', 'carol'::bytea, 'c.pdf'::bytea, 1, 0,
   'ACME'::bytea, '\x'::bytea, 0, 'cancelled', 'code-not-listed', NULL,
   'urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a2'),
  ('print1', 1, 1003, 'Office', 'dave'::bytea, 'd.pdf'::bytea, 1, 1,
   'ACME'::bytea, '42'::bytea, 0, 'printed', 'none', 0,
   'urn:uuid:3c1f6d2e-8f4a-3b7c-9d10-0000000000a3');
