// The two text helpers: cleaning a byte buffer of control characters and quotation marks, and
// whether the system encoding is other than the four East Asian Mac encodings.
#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"

extern "C" {

BC_EXPORT void ReplaceSpaceCode(char* bytes, long count) {
    if (!bytes) return;
    for (long index = 0; index < count; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if ((byte >= 1 && byte <= 8) || (byte >= 10 && byte <= 31) || byte == '"')
            bytes[index] = ' ';
    }
}

BC_EXPORT bool encodingWindowsLatin1(void) {
    switch (CFStringGetSystemEncoding()) {
    case kCFStringEncodingMacJapanese:
    case kCFStringEncodingMacChineseTrad:
    case kCFStringEncodingMacKorean:
    case kCFStringEncodingMacChineseSimp:
        return false;
    default:
        return true;
    }
}

}  // extern "C"
