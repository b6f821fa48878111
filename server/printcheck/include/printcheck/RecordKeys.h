// The billing-code record's keys as the printing side knows them: the prefix every key of the
// record begins with, the keys in the order the panel writes them, and their short names for
// logs and people. The host, the backend wrapper and the record's check all take them from here;
// the plug-in that writes the record keeps its own copy, so that the check stays independent of
// the writer.
#pragma once

#include <string>
#include <string_view>

namespace printcheck {

// The prefix of every key of the record in a job's print settings and options.
inline constexpr std::string_view kKeyPrefix = "vellam.print.PrintSettings.";

// The record's keys, each by name.
inline constexpr std::string_view kSpoolTimeKey = "vellam.print.PrintSettings.spoolTime";
inline constexpr std::string_view kMainSwitchKey = "vellam.print.PrintSettings.bc.mainCodecb";
inline constexpr std::string_view kMainCodeKey = "vellam.print.PrintSettings.bc.mainCode";
inline constexpr std::string_view kMainCopyKey = "vellam.print.PrintSettings.bc.mainCode2";
inline constexpr std::string_view kSubSwitchKey = "vellam.print.PrintSettings.bc.subCodecb";
inline constexpr std::string_view kSubCodeKey = "vellam.print.PrintSettings.bc.subCode";
inline constexpr std::string_view kSubCopyKey = "vellam.print.PrintSettings.bc.subCode2";
inline constexpr std::string_view kHoldKey = "vellam.print.PrintSettings.bc.holdButton";

// The record's keys, in the order the panel writes them.
inline constexpr std::string_view kRecordKeys[] = {
    kSpoolTimeKey, kMainSwitchKey, kMainCodeKey, kMainCopyKey,
    kSubSwitchKey, kSubCodeKey,    kSubCopyKey,  kHoldKey,
};

// Whether `key` is one of kRecordKeys.
[[nodiscard]] constexpr bool isRecordKey(std::string_view key) noexcept {
    for (std::string_view known : kRecordKeys)
        if (key == known) return true;
    return false;
}

// `key` without the record's prefix ("bc.mainCode"); a key without the prefix as it is.
[[nodiscard]] inline std::string shortKey(std::string_view key) {
    return std::string(key.starts_with(kKeyPrefix) ? key.substr(kKeyPrefix.size()) : key);
}

// ---- end of public API ------------------------------------------------------------------------

namespace record_keys_detail {
constexpr bool allPrefixed() {
    for (std::string_view key : kRecordKeys)
        if (!key.starts_with(kKeyPrefix) || key.size() == kKeyPrefix.size()) return false;
    return true;
}
}  // namespace record_keys_detail
static_assert(record_keys_detail::allPrefixed(), "every key of the record has the prefix");

}  // namespace printcheck
