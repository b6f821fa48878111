#include "settings/RecordValues.h"

#include <cstring>

#include "platform/foundation/TextEncoding.h"

const RecordKeyStrings& recordKeyStrings() {
    // Leaked on purpose: the texts outlive every panel and every store.
    static const RecordKeyStrings keys = {
        kSpoolTimeKey.string().leak(),     kMainCodeSwitchKey.string().leak(),
        kMainCodeKey.string().leak(),      kMainCode2Key.string().leak(),
        kSubCodeSwitchKey.string().leak(), kSubCodeKey.string().leak(),
        kSubCode2Key.string().leak(),      kHoldButtonKey.string().leak(),
    };
    return keys;
}

const NSString* readRecordValue(PMPrintSettings* settings, const NSString* key,
                                char (&ascii)[kReadBackBufferSize]) {
    ascii[0] = '\0';
    Object* value = nullptr;
    if (PMPrintSettingsGetValue(settings, key, &value) != noErr || !value) return nullptr;
    const auto* text = kindCast<NSString>(value);
    // A U+0000 converts to a zero byte, which would end `ascii` before the text does: such a
    // text is not in the record's form either, or a reader would take part of it for the whole.
    if (!text || !CFStringGetCString(text, ascii, kReadBackBufferSize, kCFStringEncodingASCII) ||
        std::strlen(ascii) != text->length()) {
        ascii[0] = '\0';
        return nullptr;
    }
    return text;
}

void setAsciiValue(PMPrintSettings* settings, const NSString* key, const char* text) {
    if (!settings || !key) return;
    if (!text || text[0] == '\0') {
        PMPrintSettingsSetValue(settings, key, nullptr, false);
        return;
    }
    Ref<NSString> value = CFStringCreateWithCString(text, kCFStringEncodingASCII);
    if (value) PMPrintSettingsSetValue(settings, key, value.get(), false);
}
