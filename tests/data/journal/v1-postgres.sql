-- A journal of schema version 1 in PostgreSQL: the statements the version-1 program ran to make
-- its schema, then the three entries of v1-sqlite.sql. The journal's tests run it as the
-- journal's own user (who owns the tables, as the program made them) and upgrade it.
CREATE TABLE schema_version (version integer NOT NULL);
CREATE TABLE entries (
  server text NOT NULL,
  job_id bigint NOT NULL,
  time bigint NOT NULL,
  queue text NOT NULL,
  user_name bytea NOT NULL,
  title bytea NOT NULL,
  copies bigint NOT NULL,
  pages bigint,
  main_code bytea NOT NULL,
  sub_code bytea NOT NULL,
  hold integer NOT NULL,
  verdict text NOT NULL,
  reason text NOT NULL,
  backend_status integer,
  PRIMARY KEY (server, job_id));
CREATE INDEX entries_by_time ON entries (time);
INSERT INTO schema_version (version) VALUES (1);
INSERT INTO entries (server, job_id, time, queue, user_name, title, copies, pages, main_code,
                     sub_code, hold, verdict, reason, backend_status) VALUES
  ('print1', 1, 1000, 'Office', 'alice'::bytea, 'a.pdf'::bytea, 2, 3,
   'ACME'::bytea, '42'::bytea, 0, 'printed', 'none', 0),
  ('print2', 1, 1001, 'Lab', 'bob'::bytea, 'b.ps'::bytea, 1, NULL,
   '\x410042ff'::bytea, '\x'::bytea, 1, 'held', 'journal-failed', NULL),
  ('print1', 2, 1002, 'Office', 'carol'::bytea, 'c.pdf'::bytea, 1, 0,
   'ACME'::bytea, '\x'::bytea, 0, 'cancelled', 'code-not-listed', NULL);
