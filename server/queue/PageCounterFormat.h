// The insides of the page counter (queue/include/queue/PageCounter.h): the reader that each
// format implements (PageCounterRaster.cpp, PageCounterPostScript.cpp, PageCounterPdf.cpp) and
// what they share to read data that comes in pieces of any size, in memory that does not grow
// with the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "queue/PageCounter.h"

namespace queue {

// One format's reader. The data comes in pieces cut anywhere; a reader keeps what it needs of a
// piece (its state, the start of the current token or line) and never looks back. Once it has
// found the data breaking its format's rules, it stops reading: nothing after that is counted.
class PageCounter::Format {
public:
    virtual ~Format() = default;

    void feed(const unsigned char* data, std::size_t size) {
        for (std::size_t at = 0; at < size && !broken_;) at += step(data + at, size - at);
    }
    // The count at the end of the data; none when it is not certain.
    std::optional<std::int64_t> finish() {
        const std::optional<std::int64_t> count = end();
        if (broken_) return std::nullopt;
        return count;
    }

protected:
    // Takes what it can of `data` (never nothing); returns how many bytes it used.
    virtual std::size_t step(const unsigned char* data, std::size_t size) = 0;
    // The data has ended: the count it tells.
    virtual std::optional<std::int64_t> end() = 0;

    // The data breaks the format's rules: it has no count.
    void fail() noexcept { broken_ = true; }
    [[nodiscard]] bool broken() const noexcept { return broken_; }

private:
    bool broken_ = false;
};

namespace counting {

// Large enough for any real document, small enough that a sum of counts does not overflow.
constexpr std::int64_t kMaxCount = std::int64_t{1} << 40;

// How deep a reader follows nesting (a PDF's arrays, dictionaries and parentheses in strings, a
// PostScript document's embedded documents). Real documents stay far below it; a document that
// goes deeper is not counted rather than followed without bound (the depth would overflow).
constexpr int kMaxNesting = 256;

// One level deeper into `depth`; false, and `depth` as it was, past kMaxNesting.
[[nodiscard]] inline bool nest(int& depth) noexcept {
    if (depth >= kMaxNesting) return false;
    ++depth;
    return true;
}

// The value of a run of decimal digits, at most kMaxCount; none for an empty text, any other
// character in it, or a larger value.
std::optional<std::int64_t> decimal(std::string_view digits);

// The bytes of a run of `left` more bytes that `available` bytes hold, taken off `left`.
inline std::size_t takeRun(std::uint64_t& left, std::size_t available) noexcept {
    const std::size_t take = left < available ? static_cast<std::size_t>(left) : available;
    left -= take;
    return take;
}

// The start of a token or a line that arrives a byte at a time, in pieces: its first N bytes
// (all that a name, a number or a comment keyword needs), and whether there were more.
template <std::size_t N>
class TokenBuffer {
public:
    void clear() noexcept {
        size_ = 0;
        truncated_ = false;
    }
    void push(char c) noexcept {
        if (size_ < N)
            text_[size_++] = c;
        else
            truncated_ = true;
    }
    [[nodiscard]] std::string_view view() const noexcept { return {text_, size_}; }
    // More bytes came than were kept: the token is not the one view() shows.
    [[nodiscard]] bool truncated() const noexcept { return truncated_; }

private:
    char text_[N] = {};
    std::size_t size_ = 0;
    bool truncated_ = false;
};

std::unique_ptr<PageCounter::Format> makeRasterReader();
std::unique_ptr<PageCounter::Format> makePostScriptReader();
std::unique_ptr<PageCounter::Format> makePdfReader();

}  // namespace counting
}  // namespace queue
