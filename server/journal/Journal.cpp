/*
 * Maps verdicts and reasons to their names and back through two tables, and opens the journal that
 * a location names. The form of the location alone picks the store: what isPostgresLocation
 * accepts goes to the PostgreSQL journal, and everything else is taken as an SQLite path. Both
 * stores come back as a Journal, whose entries gathers what forEachEntry hands over one at a time.
 */
#include "journal/Journal.h"

#include <cctype>

#include "PostgresJournal.h"
#include "Schema.h"
#include "SqliteJournal.h"

namespace journal {
namespace {

struct VerdictName {
    Verdict verdict;
    const char* name;
};
// Both directions scan this table, so a verdict without a row here is named "unknown", a name that
// verdictFromName does not read back.
constexpr VerdictName kVerdicts[] = {
    {Verdict::Printed, "printed"},
    {Verdict::Warned, "warned"},
    {Verdict::Cancelled, "cancelled"},
    {Verdict::Held, "held"},
};

struct ReasonName {
    Reason reason;
    const char* name;
};
constexpr ReasonName kReasons[] = {
    {Reason::None, "none"},
    {Reason::MissingRecord, "missing-record"},
    {Reason::Inconsistent, "inconsistent"},
    {Reason::CodeNotRequired, "code-not-required"},
    {Reason::CodeNotListed, "code-not-listed"},
    {Reason::CodeNotAllowed, "code-not-allowed"},
    {Reason::JournalFailed, "journal-failed"},
};

}  // namespace

const char* verdictName(Verdict verdict) noexcept {
    for (const VerdictName& known : kVerdicts)
        if (known.verdict == verdict) return known.name;
    return "unknown";
}

const char* reasonName(Reason reason) noexcept {
    for (const ReasonName& known : kReasons)
        if (known.reason == reason) return known.name;
    return "unknown";
}

namespace detail {

std::optional<Verdict> verdictFromName(std::string_view name) {
    for (const VerdictName& known : kVerdicts)
        if (name == known.name) return known.verdict;
    return std::nullopt;
}

std::optional<Reason> reasonFromName(std::string_view name) {
    for (const ReasonName& known : kReasons)
        if (name == known.name) return known.reason;
    return std::nullopt;
}

}  // namespace detail

// Holds the whole range in memory. When the reading fails part way, the entries gathered so far
// are dropped and only the failure is returned.
Result<std::vector<Entry>> Journal::entries(std::int64_t from, std::int64_t to) {
    std::vector<Entry> found;
    if (Status read = forEachEntry(from, to,
                                   [&found](const Entry& entry) -> Status {
                                       found.push_back(entry);
                                       return {};
                                   });
        !read)
        return read.failure();
    return found;
}

bool isPostgresLocation(const std::string& location) {
    if (location.starts_with("postgresql://") || location.starts_with("postgres://")) return true;
    // libpq's keyword form begins "keyword =" (letters and underscores); a path never does
    // unless it is a relative one named so, which a journal's location is not.
    std::size_t i = location.find_first_not_of(" \t");
    const std::size_t start = i;
    while (i < location.size() &&
           (std::isalpha(static_cast<unsigned char>(location[i])) || location[i] == '_'))
        ++i;
    // An empty or blank location gives npos for both, and the loop above does not run; a path such
    // as "/var/x" stops at its first character. Neither has a keyword.
    if (i == start || start == std::string::npos) return false;
    i = location.find_first_not_of(" \t", i);
    // In "host = db" the keyword ends at 4 and the "=" is found at 5. A lone word has nothing
    // after it, gives npos and is taken as a path.
    return i != std::string::npos && location[i] == '=';
}

Result<std::unique_ptr<Journal>> openJournal(const std::string& location) {
    return openJournal(location, OpenOptions{});
}

Result<std::unique_ptr<Journal>> openJournal(const std::string& location,
                                             const OpenOptions& options) {
    if (isPostgresLocation(location)) return detail::openPostgresJournal(location, options);
    Result<std::unique_ptr<detail::SqliteJournal>> opened =
        detail::SqliteJournal::open(location, options);
    if (!opened) return opened.failure();
    return std::unique_ptr<Journal>(std::move(*opened));
}

}  // namespace journal
