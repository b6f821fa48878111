// The fuzz targets' reader of their input: small numbers, choices and byte runs taken from the
// front of the input, as many as the target asks for. Past the end every read gives zero or
// nothing, so every input, however short, is a whole case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    [[nodiscard]] bool empty() const noexcept { return at_ >= size_; }
    [[nodiscard]] std::size_t remaining() const noexcept { return size_ - at_; }

    std::uint8_t byte() noexcept { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t u16() noexcept {
        const std::uint16_t low = byte();
        return static_cast<std::uint16_t>(low | (byte() << 8));
    }
    std::uint32_t u32() noexcept {
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    bool flag() noexcept { return (byte() & 1) != 0; }
    // One of `count` choices (count > 0).
    std::size_t choice(std::size_t count) noexcept { return byte() % count; }

    // The next `count` bytes, fewer at the end.
    std::string_view bytes(std::size_t count) noexcept {
        if (count > remaining()) count = remaining();
        std::string_view run(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return run;
    }
    // A run whose length is the next byte, fewer at the end.
    std::string_view sizedBytes() noexcept { return bytes(byte()); }
    // Everything left.
    std::string_view rest() noexcept { return bytes(remaining()); }

    // UTF-16 units, a byte of length first, then each unit by a byte: most bytes name units
    // that matter to text handling (ASCII, Latin-1, CJK, surrogates, zero), 0xFF takes the unit
    // from the next two bytes, so every unit can occur.
    std::u16string units() {
        std::u16string text;
        for (std::size_t n = byte(); n > 0 && !empty(); --n) text.push_back(unit());
        return text;
    }
    char16_t unit() noexcept {
        static constexpr char16_t kCommon[] = {
            u'0',      u'1',      u'9',      u'A',      u'F',      u'a',      u'z',      u' ',
            u'-',      u'+',      u'\t',     u'\n',     u'\0',     u'\u007F', u'\u0080', u'\u00A5',
            u'\u00E9', u'\u00FF', u'\u0152', u'\u20AC', u'\u2028', u'\u3042', u'\u65E5', u'\u8ACB',
            u'\uFF61', u'\uFFFD', u'\uFEFF', 0xD83D,    0xDE00,    0xDBFF,    0xDC00,    0xFFFF,
        };
        const std::uint8_t b = byte();
        if (b == 0xFF) return static_cast<char16_t>(u16());
        if (b < 0x80) return static_cast<char16_t>(b);
        return kCommon[b % std::size(kCommon)];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Stops the run when `condition` fails, naming the check (never a value) so a finding says
// which property broke.
#define FUZZ_CHECK(condition) \
    fuzz_input_detail::checkAt((condition), #condition, __FILE__, __LINE__)

namespace fuzz_input_detail {
inline void checkAt(bool condition, const char* what, const char* file, int line) {
    if (condition) return;
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    __builtin_trap();
}
}  // namespace fuzz_input_detail
