// The system-version probe and the encoding of a PPD's texts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <cups/ppd.h>

#include "billingcode/billingcode.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

namespace {

// The integer of a version component: that of its leading decimal digits ('0' to '9'), 0 when it
// has none. Unlike the integer value of a text, nothing is skipped before the digits and no sign
// is taken, so "+5", " 5" and "" are all 0, while "5a" is 5. A run of digits beyond 32 bits
// saturates at INT32_MAX, so a huge component still reads as a very late version.
int32_t componentValue(const std::u16string& component) {
    int64_t value = 0;
    for (char16_t unit : component) {
        if (unit < u'0' || unit > u'9') break;
        value = std::min<int64_t>(INT32_MAX, value * 10 + (unit - u'0'));
    }
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" {

BC_EXPORT void get_system_version(int32_t* major, int32_t* minor, int32_t* patch) {
    Ref<NSDictionary> info = dictionaryWithContentsOfFile(systemVersionFilePath());
    auto key = NSString::fromUnits(u"ProductVersion");
    auto* version = kindCast<NSString>(send(info, &NSDictionary::objectForKey, key.get()));
    if (!version) return;

    std::vector<std::u16string> parts = version->components(u".");
    int32_t* places[] = {major, minor, patch};
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        if (places[i]) *places[i] = componentValue(parts[i]);
    }
}

BC_EXPORT bool runningOnLeopardOrLater(void) {
    int32_t major = 10, minor = 4, patch = 0;
    get_system_version(&major, &minor, &patch);
    return major > 10 || (major == 10 && minor > 4);
}

BC_EXPORT uint64_t getEncodingFromPPD(const struct ppd_file_s* ppd) {
    if (!ppd || !ppd->lang_encoding) return NSMacOSRomanStringEncoding;
    static constexpr struct {
        const char* name;
        NSStringEncoding encoding;
    } table[] = {
        {"ISOLatin1", NSISOLatin1StringEncoding}, {"WindowsANSI", NSWindowsCP1252StringEncoding},
        {"JIS83-RKSJ", NSShiftJISStringEncoding}, {"UTF-8", NSUTF8StringEncoding},
        {"UTF8", NSUTF8StringEncoding},
    };
    for (const auto& row : table)
        if (std::strcmp(ppd->lang_encoding, row.name) == 0) return row.encoding;
    return NSMacOSRomanStringEncoding;
}

}  // extern "C"
