// bc_print_operation_add_panel on two operations alive at once, as an application with two jobs
// in hand has them: each panel lives and goes with its operation, in either order, and what the
// panels autorelease afterwards lands in a pool that still stands. A job in memory opens on the
// record the operation's settings hold; a settings file holds the job itself.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/gtk/billingcode-gtk.h"
#include "platform/foundation/NSString.h"
#include "platform/gtk/GtkViewRenderer.h"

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

// The codes of the error domain are the numbers callers may have compared with before the
// codes had names; the message of a panel that cannot be opened names what could not be.
TEST(PrintOperationPanel, RefusalsCarryTheDomainsCodes) {
    EXPECT_EQ(BC_PRINT_PANEL_ERROR_NOT_AN_OPERATION, 1);
    EXPECT_EQ(BC_PRINT_PANEL_ERROR_OPEN_FAILED, 2);
    GError* error = nullptr;
    EXPECT_FALSE(bc_print_operation_add_panel(nullptr, BC_BUNDLE_DIR, nullptr, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, BC_PRINT_PANEL_ERROR, BC_PRINT_PANEL_ERROR_NOT_AN_OPERATION))
        << error->message;
    g_clear_error(&error);

    const std::string missing = std::string(BC_TEST_DATA) + "/host/no-such.plugin";
    for (const auto& [bundle, settings] :
         {std::pair<std::string, const char*>{missing, nullptr},
          std::pair<std::string, const char*>{BC_BUNDLE_DIR, BC_TEST_DATA}}) {
        GtkPrintOperation* operation = gtk_print_operation_new();
        EXPECT_FALSE(bc_print_operation_add_panel(operation, bundle.c_str(), settings, &error));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(g_error_matches(error, BC_PRINT_PANEL_ERROR, BC_PRINT_PANEL_ERROR_OPEN_FAILED))
            << error->message;
        const std::string named = settings ? settings : missing;
        EXPECT_EQ(std::string(error->message).rfind(named + ": ", 0), 0u) << error->message;
        g_clear_error(&error);
        g_object_unref(operation);
    }
}

GtkWidget* named(GtkWidget* widget, const std::string& name) {
    if (name == gtk_widget_get_name(widget)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && !found; c = c->next)
            found = named(GTK_WIDGET(c->data), name);
        g_list_free(children);
    }
    return found;
}

TEST(PrintOperationPanel, AJobInMemoryOpensOnTheRecordOfTheOperationsSettings) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    const std::string absent = ::testing::TempDir() + "/print-operation-panel-no-such-job.json";
    for (const auto& [settingsFile, shown] :
         {std::pair<const char*, const char*>{nullptr, "OP-1"}, {absent.c_str(), ""}}) {
        SCOPED_TRACE(settingsFile ? "a new settings file" : "in memory");
        GtkPrintOperation* operation = gtk_print_operation_new();
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set(settings, "cups-vellam.print.PrintSettings.bc.mainCodecb", "1");
        gtk_print_settings_set(settings, "cups-vellam.print.PrintSettings.bc.mainCode", "4F502D31");
        gtk_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
        GError* error = nullptr;
        ASSERT_TRUE(bc_print_operation_add_panel(operation, BC_BUNDLE_DIR, settingsFile, &error))
            << (error ? error->message : "");
        GObject* tab = nullptr;
        g_signal_emit_by_name(operation, "create-custom-widget", &tab);
        ASSERT_TRUE(GTK_IS_WIDGET(tab));
        GtkWidget* field = named(GTK_WIDGET(tab), "mainCodeText");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(readWidget(field).text, shown);
        g_object_unref(operation);
    }
}

}  // namespace
