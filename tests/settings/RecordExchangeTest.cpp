// The billing-code record between the panel's controls and a job's print settings: what the store
// writes, what the restore reads back, round trips in several system encodings, and stored values
// outside the record's form. Each stored record is read by the printing side's check
// (printcheck/), which shares nothing with the writer, and each encrypted copy is deciphered once
// more by OpenSSL's EVP interface (tests/support/EvpCipher.h) under the stored spool time.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/TextEncoding.h"
#include "printcheck/RecordCheck.h"
#include "settings/RecordValues.h"
#include "tests/support/EvpCipher.h"
#include "tests/support/PanelHost.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

namespace {

const RecordKeyStrings& keys() { return recordKeyStrings(); }

std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

// The job's record as the printing side's check reads it: the print settings as they are,
// without the answers a test staged for the panel's look-ups.
printcheck::RecordReport checkJob(PMPrintSettings* settings) {
    return printcheck::checkRecord([settings](std::string_view key) {
        printcheck::RecordValue value;
        Object* stored = settings->value(NSString::fromUTF8(key).get());
        if (auto* text = kindCast<NSString>(stored)) {
            value.kind = printcheck::RecordValue::Kind::Text;
            value.text = text->utf8();
        } else if (stored) {
            value.kind = printcheck::RecordValue::Kind::NotText;
        }
        return value;
    });
}

// A panel on a job, its view shown and its controls set up.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void open() {
        host = std::make_unique<PanelHost>();
        ASSERT_NE(host->showView(), nullptr);
        ASSERT_TRUE(host->f().hasInited);
    }
    // A second panel on the same job's print settings, as a dialog opened again on the job.
    void reopen() {
        Ref<StagedPrintSettings> settings(host->settings());
        host = std::make_unique<PanelHost>();
        for (const NSString* key : allKeys()) {
            Object* value = nullptr;
            if (PMPrintSettingsGetValue(settings.get(), key, &value) == noErr && value)
                host->set(key, value);
        }
        ASSERT_NE(host->showView(), nullptr);
    }
    static std::vector<const NSString*> allKeys() {
        return {keys().spoolTime,     keys().mainCodeSwitch, keys().mainCode, keys().mainCode2,
                keys().subCodeSwitch, keys().subCode,        keys().subCode2, keys().holdButton};
    }
    std::string value(const NSString* key) const { return host->value(key); }
    void click(NSButton* button) { button->performClick(); }
    void store() { host->panel().writeNonPPDSettingsToPrintSettings(); }
    void restore() { host->panel().getNonPPDSettingsFromPrintSettings(); }
    std::string text(NSTextField* field) {
        return field && field->stringValue() ? field->stringValue()->utf8() : "(none)";
    }
    // Checks that the stored record is complete and consistent as the printing side reads it,
    // and that each stored encrypted copy deciphers, by EVP under the last 16 bytes of the stored
    // spool time, to the stored code's bytes zero-filled to 16 or 32.
    void expectCopiesDecipher() {
        const printcheck::RecordReport report = checkJob(host->settings());
        std::string faults;
        for (const std::string& fault : report.faults) faults += fault + "; ";
        EXPECT_TRUE(report.ok()) << faults;
        for (auto [code, copy, checked] :
             {std::tuple{keys().mainCode, keys().mainCode2, &report.mainCode},
              std::tuple{keys().subCode, keys().subCode2, &report.subCode}}) {
            const std::string hex = value(code);
            if (hex == "(none)") {
                EXPECT_EQ(value(copy), "(none)");
                continue;
            }
            ASSERT_TRUE(checked->present) << hex;
            EXPECT_TRUE(checked->copyMatches) << "copy of " << hex;
            ASSERT_TRUE(report.spoolTime) << faults;
            std::string expected = checked->bytes;
            expected.resize((expected.size() + 15) / 16 * 16, '\0');
            const std::optional<std::string> cipher = evp_cipher::fromBase64(value(copy));
            ASSERT_TRUE(cipher) << "copy of " << hex;
            const std::string key = report.spoolTime->substr(report.spoolTime->size() - 16);
            EXPECT_EQ(evp_cipher::decrypt(*cipher, key), expected) << "copy of " << hex;
        }
    }

    std::unique_ptr<PanelHost> host;
};

TEST_F(RecordTest, FirstStoreWritesAllEightKeysAndASecondKeepsTheSpoolTime) {
    click(host->f().mainCodeCB);
    host->f().mainCodeText->setStringValue(S("ACC-1"));
    click(host->f().subCodeCB);
    host->f().subCodeText->setStringValue(S("SUB"));
    store();
    const std::string spoolTime = value(keys().spoolTime);
    ASSERT_EQ(spoolTime.size(), 62u);
    EXPECT_EQ(value(keys().mainCodeSwitch), "1");
    EXPECT_EQ(value(keys().mainCode), hexOf("ACC-1"));
    EXPECT_EQ(value(keys().mainCode2).size(), 24u);
    EXPECT_EQ(value(keys().subCodeSwitch), "1");
    EXPECT_EQ(value(keys().subCode), hexOf("SUB"));
    EXPECT_EQ(value(keys().subCode2).size(), 24u);
    EXPECT_EQ(value(keys().holdButton), "0");
    expectCopiesDecipher();

    std::vector<std::string> first;
    for (const NSString* key : allKeys()) first.push_back(value(key));
    store();
    std::vector<std::string> second;
    for (const NSString* key : allKeys()) second.push_back(value(key));
    EXPECT_EQ(first, second) << "unchanged controls store the same values, copies included";
}

TEST_F(RecordTest, CodeLengthsAndEmptyCodes) {
    struct Case {
        std::u16string code;
        std::string storedBytes;  // empty: both code keys removed
        std::size_t copyLength;
    };
    const std::vector<Case> cases = {
        {u"abc", "abc", 24},
        {std::u16string(17, u'x'), std::string(17, 'x'), 44},
        {std::u16string(40, u'y'), std::string(32, 'y'), 44},  // cut to its first 32 units
        {u"", "", 0},                                          // ticked, but nothing typed
        {u"\u65E5\u672C", "", 0},   // no form in ASCII: empty from its first character
        {u"ab\u65E5cd", "ab", 24},  // the code ends before the first character without a form
        // A typed U+0000 ends the code, as it ends the encrypted copy: nothing of it is kept
        // when it comes first, and only what comes before it otherwise.
        {std::u16string(u"\0abc", 4), "", 0},
        {std::u16string(u"ab\0cd", 5), "ab", 24},
    };
    ScopedEnv encoding("PDE_SYSTEM_ENCODING", "US-ASCII");
    click(host->f().mainCodeCB);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code.begin(), c.code.end()).size());
        host->f().mainCodeText->setStringValue(U(c.code));
        store();
        EXPECT_EQ(value(keys().mainCodeSwitch), "1");
        if (c.storedBytes.empty()) {
            EXPECT_EQ(value(keys().mainCode), "(none)");
            EXPECT_EQ(value(keys().mainCode2), "(none)");
        } else {
            EXPECT_EQ(value(keys().mainCode), hexOf(c.storedBytes));
            EXPECT_EQ(value(keys().mainCode2).size(), c.copyLength);
        }
        expectCopiesDecipher();
    }
}

TEST_F(RecordTest, SwitchesFollowStatesAndCodesFollowTheFieldsAlone) {
    host->f().holdButton->setState(NSMixedState);
    host->f().mainCodeCB->setState(NSMixedState);
    // A check box that is off still lets its field's code be stored.
    host->f().subCodeText->setStringValue(S("kept"));
    store();
    EXPECT_EQ(value(keys().holdButton), "0");
    EXPECT_EQ(value(keys().mainCodeSwitch), "0");
    EXPECT_EQ(value(keys().subCodeSwitch), "0");
    EXPECT_EQ(value(keys().subCode), hexOf("kept"));
    host->f().holdButton->setState(NSOnState);
    store();
    EXPECT_EQ(value(keys().holdButton), "1");
}

TEST(RecordWithoutSetUp, PrintSettingsAreLeftExactlyAsTheyWere) {
    PanelHost host;
    host.set(recordKeyStrings().mainCode, S("4142"));
    host.panel().writeNonPPDSettingsToPrintSettings();
    EXPECT_EQ(host.settings()->count(), 1u);
    EXPECT_EQ(host.value(recordKeyStrings().mainCode), "4142");
    EXPECT_EQ(host.value(recordKeyStrings().spoolTime), "(none)");
    // No print settings at all: nothing to write, nothing breaks.
    PanelHost none(false);
    none.showView();
    none.panel().writeNonPPDSettingsToPrintSettings();
    none.panel().getNonPPDSettingsFromPrintSettings();
}

TEST_F(RecordTest, RoundTripsInEachSystemEncoding) {
    struct Case {
        const char* encoding;
        std::u16string main, sub;
        std::u16string mainBack, subBack;  // what a restore shows
        std::string mainBytes;             // the stored bytes of the main code
    };
    const std::vector<Case> cases = {
        {"US-ASCII", u"A1-b", u"z9", u"A1-b", u"z9", "A1-b"},
        {"ISO-8859-1", u"M\u00FCller", u"\u00E9t\u00E9", u"M\u00FCller", u"\u00E9t\u00E9",
         "M\xFCller"},
        {"Shift_JIS", u"\u8ACB\u6C42", u"\u30B3\u30FC\u30C9", u"\u8ACB\u6C42",
         u"\u30B3\u30FC\u30C9", "\x90\xBF\x8B\x81"},
        {"EUC-JP", u"\u8ACB\u6C42", u"A", u"\u8ACB\u6C42", u"A", "\xC0\xC1\xB5\xE1"},
        {"UTF-8", u"\u8ACB\u6C42", u"x", u"\u8ACB\u6C42", u"x", "\xE8\xAB\x8B\xE6\xB1\x82"},
        // 31 bytes, then a two-byte character that would not fit whole: cut before it.
        {"UTF-8", std::u16string(31, u'a') + u"\u00E9", u"", std::u16string(31, u'a'), u"",
         std::string(31, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        ScopedEnv encoding("PDE_SYSTEM_ENCODING", c.encoding);
        open();
        click(host->f().mainCodeCB);
        host->f().mainCodeText->setStringValue(U(c.main));
        if (!c.sub.empty()) {
            click(host->f().subCodeCB);
            host->f().subCodeText->setStringValue(U(c.sub));
        }
        click(host->f().holdButton);
        store();
        EXPECT_EQ(value(keys().mainCode), hexOf(c.mainBytes));
        expectCopiesDecipher();

        reopen();
        restore();
        EXPECT_EQ(host->f().mainCodeCB->state(), 1);
        EXPECT_EQ(host->f().mainCodeText->stringValue()->units(), c.mainBack);
        EXPECT_EQ(host->f().subCodeCB->state(), c.sub.empty() ? 0 : 1);
        EXPECT_EQ(host->f().subCodeText->stringValue()->units(), c.subBack);
        EXPECT_EQ(host->f().holdButton->state(), 1);
        EXPECT_EQ(host->f().presetHoldButtonFlag, 1u);
    }
}

TEST_F(RecordTest, RestoreReadsSwitchesByTheirIntegerAndAppliesTheEnablingRules) {
    struct Case {
        const char* hold;  // none: absent
        const char* mainSwitch;
        const char* mainCode;
        const char* subSwitch;
        const char* subCode;
        long holdState;
        std::uint32_t preset;
        long mainState;
        const char* mainText;
        long subState;
        const char* subText;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, "", 0, ""},
        {"3", "1", "4142", "2", "43", 1, 3, 1, "AB", 1, "C"},
        {"2", " +1", "4142", "x", "43", 0, 2, 1, "AB", 0, ""},
        // The main switch off empties the main code, turns the sub check box off and empties it.
        {"0", "0", "4142", "1", "43", 0, 0, 0, "", 0, ""},
        // Codes that decode to nothing, or begin with a zero byte, empty the field.
        {"1", "1", "", "1", "0041", 1, 1, 1, "", 1, ""},
        {"-1", "1", "41", "1", "42", 1, 0xFFFFFFFFu, 1, "A", 1, "B"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        open();
        host->f().mainCodeText->setStringValue(S("stale"));
        auto put = [&](const NSString* key, const char* text) {
            if (text) host->set(key, S(text));
        };
        put(keys().holdButton, c.hold);
        put(keys().mainCodeSwitch, c.mainSwitch);
        put(keys().mainCode, c.mainCode);
        put(keys().subCodeSwitch, c.subSwitch);
        put(keys().subCode, c.subCode);
        restore();
        EXPECT_EQ(host->f().holdButton->state(), c.holdState);
        EXPECT_EQ(host->f().presetHoldButtonFlag, c.preset);
        EXPECT_EQ(host->f().mainCodeCB->state(), c.mainState);
        EXPECT_EQ(text(host->f().mainCodeText), c.mainText);
        EXPECT_EQ(host->f().subCodeCB->state(), c.subState);
        EXPECT_EQ(text(host->f().subCodeText), c.subText);
        EXPECT_EQ(host->f().subCodeCB->isEnabled(), c.mainState == 1 && c.holdState != 1);
    }
}

TEST_F(RecordTest, LookUpsThatFailOrGiveNoValueCountAsAbsent) {
    host->set(keys().mainCodeSwitch, S("1"));
    host->set(keys().mainCode, S("4142"));
    host->set(keys().holdButton, S("1"));
    host->settings()->failLookups(keys().mainCodeSwitch, -1);
    host->settings()->answerWithoutValue(keys().holdButton);
    restore();
    EXPECT_EQ(host->f().mainCodeCB->state(), 0);
    EXPECT_EQ(text(host->f().mainCodeText), "") << "emptied by the enabling rules";
    EXPECT_EQ(host->f().holdButton->state(), 0);
    EXPECT_EQ(host->f().presetHoldButtonFlag, 0u);

    // A spool time whose look-up fails is made anew and stored over the old one.
    host->set(keys().spoolTime, S("00"));
    host->settings()->failLookups(keys().spoolTime, -1);
    click(host->f().mainCodeCB);
    host->f().mainCodeText->setStringValue(S("A"));
    store();
    host->settings()->failLookups(keys().spoolTime, noErr);
    EXPECT_EQ(value(keys().spoolTime).size(), 62u);
    expectCopiesDecipher();
}

TEST_F(RecordTest, StoredValuesOutsideTheRecordsFormLeaveARecordThatDeciphers) {
    const std::string good = value(keys().spoolTime);  // none yet
    struct Case {
        const char* what;
        const NSString* key;
        Ref<Object> stored;
        bool spoolTimeReplaced;
    };
    auto text = [](std::string s) { return Ref<Object>(NSString::fromUTF8(s)); };
    const std::string aSpoolTime = hexOf("Tue, 22 Dec 2026 19:00:00 +0000");
    const std::vector<Case> cases = {
        {"4,000-digit spool time", keys().spoolTime, text(std::string(4000, 'A')), true},
        {"127-digit spool time", keys().spoolTime, text(std::string(127, 'A')), true},
        {"all-zero spool time", keys().spoolTime, text(std::string(62, '0')), true},
        {"short spool time", keys().spoolTime, text(hexOf("fifteen bytes..")), true},
        {"lower-case spool time", keys().spoolTime, text("74" + aSpoolTime.substr(2)), true},
        {"non-ASCII spool time", keys().spoolTime, text("\xC3\xA9" + aSpoolTime), true},
        {"non-text spool time", keys().spoolTime, Ref<Object>(NSNumber::numberWithLongLong(5)),
         true},
        // Read as a C string it would be a good spool time, but the printer reads all of it.
        {"spool time with a U+0000 after it", keys().spoolTime,
         text(aSpoolTime + std::string(1, '\0') + "41"), true},
        {"a good spool time", keys().spoolTime, text(aSpoolTime), false},
        {"126-digit spool time", keys().spoolTime, text(std::string(126, '4')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        host->set(c.key, c.stored.get());
        click(host->f().mainCodeCB);
        host->f().mainCodeText->setStringValue(S("CODE-123456789-ABCDEF"));
        store();
        const std::string spoolTime = value(keys().spoolTime);
        if (c.spoolTimeReplaced)
            EXPECT_EQ(spoolTime.size(), 62u);
        else
            EXPECT_EQ(spoolTime, kindCast<NSString>(c.stored.get())->utf8()) << "left in place";
        expectCopiesDecipher();
    }
    (void)good;
}

TEST_F(RecordTest, HostileCodeValuesReadAsAbsentOrEmpty) {
    struct Case {
        const char* what;
        Ref<Object> stored;
        const char* shown;
    };
    auto stored = [](std::string s) { return Ref<Object>(NSString::fromUTF8(s)); };
    const std::vector<Case> cases = {
        // As the printer computes it: an odd last digit pairs with the terminating zero ...
        {"odd length", stored("414"), "A\x10"},
        // ... and a lower-case digit in second place is worth 32 more.
        {"lower case", stored("4a4b"), "jk"},
        {"300 characters", stored(std::string(300, '4')), ""},
        {"non-ASCII", stored("41\xC3\xA9"), ""},
        {"not a text", Ref<Object>(NSNumber::numberWithLongLong(4142)), ""},
        {"U+0000 inside",
         stored(std::string("41\0"
                            "42",
                            5)),
         ""},
        {"bytes not valid in the encoding", stored("FF"), ""},
    };
    ScopedEnv encoding("PDE_SYSTEM_ENCODING", "UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open();
        host->set(keys().mainCodeSwitch, S("1"));
        host->set(keys().mainCode, c.stored.get());
        host->set(keys().holdButton, c.stored.get());
        restore();
        EXPECT_EQ(text(host->f().mainCodeText), c.shown);
        store();
        expectCopiesDecipher();
    }
}

}  // namespace
