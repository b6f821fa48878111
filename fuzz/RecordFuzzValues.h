// What the record fuzz targets put into a job's print settings before the panel reads them: for
// each of the record's keys, no value, a text (digits of the record's form, any units, a text
// longer than any reader takes), a value that is not text, or a staged look-up that fails or
// answers without a value. Also the system encodings a panel may be made under.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/foundation/Collections.h"
#include "settings/RecordValues.h"
#include "tests/support/StagedPrintSettings.h"

namespace record_fuzz {

// The record's keys, in the order the store writes them.
inline const NSString* const* recordKeys() {
    const RecordKeyStrings& keys = recordKeyStrings();
    static const NSString* const all[] = {keys.spoolTime, keys.mainCodeSwitch, keys.mainCode,
                                          keys.mainCode2, keys.subCodeSwitch,  keys.subCode,
                                          keys.subCode2,  keys.holdButton};
    return all;
}
inline constexpr std::size_t kRecordKeyCount = 8;

// The system-encoding settings a panel is made under: each converter's codeset, the Mac names
// and numbers, and settings that give ASCII.
inline void chooseSystemEncoding(FuzzInput& in) {
    static const char* const kSettings[] = {
        "US-ASCII",  "UTF-8",       "ISO-8859-1", "Shift_JIS", "EUC-JP", "windows-1252",
        "macintosh", "MacJapanese", "MacKorean",  "1536",      "0",      "25",
        "bogus",     "4294967295",
    };
    setenv("PDE_SYSTEM_ENCODING", kSettings[in.choice(std::size(kSettings))], 1);
}

// A text of the form a stored code or spool time takes: digits, upper-case mostly.
inline std::u16string digits(FuzzInput& in) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF0123456789ABCDEFabcdef:G@";
    std::u16string text;
    for (std::size_t n = in.byte(); n > 0 && !in.empty(); --n)
        text.push_back(kDigits[in.byte() % (std::size(kDigits) - 1)]);
    return text;
}

// Upper-case digit pairs of any bytes: a spool time of the record's form when there are 16 to
// 63 of them and the first 16 are not zero.
inline std::u16string digitPairs(FuzzInput& in) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string text;
    for (unsigned char byte : in.sizedBytes()) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

// Puts one value (or a staged look-up) under `key`.
inline void putValue(FuzzInput& in, StagedPrintSettings& settings, const NSString* key) {
    auto text = [&](std::u16string units) {
        PMPrintSettingsSetValue(&settings, key, NSString::fromUnits(std::move(units)).get(), false);
    };
    switch (in.choice(10)) {
    case 0:
        break;  // absent
    case 1:
    case 2:
        text(digits(in));
        break;
    case 3:
        text(digitPairs(in));
        break;
    case 4:
        text(in.units());
        break;
    case 5: {
        // Longer than any reader takes.
        std::u16string units = digits(in);
        units.resize(256 + in.byte(), u'4');
        text(std::move(units));
        break;
    }
    case 6:
        PMPrintSettingsSetValue(
            &settings, key, NSNumber::numberWithLongLong(static_cast<std::int32_t>(in.u32())).get(),
            false);
        break;
    case 7:
        text(in.flag() ? u"1" : u"0");
        break;
    case 8: {
        text(digits(in));
        const OSStatus status = static_cast<std::int16_t>(in.u16());
        settings.failLookups(key, status == 0 ? kPMKeyNotFound : status);
        break;
    }
    default:
        text(digits(in));
        settings.answerWithoutValue(key);
        break;
    }
}

// The text a reader of the record takes from `key`: none unless the look-up succeeds with a
// text of at most 255 ASCII characters, none of them U+0000.
inline std::optional<std::u16string> readable(PMPrintSettings* settings, const NSString* key) {
    Object* value = nullptr;
    if (PMPrintSettingsGetValue(settings, key, &value) != noErr || !value) return std::nullopt;
    auto* text = kindCast<NSString>(value);
    if (!text || text->length() > kReadBackMaxChars) return std::nullopt;
    for (char16_t unit : text->units())
        if (unit == 0 || unit >= 0x80) return std::nullopt;
    return text->units();
}

// A control state: off, on, mixed, or any other number.
inline long state(FuzzInput& in) {
    switch (in.choice(5)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return 1;
    case 3:
        return -1;
    default:
        return static_cast<std::int32_t>(in.u32());
    }
}

}  // namespace record_fuzz
