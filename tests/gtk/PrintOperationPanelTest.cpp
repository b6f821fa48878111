// bc_print_operation_add_panel on two operations alive at once, as an application with two jobs
// in hand has them: each panel lives and goes with its operation, in either order, and what the
// panels autorelease afterwards lands in a pool that still stands.
#include <gtest/gtest.h>

#include "host/gtk/billingcode-gtk.h"
#include "platform/foundation/NSString.h"

namespace {

TEST(PrintOperationPanel, TwoOperationsGoInEitherOrder) {
    for (const bool openedFirstGoesFirst : {true, false}) {
        SCOPED_TRACE(openedFirstGoesFirst ? "closed in the order they opened"
                                          : "closed in reverse");
        AutoreleasePool& before = AutoreleasePool::current();
        GtkPrintOperation* first = gtk_print_operation_new();
        GtkPrintOperation* second = gtk_print_operation_new();
        for (GtkPrintOperation* operation : {first, second}) {
            GError* error = nullptr;
            ASSERT_TRUE(bc_print_operation_add_panel(operation, BC_BUNDLE_DIR, nullptr, &error))
                << (error ? error->message : "");
        }
        g_object_unref(openedFirstGoesFirst ? first : second);
        g_object_unref(openedFirstGoesFirst ? second : first);
        ASSERT_EQ(&AutoreleasePool::current(), &before) << "the thread's pool is one already gone";
        {
            AutoreleasePool pool;
            autoreleased(NSString::fromUTF8("after both"));
            EXPECT_EQ(pool.count(), 1u);
        }
        autoreleased(NSString::fromUTF8("into the thread's own pool"));
    }
}

}  // namespace
