#include "PostgresJournal.h"

#include <libpq-fe.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "Libpq.h"
#include "Migration.h"
#include "Schema.h"
#include "SqliteJournal.h"
#include "base/VisibleText.h"

namespace journal::detail {
namespace {

// The advisory lock that one schema creation or upgrade holds at a time: "bcschema".
constexpr const char* kSchemaLock = "7090751361716364641";

// A connection attempt that failed after this long waited out its connect timeout (libpq counts
// it in whole seconds from its shortest, 2 s, so such an attempt lasts longer than this), or a
// network or name look-up as slow: the server, or the way to it, does not answer. One that the
// server refused, or that found no server, fails within milliseconds.
constexpr std::chrono::milliseconds kUnansweredAttempt{1000};

struct ConnectionDeleter {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;

struct ResultDeleter {
    void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using QueryResult = std::unique_ptr<PGresult, ResultDeleter>;

// `text` with every copy of `secret` taken out (a password libpq may have read from its file or
// the environment, should a message ever hold it).
std::string withoutSecret(std::string text, const char* secret) {
    if (secret == nullptr || *secret == '\0') return text;
    const std::string s = secret;
    for (std::size_t at; (at = text.find(s)) != std::string::npos;)
        text.replace(at, s.size(), "***");
    return text;
}

// libpq's messages end with a line break; ours are one line.
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

// Each bound column's parameter type, so that a statement may leave some out (an UPDATE keeps
// the key).
const std::vector<Oid>& entryTypes() {
    static const std::vector<Oid> types = [] {
        std::vector<Oid> made;
        for (int i = 0; i < kBoundColumnCount; ++i) {
            const std::string_view type = kEntryColumns[i].postgres;
            made.push_back(type.starts_with("bigint")    ? 20
                           : type.starts_with("integer") ? 23
                           : type.starts_with("bytea")   ? 17
                                                         : 25);  // text
        }
        return made;
    }();
    return types;
}

// The server options (`options`) that `location` gives, or PGOPTIONS where it gives none: the
// connection sets its own after them, and would otherwise replace them.
std::string locationOptions(const std::string& location) {
    PQconninfoOption* options = PQconninfoParse(location.c_str(), nullptr);
    std::string found;
    bool given = false;
    for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
        if (option->val == nullptr || *option->val == '\0') continue;
        if (std::strcmp(option->keyword, "options") == 0) {
            found = option->val;
            given = true;
        } else if (std::strcmp(option->keyword, "dbname") == 0 && isPostgresLocation(option->val)) {
            // A keyword form whose dbname is itself a location: what that says wins.
            found = locationOptions(option->val);
            given = !found.empty();
        }
    }
    PQconninfoFree(options);
    if (given) return found;
    const char* environment = std::getenv("PGOPTIONS");
    return environment ? environment : "";
}

// The rows a reader fetches from its cursor at a time: its memory is one batch, whatever the
// range, and a range of a million entries is a thousand round trips, not a million.
constexpr int kFetchRows = 1000;

// One row of a result.
class ResultRow : public EntryRow {
public:
    ResultRow(const PGresult* result, int row) : result_(result), row_(row) {}
    std::string text(int column) const override {
        return std::string(PQgetvalue(result_, row_, column), PQgetlength(result_, row_, column));
    }
    std::string bytes(int column) const override {
        std::size_t length = 0;
        unsigned char* decoded = PQunescapeBytea(
            reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row_, column)), &length);
        if (decoded == nullptr) return {};
        std::string value(reinterpret_cast<const char*>(decoded), length);
        PQfreemem(decoded);
        return value;
    }
    std::int64_t number(int column) const override {
        return std::strtoll(PQgetvalue(result_, row_, column), nullptr, 10);
    }
    bool isNull(int column) const override { return PQgetisnull(result_, row_, column); }

private:
    const PGresult* result_;  // not owned: the caller's result outlives the row
    int row_;
};

class PostgresJournal final : public Journal {
public:
    PostgresJournal(std::string location, OpenOptions options)
        : location_(std::move(location)),
          shown_(redactedLocation(location_)),
          options_(std::move(options)),
          sessionOptions_(locationOptions(location_)) {}

    // Connects (when not connected) and, unless `checkSchema` is false, makes the schema ready;
    // the reason when it cannot. A writer's first record checks the schema in the round trip
    // that sends it (sendFirst), so that opening the journal costs the server no round trip.
    // After an attempt that found no answer within the connect timeout it fails at once: each
    // further attempt would cost the job as long again (a server that accepts and never answers,
    // as a stopped one does, takes the whole timeout every time), so the job's later records go
    // to the spool without waiting. A journal opened anew (the next job) tries again.
    Status connect(bool checkSchema = true);

    using Journal::record;
    Status record(Entry& entry) override;
    Status forEachEntry(std::int64_t from, std::int64_t to,
                        const std::function<Status(const Entry&)>& take) override;
    Result<std::size_t> flush() override;
    std::string notice() const override { return notice_; }
    // Whether the last connect failed because the server refused the journal for a lasting
    // reason (a newer schema, no rights): no outage, so no spool would help.
    [[nodiscard]] bool refused() const noexcept { return refused_; }

private:
    class Schema;

    // Sends `batch` in one transaction: all of it is committed, or none. Each entry has its
    // run; sent_ is then the attempt the server recorded the last one as.
    Status send(const std::vector<Entry>& batch);
    Status sendOnce(const std::vector<Entry>& batch);
    // Sends the first statement of `values` in one round trip with the check that the schema is
    // this program's: a pipeline of the two, which the server runs as one implicit transaction,
    // so that a schema that is not (missing, older, newer) takes no row. Its result, or none
    // when the check failed for want of a schema this program writes (then prepareSchema()
    // says what to do).
    Result<QueryResult> sendFirst(const char* statement, const char* const* values,
                                  const int* lengths, const int* formats);
    // The spool, opened at the first need; none when no spool is set.
    Result<SqliteJournal*> spool();
    Status prepareSchema();
    // Why `what` failed: the connection's last error, or `result`'s where one is given (a
    // pipeline's results are read on after the one that failed, which clears the former).
    [[nodiscard]] Failure failure(const std::string& what, const PGresult* result = nullptr) const;
    // Runs `sql`; the SQLSTATE of a failed statement is kept for outage().
    QueryResult execute(const char* sql) {
        QueryResult result(PQexec(connection_.get(), sql));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
            lastFailedState_ = state ? state : "";
        }
        return result;
    }
    // Whether the statement that failed last failed because the server went away or could not
    // serve for a while: the connection broke, the server is shutting down or restarting
    // (class 57: operator intervention, which also takes in a cancelled or timed-out
    // statement), a connection fault (08), too few resources (53), or a lock not had in time.
    [[nodiscard]] bool outage() const {
        if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) return true;
        const std::string& state = lastFailedState_;
        return state.starts_with("57") || state.starts_with("08") || state.starts_with("53") ||
               state == "55P03";
    }
    // Ends a connect() that failed after the server answered: refused() tells why.
    Status connectFailed(Status why) {
        refused_ = !outage();
        connection_.reset();
        return why;
    }
    bool commandOk(const char* sql) {
        QueryResult result = execute(sql);
        return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    }

    std::string location_;  // as configured; never shown
    std::string shown_;     // the location as texts show it
    OpenOptions options_;
    std::string sessionOptions_;  // the server options the location gives (locationOptions)
    Connection connection_;
    std::unique_ptr<SqliteJournal> spool_;
    std::string notice_;
    std::string lastFailedState_;  // the SQLSTATE of the last statement that failed
    std::string unanswered_;       // why an attempt found no answer in time; empty: none did
    // The run record() has just made for its entry, until it is first sent: no store has a row
    // of it, so its first statement is an insert. 0: none.
    std::int64_t freshRun_ = 0;
    struct Sent {
        std::int64_t attempt = 0;
        bool latest = true;
    } sent_;                    // the attempt and latest the server gave the last entry sent
    int version_ = 0;           // the version of the schema it holds (a reader's may be older)
    bool schemaReady_ = false;  // whether version_ has been read (or the schema made) yet
    bool refused_ = false;
};

Failure PostgresJournal::failure(const std::string& what, const PGresult* result) const {
    std::string why = result != nullptr && *PQresultErrorMessage(result) != '\0'
                          ? oneLine(PQresultErrorMessage(result))
                      : connection_ ? oneLine(PQerrorMessage(connection_.get()))
                                    : "not connected";
    why = withoutSecret(why, connection_ ? PQpass(connection_.get()) : nullptr);
    why = withoutSecret(why, std::getenv("PGPASSWORD"));
    return Failure{shown_ + ": " + what + ": " + why};
}

Status PostgresJournal::connect(bool checkSchema) {
    if (connection_ && PQstatus(connection_.get()) == CONNECTION_OK) {
        if (!checkSchema || schemaReady_) return {};
        if (Status schema = prepareSchema(); !schema) return connectFailed(schema);
        return {};
    }
    connection_.reset();
    refused_ = false;
    if (!unanswered_.empty())
        return Failure{unanswered_ + " (not tried again: each attempt would wait as long)"};
    // The location comes after these defaults so that what it says wins over them.
    const std::string timeout = std::to_string(options_.connectTimeoutSeconds);
    // A statement that waits on a lock for long fails rather than holding the queue: set in the
    // start-up message, which costs no round trip of its own. The location's own options (or
    // PGOPTIONS) still apply, after these.
    const std::string session = "-c statement_timeout=20s -c lock_timeout=10s" +
                                (sessionOptions_.empty() ? std::string() : " " + sessionOptions_);
    // The texts of server and queue names go as UTF-8, whatever the location says.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname",
                              "client_encoding", "options",          nullptr};
    const char* values[] = {timeout.c_str(), "billingcode",   location_.c_str(),
                            "UTF8",          session.c_str(), nullptr};
    const auto started = std::chrono::steady_clock::now();
    Connection connection(PQconnectdbParams(keywords, values, /*expand_dbname=*/1));
    if (!connection)
        return Failure{shown_ +
                       ": cannot connect: " + libpqUnavailable().value_or("out of memory")};
    // A connection pooler may refuse server options in the start-up message (one that passes
    // no startup parameter it does not know): the time-outs are then set once connected, as
    // statements, at one round trip's cost.
    bool setAfter = false;
    if (PQstatus(connection.get()) != CONNECTION_OK &&
        std::strstr(PQerrorMessage(connection.get()), "unsupported startup parameter: options")) {
        keywords[4] = nullptr;
        connection.reset(PQconnectdbParams(keywords, values, /*expand_dbname=*/1));
        setAfter = true;
    }
    connection_ = std::move(connection);
    if (PQstatus(connection_.get()) != CONNECTION_OK) {
        Failure why = failure("cannot connect");
        if (std::chrono::steady_clock::now() - started >= kUnansweredAttempt)
            unanswered_ = why.reason;
        connection_.reset();
        return why;
    }
    lastFailedState_.clear();
    if (setAfter && !commandOk("SET statement_timeout = '20s'; SET lock_timeout = '10s'"))
        return connectFailed(failure("cannot set up the connection"));
    if (!checkSchema || schemaReady_) return {};
    if (Status schema = prepareSchema(); !schema) return connectFailed(schema);
    return {};
}

// The PostgreSQL database's side of the schema's creation and upgrades. One server at a time
// holds the advisory lock, taken inside the transaction so that its commit or rollback releases
// it; servers that start together wait for it and then find the work done.
class PostgresJournal::Schema final : public SchemaStore {
public:
    explicit Schema(PostgresJournal& journal) : journal_(journal) {}

    Dialect dialect() const override { return Dialect::Postgres; }
    const std::string& name() const override { return journal_.shown_; }

    Result<long long> version() override {
        // The common case in one round trip: the table is there, at this program's version.
        QueryResult current =
            journal_.execute("SELECT coalesce(max(version), 0) FROM schema_version");
        if (PQresultStatus(current.get()) == PGRES_TUPLES_OK)
            return std::atoll(PQgetvalue(current.get(), 0, 0));
        const char* state = PQresultErrorField(current.get(), PG_DIAG_SQLSTATE);
        if (state == nullptr || std::strcmp(state, "42P01") != 0)  // not undefined_table
            return journal_.failure("cannot read its schema version");
        return 0LL;
    }

    Status begin() override {
        if (!journal_.commandOk("BEGIN")) return journal_.failure("cannot create its schema");
        QueryResult lock = journal_.execute(
            (std::string("SELECT pg_advisory_xact_lock(") + kSchemaLock + ")").c_str());
        if (PQresultStatus(lock.get()) != PGRES_TUPLES_OK) {
            Failure why = journal_.failure("cannot lock its schema");
            rollBack();
            return why;
        }
        return {};
    }

    Result<long long> versionUnderLock() override {
        // A query of the catalog's tables, not to_regclass: after waiting for the lock, this
        // statement's snapshot sees the table another server just made; the catalog cache that
        // to_regclass reads may not yet.
        QueryResult exists = journal_.execute(
            "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
            "ON n.oid = c.relnamespace WHERE c.relname = 'schema_version' "
            "AND n.nspname = current_schema())");
        if (PQresultStatus(exists.get()) != PGRES_TUPLES_OK)
            return journal_.failure("cannot read its schema");
        if (std::strcmp(PQgetvalue(exists.get(), 0, 0), "t") != 0) return 0LL;
        QueryResult version =
            journal_.execute("SELECT coalesce(max(version), 0) FROM schema_version");
        if (PQresultStatus(version.get()) != PGRES_TUPLES_OK)
            return journal_.failure("cannot read its schema version");
        return std::atoll(PQgetvalue(version.get(), 0, 0));
    }

    Status run(const std::string& sql, const std::string& what) override {
        if (!journal_.commandOk(sql.c_str())) return journal_.failure(what);
        return {};
    }

    void rollBack() override { journal_.commandOk("ROLLBACK"); }

private:
    PostgresJournal& journal_;
};

Status PostgresJournal::prepareSchema() {
    Schema store(*this);
    Result<int> version = detail::prepareSchema(store, options_.write);
    if (!version) return version.failure();
    version_ = *version;
    schemaReady_ = true;
    return {};
}

Result<QueryResult> PostgresJournal::sendFirst(const char* statement, const char* const* values,
                                               const int* lengths, const int* formats) {
    PGconn* connection = connection_.get();
    // A division by zero when the version is not this program's: the check fails, and with it
    // the pipeline's transaction, before the entry's statement runs.
    static const std::string kCheck =
        "SELECT 1 / (CASE WHEN coalesce(max(version), 0) = " + std::to_string(kSchemaVersion) +
        " THEN 1 ELSE 0 END) FROM schema_version";
    lastFailedState_.clear();
    const bool sent = PQenterPipelineMode(connection) == 1 &&
                      PQsendQueryParams(connection, kCheck.c_str(), 0, nullptr, nullptr, nullptr,
                                        nullptr, 0) == 1 &&
                      PQsendQueryParams(connection, statement, kBoundColumnCount,
                                        entryTypes().data(), values, lengths, formats, 0) == 1 &&
                      PQpipelineSync(connection) == 1;
    // The results in order: the check's, the statement's, then the sync's; each but the sync's
    // followed by a null.
    QueryResult check, recorded;
    bool synced = false;
    for (int query = 0; sent && query < 3;) {
        QueryResult result(PQgetResult(connection));
        if (!result) {
            if (PQstatus(connection) != CONNECTION_OK) break;
            ++query;
            continue;
        }
        const ExecStatusType status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC) {
            synced = true;
            break;
        }
        if (status == PGRES_FATAL_ERROR && lastFailedState_.empty()) {
            const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
            lastFailedState_ = state ? state : "";
        }
        QueryResult& slot = query == 0 ? check : recorded;
        if (!slot) slot = std::move(result);
    }
    const bool left = PQexitPipelineMode(connection) == 1;
    if (!sent || !synced || !left) {
        Failure why = failure("cannot record the entry", check ? check.get() : recorded.get());
        if (PQstatus(connection) != CONNECTION_OK) connection_.reset();
        return why;
    }
    if (PQresultStatus(check.get()) != PGRES_TUPLES_OK) {
        // No schema (undefined_table), or one of another version (the division by zero):
        // prepareSchema() makes it, upgrades it or refuses it.
        if (lastFailedState_ == "42P01" || lastFailedState_ == "22012") return QueryResult{};
        return connectFailed(failure("cannot read its schema version", check.get())).failure();
    }
    version_ = kSchemaVersion;
    schemaReady_ = true;
    return recorded;
}

Status PostgresJournal::send(const std::vector<Entry>& batch) {
    // A connection made earlier may have been closed by the server since (a restart, an idle
    // timeout): such a failure is tried once more on a fresh connection.
    const bool reused = connection_ != nullptr;
    Status sent = sendOnce(batch);
    // Whether a failed attempt's commit reached the server is not known: sent again, the run
    // is looked for first.
    freshRun_ = 0;
    if (!sent && reused && !connection_ && !refused_) sent = sendOnce(batch);
    return sent;
}

Status PostgresJournal::sendOnce(const std::vector<Entry>& batch) {
    // One entry is one statement in the common case, atomic on its own: autocommitted, without
    // a transaction's BEGIN and COMMIT round trips; and the first, its schema not yet checked,
    // goes with the check (sendFirst). A batch (the spool's) is one transaction.
    const bool single = batch.size() == 1;
    if (Status connected = connect(/*checkSchema=*/!single); !connected) return connected;
    // The statements in the order they are tried (Schema.h), by whether the entry has a UUID.
    static const std::string kUpdate[2] = {updateAttempt(Dialect::Postgres, false),
                                           updateAttempt(Dialect::Postgres, true)},
                             kFirst[2] = {insertFirstAttempt(Dialect::Postgres, false),
                                          insertFirstAttempt(Dialect::Postgres, true)},
                             kNext[2] = {insertNextAttempt(Dialect::Postgres, false),
                                         insertNextAttempt(Dialect::Postgres, true)};
    const std::vector<Oid>& kTypes = entryTypes();
    if (!single && !commandOk("BEGIN")) {
        Failure why = failure("cannot record the entry");
        if (PQstatus(connection_.get()) != CONNECTION_OK) connection_.reset();
        return why;
    }
    // Text columns take UTF-8 only: a server or queue name that is not (CUPS allows none) goes
    // escaped rather than stopping every later entry behind it in the spool; so do the options'
    // texts, which a job gives as it likes.
    const auto utf8 = [](const std::string& name) {
        return isWellFormedUTF8(name) && name.find('\0') == std::string::npos ? name
                                                                              : visibleText(name);
    };
    Sent last;
    for (const Entry& entry : batch) {
        const std::string server = utf8(entry.server), queue = utf8(entry.queue),
                          uuid = utf8(entry.jobUuid), sides = utf8(entry.sides),
                          colorMode = utf8(entry.colorMode), media = utf8(entry.media),
                          currency = utf8(entry.currency);
        const auto number = [](const std::optional<std::int64_t>& value) {
            return value ? decimal(*value) : std::string();
        };
        const std::string jobId = decimal(entry.jobId), time = decimal(entry.time),
                          copies = decimal(entry.copies), pages = number(entry.pages),
                          status = entry.backendStatus ? decimal(*entry.backendStatus) : "",
                          run = decimal(entry.run), numberUp = decimal(entry.numberUp),
                          impressions = number(entry.impressions), sheets = number(entry.sheets),
                          colour = number(entry.colourImpressions), amount = number(entry.amount);
        const auto orNull = [](bool given, const std::string& text) {
            return given ? text.c_str() : nullptr;
        };
        const char* values[kBoundColumnCount] = {};
        int lengths[kBoundColumnCount] = {};
        int formats[kBoundColumnCount] = {};
        const auto set = [&](int column, const char* value) { values[column] = value; };
        // The byte columns go in binary, as they are; the rest as text.
        const auto setBytes = [&](int column, const std::string& bytes) {
            values[column] = bytes.data();
            lengths[column] = static_cast<int>(bytes.size());
            formats[column] = 1;
        };
        set(columnIndex("server"), server.c_str());
        set(columnIndex("job_id"), jobId.c_str());
        set(columnIndex("time"), time.c_str());
        set(columnIndex("queue"), queue.c_str());
        setBytes(columnIndex("user_name"), entry.user);
        setBytes(columnIndex("title"), entry.title);
        set(columnIndex("copies"), copies.c_str());
        set(columnIndex("pages"), orNull(entry.pages.has_value(), pages));
        setBytes(columnIndex("main_code"), entry.mainCode);
        setBytes(columnIndex("sub_code"), entry.subCode);
        set(columnIndex("hold"), entry.hold ? "1" : "0");
        set(columnIndex("verdict"), verdictName(entry.verdict));
        set(columnIndex("reason"), reasonName(entry.reason));
        set(columnIndex("backend_status"), orNull(entry.backendStatus.has_value(), status));
        set(columnIndex("job_uuid"), orNull(!uuid.empty(), uuid));
        // A run of 0 (an entry an older program's spool kept) is no run: NULL, as in older rows.
        set(columnIndex("run_id"), orNull(entry.run != 0, run));
        set(columnIndex("sides"), orNull(!sides.empty(), sides));
        set(columnIndex("number_up"), numberUp.c_str());
        set(columnIndex("color_mode"), orNull(!colorMode.empty(), colorMode));
        set(columnIndex("media"), orNull(!media.empty(), media));
        set(columnIndex("impressions"), orNull(entry.impressions.has_value(), impressions));
        set(columnIndex("sheets"), orNull(entry.sheets.has_value(), sheets));
        set(columnIndex("colour_impressions"), orNull(entry.colourImpressions.has_value(), colour));
        set(columnIndex("amount"), orNull(entry.amount.has_value(), amount));
        set(columnIndex("currency"), orNull(!currency.empty(), currency));
        const int withUuid = uuid.empty() ? 0 : 1;
        // The run this journal just made has no row on the server yet.
        const bool freshRun = entry.run == freshRun_;
        bool recorded = false;
        for (const std::string* statement :
             {&kUpdate[withUuid], &kFirst[withUuid], &kNext[withUuid]}) {
            if (freshRun && statement == &kUpdate[withUuid]) continue;
            QueryResult result;
            if (!schemaReady_) {
                Result<QueryResult> first = sendFirst(statement->c_str(), values, lengths, formats);
                if (!first) return first.failure();
                result = std::move(*first);
            }
            if (!schemaReady_) {
                // The schema is missing, older or newer: made ready (or refused) as at any
                // connection, and the entry sent after.
                if (Status schema = prepareSchema(); !schema) return connectFailed(schema);
            }
            if (!result)
                result.reset(PQexecParams(connection_.get(), statement->c_str(), kBoundColumnCount,
                                          kTypes.data(), values, lengths, formats, 0));
            if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
                Failure why = failure("cannot record the entry of job " + jobId, result.get());
                if (PQstatus(connection_.get()) != CONNECTION_OK)
                    connection_.reset();
                else if (!single)
                    commandOk("ROLLBACK");
                else
                    connection_.reset();
                return why;
            }
            if (PQntuples(result.get()) == 1) {
                last.attempt = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
                last.latest = std::strcmp(PQgetvalue(result.get(), 0, 1), "0") != 0;
                recorded = true;
                break;
            }
        }
        if (!recorded) {
            if (!single) commandOk("ROLLBACK");
            return Failure{shown_ + ": cannot record the entry of job " + jobId +
                           ": no attempt was added"};
        }
    }
    if (!single && !commandOk("COMMIT")) {
        // Whether the server committed is unknown when the connection broke here: the entries
        // stay where they were, and sending them again replaces them with themselves.
        Failure why = failure("cannot commit the entry");
        if (PQstatus(connection_.get()) != CONNECTION_OK) connection_.reset();
        return why;
    }
    sent_ = last;
    return {};
}

Result<SqliteJournal*> PostgresJournal::spool() {
    if (spool_) return spool_.get();
    if (options_.spool.empty()) return Failure{"no spool is set"};
    OpenOptions spoolOptions = options_;
    spoolOptions.write = true;
    Result<std::unique_ptr<SqliteJournal>> opened =
        SqliteJournal::open(options_.spool, spoolOptions);
    if (!opened) return opened.failure();
    spool_ = std::move(*opened);
    return spool_.get();
}

Status PostgresJournal::record(Entry& entry) {
    notice_.clear();
    // The run is the entry's wherever it goes, so that the server finds it when the spool sends
    // it on, and the run's second record replaces it there or here.
    freshRun_ = 0;
    if (entry.run == 0) entry.run = freshRun_ = newRunId();
    const auto sendBatch = [this](const std::vector<Entry>& batch) { return send(batch); };
    // What the server made of the entry; an entry kept in the spool keeps the attempt the
    // server gave its run (0: none yet), the spool's own numbers being its alone.
    const auto taken = [this, &entry] {
        entry.attempt = sent_.attempt;
        entry.latest = sent_.latest;
    };
    // Entries the spool holds go first, with this one in the same transaction, so that the
    // server never gets a job's earlier entry after its later one. A spool that was never made
    // holds nothing: the common case costs one stat().
    std::string spoolTrouble;
    struct stat status {};
    if (!options_.spool.empty() && stat(options_.spool.c_str(), &status) == 0) {
        Result<SqliteJournal*> held = spool();
        Result<bool> holds = held ? (*held)->holdsEntries() : Result<bool>(held.failure());
        if (holds && *holds) {
            // A server that refuses the journal (a newer schema, no rights) takes no entry: the
            // entry fails, as it does when the spool is empty, rather than joining the spool.
            if (Status connected = connect(); !connected && refused_) return connected;
            Result<SqliteJournal::Drained> drained = (*held)->drain(sendBatch, &entry);
            if (drained) {
                if (drained->spooled)
                    notice_ = "the entry went to the spool " + options_.spool + ": " +
                              drained->sendFailure;
                else
                    taken();
                return {};
            }
            spoolTrouble = drained.reason();
        } else if (!holds) {
            spoolTrouble = holds.reason();
        }
    }
    // The spool could not be read or locked: the entry still goes to the server if it can.
    Status sent = send({entry});
    if (sent) {
        taken();
        if (!spoolTrouble.empty())
            notice_ = "the entry went to the server, but the spool was not sent: " + spoolTrouble;
        return {};
    }
    if (!spoolTrouble.empty()) return Failure{sent.reason() + "; and " + spoolTrouble};
    // A server that answers and refuses is no outage: the spool would only hide it.
    if (refused_) return sent;
    Result<SqliteJournal*> held = spool();
    if (!held) return Failure{sent.reason() + "; and " + held.reason()};
    if (Status spooled = (*held)->record(static_cast<const Entry&>(entry)); !spooled)
        return Failure{sent.reason() + "; and " + spooled.reason()};
    notice_ = "the entry went to the spool " + options_.spool + ": " + sent.reason();
    return {};
}

Result<std::size_t> PostgresJournal::flush() {
    notice_.clear();
    struct stat status {};
    if (options_.spool.empty() || stat(options_.spool.c_str(), &status) != 0) return std::size_t{0};
    Result<SqliteJournal*> held = spool();
    if (!held) return held.failure();
    Result<SqliteJournal::Drained> drained =
        (*held)->drain([this](const std::vector<Entry>& batch) { return send(batch); }, nullptr);
    if (!drained) return drained.failure();
    if (!drained->sendFailure.empty()) return Failure{drained->sendFailure};
    return drained->sent;
}

Status PostgresJournal::forEachEntry(std::int64_t from, std::int64_t to,
                                     const std::function<Status(const Entry&)>& take) {
    if (Status connected = connect(); !connected) return connected;
    // A cursor in a read-only transaction, fetched kFetchRows at a time: libpq would otherwise
    // hold the whole range in one result before the first row could be taken. Every fetch reads
    // the snapshot the cursor was declared in, so the rows are those of one moment.
    const auto abandon = [this](Status why) {
        if (PQstatus(connection_.get()) == CONNECTION_OK)
            commandOk("ROLLBACK");  // also closes the cursor
        else
            connection_.reset();
        return why;
    };
    if (!commandOk("BEGIN READ ONLY")) return abandon(failure("cannot read the entries"));
    const std::string declare =
        "DECLARE entries_read NO SCROLL CURSOR FOR " + selectEntries(Dialect::Postgres, version_);
    const std::string low = decimal(from), high = decimal(to);
    const char* values[2] = {low.c_str(), high.c_str()};
    QueryResult declared(
        PQexecParams(connection_.get(), declare.c_str(), 2, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(declared.get()) != PGRES_COMMAND_OK)
        return abandon(failure("cannot read the entries"));
    const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM entries_read";
    for (int rows = kFetchRows; rows == kFetchRows;) {
        QueryResult batch = execute(fetch.c_str());
        if (PQresultStatus(batch.get()) != PGRES_TUPLES_OK)
            return abandon(failure("cannot read the entries"));
        rows = PQntuples(batch.get());
        for (int row = 0; row < rows; ++row) {
            Result<Entry> entry = entryFromRow(ResultRow(batch.get(), row), shown_);
            if (!entry) return abandon(entry.failure());
            if (Status taken = take(*entry); !taken) return abandon(taken);
        }
    }
    if (!commandOk("COMMIT")) return abandon(failure("cannot read the entries"));
    return {};
}

// Whether libpq's reading of `location` gives a password; the reason when it cannot be read.
Result<bool> holdsPassword(const std::string& location, const std::string& shown) {
    char* error = nullptr;
    // A keyword form whose dbname is itself a location is read the way the connection reads it.
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (options == nullptr) {
        std::string why = error ? oneLine(error) : "out of memory";
        PQfreemem(error);
        return Failure{shown + ": not a PostgreSQL location libpq can read: " + why};
    }
    bool found = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) continue;
        if (std::strcmp(option->keyword, "password") == 0 && *option->val != '\0') found = true;
        if (std::strcmp(option->keyword, "dbname") == 0 && isPostgresLocation(option->val)) {
            Result<bool> inner = holdsPassword(option->val, shown);
            if (!inner) {
                PQconninfoFree(options);
                return inner;
            }
            found = found || *inner;
        }
    }
    PQconninfoFree(options);
    return found;
}

}  // namespace

Result<std::unique_ptr<Journal>> openPostgresJournal(const std::string& location,
                                                     const OpenOptions& options) {
    const std::string shown = redactedLocation(location);
    Result<bool> password = holdsPassword(location, shown);
    if (!password) return password.failure();
    if (*password)
        return Failure{shown +
                       ": the location holds a password; give it through libpq's password file "
                       "instead (passfile=FILE in the location, PGPASSFILE, or ~/.pgpass of the "
                       "user the backend runs as), readable by root alone"};
    auto journal = std::make_unique<PostgresJournal>(location, options);
    // A writer checks the schema with its first record, in the same round trip; a reader needs
    // the version now to read.
    Status connected = journal->connect(/*checkSchema=*/!options.write);
    // A writer goes on without the server when it has a spool: each record tries again, and
    // what the server does not take waits in the spool. A reader needs the server.
    if (!connected && (!options.write || options.spool.empty())) return connected.failure();
    // A server that answers but cannot take entries (a newer schema, no rights) is no outage;
    // one that goes away while the connection is being set up (a restart) is.
    if (!connected && journal->refused()) return connected.failure();
    return std::unique_ptr<Journal>(std::move(journal));
}

}  // namespace journal::detail
