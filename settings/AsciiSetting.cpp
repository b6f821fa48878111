// Storing a zero-terminated ASCII text in the print settings, as the record's values are stored.
#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"
#include "settings/RecordValues.h"

extern "C" {

BC_EXPORT void MyPMPrintSetAsciiCStrValue(PMPrintSettingsRef settings, const char* key,
                                          const char* text) {
    if (!settings || !key) return;
    Ref<NSString> keyString = CFStringCreateWithCString(key, kCFStringEncodingASCII);
    // A text that is not ASCII cannot be stored; the key keeps whatever it held.
    setAsciiValue(settings, keyString.get(), text);
}

}  // extern "C"
