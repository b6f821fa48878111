// The billing-code record between the panel's controls and the job's print settings: the store
// writes the whole record, the restore reads the switches and codes back and then applies the
// enabling rules.
//
// Both work in fixed buffers sized by the record's limits and allocate nothing but the text values
// the store hands to the print settings. Stored values outside the record's form never reach a
// buffer beyond its size: a value that is not ASCII text of at most 255 characters reads as absent,
// and a stored spool time that cannot serve as the cipher's key text is replaced, so that every
// encrypted copy in the record can be deciphered with the spool time stored beside it.
//
// The store writes the record whole or not at all: every value is made first, and only when both
// codes' encrypted copies are the cipher's output (the cipher ran) is anything written. When the
// cipher cannot run (libcrypto cannot be loaded), the print settings keep what they held and the
// host is told why (PDEPlugInCallbackProtocol::settingsNotWritten): the printer would refuse a
// copy that does not decipher to its code, and a code stored without its copy is no record.
#include <cstring>
#include <string>

#include "billingcode/billingcode.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "settings/BillingCodeRecord.h"
#include "settings/CodeCipher.h"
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
constexpr std::size_t kKeyTextMinBytes = kCipherKeyTextMinBytes;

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

// One code of the record as the store writes it, made whole before anything is written.
struct CodeValues {
    char bytes[kConversionBytes];  // the code's bytes in the system encoding, zero-terminated
    char digits[kOutputBytes];     // their hexadecimal digits; empty for an empty code
    char copy[kBase64Bytes];       // the Base64 text of their encrypted copy; empty for none
};

// Makes `values` of the code in `field`: its bytes in `encoding` (the system's), their digits and
// their encrypted copy under `keyText`, both empty for an empty code (one whose first byte is zero
// included); `cipher` is the store's buffer for the ciphertext. The cipher's reason when the copy
// cannot be made; `values` are then not to be written.
Status makeCode(NSTextField* field, const char* keyText, CFStringEncoding encoding,
                CodeValues& values, unsigned char (&cipher)[kOutputBytes]) {
    values.bytes[0] = '\0';
    values.digits[0] = '\0';
    values.copy[0] = '\0';
    CFIndex count = 0;
    if (const NSString* code = send(field, &NSTextField::stringValue)) {
        std::memset(values.bytes, 0, sizeof values.bytes);
        const CFIndex units = std::min<CFIndex>(CFStringGetLength(code), kCodeMaxBytes);
        (void)CFStringGetBytes(code, CFRangeMake(0, units), encoding, 0, false,
                               reinterpret_cast<std::uint8_t*>(values.bytes), kCodeMaxBytes,
                               &count);
        // The code ends at its first zero byte (a U+0000 typed into the field), as its encrypted
        // copy, a C string, does: the digits never hold bytes that the copy leaves out.
        count = static_cast<CFIndex>(strnlen(values.bytes, static_cast<std::size_t>(count)));
    }
    if (count == 0) return {};
    myitoa(reinterpret_cast<const unsigned char*>(values.bytes), values.digits,
           static_cast<std::uint32_t>(count));
    Result<std::size_t> enciphered =
        encipherWholeCode(reinterpret_cast<const unsigned char*>(values.bytes),
                          reinterpret_cast<const unsigned char*>(keyText), cipher, sizeof cipher);
    if (!enciphered) return enciphered.failure();
    (void)Base64encode(values.copy, reinterpret_cast<const char*>(cipher),
                       static_cast<int>(*enciphered));
    return {};
}

// Tells the host that the record was not written, since `failure` kept a code from being
// enciphered.
void reportNotWritten(PDEPlugInCallbackProtocol* host, const Failure& failure) {
    Ref<NSString> reason = NSString::fromUTF8(
        "the billing-code record was not written: its codes cannot be enciphered: " +
        failure.reason);
    send(host, &PDEPlugInCallbackProtocol::settingsNotWritten, reason.get());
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
        char spoolTime[kConversionBytes];
        CodeValues mainCode, subCode;
        unsigned char cipher[kOutputBytes];

        // The spool time: made once per print settings, then reused, so that every copy of this
        // record is enciphered under the key text stored with it. A stored value that cannot give
        // a key text counts as absent and is replaced.
        bool newSpoolTime = false;
        if (!readRecordValue(settings, keys.spoolTime, conversion) ||
            !decodeSpoolTime(conversion, keyText)) {
            std::memset(keyText, 0, sizeof keyText);
            GetSpoolTime(keyText);
            myitoa(reinterpret_cast<const unsigned char*>(keyText), spoolTime,
                   static_cast<std::uint32_t>(std::strlen(keyText)));
            newSpoolTime = true;
        }

        // Both codes go into the same encoding: the system's, asked once per store. Both are
        // made before anything is written, so a code that cannot be enciphered leaves the
        // settings as they were.
        const CFStringEncoding encoding = CFStringGetSystemEncoding();
        Status made = makeCode(mainCodeText, keyText, encoding, mainCode, cipher);
        if (made) made = makeCode(subCodeText, keyText, encoding, subCode, cipher);
        if (!made) {
            reportNotWritten(pdePluginCallbackObject.get(), made.failure());
            PDEEpilog(this, "--writeNonPPDSettingsToPrintSettings:");
            return;
        }

        if (newSpoolTime) setAsciiValue(settings, keys.spoolTime, spoolTime);
        storeSwitch(settings, keys.mainCodeSwitch, stateOf(mainCodeCB), conversion);
        setAsciiValue(settings, keys.mainCode, mainCode.digits);
        setAsciiValue(settings, keys.mainCode2, mainCode.copy);
        storeSwitch(settings, keys.subCodeSwitch, stateOf(subCodeCB), conversion);
        setAsciiValue(settings, keys.subCode, subCode.digits);
        setAsciiValue(settings, keys.subCode2, subCode.copy);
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
