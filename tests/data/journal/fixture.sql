-- A small journal for billingcode-report's tests, loaded into the schema the journal makes.
-- Times in UTC. The report from 2026-03-01 to 2026-03-03 (UTC) counts jobs 1 to 4: job 5 was
-- cancelled, job 6 is the day before, job 7 the day after. Codes hold an escape byte, a comma
-- and quotes; job 2's pages are unknown.
INSERT INTO entries (server, job_id, time, queue, user_name, title, copies, pages, main_code,
                     sub_code, hold, verdict, reason, backend_status) VALUES
  -- 2026-03-01 09:00
  ('print1', 1, 1772355600, 'Office', CAST('alice' AS BLOB), CAST('a.pdf' AS BLOB), 2, 3,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'printed', 'none', 0),
  -- 2026-03-01 10:00
  ('print1', 2, 1772359200, 'Office', CAST('bob' AS BLOB), CAST('b.ps' AS BLOB), 1, NULL,
   CAST('ACME' AS BLOB), CAST('a,"b"' AS BLOB), 0, 'printed', 'none', 0),
  -- 2026-03-02 11:00
  ('print1', 3, 1772449200, 'Lab', CAST('alice' AS BLOB), CAST('c.pdf' AS BLOB), 3, 5,
   X'581b59', X'', 0, 'warned', 'missing-record', 0),
  -- 2026-03-02 12:00
  ('print2', 1, 1772452800, 'Office', CAST('carol' AS BLOB), CAST('d.pdf' AS BLOB), 1, 10,
   X'', X'', 0, 'printed', 'none', 0),
  -- 2026-03-03 08:00, cancelled
  ('print2', 2, 1772524800, 'Lab', CAST('bob' AS BLOB), CAST('e.pdf' AS BLOB), 1, 4,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'cancelled', 'code-not-listed', NULL),
  -- 2026-02-28 23:00
  ('print2', 3, 1772319600, 'Office', CAST('alice' AS BLOB), CAST('f.pdf' AS BLOB), 1, 100,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'printed', 'none', 0),
  -- 2026-03-04 00:00
  ('print1', 4, 1772582400, 'Office', CAST('alice' AS BLOB), CAST('g.pdf' AS BLOB), 1, 1000,
   CAST('ACME' AS BLOB), CAST('42' AS BLOB), 0, 'printed', 'none', 0);
