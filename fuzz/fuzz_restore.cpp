// A restore from any print settings: a panel under a host (the built bundle), its view loaded by
// the host first or by the restore itself, made under one of the system encodings, over a job
// whose record keys hold anything (see RecordFuzzValues.h), look-ups that fail or give no value
// included.
//
// Checked: the states and texts the restore leaves are those the record's rules give, worked
// out here: a value counts only as a text of at most 255 ASCII characters other than U+0000; a
// switch is on when its integer is not 0, the hold when its integer is odd; a code is its digits
// decoded by the printer's arithmetic, up to the first zero byte, as text in the system
// encoding, else empty;
// then a clear sub check box empties its field, and a clear main check box empties its field and
// clears and empties the sub code. So no field holds more than 128 units, what 255 digits give.
// The enabling rules hold for the check boxes, and the sanitizers watch every buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/PanelBundle.h"
#include "fuzz/RecordFuzzValues.h"
#include "platform/foundation/TextEncoding.h"
#include "tests/support/PanelHost.h"

namespace {

using namespace record_fuzz;

int printerValue(unsigned char c) { return c < 0x3A ? c - 0x30 : c - 0x37; }

// The field text a stored code gives.
std::u16string codeText(const std::optional<std::u16string>& stored) {
    if (!stored) return u"";
    std::string ascii;
    for (char16_t unit : *stored) ascii.push_back(static_cast<char>(unit));
    std::string bytes;
    for (std::size_t i = 0; i < ascii.size(); i += 2) {
        const unsigned char second = i + 1 < ascii.size() ? ascii[i + 1] : 0;
        bytes.push_back(static_cast<char>(
            (16 * printerValue(static_cast<unsigned char>(ascii[i])) + printerValue(second)) &
            0xFF));
    }
    bytes = bytes.substr(0, bytes.find('\0'));
    if (bytes.empty()) return u"";
    Ref<NSString> text = CFStringCreateWithBytes(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<CFIndex>(bytes.size()),
        CFStringGetSystemEncoding(), false);
    return text ? text->units() : u"";
}

std::optional<std::int32_t> integer(const std::optional<std::u16string>& stored) {
    if (!stored) return std::nullopt;
    Ref<NSString> text = NSString::fromUnits(*stored);
    return CFStringGetIntValue(text.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return usePanelBundle(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    FuzzInput in(data, size);
    AutoreleasePool pool;
    chooseSystemEncoding(in);
    const bool hostLoadsView = in.flag();
    PanelHost host;
    if (hostLoadsView) FUZZ_CHECK(host.showView() != nullptr);
    // Stale texts and states from before, which the restore must replace.
    PanelFields f = host.f();
    if (hostLoadsView) {
        f.mainCodeText->setStringValue(NSString::fromUnits(in.units()).get());
        f.subCodeText->setStringValue(NSString::fromUnits(in.units()).get());
        f.mainCodeCB->setState(state(in));
        f.subCodeCB->setState(state(in));
        f.holdButton->setState(state(in));
    }
    const NSString* const* keys = recordKeys();
    for (std::size_t i = 0; i < kRecordKeyCount; ++i) putValue(in, *host.settings(), keys[i]);

    // What the rules give, read before the restore through the same look-ups.
    PMPrintSettings* settings = host.settings();
    const RecordKeyStrings& k = recordKeyStrings();
    const std::optional<std::int32_t> hold = integer(readable(settings, k.holdButton));
    const std::uint32_t preset = hold ? static_cast<std::uint32_t>(*hold) : 0;
    const bool holdOn = (preset & 1) != 0;
    const std::optional<std::int32_t> mainSwitch = integer(readable(settings, k.mainCodeSwitch));
    const std::optional<std::int32_t> subSwitch = integer(readable(settings, k.subCodeSwitch));
    long mainState = mainSwitch && *mainSwitch != 0 ? 1 : 0;
    long subState = subSwitch && *subSwitch != 0 ? 1 : 0;
    std::u16string mainText = codeText(readable(settings, k.mainCode));
    std::u16string subText = codeText(readable(settings, k.subCode));
    if (subState == 0) subText.clear();
    if (mainState == 0) {
        mainText.clear();
        subState = 0;
        subText.clear();
    }

    if (hostLoadsView)
        host.panel().getNonPPDSettingsFromPrintSettings();
    else
        FUZZ_CHECK(host.panel().restoreValuesAndReturnError(nullptr));
    PanelFields after = host.f();
    FUZZ_CHECK(after.mainCodeCB && after.subCodeCB && after.holdButton && after.mainCodeText &&
               after.subCodeText);

    FUZZ_CHECK(after.presetHoldButtonFlag == preset);
    FUZZ_CHECK(after.holdButton->state() == (holdOn ? 1 : 0));
    FUZZ_CHECK(after.mainCodeCB->state() == mainState);
    FUZZ_CHECK(after.subCodeCB->state() == subState);
    FUZZ_CHECK(after.mainCodeText->stringValue()->units() == mainText);
    FUZZ_CHECK(after.subCodeText->stringValue()->units() == subText);
    FUZZ_CHECK(after.mainCodeText->stringValue()->length() <= 128);
    FUZZ_CHECK(after.subCodeText->stringValue()->length() <= 128);
    FUZZ_CHECK(after.mainCodeCB->isEnabled() == !holdOn);
    FUZZ_CHECK(after.subCodeCB->isEnabled() == (!holdOn && mainState == 1));
    return 0;
}
