#include "cupsfilter/JobOptions.h"

#include <string>
#include <unordered_map>

#include "printcheck/Ascii.h"

namespace {

using printcheck::asciiLower;

// White space as libcups counts it (the C locale's isspace).
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = asciiLower(c);
    return folded;
}

bool startsWithNo(std::string_view name) {
    return name.size() >= 2 && asciiLower(name[0]) == 'n' && asciiLower(name[1]) == 'o';
}

// The options read so far, with an index by folded name so that a repeated name finds its first
// entry in constant time. Removed entries are only marked, and dropped at the end.
class OptionList {
public:
    void add(std::string_view name, std::string value) {
        if (name.empty()) return;  // an empty name adds nothing
        std::string folded = foldedName(name);
        // The two names of the print quality replace each other, as libcups's cupsAddOption has
        // them do.
        if (folded == "cupsprintquality")
            remove("print-quality");
        else if (folded == "print-quality")
            remove("cupsprintquality");
        auto [where, added] = index_.try_emplace(std::move(folded), options_.size());
        if (added)
            options_.push_back({{std::string(name), std::move(value)}, false});
        else
            options_[where->second].option.value = std::move(value);
    }
    std::vector<JobOption> take() {
        std::vector<JobOption> kept;
        kept.reserve(options_.size());
        for (Entry& entry : options_)
            if (!entry.removed) kept.push_back(std::move(entry.option));
        return kept;
    }

private:
    void remove(const std::string& folded) {
        if (auto where = index_.find(folded); where != index_.end()) {
            options_[where->second].removed = true;
            index_.erase(where);
        }
    }

    struct Entry {
        JobOption option;
        bool removed;
    };
    std::vector<Entry> options_;
    std::unordered_map<std::string, std::size_t> index_;
};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::vector<JobOption> read() {
        // One collection around everything: its braces go.
        if (text_.size() >= 2 && text_.front() == '{' && text_.back() == '}')
            text_ = text_.substr(1, text_.size() - 2);
        skipSpaces();
        while (!atEnd()) {
            const std::size_t start = at_;
            while (!atEnd() && !isSpace(peek()) && peek() != '=') ++at_;
            if (at_ == start) break;  // an empty name ends the reading
            const std::string_view name = text_.substr(start, at_ - start);
            skipSpaces();
            if (atEnd() || peek() != '=') {
                if (startsWithNo(name))
                    options_.add(name.substr(2), "false");
                else
                    options_.add(name, "true");
                continue;
            }
            ++at_;  // the '='
            std::string value = readValue();
            if (!atEnd()) ++at_;  // the white space that ended the value
            skipSpaces();
            options_.add(name, std::move(value));
        }
        return options_.take();
    }

private:
    [[nodiscard]] bool atEnd() const { return at_ >= text_.size(); }
    [[nodiscard]] char peek() const { return text_[at_]; }
    void skipSpaces() {
        while (!atEnd() && isSpace(peek())) ++at_;
    }
    // A backslash with a character after it stands for that character: the backslash is
    // dropped and the reader is left on the character.
    void skipEscape() {
        if (peek() == '\\' && at_ + 1 < text_.size()) ++at_;
    }

    // From after the '=' up to the first white space outside quotes and collections.
    std::string readValue() {
        std::string value;
        while (!atEnd() && !isSpace(peek())) {
            const char c = peek();
            if (c == ',') {
                value += c;
                ++at_;
            } else if (c == '\'' || c == '"') {
                ++at_;  // the opening quote goes
                while (!atEnd() && peek() != c) {
                    skipEscape();
                    value += peek();
                    ++at_;
                }
                if (!atEnd()) ++at_;  // so does the closing one
            } else if (c == '{') {
                // The collection up to its closing brace, braces and white space kept.
                std::size_t depth = 0;
                for (; !atEnd(); ++at_) {
                    char d = peek();
                    if (d == '{') {
                        ++depth;
                    } else if (d == '}') {
                        if (--depth == 0) {
                            value += d;
                            ++at_;
                            break;
                        }
                    } else {
                        skipEscape();
                        d = peek();
                    }
                    value += d;
                }
            } else {
                while (!atEnd() && !isSpace(peek())) {
                    skipEscape();
                    value += peek();
                    ++at_;
                }
            }
        }
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    OptionList options_;
};

}  // namespace

std::vector<JobOption> parseJobOptions(std::string_view text) {
    return Reader(text.substr(0, text.find('\0'))).read();
}

const std::string* findJobOption(const std::vector<JobOption>& options, std::string_view name) {
    for (const JobOption& option : options) {
        if (option.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = asciiLower(option.name[i]) == asciiLower(name[i]);
        if (same) return &option.value;
    }
    return nullptr;
}
