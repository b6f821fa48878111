// Text and bytes in every encoding the platform knows (and in numbers it has no converter for):
// any UTF-16 units, ranges and capacities into bytes, and any bytes into text. Every caller's
// buffer is on the heap at exactly its size, so a byte written past it is caught.
//
//   - CFStringGetBytes writes at most the capacity, converts whole characters only, and stops
//     exactly before the first character that cannot be represented (without a loss byte) or
//     whose bytes would not fit; what it writes is the start of what a large buffer takes, and
//     decodes back to the units it converted (no substitute character ever comes in);
//   - CFStringGetCString succeeds exactly when the whole text converts and fits with its zero,
//     and otherwise leaves the empty text;
//   - CFStringCreateWithBytes, CFStringCreateWithCString and stringWithCString agree with each
//     other, decode ASCII and Latin-1 byte for byte, and make texts that convert back whole;
//   - CFStringGetIntValue gives the value of the text's leading number, saturated.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/foundation/TextEncoding.h"

namespace {

struct Encoding {
    CFStringEncoding low;
    NSStringEncoding object;
    bool converter;
};
constexpr Encoding kEncodings[] = {
    {kCFStringEncodingMacRoman, NSMacOSRomanStringEncoding, true},
    {kCFStringEncodingASCII, NSASCIIStringEncoding, true},
    {kCFStringEncodingUTF8, NSUTF8StringEncoding, true},
    {kCFStringEncodingISOLatin1, NSISOLatin1StringEncoding, true},
    {kCFStringEncodingDOSJapanese, NSShiftJISStringEncoding, true},
    {kCFStringEncodingWindowsLatin1, NSWindowsCP1252StringEncoding, true},
    {kCFStringEncodingEUC_JP, NSJapaneseEUCStringEncoding, true},
    {kCFStringEncodingMacJapanese, 0x80000000u + kCFStringEncodingMacJapanese, true},
    {kCFStringEncodingMacChineseTrad, 0x80000000u + kCFStringEncodingMacChineseTrad, true},
    {kCFStringEncodingMacKorean, 0x80000000u + kCFStringEncodingMacKorean, true},
    {kCFStringEncodingMacChineseSimp, 0x80000000u + kCFStringEncodingMacChineseSimp, true},
};

// Room for the bytes of any character in any encoding here.
constexpr CFIndex kCharacterRoom = 16;

// A heap block of exactly `size` bytes (none for a size at or below 0), filled with a pattern.
std::unique_ptr<std::uint8_t[]> heap(CFIndex count) {
    const auto size = static_cast<std::size_t>(std::max<CFIndex>(count, 0));
    auto block = std::make_unique<std::uint8_t[]>(size);
    std::memset(block.get(), 0xA5, size);
    return block;
}

bool blank(char16_t unit) {
    return unit == u' ' || unit == u'\t' || (unit >= u'\n' && unit <= u'\r') || unit == u'\u0085' ||
           unit == u'\u2028' || unit == u'\u2029';
}

std::int32_t intValue(const std::u16string& units) {
    std::size_t i = 0;
    while (i < units.size() && blank(units[i])) ++i;
    bool negative = false;
    if (i < units.size() && (units[i] == u'-' || units[i] == u'+')) negative = units[i++] == u'-';
    std::size_t digits = 0;
    long long value = 0;
    for (; i < units.size() && units[i] >= u'0' && units[i] <= u'9'; ++i, ++digits)
        if (value <= 10'000'000'000LL) value = value * 10 + (units[i] - u'0');
    if (negative) value = -value;
    return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Text into bytes over one range, against a measure, a large buffer and each character alone.
void checkGetBytes(const NSString* string, CFRange range, const Encoding& encoding,
                   std::uint8_t lossByte, bool external, CFIndex capacity) {
    const std::u16string& units = string->units();
    const CFIndex length = static_cast<CFIndex>(units.size());
    const bool valid = range.location >= 0 && range.length >= 0 && range.location < length;
    const CFIndex begin = valid ? range.location : 0;
    const CFIndex end = valid ? begin + std::min(range.length, length - begin) : 0;

    CFIndex measured = -1;
    const CFIndex all =
        CFStringGetBytes(string, range, encoding.low, lossByte, external, nullptr, 0, &measured);
    const CFIndex bigRoom = kCharacterRoom * (end - begin) + 1;
    auto big = heap(bigRoom);
    CFIndex bigUsed = -1;
    FUZZ_CHECK(CFStringGetBytes(string, range, encoding.low, lossByte, external, big.get(), bigRoom,
                                &bigUsed) == all);
    FUZZ_CHECK(bigUsed == measured);
    if (!valid || !encoding.converter) {
        FUZZ_CHECK(all == 0 && measured == 0);
        return;
    }
    FUZZ_CHECK(all <= end - begin);
    if (lossByte != 0) FUZZ_CHECK(all == end - begin);

    auto buffer = heap(capacity);
    CFIndex used = -1;
    const CFIndex converted = CFStringGetBytes(string, range, encoding.low, lossByte, external,
                                               buffer.get(), capacity, &used);
    FUZZ_CHECK(used >= 0 && used <= std::max<CFIndex>(capacity, 0) && used <= measured);
    FUZZ_CHECK(converted <= all);
    if (capacity <= 0) {
        FUZZ_CHECK(converted == 0 && used == 0);
        return;
    }
    FUZZ_CHECK(std::memcmp(buffer.get(), big.get(), static_cast<std::size_t>(used)) == 0);
    const CFIndex stop = begin + converted;
    // Never between the halves of a pair that the range holds whole.
    FUZZ_CHECK(!(converted > 0 && stop < end && isLeadSurrogate(units[stop - 1]) &&
                 isTrailSurrogate(units[stop])));
    if (stop < end) {
        const CFIndex width =
            stop + 1 < end && isLeadSurrogate(units[stop]) && isTrailSurrogate(units[stop + 1]) ? 2
                                                                                                : 1;
        CFIndex next = -1;
        const CFIndex one = CFStringGetBytes(string, CFRangeMake(stop, width), encoding.low,
                                             lossByte, external, nullptr, 0, &next);
        if (one == 0) {
            // Not representable: only without a loss byte, and the measure stops there too.
            FUZZ_CHECK(lossByte == 0 && all == converted);
        } else {
            FUZZ_CHECK(one == width && next > capacity - used);
        }
    } else {
        FUZZ_CHECK(converted == all && used == measured);
    }
    // What was written reads back as the units converted: nothing stands in for anything.
    if (lossByte == 0) {
        Ref<NSString> back = CFStringCreateWithBytes(buffer.get(), used, encoding.low, external);
        FUZZ_CHECK(back && back->units() == units.substr(static_cast<std::size_t>(begin),
                                                         static_cast<std::size_t>(converted)));
    }
}

void checkGetCString(const NSString* string, const Encoding& encoding, CFIndex capacity) {
    auto buffer = heap(capacity);
    char* text = reinterpret_cast<char*>(buffer.get());
    const bool done = CFStringGetCString(string, text, capacity, encoding.low);
    const CFIndex length = CFStringGetLength(string);
    CFIndex measured = 0;
    const CFIndex all = CFStringGetBytes(string, CFRangeMake(0, length), encoding.low, 0, false,
                                         nullptr, 0, &measured);
    const bool fits = encoding.converter && all == length && measured + 1 <= capacity;
    if (capacity <= 0) {
        FUZZ_CHECK(!done);
        return;
    }
    if (!fits) {
        FUZZ_CHECK(!done && text[0] == '\0');
        return;
    }
    FUZZ_CHECK(done && text[measured] == '\0');
    Ref<NSString> back = CFStringCreateWithBytes(buffer.get(), measured, encoding.low, false);
    FUZZ_CHECK(back && back->units() == string->units());
}

void checkFromBytes(std::string_view raw, const Encoding& encoding, bool external) {
    const std::size_t size = raw.size();
    auto bytes = heap(static_cast<CFIndex>(size));
    std::memcpy(bytes.get(), raw.data(), size);
    Ref<NSString> text =
        CFStringCreateWithBytes(bytes.get(), static_cast<CFIndex>(size), encoding.low, external);
    if (!encoding.converter) {
        FUZZ_CHECK(!text);
    } else if (encoding.low == kCFStringEncodingASCII ||
               encoding.low == kCFStringEncodingISOLatin1) {
        const bool ascii = std::all_of(raw.begin(), raw.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (encoding.low == kCFStringEncodingASCII && !ascii) {
            FUZZ_CHECK(!text);
        } else {
            FUZZ_CHECK(text && text->length() == size);
            for (std::size_t i = 0; i < size; ++i)
                FUZZ_CHECK(text->units()[i] == static_cast<unsigned char>(raw[i]));
        }
    }
    if (text) {
        // Whatever was read has a form in its encoding again.
        const CFIndex length = CFStringGetLength(text.get());
        CFIndex used = 0;
        FUZZ_CHECK(CFStringGetBytes(text.get(), CFRangeMake(0, length), encoding.low, 0, false,
                                    nullptr, 0, &used) == length);
        if (encoding.low == kCFStringEncodingUTF8 || encoding.low == kCFStringEncodingASCII ||
            encoding.low == kCFStringEncodingISOLatin1)
            FUZZ_CHECK(used == static_cast<CFIndex>(size));
    }

    // The same bytes as a C string: up to the first zero.
    auto cString = std::make_unique<char[]>(size + 1);
    std::memcpy(cString.get(), raw.data(), size);
    cString[size] = '\0';
    const std::size_t upToZero = std::strlen(cString.get());
    Ref<NSString> fromC = CFStringCreateWithCString(cString.get(), encoding.low);
    Ref<NSString> prefix =
        CFStringCreateWithBytes(bytes.get(), static_cast<CFIndex>(upToZero), encoding.low, false);
    FUZZ_CHECK(sameText(fromC.get(), prefix.get()));
    FUZZ_CHECK(CFStringConvertNSStringEncodingToEncoding(encoding.object) == encoding.low);
    FUZZ_CHECK(CFStringConvertEncodingToNSStringEncoding(encoding.low) == encoding.object);
    Ref<NSString> objectLevel = stringWithCString(cString.get(), encoding.object);
    FUZZ_CHECK(sameText(objectLevel.get(), fromC.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    FuzzInput in(data, size);
    const std::uint8_t which = in.byte();
    Encoding encoding = kEncodings[which % std::size(kEncodings)];
    if (which == 0xFF) {
        // Any number at all: whether it has a converter is as the platform says.
        encoding.low = in.u32();
        encoding.converter = false;
        for (const Encoding& known : kEncodings)
            if (known.low == encoding.low) encoding = known;
        encoding.object = CFStringConvertEncodingToNSStringEncoding(encoding.low);
    }
    const std::uint8_t lossByte = in.flag() ? in.byte() : 0;
    const bool external = in.flag();
    const CFIndex capacity = static_cast<CFIndex>(in.u16() % 600) - 8;  // some at or below 0
    // A range near the text, sometimes far outside it or negative.
    const std::uint8_t rangeKind = in.byte();
    CFIndex location = in.byte();
    CFIndex rangeLength = in.byte();
    if (rangeKind == 0xFE) location = -location;
    if (rangeKind == 0xFF) rangeLength = rangeLength == 0 ? LONG_MAX : -rangeLength;
    const std::u16string units = in.units();
    const std::string_view raw = in.rest();

    Ref<NSString> string = NSString::fromUnits(units);
    const CFIndex length = static_cast<CFIndex>(units.size());
    if (rangeKind < 0x80) {
        location = std::min(location, length);
        rangeLength = length - location;
    }
    checkGetBytes(string.get(), CFRangeMake(location, rangeLength), encoding, lossByte, external,
                  capacity);
    checkGetBytes(string.get(), CFRangeMake(0, length), encoding, lossByte, external, capacity);
    checkGetCString(string.get(), encoding, capacity);
    FUZZ_CHECK(
        !CFStringGetCString(nullptr, reinterpret_cast<char*>(heap(1).get()), 1, encoding.low));
    checkFromBytes(raw, encoding, external);
    FUZZ_CHECK(CFStringGetIntValue(string.get()) == intValue(units));
    return 0;
}
