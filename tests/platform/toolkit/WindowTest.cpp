// Views and windows: the tree of views, the window found through it, and keyboard focus.
#include <gtest/gtest.h>

#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"
#include "platform/toolkit/NSWindow.h"

namespace {

// A window holding a panel view with a text field and a button.
class WindowFocus : public testing::Test {
protected:
    void SetUp() override {
        // The panel joins the window before the field and the button join the panel. Each view
        // finds its window through its ancestors, so adding it to the panel is enough.
        window->contentView()->addSubview(panel.get());
        panel->addSubview(field.get());
        panel->addSubview(button.get());
    }

    // These references keep the views alive once a test has taken them out of the tree. Members
    // are destroyed in reverse order, so the window goes last, after the fixture has given up its
    // views.
    Ref<NSWindow> window = makeRef<NSWindow>();
    Ref<NSView> panel = makeRef<NSView>();
    Ref<NSTextField> field = makeRef<NSTextField>();
    Ref<NSButton> button = makeRef<NSButton>();
};

TEST_F(WindowFocus, ViewsFindTheirWindowThroughTheTree) {
    EXPECT_EQ(field->window(), window.get());
    EXPECT_EQ(field->superview(), panel.get());
    EXPECT_TRUE(field->isDescendantOf(window->contentView()));
    // One count is the fixture's own reference and the other is the panel's, so after a removal
    // the count has to be 1 again.
    EXPECT_EQ(field->retainCount(), 2) << "the superview holds a reference";
    EXPECT_EQ(window->firstResponder(), window.get()) << "at first the window has the focus";

    auto loose = makeRef<NSTextField>();
    EXPECT_EQ(loose->window(), nullptr);
}

TEST_F(WindowFocus, MakeFirstResponderWithAFieldAndWithNone) {
    EXPECT_TRUE(window->makeFirstResponder(field.get()));
    EXPECT_EQ(window->firstResponder(), field.get());

    EXPECT_TRUE(window->makeFirstResponder(nullptr));
    EXPECT_EQ(window->firstResponder(), window.get()) << "none gives the focus to the window";
}

TEST_F(WindowFocus, RefusalsLeaveTheFocusWhereItWas) {
    // The field has the focus first, so a refusal that dropped the focus back to the window would
    // show in the later check.
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    auto elsewhere = makeRef<NSTextField>();
    auto otherWindow = makeRef<NSWindow>();

    EXPECT_FALSE(window->makeFirstResponder(button.get())) << "a button takes no focus";
    EXPECT_FALSE(window->makeFirstResponder(elsewhere.get())) << "not in this window";
    EXPECT_FALSE(window->makeFirstResponder(otherWindow.get()));
    // Disabling the field does not take away the focus it already has. It only makes a new request
    // for it fail.
    field->setEnabled(false);
    EXPECT_FALSE(window->makeFirstResponder(field.get()));
    EXPECT_EQ(window->firstResponder(), field.get());

    auto label = makeRef<NSTextField>();
    label->setSelectable(false);
    // The label is put in the window so that being unselectable is the one reason left to refuse
    // it.
    panel->addSubview(label.get());
    EXPECT_FALSE(window->makeFirstResponder(label.get())) << "a field that cannot be selected";
}

TEST_F(WindowFocus, FocusLeavesWithItsView) {
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    // Moving the panel to a view outside the window takes the focused field out with it.
    auto holder = makeRef<NSView>();
    // The panel is not removed from its old superview first: addSubview() moves it. The focused
    // field is not the view being moved, so the window has to notice that an ancestor left.
    holder->addSubview(panel.get());
    EXPECT_EQ(window->firstResponder(), window.get());
    EXPECT_EQ(field->window(), nullptr);
    EXPECT_TRUE(window->contentView()->subviews().empty());

    // With the panel back in place, the second case removes the focused view itself.
    window->contentView()->addSubview(panel.get());
    ASSERT_TRUE(window->makeFirstResponder(field.get()));
    field->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), window.get());
    EXPECT_EQ(field->superview(), nullptr);
    EXPECT_EQ(field->retainCount(), 1);
}

TEST_F(WindowFocus, AddSubviewRefusesCycles) {
    // A superview holds references to its subviews, so views in a cycle would keep each other
    // alive. The refusal shows only in the unchanged tree.
    field->addSubview(panel.get());  // panel holds field: this would make a cycle
    panel->addSubview(panel.get());
    EXPECT_EQ(panel->superview(), window->contentView());
    EXPECT_TRUE(field->subviews().empty());

    auto other = makeRef<NSWindow>();
    panel->addSubview(other->contentView());
    EXPECT_EQ(other->contentView()->superview(), nullptr) << "a content view stays in its window";
}

TEST(View, TreeOutlivesAndIsOutlivedSafely) {
    auto child = makeRef<NSView>();
    {
        auto parent = makeRef<NSView>();
        parent->addSubview(child.get());
        ASSERT_EQ(child->superview(), parent.get());
    }
    // The child outlives the parent here, so a superview pointer left in place would point at a
    // destroyed object.
    EXPECT_EQ(child->superview(), nullptr) << "a destroyed superview lets go of its subviews";

    Ref<NSView> content;
    {
        auto window = makeRef<NSWindow>();
        // This takes a reference of its own, which lets the content view outlive the window.
        content = Ref<NSView>(window->contentView());
    }
    EXPECT_EQ(content->window(), nullptr) << "a destroyed window lets go of its content view";
}

}  // namespace
