// Text as the configuration files of the printing side and CUPS read it, whatever the locale:
// ASCII case folding of the letters A to Z alone (names that CUPS and PPD files compare without
// regard to case), blanks as cupsd trims them, and lines read one by one with their numbers.
// Header only, as Result is, so that every part can use it.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace base {

// `c` with A-Z made a-z; every other byte as it is.
[[nodiscard]] constexpr char asciiLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` are the same bytes once A-Z are folded to a-z.
[[nodiscard]] constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Whether `text` begins with `prefix` once A-Z are folded to a-z.
[[nodiscard]] constexpr bool startsWithIgnoringCase(std::string_view text,
                                                    std::string_view prefix) noexcept {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A blank as cupsd's configuration reader skips it: space, tab, CR, vertical tab, form feed.
[[nodiscard]] constexpr bool isBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// `text` without the blanks around it.
[[nodiscard]] constexpr std::string_view trimmed(std::string_view text) noexcept {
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
    // The number of the line next() gave last, from 1.
    [[nodiscard]] std::size_t number() const noexcept { return number_; }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
    bool done_ = false;
};

// The first word of `line` and the rest, trimmed.
[[nodiscard]] inline std::pair<std::string_view, std::string_view> firstWord(
    std::string_view line) {
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    return {line.substr(0, end), trimmed(line.substr(end))};
}

}  // namespace base
