// The billing-code record between the panel's controls and the job's print settings: the store
// writes the whole record, the restore reads the switches and codes back and then applies the
// enabling rules.
//
// Both work in fixed buffers sized by the record's limits and allocate nothing but the text values
// the store hands to the print settings. Stored values outside the record's form never reach a
// buffer beyond its size: a value that is not ASCII text of at most 255 characters reads as absent,
// and a stored spool time that cannot serve as the cipher's key text is replaced, so that every
// encrypted copy in the record can be deciphered with the spool time stored beside it.
#include <cstring>

#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "settings/BillingCodeRecord.h"
#include "settings/RecordValues.h"

namespace {

// The store's buffers.
constexpr std::size_t kKeyTextBytes = kKeyTextBufferSize;  // the spool-time text and its zero
constexpr std::size_t kConversionBytes = 256;  // a stored value as ASCII; a switch; code bytes
constexpr std::size_t kOutputBytes = 512;      // a code's digits; a code's cipher bytes
constexpr std::size_t kBase64Bytes = 704;      // an encrypted copy's Base64 text
// A spool-time value decodes into the key text: at most this many digits.
constexpr std::size_t kSpoolTimeMaxDigits = 2 * (kKeyTextBytes - 1);
// The cipher takes its key from the last 16 bytes of the key text.
constexpr std::size_t kKeyTextMinBytes = 16;
constexpr std::size_t kCipherBlockBytes = 16;

// The restore's buffer for decoded code bytes: 255 digits give at most 128 bytes and a zero.
constexpr std::size_t kDecodedBytes = 512;

static_assert(kConversionBytes >= kReadBackBufferSize);
static_assert(kSpoolTimeMaxDigits < kReadBackBufferSize);
static_assert(kOutputBytes >= 2 * kCodeMaxBytes + 1);
static_assert(kDecodedBytes >= (kReadBackMaxChars + 1) / 2 + 1);

bool isUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The key text of a stored spool-time value in `ascii` (its ASCII form), when the value is in the
// record's form: an even number of upper-case hexadecimal digits, at most kSpoolTimeMaxDigits,
// that decode to at least kKeyTextMinBytes bytes before the first zero byte. False otherwise.
bool decodeSpoolTime(const char* ascii, char (&keyText)[kKeyTextBytes]) {
    const std::size_t digits = std::strlen(ascii);
    if (digits == 0 || digits % 2 != 0 || digits > kSpoolTimeMaxDigits) return false;
    for (std::size_t i = 0; i < digits; ++i)
        if (!isUpperHexDigit(ascii[i])) return false;
    myatoi(ascii, reinterpret_cast<unsigned char*>(keyText), static_cast<std::uint32_t>(digits));
    return std::strlen(keyText) >= kKeyTextMinBytes;
}

long stateOf(NSButton* button) { return send(button, &NSButton::state); }

// One code into the record: its bytes in `encoding` (the system's), its digits under `codeKey`
// and its encrypted copy under `copyKey`, both removed for an empty code (one whose first byte is
// zero included). `conversion` and `output` are the store's buffers.
void storeCode(PMPrintSettings* settings, NSTextField* field, const NSString* codeKey,
               const NSString* copyKey, const char* keyText, CFStringEncoding encoding,
               char (&conversion)[kConversionBytes], unsigned char (&output)[kOutputBytes],
               char (&base64)[kBase64Bytes]) {
    conversion[0] = '\0';
    output[0] = '\0';
    CFIndex count = 0;
    if (const NSString* code = send(field, &NSTextField::stringValue)) {
        std::memset(conversion, 0, sizeof conversion);
        const CFIndex units = std::min<CFIndex>(CFStringGetLength(code), kCodeMaxBytes);
        (void)CFStringGetBytes(code, CFRangeMake(0, units), encoding, 0, false,
                               reinterpret_cast<std::uint8_t*>(conversion), kCodeMaxBytes, &count);
        // The code ends at its first zero byte (a U+0000 typed into the field), as its encrypted
        // copy, a C string, does: the digits never hold bytes that the copy leaves out.
        count = static_cast<CFIndex>(strnlen(conversion, static_cast<std::size_t>(count)));
        if (count != 0)
            myitoa(reinterpret_cast<const unsigned char*>(conversion),
                   reinterpret_cast<char*>(output), static_cast<std::uint32_t>(count));
    }
    setAsciiValue(settings, codeKey, reinterpret_cast<const char*>(output));

    output[0] = '\0';
    base64[0] = '\0';
    if (count != 0) {
        const auto* plain = reinterpret_cast<const unsigned char*>(conversion);
        my_aes_encrypt2(plain, reinterpret_cast<const unsigned char*>(keyText), output,
                        sizeof output);
        const std::size_t length = std::strlen(conversion);
        const std::size_t padded =
            (length + kCipherBlockBytes - 1) / kCipherBlockBytes * kCipherBlockBytes;
        (void)Base64encode(base64, reinterpret_cast<const char*>(output), static_cast<int>(padded));
    }
    setAsciiValue(settings, copyKey, base64);
}

// A switch into the record: "1" for a state of exactly 1, "0" otherwise.
void storeSwitch(PMPrintSettings* settings, const NSString* key, long state,
                 char (&conversion)[kConversionBytes]) {
    std::strcpy(conversion, switchText(state));
    setAsciiValue(settings, key, conversion);
}

// Whether a stored switch is on: a value whose integer is not 0.
bool switchIsOn(PMPrintSettings* settings, const NSString* key,
                char (&ascii)[kReadBackBufferSize]) {
    const NSString* value = readRecordValue(settings, key, ascii);
    return value && CFStringGetIntValue(value) != 0;
}

// A stored code into `field`: the decoded bytes as text in `encoding`; the empty text when the
// code is absent, decodes to nothing or to bytes that are no text in that encoding.
void restoreCode(PMPrintSettings* settings, const NSString* key, NSTextField* field,
                 NSStringEncoding encoding, char (&ascii)[kReadBackBufferSize],
                 unsigned char (&decoded)[kDecodedBytes]) {
    Ref<NSString> text;
    if (readRecordValue(settings, key, ascii)) {
        myatoi(ascii, decoded, static_cast<std::uint32_t>(std::strlen(ascii)));
        if (decoded[0] != 0)
            text = stringWithCString(reinterpret_cast<const char*>(decoded), encoding);
    }
    if (!text) text = NSString::fromUnits(u"");
    send(field, &NSTextField::setStringValue, text.get());
}

}  // namespace

void OrlentaPrintPdeTamselBC::writeNonPPDSettingsToPrintSettings() {
    PDEProlog(this, "--writeNonPPDSettingsToPrintSettings:");
    PMPrintSettings* settings =
        send(pdePluginCallbackObject, &PDEPlugInCallbackProtocol::printSettings);
    if (settings && hasInited) {
        const RecordKeyStrings& keys = recordKeyStrings();
        // Each buffer but the key text is written before it is read: none needs clearing here.
        char keyText[kKeyTextBytes] = {};
        char conversion[kConversionBytes];
        unsigned char output[kOutputBytes];
        char base64[kBase64Bytes];

        // The spool time: made once per print settings, then reused, so that every copy of this
        // record is enciphered under the key text stored with it. A stored value that cannot give
        // a key text counts as absent and is replaced.
        if (!readRecordValue(settings, keys.spoolTime, conversion) ||
            !decodeSpoolTime(conversion, keyText)) {
            std::memset(keyText, 0, sizeof keyText);
            GetSpoolTime(keyText);
            myitoa(reinterpret_cast<const unsigned char*>(keyText), conversion,
                   static_cast<std::uint32_t>(std::strlen(keyText)));
            setAsciiValue(settings, keys.spoolTime, conversion);
        }

        // Both codes go into the same encoding: the system's, asked once per store.
        const CFStringEncoding encoding = CFStringGetSystemEncoding();
        storeSwitch(settings, keys.mainCodeSwitch, stateOf(mainCodeCB), conversion);
        storeCode(settings, mainCodeText, keys.mainCode, keys.mainCode2, keyText, encoding,
                  conversion, output, base64);
        storeSwitch(settings, keys.subCodeSwitch, stateOf(subCodeCB), conversion);
        storeCode(settings, subCodeText, keys.subCode, keys.subCode2, keyText, encoding, conversion,
                  output, base64);
        if (holdButton) {
            Ref<NSString> hold = CFStringCreateWithFormat("%d", stateOf(holdButton) == 1 ? 1 : 0);
            // A value that cannot be set leaves the key as it was; the trace hook notes it.
            if (hold &&
                PMPrintSettingsSetValue(settings, keys.holdButton, hold.get(), false) != noErr)
                PDELog(this, "holdButton: the print settings took no value");
        }
    }
    PDEEpilog(this, "--writeNonPPDSettingsToPrintSettings:");
}

void OrlentaPrintPdeTamselBC::getNonPPDSettingsFromPrintSettings() {
    PDEProlog(this, "--getNonPPDSettingsFromPrintSettings:");
    if (PMPrintSettings* settings =
            send(pdePluginCallbackObject, &PDEPlugInCallbackProtocol::printSettings)) {
        const RecordKeyStrings& keys = recordKeyStrings();
        char ascii[kReadBackBufferSize] = {};
        unsigned char decoded[kDecodedBytes] = {};

        bool holdOn = false;
        if (const NSString* hold = readRecordValue(settings, keys.holdButton, ascii)) {
            presetHoldButtonFlag = static_cast<std::uint32_t>(CFStringGetIntValue(hold));
            holdOn = (presetHoldButtonFlag & 1) != 0;
        } else {
            presetHoldButtonFlag = 0;
        }
        send(mainCodeCB, &NSButton::setState,
             switchIsOn(settings, keys.mainCodeSwitch, ascii) ? 1 : 0);
        restoreCode(settings, keys.mainCode, mainCodeText, systemEncoding, ascii, decoded);
        send(subCodeCB, &NSButton::setState,
             switchIsOn(settings, keys.subCodeSwitch, ascii) ? 1 : 0);
        restoreCode(settings, keys.subCode, subCodeText, systemEncoding, ascii, decoded);
        send(holdButton, &NSButton::setState, holdOn ? 1 : 0);

        subCodeCBProc(subCodeCB);
        mainCodeCBProc(mainCodeCB);
        holdButtonProc(holdButton);
    }
    PDEEpilog(this, "--getNonPPDSettingsFromPrintSettings:");
}
