// Encodings, text-to-bytes and bytes-to-text conversion, and the system encoding.
//
// Every conversion goes through an ICU converter whose callbacks are set to stop at the first
// character or byte sequence that does not convert, so ICU never puts in a substitute character:
// the caller learns where the conversion ended and decides what to do.
#include "platform/foundation/TextEncoding.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

namespace {

// The named encodings whose object-level number is not 0x80000000 plus the low-level number.
struct NumberPair {
    NSStringEncoding object;
    CFStringEncoding low;
};
constexpr NumberPair kNamedNumbers[] = {
    {NSMacOSRomanStringEncoding, kCFStringEncodingMacRoman},
    {NSASCIIStringEncoding, kCFStringEncodingASCII},
    {NSUTF8StringEncoding, kCFStringEncodingUTF8},
    {NSISOLatin1StringEncoding, kCFStringEncodingISOLatin1},
    {NSShiftJISStringEncoding, kCFStringEncodingDOSJapanese},
    {NSWindowsCP1252StringEncoding, kCFStringEncodingWindowsLatin1},
    {NSJapaneseEUCStringEncoding, kCFStringEncodingEUC_JP},
};
constexpr NSStringEncoding kUnnamedBase = 0x80000000u;

// The ICU converter of each low-level number that has one; a number not listed has none, and
// every conversion in it fails (no bytes written, no text made).
//
// ICU has no converter or alias of its own for the four East Asian Mac encodings, so each goes
// through the converter of the standard encoding it extends, with that converter's answers and
// nothing added: the single-byte characters that the Mac forms place at 0x80, 0xA0 and 0xFD to
// 0xFF are not known here. What the chosen converters make of the bytes where the forms differ:
//   - 0x5C and 0x7E are the ASCII backslash and tilde in all four (the yen sign and the overline
//     have no bytes in them), so ASCII text converts byte for byte;
//   - Mac Japanese, as Shift_JIS (ICU's ibm-943_P15A-2003): 0x80, 0xA0 and 0xFD to 0xFF are no
//     character, alone or first of two; 0xA1 to 0xDF are the half-width katakana;
//   - Mac Traditional Chinese, as Big5 (windows-950-2000): 0x80 is U+0080 and 0xFF the private
//     character U+F8F8, both ways; 0xA0, 0xFD and 0xFE begin two-byte private characters;
//   - Mac Korean, as EUC-KR (ibm-970), and Mac Simplified Chinese, as EUC-CN, ICU's GB 2312
//     (ibm-1383): 0x80 is U+0080 both ways; 0xA0 and 0xFF are no character; 0xFD and 0xFE begin
//     two-byte characters (hanja, and private characters).
struct ConverterName {
    CFStringEncoding encoding;
    const char* name;
};
constexpr ConverterName kConverters[] = {
    {kCFStringEncodingMacRoman, "macintosh"},
    {kCFStringEncodingMacJapanese, "Shift_JIS"},
    {kCFStringEncodingMacChineseTrad, "Big5"},
    {kCFStringEncodingMacKorean, "EUC-KR"},
    {kCFStringEncodingMacChineseSimp, "EUC-CN"},
    {kCFStringEncodingASCII, "US-ASCII"},
    {kCFStringEncodingUTF8, "UTF-8"},
    {kCFStringEncodingISOLatin1, "ISO-8859-1"},
    {kCFStringEncodingDOSJapanese, "Shift_JIS"},
    {kCFStringEncodingWindowsLatin1, "windows-1252"},
    {kCFStringEncodingEUC_JP, "EUC-JP"},
};

// Codeset and charset names as locales and documents spell them. Names are compared loosely
// (ucnv_compareNames: case, '-', '_' and ' ' do not count), so "utf8" matches "UTF-8" and
// "eucJP" matches "EUC-JP".
struct CodesetName {
    const char* name;
    CFStringEncoding encoding;
};
constexpr CodesetName kCodesets[] = {
    {"UTF-8", kCFStringEncodingUTF8},
    {"ISO-8859-1", kCFStringEncodingISOLatin1},
    {"latin1", kCFStringEncodingISOLatin1},
    {"ANSI_X3.4-1968", kCFStringEncodingASCII},  // glibc's name for the C locale's codeset
    {"ASCII", kCFStringEncodingASCII},
    {"US-ASCII", kCFStringEncodingASCII},
    {"EUC-JP", kCFStringEncodingEUC_JP},
    {"Shift_JIS", kCFStringEncodingDOSJapanese},
    {"SJIS", kCFStringEncodingDOSJapanese},
    {"CP932", kCFStringEncodingDOSJapanese},
    {"windows-31j", kCFStringEncodingDOSJapanese},
    {"CP1252", kCFStringEncodingWindowsLatin1},
    {"windows-1252", kCFStringEncodingWindowsLatin1},
    {"macintosh", kCFStringEncodingMacRoman},
    {"MacRoman", kCFStringEncodingMacRoman},
    // No locale has these as its codeset; the names are here so that the system-encoding
    // setting can name them.
    {"MacJapanese", kCFStringEncodingMacJapanese},
    {"MacChineseTrad", kCFStringEncodingMacChineseTrad},
    {"MacKorean", kCFStringEncodingMacKorean},
    {"MacChineseSimp", kCFStringEncodingMacChineseSimp},
};

const char* converterName(CFStringEncoding encoding) {
    for (const auto& row : kConverters)
        if (row.encoding == encoding) return row.name;
    return nullptr;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A new converter for `encoding` that stops at the first failure both ways; none when the
// encoding has no converter.
Converter openConverter(CFStringEncoding encoding) {
    const char* name = converterName(encoding);
    if (!name) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (!converter || U_FAILURE(status)) return nullptr;
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// The calling thread's converter for `encoding`, reset, made at its first use and kept until the
// thread ends (a converter serves one thread at a time); none when the encoding has none. So a
// conversion allocates nothing once its converter exists.
UConverter* converterFor(CFStringEncoding encoding) {
    struct Cached {
        CFStringEncoding encoding;
        Converter converter;
    };
    thread_local std::vector<Cached> cache;
    for (Cached& entry : cache) {
        if (entry.encoding != encoding) continue;
        ucnv_reset(entry.converter.get());
        return entry.converter.get();
    }
    Converter converter = openConverter(encoding);
    if (!converter) return nullptr;
    cache.push_back(Cached{encoding, std::move(converter)});
    return cache.back().converter.get();
}

// Room for the bytes of one character in any of the converters above.
constexpr std::size_t kMaxCharacterBytes = 16;

// The bytes of the one character in `units` (one unit, or a surrogate pair), or 0 when the
// encoding cannot represent it.
std::size_t encodeCharacter(UConverter* converter, const char16_t* units, std::size_t count,
                            char (&bytes)[kMaxCharacterBytes]) {
    ucnv_resetFromUnicode(converter);
    UErrorCode status = U_ZERO_ERROR;
    const UChar* source = units;
    char* target = bytes;
    ucnv_fromUnicode(converter, &target, bytes + kMaxCharacterBytes, &source, units + count,
                     nullptr, true, &status);
    if (U_FAILURE(status) || source != units + count) return 0;
    return static_cast<std::size_t>(target - bytes);
}

// The bytes of one character (one unit, or a surrogate pair as `codePoint`) in ASCII, ISO 8859-1
// or UTF-8, worked out directly: the same bytes ICU's converters give, at a fraction of the cost.
// 0 when the encoding cannot represent it. Not for other encodings (`handled` false).
std::size_t encodeDirectly(CFStringEncoding encoding, char32_t codePoint,
                           char (&bytes)[kMaxCharacterBytes], bool* handled) {
    *handled = true;
    switch (encoding) {
    case kCFStringEncodingASCII:
        if (codePoint >= 0x80) return 0;
        bytes[0] = static_cast<char>(codePoint);
        return 1;
    case kCFStringEncodingISOLatin1:
        if (codePoint >= 0x100) return 0;
        bytes[0] = static_cast<char>(codePoint);
        return 1;
    case kCFStringEncodingUTF8:
        if (codePoint < 0x80) {
            bytes[0] = static_cast<char>(codePoint);
            return 1;
        }
        if (codePoint < 0x800) {
            bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
            bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
            return 2;
        }
        if (codePoint < 0x10000) {
            bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
            bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
            return 3;
        }
        bytes[0] = static_cast<char>(0xF0 | (codePoint >> 18));
        bytes[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 4;
    default:
        *handled = false;
        return 0;
    }
}

// Whether text converts in `encoding` at all: directly, or through a converter that opens.
bool hasConverter(CFStringEncoding encoding) {
    char probe[kMaxCharacterBytes];
    bool direct = false;
    (void)encodeDirectly(encoding, 0, probe, &direct);
    return direct || converterFor(encoding) != nullptr;
}

// The text of `length` bytes in ASCII or ISO 8859-1, worked out directly; none when a byte is not
// valid (128 or more in ASCII). `handled` false for other encodings.
std::optional<std::u16string> decodeDirectly(const std::uint8_t* bytes, CFIndex length,
                                             CFStringEncoding encoding, bool* handled) {
    *handled = encoding == kCFStringEncodingASCII || encoding == kCFStringEncodingISOLatin1;
    if (!*handled) return std::nullopt;
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    for (CFIndex i = 0; i < length; ++i) {
        if (encoding == kCFStringEncodingASCII && bytes[i] >= 0x80) return std::nullopt;
        text[static_cast<std::size_t>(i)] = bytes[i];
    }
    return text;
}

// Blanks before a number: space, tab, and the characters that force a line break.
bool isBlank(char16_t unit) {
    switch (unit) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

// The codeset of locale `name`: the one its name gives, else asked of the C library without
// touching the process's locale; empty when neither says.
std::string codesetOfLocale(const std::string& name) {
    // A name that says its codeset ("ja_JP.eucJP@x", "C.UTF-8") is taken at its word: opening the
    // locale would say the same, at the cost of reading locale files.
    if (std::size_t dot = name.find('.'); dot != std::string::npos) {
        std::size_t at = name.find('@', dot);
        return name.substr(dot + 1, at == std::string::npos ? std::string::npos : at - dot - 1);
    }
    // Otherwise the codeset is the locale's own ("ja_JP" is EUC-JP where it is installed). Opening
    // a locale costs far more than the rest of a conversion, and the locale's name rarely changes:
    // each thread remembers the codeset of the last name it asked about.
    struct Remembered {
        std::string name, codeset;
        bool valid = false;
    };
    thread_local Remembered last;
    if (last.valid && last.name == name) return last.codeset;
    std::string codeset;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0))) {
        codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    last = {name, codeset, true};
    return codeset;
}

CFStringEncoding encodingOrASCII(const std::string& codeset) {
    CFStringEncoding encoding = encodingFromCodesetName(codeset.c_str());
    return encoding == kCFStringEncodingInvalidId ? kCFStringEncodingASCII : encoding;
}

// The encoding that the system-encoding setting names: a low-level number in decimal (digits
// only, nothing before or after them), else a codeset name. A number of 32 bits or more, or the
// invalid number itself, names none and gives ASCII, as an unknown name does; a number without
// a converter is left to the caller.
CFStringEncoding encodingOfSetting(const std::string& setting) {
    if (setting.find_first_not_of("0123456789") != std::string::npos)
        return encodingOrASCII(setting);
    std::uint64_t number = 0;
    for (char digit : setting) {
        number = number * 10 + static_cast<std::uint64_t>(digit - '0');
        if (number >= kCFStringEncodingInvalidId) return kCFStringEncodingASCII;
    }
    return static_cast<CFStringEncoding>(number);
}

}  // namespace

CFStringEncoding CFStringConvertNSStringEncodingToEncoding(NSStringEncoding encoding) {
    for (const auto& row : kNamedNumbers)
        if (row.object == encoding) return row.low;
    if (encoding < kUnnamedBase || encoding - kUnnamedBase >= kCFStringEncodingInvalidId)
        return kCFStringEncodingInvalidId;
    return static_cast<CFStringEncoding>(encoding - kUnnamedBase);
}

NSStringEncoding CFStringConvertEncodingToNSStringEncoding(CFStringEncoding encoding) {
    // The invalid number stands for no encoding; no object-level encoding is numbered 0.
    if (encoding == kCFStringEncodingInvalidId) return 0;
    for (const auto& row : kNamedNumbers)
        if (row.low == encoding) return row.object;
    return kUnnamedBase + encoding;
}

namespace {

// A codeset name as names are compared, the way ICU's converter names are: its letters in lower
// case and its digits, without a zero that begins a number of more digits; everything else (a
// dash, an underscore, a space, any byte beyond ASCII) is left out. "UTF-8", "utf_8", "Utf 8"
// and "utf08" all give "utf8". Written here so that working out the system encoding does not
// bring ICU's code in.
std::string comparedName(const char* name) {
    std::string compared;
    bool afterDigit = false;  // the last character kept was a digit other than a leading zero
    for (const char* p = name; *p; ++p) {
        const char c = *p;
        if (c >= 'A' && c <= 'Z') {
            compared += static_cast<char>(c - 'A' + 'a');
            afterDigit = false;
        } else if (c >= 'a' && c <= 'z') {
            compared += c;
            afterDigit = false;
        } else if (c == '0') {
            if (!afterDigit && p[1] >= '0' && p[1] <= '9') continue;  // a leading zero
            compared += c;
        } else if (c >= '1' && c <= '9') {
            compared += c;
            afterDigit = true;
        } else {
            afterDigit = false;
        }
    }
    return compared;
}

}  // namespace

CFStringEncoding encodingFromCodesetName(const char* name) {
    if (!name || !*name) return kCFStringEncodingInvalidId;
    const std::string compared = comparedName(name);
    for (const auto& row : kCodesets)
        if (comparedName(row.name) == compared) return row.encoding;
    return kCFStringEncodingInvalidId;
}

namespace {

// The system encoding that the setting or the text locale's name gives, worked out afresh.
CFStringEncoding systemEncodingFrom(const char* setting, const char* localeName) {
    CFStringEncoding encoding = kCFStringEncodingASCII;
    if (setting) {
        encoding = encodingOfSetting(setting);
    } else if (localeName && std::strcmp(localeName, "C") != 0 &&
               std::strcmp(localeName, "POSIX") != 0) {
        std::string codeset = codesetOfLocale(localeName);
        if (!codeset.empty()) encoding = encodingOrASCII(codeset);
    }
    // An encoding that converts nothing would make every code empty: ASCII stands in for it.
    return hasConverter(encoding) ? encoding : kCFStringEncodingASCII;
}

// The value of environment variable `name` when it is set and not empty (as platformSetting
// reads it: PlatformSettings.h), without making a copy.
const char* settingText(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

CFStringEncoding CFStringGetSystemEncoding() {
    // The answer depends on one variable's text: the system-encoding setting when set, else the
    // first locale variable set. Working it out costs far more than reading the variables, so
    // each thread keeps its last answer and the text it came from, and works it out again only
    // when that text (or which variable gives it) changes.
    struct Remembered {
        int source = -1;  // 0 the setting, 1 to 3 the locale variables, 4 none of them
        std::string text;
        CFStringEncoding encoding = kCFStringEncodingASCII;
    };
    thread_local Remembered last;
    static constexpr const char* kSources[] = {"PDE_SYSTEM_ENCODING", "LC_ALL", "LC_CTYPE", "LANG"};
    int source = 0;
    const char* text = nullptr;
    for (; source < 4 && !(text = settingText(kSources[source])); ++source) {
    }
    if (source == last.source && (!text || last.text == text)) return last.encoding;
    const CFStringEncoding encoding =
        systemEncodingFrom(source == 0 ? text : nullptr, source == 0 ? nullptr : text);
    last.source = source;
    last.text = text ? text : "";
    last.encoding = encoding;
    return encoding;
}

CFIndex CFStringGetLength(const NSString* string) {
    return string ? static_cast<CFIndex>(string->length()) : 0;
}

CFIndex CFStringGetBytes(const NSString* string, CFRange range, CFStringEncoding encoding,
                         std::uint8_t lossByte, [[maybe_unused]] bool isExternalRepresentation,
                         std::uint8_t* buffer, CFIndex maxBufLen, CFIndex* usedBufLen) {
    if (usedBufLen) *usedBufLen = 0;
    const CFIndex length = CFStringGetLength(string);
    if (range.location < 0 || range.length < 0 || range.location >= length) return 0;
    if (buffer && maxBufLen <= 0) return 0;
    char probe[kMaxCharacterBytes];
    bool direct = false;
    (void)encodeDirectly(encoding, 0, probe, &direct);
    UConverter* converter = direct ? nullptr : converterFor(encoding);
    if (!direct && !converter) return 0;

    const std::u16string& units = string->units();
    const std::size_t begin = static_cast<std::size_t>(range.location);
    const std::size_t end =
        begin + static_cast<std::size_t>(std::min(range.length, length - range.location));
    std::size_t index = begin;
    CFIndex used = 0;
    while (index < end) {
        // One character: a surrogate pair counts as one, a lone surrogate is never representable.
        std::size_t count = 1;
        bool loneSurrogate = false;
        if (isLeadSurrogate(units[index]) && index + 1 < end && isTrailSurrogate(units[index + 1]))
            count = 2;
        else if (isLeadSurrogate(units[index]) || isTrailSurrogate(units[index]))
            loneSurrogate = true;

        char bytes[kMaxCharacterBytes];
        std::size_t size = 0;
        if (!loneSurrogate && direct) {
            const char32_t codePoint = count == 2
                                           ? 0x10000 + ((char32_t(units[index]) - 0xD800) << 10) +
                                                 (char32_t(units[index + 1]) - 0xDC00)
                                           : char32_t(units[index]);
            size = encodeDirectly(encoding, codePoint, bytes, &direct);
        } else if (!loneSurrogate) {
            size = encodeCharacter(converter, &units[index], count, bytes);
        }
        if (size == 0) {
            if (lossByte == 0) break;
            bytes[0] = static_cast<char>(lossByte);
            size = 1;
        }
        if (buffer) {
            if (static_cast<std::size_t>(maxBufLen - used) < size) break;
            std::memcpy(buffer + used, bytes, size);
        }
        used += static_cast<CFIndex>(size);
        index += count;
    }
    if (usedBufLen) *usedBufLen = used;
    return static_cast<CFIndex>(index - begin);
}

bool CFStringGetCString(const NSString* string, char* buffer, CFIndex bufferSize,
                        CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    buffer[0] = '\0';
    if (!string || !converterName(encoding)) return false;
    const CFIndex length = CFStringGetLength(string);
    CFIndex used = 0;
    CFIndex converted = CFStringGetBytes(string, CFRangeMake(0, length), encoding, 0, false,
                                         reinterpret_cast<std::uint8_t*>(buffer), bufferSize - 1,
                                         &used);
    if (converted != length) {
        buffer[0] = '\0';  // the bytes of the part that did convert are not a result
        return false;
    }
    buffer[used] = '\0';
    return true;
}

namespace {

// Whether every character of `text` has bytes in the converter's encoding again. ICU reads a few
// byte sequences one way only (EUC-JP's 8E E0, 8E E1, 8E E2 and 8F A2 C3 become characters that
// it writes otherwise or not at all); a text made of those could never be written back.
bool writableWhole(UConverter* converter, const std::u16string& text) {
    char bytes[kMaxCharacterBytes];
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t count = index + 1 < text.size() && isLeadSurrogate(text[index]) &&
                                          isTrailSurrogate(text[index + 1])
                                      ? 2
                                      : 1;
        if (encodeCharacter(converter, &text[index], count, bytes) == 0) return false;
        index += count;
    }
    return true;
}

}  // namespace

Ref<NSString> CFStringCreateWithBytes(const std::uint8_t* bytes, CFIndex length,
                                      CFStringEncoding encoding,
                                      [[maybe_unused]] bool isExternalRepresentation) {
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    bool direct = false;
    std::optional<std::u16string> decoded = decodeDirectly(bytes, length, encoding, &direct);
    if (direct) return decoded ? NSString::fromUnits(std::move(*decoded)) : nullptr;
    UConverter* converter = converterFor(encoding);
    if (!converter) return nullptr;

    std::u16string text;
    const char* source = reinterpret_cast<const char*>(bytes);
    const char* sourceEnd = source + length;
    UChar chunk[256];
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UChar* target = chunk;
        ucnv_toUnicode(converter, &target, chunk + std::size(chunk), &source, sourceEnd, nullptr,
                       true, &status);
        text.append(chunk, target);
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        // UTF-8 writes back whatever it reads; the other converters are asked.
        if (U_FAILURE(status) ||
            (encoding != kCFStringEncodingUTF8 && !writableWhole(converter, text)))
            return nullptr;
        return NSString::fromUnits(std::move(text));
    }
}

Ref<NSString> CFStringCreateWithCString(const char* cString, CFStringEncoding encoding) {
    if (!cString) return nullptr;
    return CFStringCreateWithBytes(reinterpret_cast<const std::uint8_t*>(cString),
                                   static_cast<CFIndex>(std::strlen(cString)), encoding, false);
}

Ref<NSString> CFStringCreateWithFormat(const char* format, ...) {
    if (!format) return nullptr;
    va_list arguments;
    va_start(arguments, format);
    // Most texts fit a small buffer and are written once; a longer one is written again into a
    // string of its size.
    char small[256];
    va_list again;
    va_copy(again, arguments);
    const int size = std::vsnprintf(small, sizeof small, format, arguments);
    Ref<NSString> result;
    if (size >= 0 && static_cast<std::size_t>(size) < sizeof small) {
        result = CFStringCreateWithBytes(reinterpret_cast<const std::uint8_t*>(small), size,
                                         kCFStringEncodingUTF8, false);
    } else if (size >= 0) {
        try {
            std::string text(static_cast<std::size_t>(size), '\0');
            std::vsnprintf(text.data(), text.size() + 1, format, again);
            result = CFStringCreateWithBytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             size, kCFStringEncodingUTF8, false);
        } catch (const std::bad_alloc&) {
            result = nullptr;  // a width or precision too large to hold: no text
        }
    }
    va_end(again);
    va_end(arguments);
    return result;
}

Ref<NSString> stringWithCString(const char* cString, NSStringEncoding encoding) {
    return CFStringCreateWithCString(cString, CFStringConvertNSStringEncodingToEncoding(encoding));
}

std::int32_t CFStringGetIntValue(const NSString* string) {
    if (!string) return 0;
    const std::u16string& units = string->units();
    std::size_t index = 0;
    while (index < units.size() && isBlank(units[index])) ++index;
    bool negative = false;
    if (index < units.size() && (units[index] == u'+' || units[index] == u'-'))
        negative = units[index++] == u'-';
    // The magnitude is held up to the limit of its sign, so it saturates instead of overflowing.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t magnitude = 0;
    for (; index < units.size() && units[index] >= u'0' && units[index] <= u'9'; ++index)
        magnitude = std::min(limit, magnitude * 10 + (units[index] - u'0'));
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}
