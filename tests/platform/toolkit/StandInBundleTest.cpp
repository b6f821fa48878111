// The stand-in bundle that tests of the panel's life use in place of a real one: its loading is
// reached through the bundle's own interface, so code that holds an NSBundle* sees what the test
// decided.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/bundle/NibLoading.h"
#include "platform/toolkit/NSView.h"
#include "tests/support/StandInBundle.h"
#include "tests/support/Texts.h"

namespace {

// An owner that takes every outlet and answers every action.
class AnyOwner : public Object, public NibOwner {
public:
    bool canSetOutlet(std::string_view, Object*) const override { return true; }
    void setOutlet(std::string_view, Object*) override { ++outletsSet; }
    SEL actionNamed(std::string_view) const override { return static_cast<SEL>(&AnyOwner::act); }
    Object* actionTarget() override { return this; }
    void act(Object*) {}
    int outletsSet = 0;
};

TEST(StandInBundle, LoadingOfferedFailingOrNotOfferedAndCounted) {
    AutoreleasePool pool;
    NSBundle real(std::string(BC_TEST_DATA) + "/toolkit/Nib.plugin", NSDictionary::dictionary());
    struct Case {
        StandInBundle::Loading loading;
        bool offered;
        bool loads;
    };
    const Case cases[] = {
        {StandInBundle::Loading::Offered, true, true},
        {StandInBundle::Loading::Failing, true, false},
        {StandInBundle::Loading::NotOffered, false, true},
    };
    for (const Case& c : cases) {
        auto standIn = StandInBundle::standingInFor(real, c.loading);
        const NSBundle* bundle = standIn.get();
        auto owner = makeRef<AnyOwner>();
        EXPECT_EQ(bundle->respondsToLoadNibNamed(), c.offered);
        EXPECT_EQ(bundle->loadNibNamed(S("Panel"), owner.get(), nullptr), c.loads);
        EXPECT_EQ(owner->outletsSet > 0, c.loads) << "a failed load sets no outlet";
        EXPECT_EQ(standIn->loads(), 1);
    }
}

}  // namespace
