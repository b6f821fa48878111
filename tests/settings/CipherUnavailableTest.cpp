// The cipher and the store when libcrypto cannot be loaded. A program of its own: the cipher loads
// libcrypto once per process, at its first call, from the file BILLINGCODE_CRYPTO_LIBRARY names,
// so every test here runs with that file missing (or, run by the CTest entry
// cipher_unavailable.not_libcrypto, with a library that is not libcrypto). The exported functions
// give their documented failure; the store writes nothing and tells the host why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "billingcode/billingcode.h"
#include "platform/foundation/Diagnostics.h"
#include "settings/CodeCipher.h"
#include "settings/FixedKey.h"
#include "settings/RecordValues.h"
#include "tests/support/PanelHost.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

namespace {

// The file that stands for libcrypto in this process: the one CTest gives, else a missing one.
const char* unloadableLibrary() {
    const char* given = std::getenv(kCryptoLibraryVariable);
    return given && *given ? given : "/nonexistent/billingcode-test/libcrypto.so.3";
}

class UnloadableCrypto : public ::testing::Environment {
public:
    void SetUp() override { setenv(kCryptoLibraryVariable, unloadableLibrary(), 1); }
};
[[maybe_unused]] auto* const kUnloadable =
    ::testing::AddGlobalTestEnvironment(new UnloadableCrypto);

using Bytes = std::vector<unsigned char>;
constexpr unsigned char kStale = 0xAA;
const unsigned char* u(const char* text) { return reinterpret_cast<const unsigned char*>(text); }
constexpr char kKeyText[] = "Mon, 04 Jan 2027 22:55:40 +0000";

TEST(CipherUnavailable, TheCipherSaysWhyNamingTheLibrary) {
    const Status available = codeCipherAvailable();
    ASSERT_FALSE(available);
    EXPECT_NE(available.reason().find(unloadableLibrary()), std::string::npos)
        << available.reason();
    EXPECT_EQ(available.failure().kind, FailureKind::Unavailable);

    unsigned char output[32];
    const Result<std::size_t> enciphered = encipherWholeCode(u("ACC-1"), u(kKeyText), output, 32);
    ASSERT_FALSE(enciphered);
    EXPECT_EQ(enciphered.reason(), available.reason());
    EXPECT_EQ(Bytes(output, output + 32), Bytes(32, 0));
}

// Each exported function leaves its output as its documentation says it does when it cannot
// encipher (all zero) or decipher (the empty text), never stale bytes and never anything past
// that, and the reason, naming the library, reaches the reason channel once.
TEST(CipherUnavailable, TheExportedFunctionsGiveTheirDocumentedFailure) {
    std::vector<std::string> told;
    DiagnosticHandler previous =
        setDiagnosticHandler([&told](std::string_view reason) { told.emplace_back(reason); });
    ScopedEnv key(kFixedKeyVariable, "2b7e151628aed2a6abf7158809cf4f3c");

    Bytes output(40, kStale);
    Bytes allZero(32, 0);
    allZero.resize(40, kStale);  // nothing past the capacity
    my_aes_encrypt2(u("ACC-1"), u(kKeyText), output.data(), 32);
    EXPECT_EQ(output, allZero) << "my_aes_encrypt2";

    output.assign(40, kStale);
    my_aes_encrypt(u("ACC-1"), output.data(), 32);
    EXPECT_EQ(output, allZero) << "my_aes_encrypt";

    const Bytes cipher(32, 0x39);
    output.assign(40, kStale);
    my_aes_decrypt(cipher.data(), cipher.size(), output.data());
    Bytes emptyText(40, kStale);
    emptyText[0] = 0;
    EXPECT_EQ(output, emptyText) << "my_aes_decrypt";

    (void)setDiagnosticHandler(std::move(previous));
    std::size_t naming = 0;
    for (const std::string& reason : told)
        if (reason.find(unloadableLibrary()) != std::string::npos) ++naming;
    EXPECT_EQ(naming, 1u) << "told: " << ::testing::PrintToString(told);
}

// The print settings as a list of keys and texts, to compare before and after a store.
std::vector<std::pair<std::string, std::string>> contents(PMPrintSettings* settings) {
    std::vector<std::pair<std::string, std::string>> all;
    for (const std::u16string& units : settings->keys()) {
        Ref<NSString> key = NSString::fromUnits(units);
        auto* text = kindCast<NSString>(settings->value(key.get()));
        all.emplace_back(key->utf8(), text ? text->utf8() : "(not text)");
    }
    return all;
}

// A store whose codes cannot be enciphered leaves the job's print settings exactly as they were,
// whatever they held (nothing, an earlier record, an earlier record whose spool time the store
// would replace), and tells the host why; a store without a code needs no cipher and writes the
// whole record.
TEST(CipherUnavailable, AStoreWritesTheWholeRecordOrNothingAndTellsTheHostWhy) {
    const RecordKeyStrings& keys = recordKeyStrings();
    struct Case {
        const char* name;
        const char* mainCode;  // none: the field is left empty
        const char* subCode;
        std::vector<std::pair<const NSString*, const char*>> earlier;  // the job's settings
        bool written;
    };
    const std::vector<std::pair<const NSString*, const char*>> earlierRecord = {
        {keys.spoolTime, "4D6F6E2C203034204A616E20323032372032323A35353A3430202B30303030"},
        {keys.mainCodeSwitch, "1"},
        {keys.mainCode, "4F4C44"},
        {keys.mainCode2, "D4v7cVJ8cHJkLpFb5d9b9Q=="},
        {keys.subCodeSwitch, "0"},
        {keys.holdButton, "1"},
    };
    std::vector<std::pair<const NSString*, const char*>> badSpoolTime = earlierRecord;
    badSpoolTime[0].second = "4D6F6E";  // 3 bytes, no key text: the store would make another
    const std::vector<Case> cases = {
        {"a new job", "ACC-1", nullptr, {}, false},
        {"an earlier record", "ACC-1", "SUB-9", earlierRecord, false},
        {"a spool time to replace", "ACC-1", nullptr, badSpoolTime, false},
        {"only a sub code", nullptr, "SUB-9", earlierRecord, false},  // the second code fails
        {"no code", nullptr, nullptr, earlierRecord, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelHost host;
        ASSERT_NE(host.showView(), nullptr);
        for (const auto& [key, value] : c.earlier) host.set(key, S(value));
        host.set(S("com.example.copies"), S("2"));  // not the record's: stays either way
        if (c.mainCode) {
            host.f().mainCodeCB->performClick();
            host.f().mainCodeText->setStringValue(S(c.mainCode));
        }
        if (c.subCode) {
            host.f().subCodeCB->performClick();
            host.f().subCodeText->setStringValue(S(c.subCode));
        }
        auto* callback = kindCast<HostCallback>(host.f().pdePluginCallbackObject.get());
        ASSERT_NE(callback, nullptr);
        const auto before = contents(host.settings());

        host.panel().writeNonPPDSettingsToPrintSettings();

        if (c.written) {
            EXPECT_FALSE(callback->writeFailure()) << *callback->writeFailure();
            EXPECT_EQ(host.value(keys.mainCodeSwitch), "0");
            EXPECT_EQ(host.value(keys.mainCode), "(none)");
            EXPECT_EQ(host.value(keys.mainCode2), "(none)");
            EXPECT_EQ(host.value(keys.holdButton), "0");
            continue;
        }
        EXPECT_EQ(contents(host.settings()), before);
        ASSERT_TRUE(callback->writeFailure()) << "the host was not told";
        const std::string& reason = *callback->writeFailure();
        EXPECT_NE(reason.find("not written"), std::string::npos) << reason;
        EXPECT_NE(reason.find(unloadableLibrary()), std::string::npos) << reason;
    }
}

}  // namespace
