// What a job's account costs in PostgreSQL against SQLite on this machine: one record of a
// fresh entry (a job not yet in the journal) on a journal already open, and opening the journal
// and recording, as the backend does for each job. The PostgreSQL server is the benchmark's own
// (as the tests start it: a Unix socket in a temporary folder, run as the postgres user; needs
// root), with its default durability, as the SQLite file has its own (WAL, synchronous FULL).
// Each PostgreSQL figure is paired with the SQLite one as its floor (bench/ratios.py).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "journal/Journal.h"
#include "tests/server/journal/JournalTestSupport.h"
#include "tests/support/PostgresServer.h"

namespace {

pgtest::PostgresServer* server = nullptr;
std::unique_ptr<journaltest::TempFolder> folder;

journal::Entry freshEntry() {
    static std::int64_t job = 0;
    ++job;
    return journaltest::entry(job, 1772355600 + job);
}

void recordEach(benchmark::State& state, const std::string& location) {
    auto journal = journal::openJournal(location, {.spool = ""});
    if (!journal) {
        state.SkipWithError(journal.reason().c_str());
        return;
    }
    for (auto _ : state) {
        if (!(*journal)->record(freshEntry())) state.SkipWithError("a record failed");
    }
}

void openAndRecordEach(benchmark::State& state, const std::string& location) {
    for (auto _ : state) {
        auto journal = journal::openJournal(location, {.spool = ""});
        if (!journal || !(*journal)->record(freshEntry())) state.SkipWithError("a record failed");
    }
}

std::string sqlitePath() { return *folder / "journal.sqlite"; }

void BM_Record_postgres(benchmark::State& state) { recordEach(state, server->location()); }
void BM_Record_postgres_floor(benchmark::State& state) { recordEach(state, sqlitePath()); }
void BM_OpenAndRecord_postgres(benchmark::State& state) {
    openAndRecordEach(state, server->location());
}
void BM_OpenAndRecord_postgres_floor(benchmark::State& state) {
    openAndRecordEach(state, sqlitePath());
}
BENCHMARK(BM_Record_postgres);
BENCHMARK(BM_Record_postgres_floor);
BENCHMARK(BM_OpenAndRecord_postgres);
BENCHMARK(BM_OpenAndRecord_postgres_floor);

}  // namespace

int main(int argc, char** argv) {
    if (std::optional<std::string> why = pgtest::PostgresServer::unavailable()) {
        std::fprintf(stderr, "journal_bench: %s\n", why->c_str());
        return 1;
    }
    pgtest::PostgresServer postgres;
    if (std::optional<std::string> why = postgres.start()) {
        std::fprintf(stderr, "journal_bench: PostgreSQL: %s\n", why->c_str());
        return 1;
    }
    setenv("PGPASSFILE", postgres.passfile().c_str(), 1);
    server = &postgres;
    folder = std::make_unique<journaltest::TempFolder>();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder.reset();
    return 0;
}
