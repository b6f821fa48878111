// pde-host's settings-file reader on any text: JobSettings::fromJSON takes exactly the JSON
// objects nested at most kJobSettingsMaxDepth levels deep that name each member once (checked
// against the JSON library's own parser and a count of the brackets here), keeps each member
// under its name (a string as text, anything else as a value that is not text holding the
// member's JSON), refuses the rest with a reason, and what toJSON writes of a job it read is one
// line no longer than the text read (a final newline aside) and within the file limit, reads
// back to the same members in the same order, and writes the same text again.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "host/JobSettings.h"

namespace {

// A member as the job holds it: its key, whether it is text, and the text or the JSON.
struct Member {
    std::u16string key;
    bool text;
    std::string value;
    bool operator==(const Member&) const = default;
};

std::vector<Member> membersOf(const JobSettings& job) {
    std::vector<Member> members;
    PMPrintSettings* settings = job.settings();
    for (const std::u16string& units : settings->keys()) {
        Ref<NSString> key = NSString::fromUnits(units);
        Object* value = settings->value(key.get());
        if (auto* text = kindCast<NSString>(value))
            members.push_back({units, true, text->utf8()});
        else if (auto* json = kindCast<JSONValue>(value))
            members.push_back({units, false, json->json()});
        else
            FUZZ_CHECK(false);
    }
    return members;
}

// How deep the brackets of a JSON text nest, strings left out. The JSON library reads a zero
// byte after the value as the end of the text, so nothing after one counts.
std::size_t depthOf(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (c == '\0') break;
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kJobSettingsMaxFileSize) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<JobSettings> job = JobSettings::fromJSON(text);
    const std::string& error = job.reason();
    // The names of the top-level object, as the library's parser reports them; its document
    // keeps one member of a repeated name.
    std::size_t names = 0;
    auto countNames = [&names](int depth, nlohmann::ordered_json::parse_event_t event,
                               nlohmann::ordered_json&) {
        if (event == nlohmann::ordered_json::parse_event_t::key && depth == 1) ++names;
        return true;
    };
    const nlohmann::ordered_json document = nlohmann::ordered_json::parse(text, countNames, false);
    // The parser stops at a zero byte, which the reader refuses.
    const bool taken = !document.is_discarded() && document.is_object() &&
                       names == document.size() && depthOf(text) <= kJobSettingsMaxDepth &&
                       text.find('\0') == std::string_view::npos;
    if (!job) {
        FUZZ_CHECK(!taken && !error.empty());
        return 0;
    }
    FUZZ_CHECK(taken);

    // Each member of the document under its name.
    const std::vector<Member> members = membersOf(*job);
    for (const auto& [name, value] : document.items()) {
        Ref<NSString> key = NSString::fromUTF8(name);
        Object* stored = job->settings()->value(key.get());
        FUZZ_CHECK(stored != nullptr);
        if (value.is_string()) {
            auto* read = kindCast<NSString>(stored);
            FUZZ_CHECK(read && read->utf8() == value.get<std::string>());
        } else {
            auto* read = kindCast<JSONValue>(stored);
            FUZZ_CHECK(read && nlohmann::ordered_json::parse(read->json()) == value);
        }
    }
    FUZZ_CHECK(members.size() == document.size());

    // Written back unchanged: one line, with a final newline unless the limit leaves no room for
    // it, no longer than what was read, and so within the limit.
    const std::string written = job->toJSON();
    FUZZ_CHECK(written.size() <= kJobSettingsMaxFileSize);
    const std::string_view line =
        std::string_view(written).substr(0, written.size() - (written.back() == '\n' ? 1 : 0));
    FUZZ_CHECK(line.size() <= size);
    FUZZ_CHECK(line.find('\n') == std::string_view::npos);
    FUZZ_CHECK(written.back() == '\n' || written.size() == kJobSettingsMaxFileSize);
    const Result<JobSettings> again = JobSettings::fromJSON(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(membersOf(*again) == members);
    FUZZ_CHECK(again->toJSON() == written);
    return 0;
}
