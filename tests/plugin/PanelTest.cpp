// The panel object: creation from the host callback, the version probe, the PPD encoding,
// identity, preference hooks and destruction, on the plug-in's objects linked into the test.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "billingcode/billingcode.h"
#include "host/PlugInHost.h"
#include "platform/printing/PPDFile.h"
#include "platform/toolkit/NSView.h"
#include "plugin/OrlentaPrintPdeTamselBC.h"
#include "tests/support/PanelAccess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SystemVersionCases.h"
#include "tests/support/Texts.h"

namespace {

namespace fs = std::filesystem;
using namespace system_version_cases;

// A file that cannot be opened gives an empty PPDFile, which the tests catch with
// ASSERT_TRUE(ppd). The panel stores the plain pointer from get(), so the PPDFile has to outlive
// the panel.
PPDFile openPPD(const char* name) {
    Result<PPDFile> ppd = openPPDFile(fs::path(BC_TEST_DATA) / "plugin" / name);
    return ppd ? std::move(*ppd) : PPDFile();
}

// Passing null for the printer makes a session without a current printer. The session and the
// settings are new on each call, so no state passes from one host to the next.
Ref<HostCallback> makeHost(ppd_file_t* ppd, bool checksConstraints,
                           const char* printer = "Office_MFP") {
    auto session = printer ? makeRef<PMPrintSession>(makeRef<PMPrinter>(Ref<NSString>(S(printer))))
                           : makeRef<PMPrintSession>();
    return makeRef<HostCallback>(session, makeRef<PMPrintSettings>(), ppd, checksConstraints);
}

// Creation takes two steps, and the check makes sure that the initializer hands back the same
// object it was called on. The panel takes its own reference to the host, so callers may pass a
// host that lives only until the end of the statement.
Ref<OrlentaPrintPdeTamselBC> makePanel(PDEPlugInCallbackProtocol* host) {
    Ref<OrlentaPrintPdeTamselBC> panel = OrlentaPrintPdeTamselBC::alloc();
    EXPECT_EQ(panel->initWithCallback(host), panel.get());
    return panel;
}

TEST(SystemVersion, ProbeTable) {
    // The numbers are what the caller's places hold afterwards, having started as 7, 8 and 9. A
    // component missing from the text leaves its place alone, so "10.5" gives 10, 5, 9, while one
    // that is there without leading digits gives 0. The last column is the probe's answer for 10.5
    // or later.
    const SystemVersionCase cases[] = {
        {"10.4.11", 10, 4, 11, false},
        {"10.5", 10, 5, 9, true},
        {"10.10", 10, 10, 9, true},  // numeric per component, not text order
        {"11.0.1", 11, 0, 1, true},
        {"10", 10, 8, 9, false},       // minor keeps its default 4 in the probe
        {"10.6.8.2", 10, 6, 8, true},  // further components ignored
        {"10b.5x", 10, 5, 9, true},    // leading digits of each component
        {"x.y", 0, 0, 9, false},       // no digits: 0
        {nullptr, 7, 8, 9, false},     // no ProductVersion: caller's values stay
    };
    expectProbes(cases);
}

TEST(SystemVersion, MissingOrMalformedFileKeepsTheCallersValues) {
    // The cast gives both elements of the list one type; a bare nullptr next to a string literal
    // would not compile here. The null case stands for a file that does not exist.
    for (const char* content : {static_cast<const char*>(nullptr), "<plist><dict><key>"}) {
        fs::path path = fs::path(::testing::TempDir()) / "BadSystemVersion.plist";
        // A file left by an earlier run would turn the missing-file case into a different one.
        fs::remove(path);
        // The stream is a temporary, so it is closed at the end of this statement and the text is
        // on disk before the file is read.
        if (content) std::ofstream(path) << content;
        ScopedEnv env("PDE_SYSTEM_VERSION_FILE", path.c_str());
        // Three different values other than 0 show that each place was left alone, neither cleared
        // nor swapped with another.
        int32_t major = 1, minor = 2, patch = 3;
        get_system_version(&major, &minor, &patch);
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 2);
        EXPECT_EQ(patch, 3);
        // The probe reads the same file and gets nothing from it, so its own starting values
        // decide, and they count as older than 10.5.
        EXPECT_FALSE(runningOnLeopardOrLater());
        get_system_version(nullptr, nullptr, nullptr);  // absent places are skipped
        fs::remove(path);
    }
}

TEST(PPDEncoding, LanguageEncodingTable) {
    struct Case {
        const char* languageEncoding;  // none: the record has no LanguageEncoding
        uint64_t code;
    };
    // Codes come from an exact match of the text. Whatever is not in the list gives 30, and so do
    // an empty text and an absent one.
    const Case cases[] = {
        {"ISOLatin1", 5},  {"WindowsANSI", 12}, {"JIS83-RKSJ", 8}, {"UTF-8", 4},
        {"UTF8", 4},       {"utf-8", 30},  // case-sensitive
        {"isolatin1", 30}, {"MacStandard", 30}, {"", 30},          {nullptr, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languageEncoding ? c.languageEncoding : "(none)");
        // The record is built by hand because a PPD read through CUPS says UTF-8 whatever its file
        // said, so most of these texts could not come from a file.
        ppd_file_t record{};
        // The field is a pointer to writable characters, so the text is copied into a string that
        // lives through the call.
        std::string text = c.languageEncoding ? c.languageEncoding : "";
        record.lang_encoding = c.languageEncoding ? text.data() : nullptr;
        EXPECT_EQ(getEncodingFromPPD(&record), c.code);
    }
    EXPECT_EQ(getEncodingFromPPD(nullptr), 30u);
}

TEST(PanelCreation, HostWithoutConstraintHandlingGivesNoPPD) {
    PPDFile ppd = openPPD("ascii-model.ppd");
    ASSERT_TRUE(ppd);
    auto host = makeHost(ppd.get(), false);
    auto panel = makePanel(host.get());

    EXPECT_EQ(fields(*panel).pdePluginCallbackObject.get(), host.get());
    // One reference is this test's and the other the panel's.
    EXPECT_EQ(host->retainCount(), 2) << "the panel keeps a reference of its own";
    EXPECT_FALSE(fields(*panel).useConstraintHandling);
    EXPECT_EQ(fields(*panel).ppd, nullptr)
        << "the host's PPD is not taken without constraint handling";
    // 0 is not a code from the encoding table, nor the 30 that stands for an unknown encoding or
    // no record: the field was left at its starting value.
    EXPECT_EQ(fields(*panel).ppdEncoding, 0u);
    EXPECT_EQ(fields(*panel).modelStringRef, nullptr);
    EXPECT_EQ(fields(*panel).preferenceName, nullptr);
    EXPECT_FALSE(fields(*panel).hasInited);
    EXPECT_FALSE(fields(*panel).callSaveValuesFunction);
    EXPECT_FALSE(fields(*panel).callRestoreValuesFunction);
    EXPECT_FALSE(fields(*panel).isPanelViewRetain);
    EXPECT_EQ(fields(*panel).panelView_, nullptr);
}

TEST(PanelCreation, RealPPDGivesEncodingModelNameAndPreferenceName) {
    PPDFile ppd = openPPD("ascii-model.ppd");
    ASSERT_TRUE(ppd);
    auto host = makeHost(ppd.get(), true);
    auto panel = makePanel(host.get());

    EXPECT_TRUE(fields(*panel).useConstraintHandling);
    // The pointers are equal, so the panel uses the host's own PPD and makes no copy.
    EXPECT_EQ(fields(*panel).ppd, ppd.get());
    // The PPD says ISOLatin1, but CUPS rewrites every LanguageEncoding to UTF-8 on reading.
    EXPECT_EQ(fields(*panel).ppdEncoding, NSUTF8StringEncoding);
    ASSERT_TRUE(fields(*panel).modelStringRef);
    EXPECT_EQ(fields(*panel).modelStringRef->utf8(), "Orlenta MFP 5000 Office");
    ASSERT_TRUE(fields(*panel).preferenceName);
    // The name is the prefix "vellam.mfp." followed by the current printer, which is makeHost's
    // default here.
    EXPECT_EQ(fields(*panel).preferenceName->utf8(), "vellam.mfp.Office_MFP");
}

TEST(PanelCreation, Latin1ModelNameIsNotValidInTheRewrittenEncoding) {
    PPDFile ppd = openPPD("latin1-model.ppd");
    ASSERT_TRUE(ppd);
    {
        auto panel = makePanel(makeHost(ppd.get(), true).get());
        EXPECT_EQ(fields(*panel).ppdEncoding, NSUTF8StringEncoding);
        // In UTF-8 the byte 0xE9 opens a sequence of three bytes, and the two that must follow are
        // not there. The whole name is dropped, not just the one character.
        EXPECT_EQ(fields(*panel).modelStringRef, nullptr) << "byte 0xE9 alone is not UTF-8";
        // The preference name is built from the printer and not from the model, so it survives a
        // model name that cannot be decoded.
        EXPECT_TRUE(fields(*panel).preferenceName);
    }
    // A record that still says ISOLatin1 decodes the same bytes.
    char* rewritten = ppd->lang_encoding;
    // An array gives the writable characters that the field's type asks for, and it outlives the
    // panel made below.
    char latin1[] = "ISOLatin1";
    ppd->lang_encoding = latin1;
    {
        auto panel = makePanel(makeHost(ppd.get(), true).get());
        EXPECT_EQ(fields(*panel).ppdEncoding, NSISOLatin1StringEncoding);
        ASSERT_TRUE(fields(*panel).modelStringRef);
        // In Latin-1 a byte is the character of the same number, so 0xE9 is U+00E9 and the same
        // bytes now give a name.
        EXPECT_EQ(fields(*panel).modelStringRef->utf8(), "Orlenta MFP 5000 Caf\u00e9");
    }
    ppd->lang_encoding = rewritten;  // CUPS frees its own text on closing
}

TEST(PanelCreation, NoCurrentPrinterGivesThePrefixAlone) {
    PPDFile ppd = openPPD("ascii-model.ppd");
    ASSERT_TRUE(ppd);
    auto panel = makePanel(makeHost(ppd.get(), true, nullptr).get());
    ASSERT_TRUE(fields(*panel).preferenceName);
    // Without a printer the name is still made, with nothing after the prefix.
    EXPECT_EQ(fields(*panel).preferenceName->utf8(), "vellam.mfp.");
}

TEST(PanelCreation, SystemEncodingFollowsTheUsersCodeset) {
    const struct {
        const char* codeset;
        NSStringEncoding code;
    } cases[] = {{"ISO-8859-1", NSISOLatin1StringEncoding},
                 {"UTF-8", NSUTF8StringEncoding},
                 {"EUC-JP", NSJapaneseEUCStringEncoding}};
    for (const auto& c : cases) {
        // The panel works out the system encoding while it is created, so the variable has to be
        // set first.
        ScopedEnv env("PDE_SYSTEM_ENCODING", c.codeset);
        auto panel = makePanel(makeHost(nullptr, false).get());
        EXPECT_EQ(fields(*panel).systemEncoding, c.code) << c.codeset;
    }
}

TEST(PanelCreation, AbsentCallbackStillGivesAUsablePanel) {
    // The initializer must still return the panel: makePanel checks that, and the fields then look
    // as they do for a host without constraint handling.
    auto panel = makePanel(nullptr);
    EXPECT_EQ(fields(*panel).pdePluginCallbackObject, nullptr);
    EXPECT_FALSE(fields(*panel).useConstraintHandling);
    EXPECT_EQ(fields(*panel).ppd, nullptr);
}

TEST(PanelIdentity, KindAndOptionKeys) {
    auto panel = makePanel(makeHost(nullptr, false).get());
    EXPECT_EQ(panel->panelKind()->utf8(), "orlenta.print.pde.tamsel.BillingCodeKind");
    // The kind is the same object on every call, unlike the option keys below.
    EXPECT_EQ(panel->panelKind(), panel->panelKind());

    Ref<NSArray> first = panel->supportedPPDOptionKeys();
    Ref<NSArray> second = panel->supportedPPDOptionKeys();
    ASSERT_EQ(first->count(), 2u);
    EXPECT_EQ(kindCast<NSString>(first->objectAtIndex(0))->utf8(), "QZMainCode");
    EXPECT_EQ(kindCast<NSString>(first->objectAtIndex(1))->utf8(), "QZSubCode");
    EXPECT_NE(first.get(), second.get()) << "a new array on every call";
    EXPECT_EQ(first->retainCount(), 1) << "the caller holds the only reference";
}

TEST(PanelIdentity, PrincipalClassGivesAPanelOnlyForThePrintDialog) {
    OrlentaPrintPdeTamselBCPDEPlugIn* plugin = new OrlentaPrintPdeTamselBCPDEPlugIn();
    // adopt() takes over the reference that came with new. Adding another one would keep the
    // object from ever being destroyed.
    Ref<PDEPlugIn> principal = Ref<PDEPlugIn>::adopt(plugin);
    EXPECT_TRUE(principal->initWithBundle(nullptr));
    auto host = makeHost(nullptr, false);

    Ref<NSArray> panels =
        principal->PDEPanelsForType(NSString::fromUnits(kPDEPrintDialogType).get(), host.get());
    ASSERT_TRUE(panels);
    ASSERT_EQ(panels->count(), 1u);
    EXPECT_TRUE(isKindOf<OrlentaPrintPdeTamselBC>(panels->objectAtIndex(0)));
    // The plug-in must not keep a reference to the panel it made, or the panel would outlive the
    // host's array.
    EXPECT_EQ(panels->objectAtIndex(0)->retainCount(), 1) << "the array is the only holder";

    for (const char* type :
         {"BDB091F4-E57F-11D3-B5CC-0050E4603278", "bdb091f4-e57f-11d3-b5cc-0050e4603277", ""}) {
        // A panel takes a reference to its host when it is created, so the host's count would give
        // away a panel made here, even one not returned.
        long before = host->retainCount();
        Ref<NSArray> none = principal->PDEPanelsForType(S(type), host.get());
        ASSERT_TRUE(none) << "an empty array, not none: " << type;
        EXPECT_EQ(none->count(), 0u);
        EXPECT_EQ(host->retainCount(), before) << "no panel was made";
    }
    EXPECT_EQ(principal->PDEPanelsForType(nullptr, host.get())->count(), 0u);
}

TEST(PanelPreference, HooksEmptyTheCacheAndStoreNothing) {
    auto panel = makePanel(makeHost(nullptr, false).get());
    auto flag = NSNumber::numberWithBool(true);
    auto code = NSString::fromUTF8("A1");
    fields(*panel).prefMainCodeCBBooleanRef = flag;
    fields(*panel).prefSubCodeCBBooleanRef = flag;
    fields(*panel).prefMainCodeStringRef = code;
    fields(*panel).prefSubCodeStringRef = code;
    fields(*panel).prefHoldButtonFlag = 3;
    // One reference is the local one, and the two check box fields hold the others.
    ASSERT_EQ(flag->retainCount(), 3);

    panel->CheckPreference();
    EXPECT_EQ(flag->retainCount(), 3) << "CheckPreference does nothing";
    // False together with the unchanged cache shows that nothing was stored. It is the next call
    // that empties the cache.
    EXPECT_FALSE(panel->SaveUserPreference());
    panel->GetUserPreference();
    EXPECT_EQ(fields(*panel).prefHoldButtonFlag, 0u);
    EXPECT_EQ(fields(*panel).prefMainCodeCBBooleanRef, nullptr);
    EXPECT_EQ(fields(*panel).prefMainCodeStringRef, nullptr);
    EXPECT_EQ(fields(*panel).prefSubCodeCBBooleanRef, nullptr);
    EXPECT_EQ(fields(*panel).prefSubCodeStringRef, nullptr);
    // Back at 1, the local reference is the only one left: the fields gave theirs up and did not
    // merely forget them.
    EXPECT_EQ(flag->retainCount(), 1);
    EXPECT_EQ(code->retainCount(), 1);
}

TEST(PanelDestruction, GivesUpExactlyWhatThePanelHolds) {
    AutoreleasePool pool;
    // The test program is in no bundle: the panel's bundle is then the main bundle.
    ScopedEnv mainBundle("PDE_MAIN_BUNDLE", BC_BUNDLE_DIR);
    ScopedEnv languages("PDE_LANGUAGES", "en");
    NSBundle* bundle = NSBundle::bundleWithPath(BC_BUNDLE_DIR);
    ASSERT_NE(bundle, nullptr);
    PPDFile ppd = openPPD("ascii-model.ppd");
    ASSERT_TRUE(ppd);
    auto host = makeHost(ppd.get(), true);
    Ref<NSString> cached(S("cache"));
    Ref<NSView> view;  // a view the host loaded for the panel and keeps
    {
        auto panel = makePanel(host.get());
        ASSERT_EQ(fields(*panel).pdeBundle.get(), bundle);
        // The panel is passed as the file's owner, so loading fills in its outlets, among them the
        // view that is read next.
        ASSERT_TRUE(bundle->loadNibNamed(S("BillingCodeDL"), panel.get(), nullptr));
        // The panel's pointer to the view does not keep it alive, so the test takes a reference,
        // as a host would, before the pool is emptied.
        view = Ref<NSView>(fields(*panel).panelView_);
        // References waiting in the pool would blur the counts, so they are given up before any
        // count is taken.
        pool.drain();
        Ref<NSString> name(panel->panelName());
        ASSERT_TRUE(name);
        EXPECT_EQ(name->utf8(), "Billing Code");
        Ref<NSString> model = fields(*panel).modelStringRef;
        Ref<NSMutableString> preference = fields(*panel).preferenceName;
        // The hooks leave this field empty, so it is filled by hand to show that destruction also
        // gives up a cached value.
        fields(*panel).prefSubCodeStringRef = cached;

        // The counts are taken after the last local reference is made. From here on only the
        // panel's destruction can change them, by exactly one for each object it holds.
        const long counts[] = {host->retainCount(),       bundle->retainCount(),
                               name->retainCount(),       model->retainCount(),
                               preference->retainCount(), cached->retainCount(),
                               view->retainCount()};
        panel = nullptr;  // the last reference: destruction runs
        EXPECT_EQ(host->retainCount(), counts[0] - 1);
        EXPECT_EQ(bundle->retainCount(), counts[1] - 1);
        EXPECT_EQ(name->retainCount(), counts[2] - 1);
        EXPECT_EQ(model->retainCount(), counts[3] - 1);
        EXPECT_EQ(preference->retainCount(), counts[4] - 1);
        EXPECT_EQ(cached->retainCount(), counts[5] - 1);
        EXPECT_EQ(view->retainCount(), counts[6]) << "a view loaded for the host is not given up";
    }
    // The reference held by the test is the last one, so neither the panel nor the pool still has
    // a claim on the view.
    EXPECT_EQ(view->retainCount(), 1);
}

TEST(PanelDestruction, PanelWhoseViewWasNeverLoaded) {
    auto host = makeHost(nullptr, false);
    {
        auto panel = makePanel(host.get());
        // Destruction has to cope with a view pointer that is null. The host's count falling from
        // 2 to 1 shows that it ran to the point of giving up the callback.
        ASSERT_EQ(fields(*panel).panelView_, nullptr);
        ASSERT_EQ(host->retainCount(), 2);
    }
    EXPECT_EQ(host->retainCount(), 1);
}

TEST(PanelInterfaceFile, MalformedOrMismatchedFileLeavesEveryOutletEmpty) {
    AutoreleasePool pool;
    auto bundle = makeRef<NSBundle>(fs::path(BC_TEST_DATA) / "toolkit" / "Nib.plugin",
                                    NSDictionary::dictionary());
    auto panel = makePanel(makeHost(nullptr, false).get());
    Ref<NSView> kept;  // what a host keeps of a file that loads: its first top-level object
    {
        // The inner pool stands for one event of the host. Closing it frees what the failed loads
        // left behind, before the panel is used again.
        AutoreleasePool event;
        // OutletOutsideView names only the panel's outlets and actions, but its code field is a
        // second top-level object, which this event's pool would free.
        for (const char* name :
             {"Malformed", "UnknownOutlet", "UnknownAction", "Missing", "OutletOutsideView"}) {
            NSArray* topLevel = nullptr;
            std::string error;
            EXPECT_FALSE(bundle->loadNibNamed(S(name), panel.get(), &topLevel, &error)) << name;
            // The message has to name the interface file, so that a failed load can be traced to
            // it.
            EXPECT_NE(error.find(name), std::string::npos) << error;
            // A load that failed and still handed out objects would be caught here: the reference
            // outlives the pool and makes the check after the loop fail.
            if (topLevel && topLevel->count() > 0)
                kept = Ref<NSView>(kindCast<NSView>(topLevel->objectAtIndex(0)));
            // The outlets are checked after each file, so one that was connected before the load
            // failed is reported with the name of that file. A pointer left behind would dangle
            // once the pool is emptied.
            EXPECT_EQ(fields(*panel).panelView_, nullptr) << name;
            EXPECT_EQ(fields(*panel).holdButton, nullptr) << name;
            EXPECT_EQ(fields(*panel).mainCodeCB, nullptr) << name;
            EXPECT_EQ(fields(*panel).mainCodeText, nullptr) << name;
        }
    }
    EXPECT_EQ(kept, nullptr);
    // The panel stays usable once the pool has drained: its set-up and its rules run without
    // controls.
    panel->initializeUI();
    EXPECT_TRUE(fields(*panel).hasInited);
    // The handlers are called with no sender and no controls, so they have to check each outlet
    // before they use it.
    panel->mainCodeCBProc(nullptr);
    panel->holdButtonProc(nullptr);
}

}  // namespace
