// The billing-code record: the print-settings keys it is stored under, the texts of its switches
// and the sizes of its fields.
//
// The record travels with the job to the printer, which reads these keys byte for byte: they are
// case-sensitive (note the lower-case "cb" of the check-box keys) and must not change.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/NSString.h"

// One key in the two forms its users need: a zero-terminated ASCII text for the setters that take
// C strings, and UTF-16 units for lookups in the print-settings store.
template <std::size_t N>
struct RecordKey {
    char ascii[N]{};
    char16_t units[N]{};

    consteval explicit RecordKey(const char (&text)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            ascii[i] = text[i];
            units[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
        }
    }
    [[nodiscard]] constexpr const char* c_str() const noexcept { return ascii; }
    [[nodiscard]] constexpr std::u16string_view view() const noexcept { return {units, N - 1}; }
    // A new string of the key, for the store's operations that take one.
    [[nodiscard]] Ref<NSString> string() const {
        return NSString::fromUnits(std::u16string(view()));
    }
};

inline constexpr char kRecordKeyPrefix[] = "vellam.print.PrintSettings.";

// When the job was spooled, as GetSpoolTime writes it.
inline constexpr RecordKey kSpoolTimeKey{"vellam.print.PrintSettings.spoolTime"};
// Main code: its switch and its two stored texts.
inline constexpr RecordKey kMainCodeSwitchKey{"vellam.print.PrintSettings.bc.mainCodecb"};
inline constexpr RecordKey kMainCodeKey{"vellam.print.PrintSettings.bc.mainCode"};
inline constexpr RecordKey kMainCode2Key{"vellam.print.PrintSettings.bc.mainCode2"};
// Sub code: the same three.
inline constexpr RecordKey kSubCodeSwitchKey{"vellam.print.PrintSettings.bc.subCodecb"};
inline constexpr RecordKey kSubCodeKey{"vellam.print.PrintSettings.bc.subCode"};
inline constexpr RecordKey kSubCode2Key{"vellam.print.PrintSettings.bc.subCode2"};
// The hold switch.
inline constexpr RecordKey kHoldButtonKey{"vellam.print.PrintSettings.bc.holdButton"};

// The texts a switch is stored as.
inline constexpr char kSwitchOn[] = "1";
inline constexpr char kSwitchOff[] = "0";
// The stored text of a control state: on only for a state of exactly 1 (mixed and off are off).
[[nodiscard]] constexpr const char* switchText(long state) noexcept {
    return state == 1 ? kSwitchOn : kSwitchOff;
}

// A code holds at most this many bytes (characters as typed).
inline constexpr std::size_t kCodeMaxBytes = 32;
// Hexadecimal digits of a code of kCodeMaxBytes bytes.
inline constexpr std::size_t kCodeMaxHexDigits = 2 * kCodeMaxBytes;
// A reader converts a value read back from the store into ASCII bytes in a buffer of
// kReadBackBufferSize bytes, terminating zero included, so a value that a reader decodes holds at
// most kReadBackMaxChars characters. A longer value is not cut to fit: it is outside the record's
// form, as is a value that is not text or not ASCII.
inline constexpr std::size_t kReadBackMaxChars = 255;
inline constexpr std::size_t kReadBackBufferSize = kReadBackMaxChars + 1;
// The key text the codes are enciphered under (the spool time) lives in a buffer of this many
// bytes, so it holds at most kKeyTextBufferSize - 1 characters.
inline constexpr std::size_t kKeyTextBufferSize = 64;
