// Storing a zero-terminated ASCII text in the print settings, as the record's values are stored.
#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/printing/PrintSettings.h"

extern "C" {

BC_EXPORT void MyPMPrintSetAsciiCStrValue(PMPrintSettingsRef settings, const char* key,
                                          const char* text) {
    if (!settings || !key) return;
    Ref<NSString> keyString = CFStringCreateWithCString(key, kCFStringEncodingASCII);
    if (!keyString) return;
    if (!text || text[0] == '\0') {
        PMPrintSettingsSetValue(settings, keyString.get(), nullptr, false);
        return;
    }
    // A text that is not ASCII cannot be stored; the key keeps whatever it held.
    Ref<NSString> value = CFStringCreateWithCString(text, kCFStringEncodingASCII);
    if (!value) return;
    PMPrintSettingsSetValue(settings, keyString.get(), value.get(), false);
}

}  // extern "C"
