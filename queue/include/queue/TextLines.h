// The line reading that the configuration, the code lists and cups-files.conf share (the queue
// part's own helper).
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace queue::detail {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The lines of a text one by one (LF or CRLF ends a line), trimmed, with their numbers.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    bool next(std::string_view* line) {
        if (done_) return false;
        const std::size_t end = rest_.find('\n');
        *line = trimmed(rest_.substr(0, end));
        if (end == std::string_view::npos)
            done_ = true;
        else
            rest_.remove_prefix(end + 1);
        ++number_;
        return true;
    }
    [[nodiscard]] std::size_t number() const noexcept { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
    bool done_ = false;
};

// The first word of `line` and the rest, trimmed.
inline std::pair<std::string_view, std::string_view> firstWord(std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    return {line.substr(0, end), trimmed(line.substr(end))};
}

}  // namespace queue::detail
