#include "queue/JobOptions.h"

#include <cstring>
#include <string>

#include "base/Text.h"

namespace queue {

namespace {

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
    while (at < end && !isOptionSpace(text[at])) {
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
            while (at < end && !isOptionSpace(text[at])) {
                if (text[at] == '\\' && at + 1 < end) ++at;
                value += text[at++];
            }
        }
    }
    return value;
}

}  // namespace

OptionReader::OptionReader(std::string_view text) : text_(text) {
    // A whole text in braces is read as the collection's members.
    if (text_.size() >= 2 && text_.front() == '{' && text_.back() == '}')
        text_ = text_.substr(1, text_.size() - 2);
    while (at_ < text_.size() && isOptionSpace(text_[at_])) ++at_;
}

bool OptionReader::next(Option* option) {
    const std::size_t end = text_.size();
    const std::size_t nameStart = at_;
    while (at_ < end && !isOptionSpace(text_[at_]) && text_[at_] != '=') ++at_;
    if (at_ == nameStart) {  // the end, or a text that goes on with `=`: no more options
        at_ = end;
        return false;
    }
    std::string_view name = text_.substr(nameStart, at_ - nameStart);
    while (at_ < end && isOptionSpace(text_[at_])) ++at_;

    if (at_ == end || text_[at_] != '=') {
        // A name alone is a switch: `name` is on, `noname` is name off.
        option->source = name;
        if (base::startsWithIgnoringCase(name, "no")) {
            name.remove_prefix(2);
            option->value = "false";
        } else {
            option->value = "true";
        }
        option->name = name;
        return true;
    }
    ++at_;  // the `=`
    option->value = readValue(text_, at_);
    option->source = text_.substr(nameStart, at_ - nameStart);
    option->name = name;
    if (at_ < end) ++at_;  // the white space that ended the value
    while (at_ < end && isOptionSpace(text_[at_])) ++at_;
    return true;
}

JobOptions::JobOptions(const char* text) {
    if (!text) return;
    OptionReader reader(std::string_view(text, std::strlen(text)));
    OptionReader::Option option;
    while (reader.next(&option)) add(option.name, std::move(option.value));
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
