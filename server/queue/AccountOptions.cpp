#include "queue/AccountOptions.h"

#include <cstring>
#include <vector>

#include "base/Text.h"
#include "base/VisibleText.h"

namespace queue {

namespace {

constexpr std::string_view kAccountId = "job-account-id";
constexpr std::string_view kAccountingUserId = "job-accounting-user-id";
constexpr std::string_view kBilling = "job-billing";

// libcups's white space: the C locale's, whatever the process's locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Moves `at` (just after an `=`) past the value that starts there, by the reading rules of
// queue/JobOptions.cpp (cupsParseOptions's): commas, quoted runs, `{...}` collections with
// nested braces counted, backslash escapes.
void skipValue(std::string_view text, std::size_t& at) {
    const std::size_t end = text.size();
    while (at < end && !isSpace(text[at])) {
        const char c = text[at];
        if (c == ',') {
            ++at;
        } else if (c == '\'' || c == '"') {
            ++at;
            while (at < end && text[at] != c) {
                if (text[at] == '\\' && at + 1 < end) ++at;
                ++at;
            }
            if (at < end) ++at;
        } else if (c == '{') {
            for (int depth = 0; at < end; ++at) {
                if (text[at] == '{') {
                    ++depth;
                } else if (text[at] == '}') {
                    if (--depth == 0) {
                        ++at;
                        break;
                    }
                } else if (text[at] == '\\' && at + 1 < end) {
                    ++at;
                }
            }
        } else {
            while (at < end && !isSpace(text[at])) {
                if (text[at] == '\\' && at + 1 < end) ++at;
                ++at;
            }
        }
    }
}

// One option of a text: its source, as written, and the name it sets (a switch `noNAME` sets
// NAME).
struct Written {
    std::string_view source, sets;
};

// The options of `text` in their order, as cupsParseOptions divides it; what follows a text
// that goes on with `=` is not an option and is not among them.
std::vector<Written> writtenOptions(std::string_view text) {
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    std::vector<Written> options;
    std::size_t at = 0;
    const std::size_t end = text.size();
    while (at < end && isSpace(text[at])) ++at;
    while (at < end) {
        const std::size_t start = at;
        while (at < end && !isSpace(text[at]) && text[at] != '=') ++at;
        if (at == start) break;
        std::string_view name = text.substr(start, at - start);
        while (at < end && isSpace(text[at])) ++at;
        if (at == end || text[at] != '=') {
            const std::string_view source = name;
            if (base::startsWithIgnoringCase(name, "no")) name.remove_prefix(2);
            options.push_back({source, name});
            continue;
        }
        ++at;  // the `=`
        skipValue(text, at);
        options.push_back({text.substr(start, at - start), name});
        while (at < end && isSpace(text[at])) ++at;
    }
    return options;
}

}  // namespace

bool isSendableName(std::string_view value) {
    if (!isWellFormedUTF8(value)) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8
        if (byte == 0xC2 && i + 1 < value.size() &&
            static_cast<unsigned char>(value[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

std::string accountIdOf(std::string_view main, std::string_view sub) {
    std::string account(main);
    if (!sub.empty()) account.append("/").append(sub);
    return account;
}

std::string escapedOptionValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size() + 2);
    for (const char c : value) {
        if (isSpace(c) || c == '\\' || c == '\'' || c == '"' || c == '{' || c == '}')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string withAccount(const char* options, std::string_view accountId, std::string_view user) {
    const std::string_view text = options ? std::string_view(options, std::strlen(options)) : "";
    const bool sendAccount = !accountId.empty() && isSendableName(accountId);
    const bool sendUser = sendAccount && !user.empty() && isSendableName(user);

    // Ours come first: an option of the job's that runs to the text's end (a quote never
    // closed, a last backslash) stays last, and takes nothing of ours into its value.
    std::string joined;
    if (sendAccount) joined.append(kAccountId).append("=").append(escapedOptionValue(accountId));
    if (sendUser)
        joined.append(" ").append(kAccountingUserId).append("=").append(escapedOptionValue(user));
    for (const Written& option : writtenOptions(text)) {
        if (base::equalsIgnoringCase(option.sets, kAccountId) ||
            base::equalsIgnoringCase(option.sets, kAccountingUserId) ||
            (!sendAccount && base::equalsIgnoringCase(option.sets, kBilling)))
            continue;
        if (!joined.empty()) joined += ' ';
        joined.append(option.source);
    }
    // A text that now begins with `{` and ends with `}` would be read as one collection's
    // members: braces around it keep it as it is.
    if (joined.size() >= 2 && joined.front() == '{' && joined.back() == '}')
        joined = "{" + joined + "}";
    return joined;
}

}  // namespace queue
