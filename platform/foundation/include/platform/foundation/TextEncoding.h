// Text and bytes: encodings in their two numberings, conversion between text and bytes through
// ICU converters, zero-terminated text in and out, the integer value of a text and the system
// encoding.
//
// Two numberings are in play. The object-level number (`NSStringEncoding`) is what text objects
// take; the low-level number (`CFStringEncoding`) is what the byte-level functions take and what
// the system encoding is reported in. An object-level number with no named value is 0x80000000
// plus the low-level number.
#pragma once

#include <cstdint>

#include "platform/foundation/NSString.h"

using NSStringEncoding = std::uint64_t;
using CFStringEncoding = std::uint32_t;
using CFIndex = long;

struct CFRange {
    CFIndex location;
    CFIndex length;
};
[[nodiscard]] constexpr CFRange CFRangeMake(CFIndex location, CFIndex length) {
    return {location, length};
}

// Object-level numbers.
inline constexpr NSStringEncoding NSASCIIStringEncoding = 1;
inline constexpr NSStringEncoding NSJapaneseEUCStringEncoding = 3;
inline constexpr NSStringEncoding NSUTF8StringEncoding = 4;
inline constexpr NSStringEncoding NSISOLatin1StringEncoding = 5;
inline constexpr NSStringEncoding NSShiftJISStringEncoding = 8;
inline constexpr NSStringEncoding NSWindowsCP1252StringEncoding = 12;
inline constexpr NSStringEncoding NSMacOSRomanStringEncoding = 30;

// Low-level numbers.
inline constexpr CFStringEncoding kCFStringEncodingMacRoman = 0;
// The four East Asian Mac encodings convert as the standard encodings they extend (see
// TextEncoding.cpp for the bytes where they differ).
inline constexpr CFStringEncoding kCFStringEncodingMacJapanese = 1;      // as Shift_JIS
inline constexpr CFStringEncoding kCFStringEncodingMacChineseTrad = 2;   // as Big5
inline constexpr CFStringEncoding kCFStringEncodingMacKorean = 3;        // as EUC-KR
inline constexpr CFStringEncoding kCFStringEncodingMacChineseSimp = 25;  // as EUC-CN (GB 2312)
inline constexpr CFStringEncoding kCFStringEncodingISOLatin1 = 0x0201;
inline constexpr CFStringEncoding kCFStringEncodingDOSJapanese = 0x0421;  // Shift_JIS
inline constexpr CFStringEncoding kCFStringEncodingWindowsLatin1 = 0x0500;
inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingEUC_JP = 0x0920;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;
inline constexpr CFStringEncoding kCFStringEncodingInvalidId = 0xFFFFFFFFu;

// The one conversion between the numberings, both ways. An object-level number that is neither
// named above nor 0x80000000 or more gives kCFStringEncodingInvalidId; kCFStringEncodingInvalidId
// gives 0, which numbers no object-level encoding.
[[nodiscard]] CFStringEncoding CFStringConvertNSStringEncodingToEncoding(NSStringEncoding encoding);
[[nodiscard]] NSStringEncoding CFStringConvertEncodingToNSStringEncoding(CFStringEncoding encoding);

// The user's default 8-bit encoding, in the low-level numbering: the codeset of the user's locale
// (LC_ALL, LC_CTYPE, LANG), read without changing the process's locale; the C and POSIX locales
// give ASCII. The setting PDE_SYSTEM_ENCODING overrides it: a name that encodingFromCodesetName
// knows ("ISO-8859-1", "MacJapanese"), or a low-level number in decimal digits alone ("1536" is
// ASCII, "25" Mac Simplified Chinese). A codeset or setting that has no number here gives ASCII;
// so does a number without a converter here ("4", "2561"), one of 32 bits or more, or
// kCFStringEncodingInvalidId's. So the answer always converts. When the locale is not installed,
// its codeset is read from its name ("ja_JP.eucJP" gives EUC-JP); a name without one ("de_DE")
// gives ASCII.
[[nodiscard]] CFStringEncoding CFStringGetSystemEncoding();
// The low-level number of a codeset or charset name ("UTF-8", "eucJP", "ISO-8859-1", ...; also
// "MacJapanese", "MacChineseTrad", "MacKorean" and "MacChineseSimp"), or
// kCFStringEncodingInvalidId when it has none. Case, '-', '_' and ' ' do not count.
[[nodiscard]] CFStringEncoding encodingFromCodesetName(const char* name);

[[nodiscard]] CFIndex CFStringGetLength(const NSString* string);

// Converts the units of `range` into `buffer` (at most `maxBufLen` bytes) in `encoding`, one
// character at a time. With `lossByte` 0 the conversion stops before the first character that
// the encoding cannot represent; otherwise such a character becomes `lossByte`. It always stops
// before the first character whose bytes would not fit. `buffer` may be null to measure: then
// `maxBufLen` is no limit. A character is a code point: a surrogate pair is one character of two
// units; a lone surrogate is never representable. The range is clipped to the text. Returns the
// number of UTF-16 units converted and stores the bytes written (or measured) in `usedBufLen`
// (if given); an absent text, a bad range or an encoding without a converter gives 0.
// `isExternalRepresentation` asks for a byte-order mark, which none of the byte encodings here
// has, so it changes nothing.
CFIndex CFStringGetBytes(const NSString* string, CFRange range, CFStringEncoding encoding,
                         std::uint8_t lossByte, bool isExternalRepresentation, std::uint8_t* buffer,
                         CFIndex maxBufLen, CFIndex* usedBufLen);

// Writes the whole text and a terminating zero into `buffer` of `bufferSize` bytes. Fails (false)
// when a character cannot be represented or the text does not fit; the buffer then holds the
// empty text (when it has room for one byte).
[[nodiscard]] bool CFStringGetCString(const NSString* string, char* buffer, CFIndex bufferSize,
                                      CFStringEncoding encoding);
// A new string from zero-terminated bytes, none when the bytes are not valid in `encoding`.
[[nodiscard]] Ref<NSString> CFStringCreateWithCString(const char* cString,
                                                      CFStringEncoding encoding);
// A new string from `length` bytes, none when they are not valid in `encoding` (0xFF in UTF-8, a
// byte of 0x80 or more in ASCII, an unmapped byte in Shift_JIS, a sequence read one way only
// such as EUC-JP's 8E E2) or the encoding has no converter. So every string made here converts
// back whole in its encoding.
// `isExternalRepresentation` changes nothing: a UTF-8 byte-order mark is kept as U+FEFF.
[[nodiscard]] Ref<NSString> CFStringCreateWithBytes(const std::uint8_t* bytes, CFIndex length,
                                                    CFStringEncoding encoding,
                                                    bool isExternalRepresentation);
// A new string from a printf-style format; none when the result is not valid UTF-8.
[[nodiscard]] Ref<NSString> CFStringCreateWithFormat(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// `stringWithCString:encoding:` of the object level: zero-terminated bytes in an object-level
// encoding; none when they are not valid.
[[nodiscard]] Ref<NSString> stringWithCString(const char* cString, NSStringEncoding encoding);

// The integer value of a text: leading blanks skipped (space, tab and the line breaks LF, VT, FF,
// CR, U+0085, U+2028, U+2029), an optional sign, decimal digits up to the first other character;
// 0 when the text does not begin with a number or is absent. Values beyond 32 bits saturate to
// INT32_MAX or INT32_MIN.
[[nodiscard]] std::int32_t CFStringGetIntValue(const NSString* string);
