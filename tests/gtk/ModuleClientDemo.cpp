// A GTK application of ours that knows nothing of the billing-code panel and prints as others
// do, for the tests of the GTK module that it loads (GTK_MODULES):
//
//   module_client_demo twice OUT        two print operations' dialogs, one after the other
//   module_client_demo together OUT     two operations whose dialogs are open at the same time
//   module_client_demo job OUT [QUEUE]  a GtkPrintUnixDialog and a GtkPrintJob of its own
//
// Each dialog prints to "Print to File", the Nth writing OUT-N.pdf, or, for the job with QUEUE,
// to that queue of the print server, chosen once the dialog lists it. After each dialog it prints
// one JSON line: {"dialog": N, "printed": bool, "settings": {...}}, the settings being the
// operation's (or, for the job, the job's as it was sent). Exits 0 when every dialog is done.
//
// CLIENT_DEMO_SEED=CODE: the first operation is handed settings that hold the record of an
// earlier print with the main code CODE ticked, as an application that keeps the settings its
// last print gave back hands them to its next operation.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

std::string output;  // OUT
std::string queue;   // QUEUE, for the job
int pending = 0;     // dialogs not done yet

json keysOf(GtkPrintSettings* settings) {
    json keys = json::object();
    if (settings)
        gtk_print_settings_foreach(
            settings,
            [](const gchar* key, const gchar* value, gpointer data) {
                (*static_cast<json*>(data))[key] = value;
            },
            &keys);
    return keys;
}

void report(int dialog, bool printed, GtkPrintSettings* settings) {
    std::printf("%s\n",
                json{{"dialog", dialog}, {"printed", printed}, {"settings", keysOf(settings)}}
                    .dump()
                    .c_str());
    std::fflush(stdout);
    if (--pending == 0) gtk_main_quit();
}

GtkPrintSettings* toFile(int dialog) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    const std::string file = output + "-" + std::to_string(dialog) + ".pdf";
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(uri);
    return settings;
}

GtkPrintOperation* newOperation(int dialog) {
    GtkPrintOperation* operation = gtk_print_operation_new();
    gtk_print_operation_set_n_pages(operation, 1);
    g_signal_connect(operation, "draw-page",
                     G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* context, gint, gpointer) {
                         cairo_t* cr = gtk_print_context_get_cairo_context(context);
                         cairo_move_to(cr, 72, 72);
                         cairo_show_text(cr, "A page");
                     }),
                     nullptr);
    GtkPrintSettings* settings = toFile(dialog);
    if (const char* seed = std::getenv("CLIENT_DEMO_SEED"); seed && dialog == 1) {
        std::string digits;
        for (const char* c = seed; *c; ++c) {
            static const char kDigits[] = "0123456789ABCDEF";
            digits += kDigits[static_cast<unsigned char>(*c) >> 4];
            digits += kDigits[static_cast<unsigned char>(*c) & 15];
        }
        const std::string key = "cups-vellam.print.PrintSettings.bc.mainCode";
        gtk_print_settings_set(settings, (key + "cb").c_str(), "1");
        gtk_print_settings_set(settings, key.c_str(), digits.c_str());
    }
    gtk_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    g_object_set_data(G_OBJECT(operation), "dialog", GINT_TO_POINTER(dialog));
    return operation;
}

// Two operations one after the other, each run with its dialog (an operation runs once), the
// first one still alive while the second runs.
gboolean runTwice(gpointer) {
    GtkPrintOperation* first = nullptr;
    for (int dialog = 1; dialog <= 2; ++dialog) {
        GtkPrintOperation* operation = newOperation(dialog);
        const GtkPrintOperationResult result = gtk_print_operation_run(
            operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, nullptr);
        report(dialog, result == GTK_PRINT_OPERATION_RESULT_APPLY,
               gtk_print_operation_get_print_settings(operation));
        if (dialog == 1)
            first = operation;
        else
            g_object_unref(operation);
    }
    g_object_unref(first);
    return G_SOURCE_REMOVE;
}

// Two operations at once, each with its dialog open, each reporting when it is done.
gboolean runTogether(gpointer) {
    for (int dialog = 1; dialog <= 2; ++dialog) {
        GtkPrintOperation* operation = newOperation(dialog);
        gtk_print_operation_set_allow_async(operation, TRUE);
        g_signal_connect(
            operation, "done",
            G_CALLBACK(+[](GtkPrintOperation* done, GtkPrintOperationResult result, gpointer) {
                report(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(done), "dialog")),
                       result == GTK_PRINT_OPERATION_RESULT_APPLY,
                       gtk_print_operation_get_print_settings(done));
                g_object_unref(done);
            }),
            nullptr);
        gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr,
                                nullptr);
    }
    return G_SOURCE_REMOVE;
}

// A dialog of its own and a job made from what it chose.
gboolean runJob(gpointer) {
    GtkWidget* dialog = gtk_print_unix_dialog_new("Print", nullptr);
    GtkPrintSettings* initial = queue.empty() ? toFile(1) : gtk_print_settings_new();
    if (!queue.empty()) gtk_print_settings_set_printer(initial, queue.c_str());
    gtk_print_unix_dialog_set_settings(GTK_PRINT_UNIX_DIALOG(dialog), initial);
    g_object_unref(initial);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
    if (response != GTK_RESPONSE_OK || !printer) {
        gtk_widget_destroy(dialog);
        report(1, false, nullptr);
        return G_SOURCE_REMOVE;
    }
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog));
    GtkPrintJob* job =
        gtk_print_job_new("page", printer, settings,
                          gtk_print_unix_dialog_get_page_setup(GTK_PRINT_UNIX_DIALOG(dialog)));
    g_object_unref(settings);
    gtk_widget_destroy(dialog);
    GError* error = nullptr;
    cairo_surface_t* surface = gtk_print_job_get_surface(job, &error);
    if (!surface) {
        std::fprintf(stderr, "module_client_demo: %s\n", error ? error->message : "no surface");
        if (error) g_error_free(error);
        report(1, false, nullptr);
        return G_SOURCE_REMOVE;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_move_to(cr, 72, 72);
    cairo_show_text(cr, "A page");
    cairo_show_page(cr);
    cairo_destroy(cr);
    gtk_print_job_send(
        job,
        [](GtkPrintJob* sent, gpointer, const GError* failure) {
            report(1, failure == nullptr, gtk_print_job_get_settings(sent));
        },
        nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "job")) {
        std::fprintf(stderr, "usage: module_client_demo twice|together|job OUT [QUEUE]\n");
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    output = argv[2];
    if (argc == 4) queue = argv[3];
    const std::string mode = argv[1];
    if (mode == "twice") {
        pending = 2;
        g_idle_add(runTwice, nullptr);
    } else if (mode == "together") {
        pending = 2;
        g_idle_add(runTogether, nullptr);
    } else if (mode == "job") {
        pending = 1;
        g_idle_add(runJob, nullptr);
    } else {
        return 2;
    }
    // CLIENT_DEMO_CANCEL: every print dialog is cancelled once it is on screen and the main loop
    // has nothing more urgent to do, as a user would after looking at it: whatever a module left
    // for an idle moment (below GTK's redraw) has had its turn by then.
    if (std::getenv("CLIENT_DEMO_CANCEL"))
        g_timeout_add(
            300,
            [](gpointer) -> gboolean {
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w; w = w->next) {
                    if (!GTK_IS_PRINT_UNIX_DIALOG(w->data) ||
                        !gtk_widget_get_mapped(GTK_WIDGET(w->data)) ||
                        g_object_get_data(G_OBJECT(w->data), "demo-cancelling"))
                        continue;
                    g_object_set_data(G_OBJECT(w->data), "demo-cancelling", GINT_TO_POINTER(1));
                    auto* dialog = new GWeakRef;
                    g_weak_ref_init(dialog, w->data);
                    g_idle_add_full(
                        G_PRIORITY_LOW + 100,
                        [](gpointer data) -> gboolean {
                            auto* ref = static_cast<GWeakRef*>(data);
                            if (GObject* shown = static_cast<GObject*>(g_weak_ref_get(ref))) {
                                gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
                                g_object_unref(shown);
                            }
                            return G_SOURCE_REMOVE;
                        },
                        dialog,
                        [](gpointer data) {
                            auto* ref = static_cast<GWeakRef*>(data);
                            g_weak_ref_clear(ref);
                            delete ref;
                        });
                }
                g_list_free(windows);
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    gtk_main();
    return 0;
}
