// A GTK application that prints one page through GtkPrintOperation and adds the billing-code
// panel with bc_print_operation_add_panel, as a test drives it.
//
// Usage: print_operation_demo BUNDLE SETTINGS OUTPUT.pdf GEOMETRY
// Chooses "Print to File" writing OUTPUT.pdf, keeps the job's settings in SETTINGS, and keeps
// writing GEOMETRY: one JSON object with where the panel's tab, its controls (by name) and the
// Print and Cancel buttons are on the screen, for the test's clicks. After the dialog, prints the
// operation's print settings as one JSON object and exits 0 when it printed, 1 otherwise.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "host/gtk/billingcode-gtk.h"
#include "platform/gtk/GtkViewRenderer.h"

namespace {

using json = nlohmann::json;

// Takes one reading of the widget through readWidget and flattens it into the JSON fields a test
// needs: the rectangle to click and the state to wait for, such as focus or text.
json rectangle(GtkWidget* widget) {
    const WidgetReading r = readWidget(widget);
    return {{"x", r.screen.x},           {"y", r.screen.y},  {"width", r.screen.width},
            {"height", r.screen.height}, {"focus", r.focus}, {"sensitive", r.sensitive},
            {"active", r.active},        {"text", r.text}};
}

// Walks the widget tree depth first, adding what it recognises to the one object that found points
// to. A later match under the same name replaces the earlier one.
void collect(GtkWidget* widget, json* found) {
    if (GTK_IS_NOTEBOOK(widget)) {
        GtkNotebook* notebook = GTK_NOTEBOOK(widget);
        for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
            GtkWidget* label =
                gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i));
            // Tabs are matched by their English label, so the program has to run in an English
            // locale. Each match raises "tabs" by one from a default of 0, so a panel added twice
            // would show as 2 while "tab" holds the last match.
            if (label && GTK_IS_LABEL(label) &&
                std::string(gtk_label_get_text(GTK_LABEL(label))) == "Billing Code") {
                (*found)["tab"] = rectangle(label);
                (*found)["tabs"] = found->value("tabs", 0) + 1;
            }
        }
    }
    const char* name = gtk_widget_get_name(widget);
    for (const char* control :
         {"mainCodeCB", "mainCodeText", "subCodeCB", "subCodeText", "holdButton"})
        if (std::string(name) == control) (*found)[control] = rectangle(widget);
    // forall also visits the internal children of composite widgets, which gtk_container_foreach
    // leaves out.
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { collect(child, static_cast<json*>(data)); },
            found);
}

// Timer callback that takes a new snapshot of each print dialog on screen. With no dialog mapped
// it writes nothing, so the file keeps its last contents.
gboolean writeGeometry(gpointer data) {
    const char* path = static_cast<const char*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_PRINT_UNIX_DIALOG(w->data) || !gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            continue;
        json found = json::object();
        collect(GTK_WIDGET(w->data), &found);
        found["print"] =
            rectangle(gtk_dialog_get_widget_for_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK));
        found["cancel"] =
            rectangle(gtk_dialog_get_widget_for_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL));
        // The text goes to a neighbouring file that is then renamed over the real path, so a test
        // reading at the same moment gets the old object or the new one, not half of one.
        const std::string temporary = std::string(path) + ".new";
        if (FILE* file = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(file, "%s\n", found.dump().c_str());
            std::fclose(file);
            std::rename(temporary.c_str(), path);
        }
    }
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(windows);
    // Keeps the timer running, because positions and focus change with every click.
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: print_operation_demo BUNDLE SETTINGS OUTPUT.pdf GEOMETRY\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    GtkPrintOperation* operation = gtk_print_operation_new();
    gtk_print_operation_set_n_pages(operation, 1);
    g_signal_connect(operation, "draw-page",
                     G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* context, gint, gpointer) {
                         cairo_t* cr = gtk_print_context_get_cairo_context(context);
                         cairo_move_to(cr, 72, 72);
                         cairo_show_text(cr, "A page with a billing code");
                     }),
                     nullptr);

    GtkPrintSettings* settings = gtk_print_settings_new();
    // The path must be absolute: for a relative one g_filename_to_uri returns null.
    gchar* uri = g_filename_to_uri(argv[3], nullptr, nullptr);
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(uri);
    gtk_print_operation_set_print_settings(operation, settings);
    // The operation holds its own reference by now.
    g_object_unref(settings);

    GError* error = nullptr;
    if (!bc_print_operation_add_panel(operation, argv[1], argv[2], &error)) {
        std::fprintf(stderr, "print_operation_demo: %s\n", error->message);
        g_error_free(error);
        return 2;
    }
    // Set before the run call, which blocks in a main loop until the dialog is finished; the timer
    // fires inside that loop.
    g_timeout_add(200, writeGeometry, argv[4]);
    const GtkPrintOperationResult result = gtk_print_operation_run(
        operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &error);
    json keys = json::object();
    // The pointer is borrowed from the operation, so it is read before the unref below and not
    // released itself.
    if (GtkPrintSettings* used = gtk_print_operation_get_print_settings(operation))
        gtk_print_settings_foreach(
            used,
            [](const gchar* key, const gchar* value, gpointer data) {
                (*static_cast<json*>(data))[key] = value;
            },
            &keys);
    std::printf("%s\n", keys.dump().c_str());
    g_object_unref(operation);
    // A cancelled dialog and a failed print both give 1, while 2 is kept for failures before the
    // dialog.
    return result == GTK_PRINT_OPERATION_RESULT_APPLY ? 0 : 1;
}
