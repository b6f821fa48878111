#include "cupsfilter/BillingCodeCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cupsfilter/JobOptions.h"
#include "host/RecordCheck.h"

namespace {

constexpr std::string_view kFilter = "billingcode-check: ";
constexpr std::string_view kKeyPrefix = "vellam.print.PrintSettings.";

std::string line(std::string_view level, std::string_view text) {
    std::string out;
    out.reserve(level.size() + 2 + kFilter.size() + text.size());
    out.append(level).append(": ").append(kFilter).append(text);
    return out;
}

std::string shortKey(std::string_view key) {
    return std::string(key.starts_with(kKeyPrefix) ? key.substr(kKeyPrefix.size()) : key);
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Reads one PPD value: white space, then a word or a quoted text, up to the end of the line.
std::string_view ppdValue(std::string_view rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ' ||
                             rest.back() == '\t'))
        rest.remove_suffix(1);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    return rest;
}

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

bool writeAll(int out, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(out, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

QueuePolicy readQueuePolicy(const char* ppdPath) {
    QueuePolicy policy;
    if (!ppdPath || !*ppdPath) return policy;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(ppdPath, "re"));
    if (!file) {
        policy.required = true;
        policy.log.push_back(line("ERROR", std::string("cannot read the queue's PPD file ") +
                                               ppdPath + " (" + std::strerror(errno) +
                                               "); a consistent record is required"));
        return policy;
    }
    // Line by line in a bounded buffer; a line longer than the buffer comes in pieces, and only
    // a piece that starts a line can hold the keyword.
    const std::string wanted = "*" + std::string(kRequiredKeyword) + ":";
    char buffer[512];
    bool lineStart = true;
    while (std::fgets(buffer, sizeof buffer, file.get())) {
        const std::string_view piece(buffer);
        const bool startsLine = lineStart;
        lineStart = !piece.empty() && piece.back() == '\n';
        if (!startsLine || !piece.starts_with(wanted)) continue;
        if (!lineStart && !std::feof(file.get())) {
            policy.required = true;
            policy.log.push_back(line("ERROR", "the queue's *" + std::string(kRequiredKeyword) +
                                                   " line is too long to read; a consistent "
                                                   "record is required"));
            return policy;
        }
        const std::string_view value = ppdValue(piece.substr(wanted.size()));
        if (equalsIgnoringCase(value, "True")) {
            policy.required = true;
        } else if (!equalsIgnoringCase(value, "False")) {
            policy.required = true;
            policy.log.push_back(line("WARNING", "the queue's *" + std::string(kRequiredKeyword) +
                                                     " is neither True nor False; a consistent "
                                                     "record is required"));
        }
        return policy;
    }
    return policy;
}

Verdict judgeJob(std::string_view optionsText, const QueuePolicy& policy) {
    Verdict verdict;
    verdict.log = policy.log;
    const std::vector<JobOption> options = parseJobOptions(optionsText);
    const RecordReport report = checkRecord([&options](std::string_view key) {
        RecordValue value;
        if (const std::string* text = findJobOption(options, key)) {
            value.kind = RecordValue::Kind::Text;
            value.text = *text;
        }
        return value;
    });

    const std::size_t total = std::size(kRecordKeys);
    if (report.presentKeys.empty()) {
        if (policy.required) {
            verdict.print = false;
            verdict.log.push_back(line("ERROR", "the job has no billing-code record, which this "
                                                "queue requires; the job is stopped"));
        } else {
            verdict.log.push_back(line("WARNING", "the job has no billing-code record; printed "
                                                  "without one"));
        }
        return verdict;
    }
    std::string present = "record keys present (" + std::to_string(report.presentKeys.size()) +
                          " of " + std::to_string(total) + "):";
    for (const std::string& key : report.presentKeys) present += " " + shortKey(key);
    verdict.log.push_back(line("INFO", present));
    if (report.ok()) {
        verdict.log.push_back(line("INFO", "the billing-code record is complete and consistent"));
        return verdict;
    }
    const std::string_view level = policy.required ? "ERROR" : "WARNING";
    for (const std::string& fault : report.faults) verdict.log.push_back(line(level, fault));
    if (policy.required) {
        verdict.print = false;
        verdict.log.push_back(line("ERROR", "the billing-code record is incomplete or "
                                            "inconsistent, and this queue requires a consistent "
                                            "one; the job is stopped"));
    } else {
        verdict.log.push_back(line("WARNING", "the billing-code record is incomplete or "
                                              "inconsistent; printed anyway"));
    }
    return verdict;
}

bool copyDocument(int in, int out, std::string* error) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::string("cannot read the document: ") + std::strerror(errno);
            return false;
        }
        if (!writeAll(out, buffer, static_cast<std::size_t>(got))) {
            if (error) *error = std::string("cannot write the document: ") + std::strerror(errno);
            return false;
        }
    }
}

int runBillingCodeCheck(int argc, const char* const* argv, const char* ppdPath) {
    auto say = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
    };
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n",
                     argc > 0 && argv[0] ? argv[0] : "billingcode-check");
        return 1;
    }
    int in = STDIN_FILENO;
    if (argc == 7) {
        in = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            say(line("ERROR", std::string("cannot open the document: ") + std::strerror(errno)));
            return 1;
        }
    }
    const Verdict verdict = judgeJob(argv[5] ? argv[5] : "", readQueuePolicy(ppdPath));
    for (const std::string& text : verdict.log) say(text);
    std::fflush(stderr);
    bool copied = true;
    std::string error;
    if (verdict.print) copied = copyDocument(in, STDOUT_FILENO, &error);
    if (in != STDIN_FILENO) close(in);
    if (!copied) say(line("ERROR", error));
    return verdict.print && copied ? 0 : 1;
}
