#include "queue/JobOptions.h"

#include <cstring>
#include <string>

#include "base/Text.h"

namespace queue {

namespace {

// libcups's white space: the C locale's, whatever the process's locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string lowered(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = base::asciiLower(c);
    return key;
}

// Reads one value from `at` (just after the `=`) up to the white space that ends it, as
// cupsParseOptions does: commas are kept; a quoted run ('...' or "...") keeps its white space
// and loses its quotes; a `{...}` collection is kept whole with its braces, nested braces
// counted; elsewhere a run ends at white space. A backslash before any character (but the text's
// end) is dropped and the character kept, never ending a run or counting as a brace.
std::string readValue(std::string_view text, std::size_t& at) {
    std::string value;
    const std::size_t end = text.size();
    while (at < end && !isSpace(text[at])) {
        const char c = text[at];
        if (c == ',') {
            value += c;
            ++at;
        } else if (c == '\'' || c == '"') {
            ++at;  // the opening quote goes
            while (at < end && text[at] != c) {
                if (text[at] == '\\' && at + 1 < end) ++at;
                value += text[at++];
            }
            if (at < end) ++at;  // and the closing one
        } else if (c == '{') {
            for (int depth = 0; at < end; ++at) {
                if (text[at] == '{') {
                    ++depth;
                } else if (text[at] == '}') {
                    if (--depth == 0) {
                        value += text[at++];
                        break;
                    }
                } else if (text[at] == '\\' && at + 1 < end) {
                    ++at;
                }
                value += text[at];
            }
        } else {
            while (at < end && !isSpace(text[at])) {
                if (text[at] == '\\' && at + 1 < end) ++at;
                value += text[at++];
            }
        }
    }
    return value;
}

}  // namespace

JobOptions::JobOptions(const char* text) {
    if (!text) return;
    std::string_view rest(text, std::strlen(text));
    // A whole text in braces is read as the collection's members.
    if (rest.size() >= 2 && rest.front() == '{' && rest.back() == '}')
        rest = rest.substr(1, rest.size() - 2);

    std::size_t at = 0;
    const std::size_t end = rest.size();
    while (at < end && isSpace(rest[at])) ++at;
    while (at < end) {
        const std::size_t nameStart = at;
        while (at < end && !isSpace(rest[at]) && rest[at] != '=') ++at;
        if (at == nameStart) break;  // a text that goes on with `=` ends the options
        const std::string_view name = rest.substr(nameStart, at - nameStart);
        while (at < end && isSpace(rest[at])) ++at;

        if (at == end || rest[at] != '=') {
            // A name alone is a switch: `name` is on, `noname` is name off.
            if (name.size() >= 2 && base::asciiLower(name[0]) == 'n' &&
                base::asciiLower(name[1]) == 'o')
                add(name.substr(2), "false");
            else
                add(name, "true");
            continue;
        }
        ++at;  // the `=`
        std::string value = readValue(rest, at);
        if (at < end) ++at;  // the white space that ended the value
        while (at < end && isSpace(rest[at])) ++at;
        add(name, std::move(value));
    }
}

void JobOptions::add(std::string_view name, std::string value) {
    if (name.empty()) return;
    std::string key = lowered(name);
    // libcups keeps one of the two names of the print quality: the last one given.
    if (key == "cupsprintquality")
        values_.erase("print-quality");
    else if (key == "print-quality")
        values_.erase("cupsprintquality");
    values_.insert_or_assign(std::move(key), std::move(value));
}

const char* JobOptions::find(std::string_view name) const {
    const auto found = values_.find(lowered(name));
    return found == values_.end() ? nullptr : found->second.c_str();
}

printcheck::RecordLookup JobOptions::recordLookup() const {
    return [this](std::string_view key) {
        printcheck::RecordValue value;
        if (const char* text = find(key)) {
            value.kind = printcheck::RecordValue::Kind::Text;
            value.text = text;
        }
        return value;
    };
}

}  // namespace queue
