// The GTK renderer on the real panel in a GtkWindow: GTK's own signals (a click, insert-text,
// delete-text) change the model exactly as the same steps of the stand-in dialog do and the
// widgets then show the model; the model's program changes show in the widgets; and either side
// may go first at the end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/DialogCommandLine.h"
#include "host/DialogReport.h"
#include "host/PrintDialog.h"
#include "platform/gtk/GtkViewRenderer.h"
#include "platform/toolkit/NSButton.h"
#include "platform/toolkit/NSTextField.h"

namespace {

void pump() {
    for (int i = 0; i < 5; ++i)
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// GLib's criticals and warnings, which GTK gives in this process, fail the test that caused them
// (the other GUI tests check the standard error of the programs they run).
GLogWriterOutput failOnWarnings(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer data) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
        gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
        ADD_FAILURE() << "GLib logged: " << line;
        g_free(line);
    }
    return g_log_writer_default(level, fields, count, data);
}

std::unique_ptr<PrintDialog> openDialog() {
    DialogOptions options;
    options.bundle = BC_BUNDLE_DIR;
    setPanelEnvironment(PanelEnvironment{.languages = "en", .systemEncoding = std::nullopt});
    Result<std::unique_ptr<PrintDialog>> dialog = PrintDialog::open(options);
    EXPECT_TRUE(dialog) << dialog.reason();
    if (!dialog) return nullptr;
    (*dialog)->openAsDialogDoes();
    return std::move(*dialog);
}

class Rendered : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_log_set_writer_func(failOnWarnings, nullptr, nullptr);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    }
    void SetUp() override {
        dialog = openDialog();
        ASSERT_TRUE(dialog);
        renderer = std::make_unique<GtkViewRenderer>(dialog->view());
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), renderer->widget());
        gtk_widget_show_all(window);
        pump();
    }
    void TearDown() override {
        renderer.reset();
        if (window) gtk_widget_destroy(window);
        pump();
    }
    GtkWidget* widget(const char* name) {
        return renderer->widgetFor(dialog->view()->viewWithIdentifier(name));
    }
    // GTK's caret in an entry, in characters.
    int caret(const char* name) { return gtk_editable_get_position(GTK_EDITABLE(widget(name))); }

    std::unique_ptr<PrintDialog> dialog;
    std::unique_ptr<GtkViewRenderer> renderer;
    GtkWidget* window = nullptr;
};

TEST_F(Rendered, GtkSignalsChangeTheModelAsTheDialogsStepsDo) {
    auto typeInto = [&](const char* name, const std::string& text) {
        return [this, name, text] {
            // A key at a time at GTK's caret, as GtkEntry inserts what is typed.
            for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
                gint position = caret(name);
                gtk_editable_insert_text(GTK_EDITABLE(widget(name)), p, g_utf8_next_char(p) - p,
                                         &position);
                pump();
            }
        };
    };
    struct Case {
        std::string step;
        std::function<void()> gtk;
        const char* what;
    };
    const std::string tooLong(40, 'Z');
    const std::vector<Case> cases = {
        {"type:mainCodeText:X", typeInto("mainCodeText", "X"), "a dimmed field refuses typing"},
        {"click:mainCodeCB", [&] { gtk_button_clicked(GTK_BUTTON(widget("mainCodeCB"))); },
         "the tick enables the field and gives it the focus"},
        {"type:mainCodeText:AB-12", typeInto("mainCodeText", "AB-12"), "typing"},
        {"backspace:mainCodeText",
         [&] {
             gtk_editable_delete_text(GTK_EDITABLE(widget("mainCodeText")),
                                      caret("mainCodeText") - 1, caret("mainCodeText"));
         },
         "deleting before the caret"},
        {"paste:mainCodeText:" + tooLong,
         [&] {
             gint position = caret("mainCodeText");
             gtk_editable_insert_text(GTK_EDITABLE(widget("mainCodeText")), tooLong.c_str(), -1,
                                      &position);
         },
         "a paste past 32 characters is cut to 32, all selected"},
        {"click:holdButton", [&] { gtk_button_clicked(GTK_BUTTON(widget("holdButton"))); },
         "the hold dims everything and takes the focus away"},
        {"click:mainCodeCB", [&] { gtk_button_clicked(GTK_BUTTON(widget("mainCodeCB"))); },
         "a dimmed check box keeps its state"},
    };
    std::unique_ptr<PrintDialog> reference = openDialog();
    ASSERT_TRUE(reference);
    for (const Case& c : cases) {
        Result<DialogStep> step = parseDialogStep(c.step);
        ASSERT_TRUE(step) << step.reason();
        Status ran = reference->run(*step);
        ASSERT_TRUE(ran) << ran.reason();
        c.gtk();
        pump();
        EXPECT_EQ(controlsJSON(*dialog), controlsJSON(*reference)) << c.what;
        EXPECT_EQ(disagreements(*renderer), std::vector<std::string>{}) << c.what;
    }
    // The cut selected the 32 characters left; GTK showed that selection while the field had
    // the focus, and the model's selection is unchanged by the hold.
    auto* field = kindCast<NSTextField>(dialog->view()->viewWithIdentifier("mainCodeText"));
    EXPECT_EQ(field->stringValue()->length(), 32u);
    EXPECT_EQ(field->selectedRange(), NSMakeRange(0, 32));
}

TEST_F(Rendered, ASelectionReplacedByGtkIsOneEditOfTheModel) {
    gtk_button_clicked(GTK_BUTTON(widget("mainCodeCB")));
    auto* field = kindCast<NSTextField>(dialog->view()->viewWithIdentifier("mainCodeText"));
    field->setStringValue(NSString::fromUTF8(std::string(32, 'A')).get());
    pump();
    // GTK types over a selection by deleting it and inserting; the model judges one edit, and
    // the code-entry formatter refuses it: the field is full and the caret moves forward.
    GtkEditable* entry = GTK_EDITABLE(widget("mainCodeText"));
    gtk_editable_select_region(entry, 0, -1);
    gtk_editable_delete_selection(entry);
    gint position = 0;
    gtk_editable_insert_text(entry, "B", 1, &position);
    pump();
    EXPECT_EQ(field->stringValue()->utf8(), std::string(32, 'A'));
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(entry)), std::string(32, 'A'));

    // A deletion of the selection alone is made once the loop turns.
    gtk_editable_select_region(entry, 0, 5);
    gtk_editable_delete_selection(entry);
    pump();
    EXPECT_EQ(field->stringValue()->utf8(), std::string(27, 'A'));
    EXPECT_EQ(disagreements(*renderer), std::vector<std::string>{});
}

TEST_F(Rendered, ProgramChangesOfTheModelShowInTheWidgets) {
    auto* field = kindCast<NSTextField>(dialog->view()->viewWithIdentifier("subCodeText"));
    auto* box = kindCast<NSButton>(dialog->view()->viewWithIdentifier("subCodeCB"));
    auto* hold = kindCast<NSButton>(dialog->view()->viewWithIdentifier("holdButton"));
    auto red = makeRef<NSColor>(1, 0, 0);
    field->setStringValue(NSString::fromUTF8("ÄÖ-😀").get());
    field->setTextColor(red.get());
    field->setEditable(true);
    box->setEnabled(true);
    box->setState(NSMixedState);
    hold->setState(NSOnState);  // the alternate image: the closed lock
    pump();
    EXPECT_EQ(disagreements(*renderer), std::vector<std::string>{});
    const WidgetReading entry = readWidget(widget("subCodeText"));
    EXPECT_EQ(entry.text, "ÄÖ-😀");
    EXPECT_EQ(entry.color, "rgb(255,0,0)");
    EXPECT_TRUE(entry.editable);
    EXPECT_TRUE(readWidget(widget("subCodeCB")).inconsistent);
    EXPECT_TRUE(readWidget(widget("subCodeCB")).sensitive);
    const WidgetReading lock = readWidget(widget("holdButton"));
    EXPECT_TRUE(lock.active);
    EXPECT_NE(lock.image.find("lock.png"), std::string::npos) << lock.image;

    // The agreement check itself sees a widget that shows something else.
    gtk_widget_set_sensitive(widget("subCodeCB"), FALSE);
    EXPECT_EQ(disagreements(*renderer),
              std::vector<std::string>{"subCodeCB: enabled yes in the model, no in the widget"});
}

// A field the user may not edit is drawn as GTK draws such a field, and follows the model both
// ways: one the user can neither edit nor select takes no input at all, so it is insensitive,
// as a disabled one is; one only selectable is GTK's read-only entry, still sensitive.
TEST_F(Rendered, AFieldTheUserMayNotEditIsShownAsGtkShowsOne) {
    auto* field = kindCast<NSTextField>(dialog->view()->viewWithIdentifier("subCodeText"));
    struct Case {
        bool enabled, selectable, editable;
        bool sensitive, gtkEditable;
        const char* what;
    };
    const Case cases[] = {
        {true, false, false, false, false,
         "dimmed by its check box: neither selectable nor editable"},
        {true, true, true, true, true, "ticked: editable"},
        {true, true, false, true, false, "selectable only: a read-only entry"},
        {false, true, true, false, true, "disabled"},
        {true, false, false, false, false, "dimmed again"},
        {true, true, true, true, true, "and ticked again"},
    };
    for (const Case& c : cases) {
        field->setEnabled(c.enabled);
        field->setSelectable(c.selectable);
        field->setEditable(c.editable);
        pump();
        const WidgetReading entry = readWidget(widget("subCodeText"));
        EXPECT_EQ(entry.sensitive, c.sensitive) << c.what;
        EXPECT_EQ(entry.editable, c.gtkEditable) << c.what;
        EXPECT_EQ(entry.canFocus, c.enabled && c.selectable) << c.what;
        EXPECT_EQ(disagreements(*renderer), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(Rendered, TheWidgetsMayGoBeforeTheRendererAndTheRendererBeforeTheModel) {
    gtk_widget_destroy(std::exchange(window, nullptr));
    pump();
    auto* field = kindCast<NSTextField>(dialog->view()->viewWithIdentifier("mainCodeText"));
    field->setStringValue(NSString::fromUTF8("after the window").get());  // shown in a dead widget
    renderer.reset();
    field->setStringValue(NSString::fromUTF8("after the renderer").get());  // nobody listens
    EXPECT_EQ(field->stringValue()->utf8(), "after the renderer");
}

}  // namespace
