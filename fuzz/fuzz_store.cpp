// A store of any controls over any print settings, checked as a printer checks the record: a
// panel under a host (the built bundle, its view loaded), made under one of the system
// encodings, its check boxes and hold button in any state and its code fields holding any text;
// the job's record keys hold anything beforehand (see RecordFuzzValues.h), the spool time often
// in or near the record's form, and its look-up may fail during the store.
//
// The record the store leaves must pass checkRecord (printcheck/RecordCheck.h, which shares
// nothing with the plug-in): every key present as it should be, switches "0" or "1", codes of 1
// to 32 bytes whose encrypted copies decipher under the stored spool time. Beyond that: the
// switches follow the states (on only at exactly 1); each code is the bytes of the field's first
// 32 units in the system encoding, as many whole characters as have a form and fit in 32 bytes,
// up to the first zero byte; a stored spool time of the record's form that could be read is
// kept; and a restore into a fresh panel on the same job shows each ticked code again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/PanelBundle.h"
#include "fuzz/RecordFuzzValues.h"
#include "platform/foundation/TextEncoding.h"
#include "printcheck/RecordCheck.h"
#include "tests/support/PanelHost.h"

namespace {

using namespace record_fuzz;

// The code bytes a field's text gives, up to the first zero byte.
std::string codeBytes(const NSString* text) {
    std::uint8_t bytes[32];
    CFIndex used = 0;
    const CFIndex units = std::min<CFIndex>(CFStringGetLength(text), 32);
    (void)CFStringGetBytes(text, CFRangeMake(0, units), CFStringGetSystemEncoding(), 0, false,
                           bytes, sizeof bytes, &used);
    std::string code(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(used));
    return code.substr(0, code.find('\0'));
}

// The spool time a stored value gives when it is in the record's form: even upper-case digits,
// at most 126, whose bytes before the first zero number at least 16.
std::optional<std::string> spoolTimeOf(const std::optional<std::u16string>& stored) {
    if (!stored || stored->empty() || stored->size() % 2 || stored->size() > 126)
        return std::nullopt;
    std::string digits(stored->begin(), stored->end());
    std::optional<std::string> bytes = printcheck::decodeUpperHex(digits);
    if (!bytes) return std::nullopt;
    std::string text = bytes->substr(0, bytes->find('\0'));
    if (text.size() < 16) return std::nullopt;
    return text;
}

printcheck::RecordValue lookUp(PMPrintSettings* settings, std::string_view key) {
    Ref<NSString> name = NSString::fromUTF8(key);
    Object* value = nullptr;
    if (PMPrintSettingsGetValue(settings, name.get(), &value) != noErr || !value) return {};
    if (auto* text = kindCast<NSString>(value))
        return {printcheck::RecordValue::Kind::Text, text->utf8()};
    return {printcheck::RecordValue::Kind::NotText, {}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return usePanelBundle(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    FuzzInput in(data, size);
    AutoreleasePool pool;
    chooseSystemEncoding(in);
    PanelHost host;
    FUZZ_CHECK(host.showView() != nullptr);
    PanelFields f = host.f();
    f.mainCodeCB->setState(state(in));
    f.subCodeCB->setState(state(in));
    f.holdButton->setState(state(in));
    f.mainCodeText->setStringValue(NSString::fromUnits(in.units()).get());
    f.subCodeText->setStringValue(NSString::fromUnits(in.units()).get());

    StagedPrintSettings* settings = host.settings();
    const NSString* const* keys = recordKeys();
    const RecordKeyStrings& k = recordKeyStrings();
    // The spool time first, often of the record's form; then the rest.
    if (in.flag())
        PMPrintSettingsSetValue(settings, k.spoolTime, NSString::fromUnits(digitPairs(in)).get(),
                                false);
    else
        putValue(in, *settings, k.spoolTime);
    for (std::size_t i = 1; i < kRecordKeyCount; ++i) putValue(in, *settings, keys[i]);
    const bool failSpoolTime = in.flag() && in.flag();
    if (failSpoolTime) settings->failLookups(k.spoolTime, -1);

    const std::optional<std::string> kept = spoolTimeOf(readable(settings, k.spoolTime));
    const long mainState = f.mainCodeCB->state(), subState = f.subCodeCB->state();
    const long holdState = f.holdButton->state();
    const std::string mainCode = codeBytes(f.mainCodeText->stringValue());
    const std::string subCode = codeBytes(f.subCodeText->stringValue());

    host.panel().writeNonPPDSettingsToPrintSettings();
    // The printer sees the job as it is, without the staged answers.
    for (std::size_t i = 0; i < kRecordKeyCount; ++i) settings->failLookups(keys[i], noErr);

    const printcheck::RecordReport report =
        printcheck::checkRecord([settings](std::string_view key) { return lookUp(settings, key); });
    // A fault names its key and what is wrong, never a code.
    for (const std::string& fault : report.faults)
        std::fprintf(stderr, "record: %s\n", fault.c_str());
    FUZZ_CHECK(report.ok());
    FUZZ_CHECK(report.mainSwitch == (mainState == 1));
    FUZZ_CHECK(report.subSwitch == (subState == 1));
    FUZZ_CHECK(report.hold == (holdState == 1));
    FUZZ_CHECK(report.mainCode.present == !mainCode.empty() && report.mainCode.bytes == mainCode);
    FUZZ_CHECK(report.subCode.present == !subCode.empty() && report.subCode.bytes == subCode);
    if (kept) FUZZ_CHECK(report.spoolTime == kept);

    // The same job opened again: each ticked code comes back as the text it was stored from.
    PanelHost again;
    FUZZ_CHECK(again.showView() != nullptr);
    for (std::size_t i = 0; i < kRecordKeyCount; ++i) {
        Object* value = nullptr;
        if (PMPrintSettingsGetValue(settings, keys[i], &value) == noErr && value)
            again.set(keys[i], value);
    }
    again.panel().getNonPPDSettingsFromPrintSettings();
    auto shown = [](const std::string& code) {
        Ref<NSString> text = CFStringCreateWithBytes(
            reinterpret_cast<const std::uint8_t*>(code.data()), static_cast<CFIndex>(code.size()),
            CFStringGetSystemEncoding(), false);
        return text ? text->units() : u"";
    };
    PanelFields g = again.f();
    FUZZ_CHECK(g.mainCodeCB->state() == (mainState == 1 ? 1 : 0));
    FUZZ_CHECK(g.mainCodeText->stringValue()->units() == (mainState == 1 ? shown(mainCode) : u""));
    FUZZ_CHECK(g.subCodeText->stringValue()->units() ==
               (mainState == 1 && subState == 1 ? shown(subCode) : u""));
    return 0;
}
