/*
 * Turns configuration text into a Config and answers which policy holds for a queue. A parser
 * walks the lines once, sending each directive either to the open queue section or to the shared
 * defaults, and stops at the first line it can't accept. Sections keep only what they set
 * themselves, so defaults are laid under them at lookup, not while parsing. Loading a missing
 * configuration file gives a default Config, while other read or parse failures go back to the
 * caller.
 */
#include "queue/Config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/FileDescriptor.h"
#include "base/VisibleText.h"
#include "printcheck/Ascii.h"
#include "queue/FileTrust.h"
#include "queue/TextLines.h"

namespace queue {

using detail::firstWord;
using printcheck::equalsIgnoringCase;

namespace {

// Read in both directions, by policyName and policyByName. The names must stay string literals,
// because policyName hands out data() as a zero-terminated string.
constexpr std::pair<Policy, std::string_view> kPolicies[] = {
    {Policy::Off, "off"},
    {Policy::Warn, "warn"},
    {Policy::RequireRecord, "require-record"},
    {Policy::RequireMainCode, "require-main-code"},
};

std::optional<OnRefusal> onRefusalByName(std::string_view name) {
    if (equalsIgnoringCase(name, "cancel")) return OnRefusal::Cancel;
    if (equalsIgnoringCase(name, "hold")) return OnRefusal::Hold;
    return std::nullopt;
}

// Good for one run: success moves config_ out. Between calls of take, section_ is set exactly
// while a <Queue> is open, and that decides where a directive lands.
class Parser {
public:
    explicit Parser(std::string_view text) : lines_(text) {}

    Result<Config> run() {
        std::string_view line;
        while (lines_.next(&line)) {
            // Where a C string or cupsd's line reader would end the line, so might another
            // reader of the file: refused rather than read one way here.
            if (line.find('\0') != std::string_view::npos) return fail("a NUL byte in the line");
            if (line.find('\r') != std::string_view::npos)
                return fail("a CR inside the line (cupsd ends a line there)");
            // Dropping empty lines here is what lets take and takeSection call front() and back()
            // without a check.
            if (line.empty() || line.front() == '#') continue;
            if (Status done = take(line); !done) return done.failure();
        }
        // An open section lives only in section_, so ending quietly here would lose its settings.
        // The message names the line that opened it, not the last line read.
        if (section_)
            return Failure{"line " + std::to_string(sectionLine_) + ": <Queue " +
                           visibleText(section_->name) + "> is not closed by </Queue>"};
        return std::move(config_);
    }

private:
    Failure fail(const std::string& what) const {
        return Failure{"line " + std::to_string(lines_.number()) + ": " + visibleText(what)};
    }

    Status take(std::string_view line) {
        if (line.front() == '<') return takeSection(line);
        auto [name, value] = firstWord(line);
        // The first Journal and Spool lines count.
        if (!section_ && equalsIgnoringCase(name, "Spool")) {  // no value: no spool
            if (!config_.spool) config_.spool = std::string(value);
            return {};
        }
        if (value.empty()) return fail(std::string(name) + " needs a value");
        if (equalsIgnoringCase(name, "Policy")) {
            const std::optional<Policy> policy = policyByName(value);
            if (!policy)
                return fail("unknown policy \"" + std::string(value) +
                            "\" (off, warn, require-record or require-main-code)");
            // A repeated Policy, OnRefusal or Codes overwrites the earlier one in the same scope,
            // so the last line counts.
            if (section_)
                section_->policy = *policy;
            else
                config_.defaults.policy = *policy;
        } else if (equalsIgnoringCase(name, "OnRefusal")) {
            const std::optional<OnRefusal> onRefusal = onRefusalByName(value);
            if (!onRefusal)
                return fail("OnRefusal is cancel or hold, not \"" + std::string(value) + "\"");
            if (section_)
                section_->onRefusal = *onRefusal;
            else
                config_.defaults.onRefusal = *onRefusal;
        } else if (equalsIgnoringCase(name, "Codes")) {
            if (section_)
                section_->codes = std::string(value);
            else
                config_.defaults.codes = std::string(value);
        } else if (section_) {
            return fail(std::string(name) + " is not a directive of a <Queue> section");
        } else if (equalsIgnoringCase(name, "Journal")) {
            if (!journalSeen_) config_.journal = value;
            journalSeen_ = true;
        } else if (equalsIgnoringCase(name, "ServerName")) {
            config_.serverName = value;
        } else {
            return fail("unknown directive " + std::string(name));
        }
        return {};
    }

    Status takeSection(std::string_view line) {
        if (line.back() != '>') return fail("a section line ends with >");
        // The size is at least 2 here, as the first character is < and the last is >, so the
        // subtraction can't wrap. "<>" leaves an empty text, which is refused below as an unknown
        // section.
        line = detail::trimmed(line.substr(1, line.size() - 2));
        if (equalsIgnoringCase(line, "/Queue")) {
            if (!section_) return fail("</Queue> without <Queue>");
            config_.queues.push_back(std::move(*section_));
            // Moving from the optional leaves it set; without the reset the next <Queue> would be
            // refused as nested.
            section_.reset();
            return {};
        }
        auto [kind, name] = firstWord(line);
        if (!equalsIgnoringCase(kind, "Queue"))
            return fail("unknown section <" + std::string(kind) + ">");
        if (section_) return fail("<Queue> inside <Queue " + section_->name + ">");
        if (name.empty() || name.find_first_of(" \t/#") != std::string_view::npos)
            return fail("<Queue> needs a queue name (no blanks, / or #)");
        // Compares as policyFor does, so "Lab" and "lab" are one queue and at most one section can
        // match a lookup.
        for (const QueueSection& queue : config_.queues)
            if (equalsIgnoringCase(queue.name, name))
                return fail("queue " + std::string(name) + " has a section already");
        section_ = QueueSection{std::string(name), {}, {}, {}};
        sectionLine_ = lines_.number();
        return {};
    }

    detail::Lines lines_;
    Config config_;
    std::optional<QueueSection> section_;
    std::size_t sectionLine_ = 0;
    bool journalSeen_ = false;
};

}  // namespace

// Overrides field by field: with defaults of warn and cancel, a section holding only "OnRefusal
// hold" gives warn and hold. A queue without a section gets the defaults, wherever in the file
// they were set.
QueuePolicy Config::policyFor(std::string_view queue) const {
    QueuePolicy policy = defaults;
    for (const QueueSection& section : queues) {
        if (!equalsIgnoringCase(section.name, queue)) continue;
        if (section.policy) policy.policy = *section.policy;
        if (section.onRefusal) policy.onRefusal = *section.onRefusal;
        if (section.codes) policy.codes = *section.codes;
    }
    return policy;
}

Result<Config> parseConfig(std::string_view text) { return Parser(text).run(); }

const char* policyName(Policy policy) noexcept {
    for (const auto& [known, name] : kPolicies)
        if (known == policy) return name.data();
    return "unknown";
}

const char* onRefusalName(OnRefusal onRefusal) noexcept {
    return onRefusal == OnRefusal::Hold ? "hold" : "cancel";
}

std::optional<Policy> policyByName(std::string_view name) noexcept {
    for (const auto& [policy, known] : kPolicies)
        if (equalsIgnoringCase(known, name)) return policy;
    return std::nullopt;
}

Result<std::string> readSmallFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file) return Failure{systemErrorText(errno), failureKindOfErrno(errno)};
    return readOpenFile(file.get(), maxBytes);
}

std::string serverRoot() {
    const char* root = std::getenv("CUPS_SERVERROOT");
    // A variable that is set but empty counts as unset; otherwise the configuration path would
    // start at the root directory.
    return root && *root ? root : "/etc/cups";
}

std::string configurationPath() { return serverRoot() + "/billingcode.conf"; }

Result<Config> loadConfig() {
    const std::string path = configurationPath();
    Result<std::string> text = readTrustedFile(path, kMaxConfigBytes);
    if (!text) {
        if (text.kind() == FailureKind::NotFound) return Config{};
        return text.failure();
    }
    Result<Config> config = parseConfig(*text);
    // The parser knows only line numbers, so the path is added here.
    if (!config) return config.failure().within(path);
    return config;
}

// Collects names from opening lines: "<Printer lab>" and "<DefaultPrinter lab>" both give "lab",
// while "</Printer>" matches neither kind. Other lines are skipped without an error, and repeated
// names are kept in file order.
std::vector<std::string> printerNames(std::string_view printersConf) {
    std::vector<std::string> names;
    detail::Lines lines(printersConf);
    std::string_view line;
    while (lines.next(&line)) {
        if (line.size() < 2 || line.front() != '<' || line.back() != '>') continue;
        auto [kind, name] = firstWord(detail::trimmed(line.substr(1, line.size() - 2)));
        if (!name.empty() &&
            (equalsIgnoringCase(kind, "Printer") || equalsIgnoringCase(kind, "DefaultPrinter")))
            names.emplace_back(name);
    }
    return names;
}

}  // namespace queue
