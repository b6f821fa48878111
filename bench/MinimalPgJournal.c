// The journal of bench_minimal_pg_journal_wrapper (bench/MinimalWrapper.c): the least a backend
// wrapper that accounts its jobs in a PostgreSQL database can cost, and nothing else: one
// connection to $BC_BENCH_PG (its session's time-outs in the start-up message, as billingcode
// sets them), then each record one autocommitted statement, one round trip each: an INSERT of
// the job's row before the real backend runs, and an UPDATE of what the run changed (its status
// and pages) after. The table (floor_entries) is made once by the benchmark, before the rounds;
// the floor checks no schema. The row's values are the job's arguments; the codes, whose
// reading and check are billingcode's own work, are empty.
#include <libpq-fe.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// The table, made by the benchmark (backend_bench.py) with this statement.
// CREATE TABLE floor_entries (server text NOT NULL, job_id bigint NOT NULL, time bigint NOT
//   NULL, queue text NOT NULL, user_name bytea NOT NULL, title bytea NOT NULL, copies bigint NOT
//   NULL, pages bigint, main_code bytea NOT NULL, sub_code bytea NOT NULL, hold integer NOT NULL,
//   verdict text NOT NULL, reason text NOT NULL, backend_status integer,
//   PRIMARY KEY (server, job_id))
static const char kInsert[] =
    "INSERT INTO floor_entries (server, job_id, time, queue, user_name, title, copies, "
    "main_code, sub_code, hold, verdict, reason) VALUES ($1, $2, $3, $4, $5, $6, $7, '', '', 0, "
    "'printed', 'none')";
static const char kUpdate[] =
    "UPDATE floor_entries SET pages = $3, backend_status = $4 WHERE server = $1 AND job_id = $2";

struct minimal_journal {
    PGconn* connection;
    char server[256];
    char time[32];  // when the job started, as billingcode keeps it in both records
};

static int fail(struct minimal_journal* journal, const char* what) {
    fprintf(stderr, "ERROR: %s: %s\n", what, PQerrorMessage(journal->connection));
    return 1;
}

void minimal_journal_close(struct minimal_journal* journal) {
    if (journal == NULL) return;
    PQfinish(journal->connection);
    free(journal);
}

struct minimal_journal* minimal_journal_open(const char* options) {
    (void)options;
    struct minimal_journal* journal = calloc(1, sizeof *journal);
    if (journal == NULL) return NULL;
    const char* location = getenv("BC_BENCH_PG");
    if (location == NULL || location[0] == '\0') {
        fprintf(stderr, "ERROR: BC_BENCH_PG does not name the database\n");
        free(journal);
        return NULL;
    }
    if (gethostname(journal->server, sizeof journal->server - 1) != 0)
        strcpy(journal->server, "localhost");
    snprintf(journal->time, sizeof journal->time, "%lld", (long long)time(NULL));
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", "options", NULL};
    const char* values[] = {"3", "floor", location, "-c statement_timeout=20s -c lock_timeout=10s",
                            NULL};
    journal->connection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(journal->connection) != CONNECTION_OK) {
        fail(journal, "cannot connect");
        minimal_journal_close(journal);
        return NULL;
    }
    return journal;
}

int minimal_journal_record(struct minimal_journal* journal, char** argv, int backend_status) {
    const char* queue = getenv("PRINTER");
    char status[16];
    snprintf(status, sizeof status, "%d", backend_status);
    PGresult* result;
    if (backend_status < 0) {
        const char* values[7] = {journal->server, argv[1], journal->time, queue ? queue : "",
                                 argv[2],         argv[3], argv[4]};
        result = PQexecParams(journal->connection, kInsert, 7, NULL, values, NULL, NULL, 0);
    } else {
        // billingcode's count of the pages goes here once the backend has had the document.
        const char* values[4] = {journal->server, argv[1], "0", status};
        result = PQexecParams(journal->connection, kUpdate, 4, NULL, values, NULL, NULL, 0);
    }
    const int ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    return ok ? 0 : fail(journal, "cannot record the entry");
}
