// The system-version probe and the encoding of a PPD's texts.
#include <cstring>

#include <cups/ppd.h>

#include "billingcode/billingcode.h"
#include "platform/foundation/PlatformSettings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextEncoding.h"

extern "C" {

BC_EXPORT void get_system_version(int32_t* major, int32_t* minor, int32_t* patch) {
    Ref<NSDictionary> info = dictionaryWithContentsOfFile(systemVersionFilePath());
    auto key = NSString::fromUnits(u"ProductVersion");
    auto* version = kindCast<NSString>(send(info, &NSDictionary::objectForKey, key.get()));
    if (!version) return;

    std::vector<std::u16string> parts = version->components(u".");
    int32_t* places[] = {major, minor, patch};
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        if (!places[i]) continue;
        auto part = NSString::fromUnits(parts[i]);
        *places[i] = CFStringGetIntValue(part.get());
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
        {"ISOLatin1", NSISOLatin1StringEncoding},
        {"WindowsANSI", NSWindowsCP1252StringEncoding},
        {"JIS83-RKSJ", NSShiftJISStringEncoding},
        {"UTF-8", NSUTF8StringEncoding},
        {"UTF8", NSUTF8StringEncoding},
    };
    for (const auto& row : table)
        if (std::strcmp(ppd->lang_encoding, row.name) == 0) return row.encoding;
    return NSMacOSRomanStringEncoding;
}

}  // extern "C"
