#include "queue/AccountOptions.h"

#include <cstring>

#include "base/Text.h"
#include "base/VisibleText.h"
#include "queue/JobOptions.h"

namespace queue {

namespace {

constexpr std::string_view kAccountId = "job-account-id";
constexpr std::string_view kAccountingUserId = "job-accounting-user-id";
constexpr std::string_view kBilling = "job-billing";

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
        if (isOptionSpace(c) || c == '\\' || c == '\'' || c == '"' || c == '{' || c == '}')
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
    OptionReader reader(text);
    OptionReader::Option option;
    while (reader.next(&option)) {
        if (base::equalsIgnoringCase(option.name, kAccountId) ||
            base::equalsIgnoringCase(option.name, kAccountingUserId) ||
            (!sendAccount && base::equalsIgnoringCase(option.name, kBilling)))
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
