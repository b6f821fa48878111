// The built bundle, loaded as the host loads it: through the manifest, dlopen and the entry
// symbol, and spoken to only through the host protocols.
#include <gtest/gtest.h>

#include "host/PlugInHost.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Texts.h"

namespace {

class ModuleTest : public ::testing::Test {
protected:
    // The bundle is loaded once for the whole suite, and the tests share the result through the
    // static pointer.
    static void SetUpTestSuite() {
        Result<LoadedPlugIn> loaded = loadPlugIn(BC_BUNDLE_DIR);
        ASSERT_TRUE(loaded) << loaded.reason();
        plugin_ = new LoadedPlugIn(std::move(*loaded));
    }
    static void TearDownTestSuite() {
        // The pool of each test is gone by now, so objects made by the bundle and left waiting
        // there are released before the loaded plug-in is given up.
        delete plugin_;
        plugin_ = nullptr;
    }

    Ref<NSArray> panelsFor(const NSString* type) {
        // The host reference ends with this function, so a panel in the returned array has to hold
        // the callback itself.
        auto host = makeRef<HostCallback>(makeRef<PMPrintSession>(), makeRef<PMPrintSettings>(),
                                          nullptr, true);
        return plugin_->principal->PDEPanelsForType(type, host.get());
    }
    PDEPanel* firstPanel(const Ref<NSArray>& panels) {
        // No array, an empty one and a first object of another kind all give null, so callers
        // check the pointer before they use the panel.
        return panels && panels->count() ? kindCast<PDEPanel>(panels->objectAtIndex(0)) : nullptr;
    }

    AutoreleasePool pool_;
    static LoadedPlugIn* plugin_;
};
LoadedPlugIn* ModuleTest::plugin_ = nullptr;

TEST_F(ModuleTest, PrintDialogGetsOnePanelWithItsIdentity) {
    ScopedEnv languages("PDE_LANGUAGES", "en");
    Ref<NSArray> panels = panelsFor(NSString::fromUnits(kPDEPrintDialogType).get());
    ASSERT_TRUE(panels);
    ASSERT_EQ(panels->count(), 1u);
    // The pointer takes no reference. The array keeps the panel alive, so it has to stay in scope
    // as long as the panel is used.
    PDEPanel* panel = firstPanel(panels);
    ASSERT_NE(panel, nullptr);

    NSString* name = panel->panelName();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->utf8(), "Billing Code");
    EXPECT_EQ(panel->panelName(), name) << "the name is made once and handed back as it is";
    EXPECT_EQ(panel->panelKind()->utf8(), "orlenta.print.pde.tamsel.BillingCodeKind");
    Ref<NSArray> keys = panel->supportedPPDOptionKeys();
    ASSERT_EQ(keys->count(), 2u);
    EXPECT_EQ(kindCast<NSString>(keys->objectAtIndex(0))->utf8(), "QZMainCode");
    EXPECT_EQ(kindCast<NSString>(keys->objectAtIndex(1))->utf8(), "QZSubCode");
}

TEST_F(ModuleTest, PanelNameIsLocalized) {
    const struct {
        const char* languages;
        const char* name;
    } cases[] = {
        {"ja", "\u8acb\u6c42\u30b3\u30fc\u30c9"},
        {"ja_JP", "\u8acb\u6c42\u30b3\u30fc\u30c9"},  // a region falls back to its language
        {"en_GB", "Billing Code"},
        {"xx", "Billing Code"},  // no such table: the development language
    };
    for (const auto& c : cases) {
        // The language is set before the panel is made and asked for its name. A panel keeps the
        // name it made first, so each case needs a new panel; one reused across the table would go
        // on answering in the first language.
        ScopedEnv languages("PDE_LANGUAGES", c.languages);
        Ref<NSArray> panels = panelsFor(NSString::fromUnits(kPDEPrintDialogType).get());
        PDEPanel* panel = firstPanel(panels);
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->panelName(), nullptr) << c.languages;
        EXPECT_EQ(panel->panelName()->utf8(), c.name) << c.languages;
    }
}

TEST_F(ModuleTest, OtherDialogsGetAnEmptyArray) {
    for (const char* type :
         {"BDB091F4-E57F-11D3-B5CC-0050E4603278", "bdb091f4-e57f-11d3-b5cc-0050e4603277", ""}) {
        Ref<NSArray> panels = panelsFor(S(type));
        // A dialog the plug-in does not serve gets an array with nothing in it, not null, so the
        // host can count the panels without a check.
        ASSERT_TRUE(panels) << type;
        EXPECT_EQ(panels->count(), 0u) << type;
    }
}

}  // namespace
