// The journal of bench_minimal_journal_wrapper (bench/MinimalWrapper.c): the durable writes a
// backend wrapper that accounts its jobs cannot do without, done the way billingcode's SQLite
// journal does them (server/journal/SqliteJournal.cpp, Schema.cpp), and nothing else: the file
// opened (made when missing, with the schema of version 3), write-ahead log, synchronous FULL,
// each record its own BEGIN IMMEDIATE transaction: the first inserts the job's first attempt,
// the second updates that row found by the run's number (by job_uuid when the options give one,
// else by server and job number), each statement prepared for its record; the log checkpointed (TRUNCATE, without
// waiting) after the commit that brings it to 64 pages and never at close. The row's values are
// the job's arguments; the codes, whose reading and check are billingcode's own work, are
// empty. The file is $BC_BENCH_JOURNAL.
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// billingcode's: the pages of the log that start a checkpoint, and a writer's busy timeout.
enum { kCheckpointFrames = 64, kBusyTimeoutMs = 5000 };

static const char kSchema[] =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "CREATE TABLE entries (server TEXT NOT NULL, job_id INTEGER NOT NULL, time INTEGER NOT NULL, "
    "queue TEXT NOT NULL, user_name BLOB NOT NULL, title BLOB NOT NULL, copies INTEGER NOT NULL, "
    "pages INTEGER, main_code BLOB NOT NULL, sub_code BLOB NOT NULL, hold INTEGER NOT NULL, "
    "verdict TEXT NOT NULL, reason TEXT NOT NULL, backend_status INTEGER, job_uuid TEXT, "
    "run_id INTEGER, sides TEXT, number_up INTEGER, color_mode TEXT, media TEXT, "
    "impressions INTEGER, sheets INTEGER, colour_impressions INTEGER, amount INTEGER, "
    "currency TEXT, attempt INTEGER NOT NULL DEFAULT 1, latest INTEGER NOT NULL DEFAULT 1);"
    "CREATE INDEX entries_by_time ON entries (time);"
    "CREATE UNIQUE INDEX entries_by_uuid_attempt ON entries (job_uuid, attempt);"
    "CREATE UNIQUE INDEX entries_by_job_attempt ON entries (server, job_id, attempt) "
    "WHERE job_uuid IS NULL;"
    "INSERT INTO schema_version (version) VALUES (3);";

// A run's first record: its job's first attempt (a job the bench sends once); its second: the
// same row, found by the run's number, with the real backend's outcome.
#define BC_INSERT                                                                               \
    "INSERT INTO entries (server, job_id, time, queue, user_name, title, copies, pages, "       \
    "main_code, sub_code, hold, verdict, reason, backend_status, job_uuid, run_id, sides, "     \
    "number_up, color_mode, media, impressions, sheets, colour_impressions, amount, currency, " \
    "attempt, latest) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "    \
    "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, 1, 1) ON CONFLICT "
static const char kInsertByUuid[] = BC_INSERT
    "(job_uuid, attempt) DO NOTHING RETURNING attempt, latest";
static const char kInsertByJob[] = BC_INSERT
    "(server, job_id, attempt) WHERE job_uuid IS NULL DO NOTHING RETURNING attempt, latest";
#define BC_UPDATE                                                                              \
    "UPDATE entries SET time = ?3, queue = ?4, user_name = ?5, title = ?6, copies = ?7, "      \
    "pages = ?8, main_code = ?9, sub_code = ?10, hold = ?11, verdict = ?12, reason = ?13, "    \
    "backend_status = ?14, sides = ?17, number_up = ?18, color_mode = ?19, media = ?20, "      \
    "impressions = ?21, sheets = ?22, colour_impressions = ?23, amount = ?24, currency = ?25 " \
    "WHERE "
static const char kUpdateByUuid[] = BC_UPDATE
    "job_uuid = ?15 AND run_id = ?16 RETURNING attempt, latest";
static const char kUpdateByJob[] = BC_UPDATE
    "job_uuid IS NULL AND server = ?1 AND job_id = ?2 AND run_id = ?16 RETURNING attempt, latest";

struct minimal_journal {
    sqlite3* db;
    sqlite3_stmt* upsert;  // the statement of the record being written
    int records;           // the records written, each with its own statement, as billingcode's
    long long run;         // the run's number
    const char* path;
    char server[256];
    char uuid[128];  // the options' job-uuid, empty when they have none
    long long time;  // when the job started, as billingcode keeps it in both records
};

static int fail(struct minimal_journal* journal, const char* what) {
    fprintf(stderr, "ERROR: %s: %s: %s\n", journal->path, what,
            journal->db ? sqlite3_errmsg(journal->db) : "out of memory");
    return 1;
}

// After each commit, the checkpoint once the log has grown, without waiting for a reader.
static int after_commit(void* unused, sqlite3* db, const char* name, int frames) {
    (void)unused;
    if (frames < kCheckpointFrames) return SQLITE_OK;
    sqlite3_busy_timeout(db, 0);
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, NULL, NULL);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return SQLITE_OK;
}

// The job-uuid option's value, if `options` (cupsd's name=value list) has one.
static void find_uuid(const char* options, char* uuid, size_t size) {
    uuid[0] = '\0';
    for (const char* at = options; (at = strstr(at, "job-uuid=")) != NULL; at += 9) {
        if (at != options && at[-1] != ' ') continue;
        size_t length = strcspn(at + 9, " ");
        if (length > 0 && length < size) {
            memcpy(uuid, at + 9, length);
            uuid[length] = '\0';
        }
        return;
    }
}

// The schema's version in the file, 0 when it has none (a new file), -1 on failure.
static long long schema_version(sqlite3* db) {
    sqlite3_stmt* exists = NULL;
    long long version = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'",
                           -1, &exists, NULL) == SQLITE_OK &&
        sqlite3_step(exists) == SQLITE_ROW) {
        version = 0;
        if (sqlite3_column_int(exists, 0) != 0) {
            sqlite3_stmt* max = NULL;
            version = -1;
            if (sqlite3_prepare_v2(db, "SELECT max(version) FROM schema_version", -1, &max, NULL) ==
                    SQLITE_OK &&
                sqlite3_step(max) == SQLITE_ROW)
                version = sqlite3_column_int64(max, 0);
            sqlite3_finalize(max);
        }
    }
    sqlite3_finalize(exists);
    return version;
}

void minimal_journal_close(struct minimal_journal* journal) {
    if (journal == NULL) return;
    sqlite3_finalize(journal->upsert);
    sqlite3_close(journal->db);
    free(journal);
}

struct minimal_journal* minimal_journal_open(const char* options) {
    struct minimal_journal* journal = calloc(1, sizeof *journal);
    if (journal == NULL) return NULL;
    journal->path = getenv("BC_BENCH_JOURNAL");
    journal->time = (long long)time(NULL);
    if (journal->path == NULL || journal->path[0] == '\0') {
        fprintf(stderr, "ERROR: BC_BENCH_JOURNAL does not name the journal\n");
        free(journal);
        return NULL;
    }
    if (gethostname(journal->server, sizeof journal->server - 1) != 0)
        strcpy(journal->server, "localhost");
    find_uuid(options, journal->uuid, sizeof journal->uuid);

    int opened = sqlite3_open_v2(journal->path, &journal->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                                     SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE,
                                 NULL);
    int failed = opened != SQLITE_OK ? fail(journal, "cannot open") : 0;
    long long version = -1;
    if (!failed) {
        sqlite3_extended_result_codes(journal->db, 1);
        sqlite3_busy_timeout(journal->db, kBusyTimeoutMs);
        version = schema_version(journal->db);
        if (version < 0 || version > 3) failed = fail(journal, "cannot read its schema");
    }
    if (!failed) {
        int persist = 1;
        sqlite3_file_control(journal->db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        sqlite3_stmt* mode = NULL;
        int wal = sqlite3_prepare_v2(journal->db, "PRAGMA journal_mode = WAL", -1, &mode, NULL) ==
                      SQLITE_OK &&
                  sqlite3_step(mode) == SQLITE_ROW &&
                  sqlite3_stricmp((const char*)sqlite3_column_text(mode, 0), "wal") == 0;
        sqlite3_finalize(mode);
        if (!wal) failed = fail(journal, "cannot turn its write-ahead log on");
    }
    if (!failed) {
        sqlite3_db_config(journal->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, NULL);
        sqlite3_wal_hook(journal->db, after_commit, NULL);
        if (sqlite3_exec(journal->db, "PRAGMA synchronous = FULL", NULL, NULL, NULL) != SQLITE_OK)
            failed = fail(journal, "cannot set its synchronous mode");
    }
    if (!failed && version == 0) {
        // Another process may have made it meanwhile: the version is read again under the lock.
        if (sqlite3_exec(journal->db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK) {
            failed = fail(journal, "cannot create its schema");
        } else {
            version = schema_version(journal->db);
            if (version < 0 ||
                (version == 0 &&
                 sqlite3_exec(journal->db, kSchema, NULL, NULL, NULL) != SQLITE_OK) ||
                sqlite3_exec(journal->db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) {
                failed = fail(journal, "cannot create its schema");
                sqlite3_exec(journal->db, "ROLLBACK", NULL, NULL, NULL);
            }
        }
    }
    if (!failed && version != 0 && version != 3) {
        fprintf(stderr, "ERROR: %s: a journal of version %lld; this floor writes version 3 only\n",
                journal->path, version);
        failed = 1;
    }
    journal->run = ((long long)journal->time << 20 ^ (long long)getpid()) & 0x7fffffffffffffffLL;
    if (failed) {
        minimal_journal_close(journal);
        return NULL;
    }
    return journal;
}

int minimal_journal_record(struct minimal_journal* journal, char** argv, int backend_status) {
    const int first = journal->records++ == 0;
    const char* sql = first ? (journal->uuid[0] ? kInsertByUuid : kInsertByJob)
                            : (journal->uuid[0] ? kUpdateByUuid : kUpdateByJob);
    sqlite3_finalize(journal->upsert);
    journal->upsert = NULL;
    if (sqlite3_prepare_v2(journal->db, sql, -1, &journal->upsert, NULL) != SQLITE_OK)
        return fail(journal, "cannot record the entry");
    sqlite3_stmt* s = journal->upsert;
    const char* queue = getenv("PRINTER");
    sqlite3_bind_text(s, 1, journal->server, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, strtoll(argv[1], NULL, 10));
    sqlite3_bind_int64(s, 3, journal->time);
    sqlite3_bind_text(s, 4, queue ? queue : "", -1, SQLITE_STATIC);
    sqlite3_bind_blob(s, 5, argv[2], (int)strlen(argv[2]), SQLITE_STATIC);
    sqlite3_bind_blob(s, 6, argv[3], (int)strlen(argv[3]), SQLITE_STATIC);
    sqlite3_bind_int64(s, 7, strtoll(argv[4], NULL, 10));
    // billingcode's count of the pages (and what they make) goes here once the backend has had
    // the document.
    if (backend_status >= 0) {
        sqlite3_bind_int64(s, 8, 0);
        sqlite3_bind_int64(s, 21, 0);
        sqlite3_bind_int64(s, 22, 0);
        sqlite3_bind_int64(s, 23, 0);
    }
    sqlite3_bind_blob(s, 9, "", 0, SQLITE_STATIC);
    sqlite3_bind_blob(s, 10, "", 0, SQLITE_STATIC);
    sqlite3_bind_int(s, 11, 0);
    sqlite3_bind_text(s, 12, "printed", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 13, "none", -1, SQLITE_STATIC);
    if (backend_status >= 0) sqlite3_bind_int(s, 14, backend_status);
    if (journal->uuid[0]) sqlite3_bind_text(s, 15, journal->uuid, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 16, journal->run);
    sqlite3_bind_int64(s, 18, 1);
    if (sqlite3_exec(journal->db, "BEGIN IMMEDIATE", NULL, NULL, NULL) != SQLITE_OK)
        return fail(journal, "cannot record the entry");
    int stepped;
    while ((stepped = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (stepped != SQLITE_DONE ||
        sqlite3_exec(journal->db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) {
        fail(journal, "cannot record the entry");
        sqlite3_exec(journal->db, "ROLLBACK", NULL, NULL, NULL);
        return 1;
    }
    return 0;
}
