// libbillingcode-gtk-module.so: the GTK 3 module that puts the billing-code panel into every
// GtkPrintUnixDialog an application shows (GTK_MODULES=billingcode-gtk-module).
//
// GTK gives a module no print-dialog call of its own, so it follows four signals of every
// object of their classes with emission hooks, which run before the application's handlers:
//  - GtkPrintOperation::create-custom-widget: an operation is making its dialog, which it shows
//    next; the dialog is bound to it.
//  - GtkWidget::show of a GtkPrintUnixDialog: a tab is added for the panel, which is opened as a
//    print dialog opens it; the tab's page is shown while the chosen printer is marked for it
//    (gtkmodule/QueueMark.h), and follows the printer the user chooses.
//  - GtkDialog::response of such a dialog: the response is kept; for Print in a dialog without an
//    operation (an application that makes its own GtkPrintJob from the dialog's settings), the
//    panel prints and its record waits for the job.
//  - GtkPrintOperation::custom-widget-apply: the operation has just taken the dialog's settings
//    for the job; after Print the panel prints into them.
//  - GtkPrintJob::status-changed to SENDING_DATA: a job without a record, to the printer of the
//    last dialog printed without an operation, gets that record into its settings, which the
//    print backend sends as job options right after.
// The panel itself is opened into its page once the dialog has been drawn, so that the dialog
// shows as soon as it would without the module. An operation's panel is restored from the
// record in the operation's settings as its dialog showed: the settings are the application's,
// and one that hands each operation those its last print gave back (GTK puts a new settings
// object into the operation on Print, into which the panel prints) gets the codes and the hold
// of that print back. Nothing of a panel outlives its dialog in the module: the record travels
// only with the settings that the application holds. Cancel, or closing the dialog, sends
// nothing. A panel that cannot be loaded leaves the dialogs as they are, with one line on
// standard error.
// Nothing here waits on the print server on GTK's thread: which printers are marked is asked on
// a thread of GLib's pool.
#include <fcntl.h>
#include <gmodule.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileDescriptor.h"
#include "base/VisibleText.h"
#include "gtkmodule/QueueMark.h"
#include "host/gtk/GtkPanel.h"
#include "printcheck/RecordKeys.h"

namespace {

constexpr char kStateKey[] = "billingcode-module-panel";            // a dialog's DialogState
constexpr char kDialogOfOperation[] = "billingcode-module-dialog";  // an operation's GWeakRef

void say(const std::string& message) {
    g_printerr("billingcode-gtk-module: %s\n", visibleText(message).c_str());
}

// An exception must not cross GTK's C frames into the application: each entry from GTK runs
// guarded, and one that throws says so and does nothing more.
template <class F>
auto guarded(F&& work, decltype(work()) otherwise) -> decltype(work()) {
    try {
        return work();
    } catch (const std::exception& e) {
        say(std::string("stopped: ") + e.what());
    } catch (...) {
        say("stopped by an exception");
    }
    return otherwise;
}

template <gboolean (*Hook)(GSignalInvocationHint*, guint, const GValue*, gpointer)>
gboolean guardedHook(GSignalInvocationHint* hint, guint count, const GValue* values,
                     gpointer data) {
    return guarded([&] { return Hook(hint, count, values, data); }, TRUE);
}

template <gboolean (*Source)(gpointer)>
gboolean guardedSource(gpointer data) {
    return guarded([&] { return Source(data); }, G_SOURCE_REMOVE);
}

struct DialogState {
    GtkPrintUnixDialog* dialog = nullptr;  // holds this state
    std::unique_ptr<GtkPanel> panel;       // none until it is loaded, or when it cannot be
    GtkWidget* page = nullptr;   // the panel's widget, in the notebook once the panel is loaded
    GtkWidget* label = nullptr;  // its tab's label, the notebook's
    bool marked = false;         // the chosen printer is marked, or every printer is
    bool ofOperation = false;    // the record goes into the operation's settings
    // The operation's settings as its dialog showed (the application's: those its last print
    // gave back, when it keeps them), which the panel is restored from; owned, until then.
    GtkPrintSettings* initial = nullptr;
    int response = GTK_RESPONSE_NONE;
    unsigned lookup = 0;  // the number of the last question about the chosen printer
    bool asking = false;  // its answer has not come yet
    int number = 0;       // for the trace

    DialogState() = default;
    DialogState(const DialogState&) = delete;
    DialogState& operator=(const DialogState&) = delete;
    ~DialogState() {
        if (initial) g_object_unref(initial);
    }
};

// The dialogs with a panel, for the trace.
std::vector<DialogState*>& liveStates() {
    static std::vector<DialogState*> states;
    return states;
}

// The operation whose dialog shows next (set by create-custom-widget, taken by show).
GWeakRef pendingOperation;

// The record of the last dialog printed without an operation, and its printer.
struct JobRecord {
    std::string printer;
    GtkPrintSettings* settings = nullptr;  // owned
    void clear() {
        if (settings) g_object_unref(settings);
        settings = nullptr;
        printer.clear();
    }
};
JobRecord jobRecord;

bool isRecordKey(std::string_view key) {
    for (const char* prefix : kGtkRecordPrefixes)
        if (key.starts_with(prefix) &&
            key.substr(std::string_view(prefix).size()).starts_with(printcheck::kKeyPrefix))
            return true;
    return false;
}

bool holdsRecord(GtkPrintSettings* settings) {
    bool found = false;
    gtk_print_settings_foreach(
        settings,
        [](const gchar* key, const gchar*, gpointer data) {
            if (isRecordKey(key)) *static_cast<bool*>(data) = true;
        },
        &found);
    return found;
}

bool pageShown(const DialogState& state) {
    return state.panel && state.page && gtk_widget_get_visible(state.page);
}

// The page is shown while the panel is there and the chosen printer is marked.
void updatePage(DialogState& state) {
    if (!state.page) return;
    if (state.panel && state.marked) {
        gtk_widget_show(state.page);
        gtk_widget_show(state.label);
    } else {
        gtk_widget_hide(state.page);
    }
}

// ---- which printers are marked ------------------------------------------------------------

struct Lookup {
    GWeakRef dialog;
    std::string printer;
    unsigned number = 0;
    bool marked = false;
};

void lookedUp(GObject*, GAsyncResult* result, gpointer) {
    auto* lookup = static_cast<Lookup*>(g_task_get_task_data(G_TASK(result)));
    GObject* dialog = static_cast<GObject*>(g_weak_ref_get(&lookup->dialog));
    if (!dialog) return;
    auto* state = static_cast<DialogState*>(g_object_get_data(dialog, kStateKey));
    if (state && state->lookup == lookup->number) {
        state->asking = false;
        state->marked = lookup->marked;
        updatePage(*state);
    }
    g_object_unref(dialog);
}

// Shows the page for the printer chosen now: at once for every printer by the setting, else
// hidden until the print server has said that the queue is marked.
void followPrinter(DialogState& state) {
    ++state.lookup;
    state.asking = false;
    state.marked = panelForEveryPrinter();
    updatePage(state);
    if (state.marked) return;
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(state.dialog);
    if (!printer || gtk_printer_is_virtual(printer)) return;  // "Print to File" is no queue
    auto* lookup = new Lookup;
    g_weak_ref_init(&lookup->dialog, state.dialog);
    lookup->printer = gtk_printer_get_name(printer);
    lookup->number = state.lookup;
    state.asking = true;
    GTask* task = g_task_new(nullptr, nullptr, lookedUp, nullptr);
    g_task_set_task_data(task, lookup, [](gpointer data) {
        auto* done = static_cast<Lookup*>(data);
        g_weak_ref_clear(&done->dialog);
        delete done;
    });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* asked = static_cast<Lookup*>(data);
        const std::optional<QueueFacts> facts = readQueueFacts(asked->printer);
        asked->marked = facts && queueIsMarked(*facts);
        g_task_return_boolean(running, TRUE);
    });
    g_object_unref(task);
}

// ---- the trace ----------------------------------------------------------------------------

nlohmann::json rectangle(GtkWidget* widget) {
    const WidgetReading r = widget ? readWidget(widget) : WidgetReading{};
    return {{"x", r.screen.x},           {"y", r.screen.y},  {"width", r.screen.width},
            {"height", r.screen.height}, {"focus", r.focus}, {"sensitive", r.sensitive},
            {"active", r.active},        {"text", r.text}};
}

GtkWidget* firstOfType(GtkWidget* widget, GType type) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c && !found; c = c->next)
            found = firstOfType(GTK_WIDGET(c->data), type);
        g_list_free(children);
    }
    return found;
}

// Writes what each dialog with a panel shows into BILLINGCODE_GTK_TRACE, from the module's start
// (no dialog yet: an empty list), whole, every tenth of
// a second: where the tab, the panel's controls, the printer list and the buttons are, for
// tests that drive an application as a person does. Codes included: mode 0600, no link followed.
gboolean writeTrace(gpointer data) {
    const std::string path = static_cast<const char*>(data);
    nlohmann::json dialogs = nlohmann::json::array();
    for (DialogState* state : liveStates()) {
        if (!state->panel) continue;
        nlohmann::json widgets = nlohmann::json::object();
        if (GtkViewRenderer* renderer = state->panel->renderer())
            for (const auto& [view, widget] : renderer->rendered())
                if (!view->identifier().empty()) widgets[view->identifier()] = rectangle(widget);
        GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(state->dialog);
        GtkDialog* dialog = GTK_DIALOG(state->dialog);
        dialogs.push_back(
            {{"number", state->number},
             {"printer", printer ? gtk_printer_get_name(printer) : ""},
             {"page", pageShown(*state)},
             {"asking", state->asking},
             {"onScreen", static_cast<bool>(gtk_widget_get_mapped(state->page))},
             {"tab", rectangle(state->label)},
             {"title", gtk_label_get_text(GTK_LABEL(state->label))},
             {"widgets", widgets},
             {"printers", rectangle(firstOfType(GTK_WIDGET(state->dialog), GTK_TYPE_TREE_VIEW))},
             {"window", rectangle(GTK_WIDGET(state->dialog))},
             {"print", rectangle(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK))},
             {"cancel",
              rectangle(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL))}});
    }
    const std::string temporary = path + ".new";
    UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                     S_IRUSR | S_IWUSR));
    if (fd) {
        const std::string text = nlohmann::json{{"dialogs", dialogs}}.dump() + "\n";
        if (writeAll(fd.get(), text)) rename(temporary.c_str(), path.c_str());
    }
    return G_SOURCE_CONTINUE;
}

void startTrace() {
    const char* path = std::getenv("BILLINGCODE_GTK_TRACE");
    if (!path || !*path) return;
    g_timeout_add(100, guardedSource<writeTrace>, g_strdup(path));
}

// ---- the dialog ---------------------------------------------------------------------------

// Opens the panel and adds its tab to the dialog `data` (a GWeakRef) holds, once the dialog is
// on screen: its first frame does not wait for the panel. A panel that cannot be loaded leaves
// the dialog without the tab, and says why once in the process.
gboolean loadPanel(gpointer data) {
    GObject* dialog = static_cast<GObject*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!dialog) return G_SOURCE_REMOVE;
    auto* state = static_cast<DialogState*>(g_object_get_data(dialog, kStateKey));
    if (state && !state->panel) {
        DialogOptions options;
        options.bundle = installedBundle();
        Result<std::unique_ptr<GtkPanel>> panel = GtkPanel::open(options);
        if (panel) {
            state->panel = std::move(*panel);
            if (state->initial) {
                state->panel->restoreFrom(state->initial);
                g_object_unref(std::exchange(state->initial, nullptr));
            }
            state->page = state->panel->openAsDialogDoes();
            state->label = gtk_label_new(state->panel->tabTitle().c_str());
            gtk_print_unix_dialog_add_custom_tab(state->dialog, state->page, state->label);
            updatePage(*state);
        } else {
            static bool said = false;
            if (!std::exchange(said, true))
                say("print dialogs open without the billing-code panel: " + panel.reason());
        }
    }
    g_object_unref(dialog);
    return G_SOURCE_REMOVE;
}

GWeakRef* weakRefTo(gpointer object) {
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, object);
    return ref;
}

void freeWeakRef(gpointer data) {
    auto* gone = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(gone);
    delete gone;
}

// Follows `dialog` and the printer chosen in it; the panel and its tab come when the dialog has
// been drawn (loadPanel).
void addPanel(GtkPrintUnixDialog* dialog, GtkPrintOperation* operation) {
    static int dialogs = 0;
    auto* state = new DialogState;
    state->dialog = dialog;
    state->number = ++dialogs;
    liveStates().push_back(state);
    g_object_set_data_full(G_OBJECT(dialog), kStateKey, state, [](gpointer data) {
        auto* gone = static_cast<DialogState*>(data);
        std::erase(liveStates(), gone);
        delete gone;
    });
    if (operation) {
        state->ofOperation = true;
        g_object_set_data_full(G_OBJECT(operation), kDialogOfOperation, weakRefTo(dialog),
                               freeWeakRef);
        // Held as they are now: GTK gives the operation new settings when the user prints.
        if (GtkPrintSettings* settings = gtk_print_operation_get_print_settings(operation))
            state->initial = GTK_PRINT_SETTINGS(g_object_ref(settings));
    }
    g_signal_connect(
        dialog, "notify::selected-printer", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
            if (auto* s = static_cast<DialogState*>(g_object_get_data(object, kStateKey)))
                guarded(
                    [s] {
                        followPrinter(*s);
                        return true;
                    },
                    false);
        }),
        nullptr);
    followPrinter(*state);
    // Below GTK's redraw: after the dialog's first frame.
    g_idle_add_full(G_PRIORITY_LOW, guardedSource<loadPanel>, weakRefTo(dialog), freeWeakRef);
}

GObject* instanceOf(const GValue* values) { return G_OBJECT(g_value_get_object(&values[0])); }

gboolean onCreateCustomWidget(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    g_weak_ref_set(&pendingOperation, instanceOf(values));
    return TRUE;
}

gboolean onShow(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    GObject* object = instanceOf(values);
    if (!GTK_IS_PRINT_UNIX_DIALOG(object) || g_object_get_data(object, kStateKey)) return TRUE;
    auto* operation = static_cast<GtkPrintOperation*>(g_weak_ref_get(&pendingOperation));
    g_weak_ref_set(&pendingOperation, nullptr);
    // A dialog that holds a panel of ours already (pde-print's, an operation's own) gets none.
    const bool ownPanel = g_object_get_data(object, kDialogPanelKey) ||
                          (operation && g_object_get_data(G_OBJECT(operation), kOperationPanelKey));
    if (!ownPanel) addPanel(GTK_PRINT_UNIX_DIALOG(object), operation);
    if (operation) g_object_unref(operation);
    return TRUE;
}

gboolean onResponse(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    GObject* object = instanceOf(values);
    if (count < 2 || !GTK_IS_PRINT_UNIX_DIALOG(object)) return TRUE;
    auto* state = static_cast<DialogState*>(g_object_get_data(object, kStateKey));
    if (!state) return TRUE;
    state->response = g_value_get_int(&values[1]);
    jobRecord.clear();  // the last dialog answered decides
    if (state->response != GTK_RESPONSE_OK || state->ofOperation || !pageShown(*state)) return TRUE;
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(state->dialog);
    if (!printer) return TRUE;
    GtkPrintSettings* record = gtk_print_settings_new();
    if (Status printed = state->panel->print(record); !printed) {
        say(printed.reason());
        g_object_unref(record);
        return TRUE;
    }
    jobRecord.printer = gtk_printer_get_name(printer);
    jobRecord.settings = record;
    return TRUE;
}

gboolean onCustomWidgetApply(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    GObject* operation = instanceOf(values);
    auto* ref = static_cast<GWeakRef*>(g_object_get_data(operation, kDialogOfOperation));
    GObject* dialog = ref ? static_cast<GObject*>(g_weak_ref_get(ref)) : nullptr;
    if (!dialog) return TRUE;
    auto* state = static_cast<DialogState*>(g_object_get_data(dialog, kStateKey));
    GtkPrintSettings* settings =
        gtk_print_operation_get_print_settings(GTK_PRINT_OPERATION(operation));
    if (state && settings && state->response == GTK_RESPONSE_OK && pageShown(*state))
        if (Status printed = state->panel->print(settings); !printed) say(printed.reason());
    g_object_unref(dialog);
    return TRUE;
}

gboolean onJobStatus(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* job = GTK_PRINT_JOB(instanceOf(values));
    if (!jobRecord.settings || gtk_print_job_get_status(job) != GTK_PRINT_STATUS_SENDING_DATA)
        return TRUE;
    GtkPrinter* printer = gtk_print_job_get_printer(job);
    GtkPrintSettings* settings = gtk_print_job_get_settings(job);
    if (!printer || !settings || jobRecord.printer != gtk_printer_get_name(printer) ||
        holdsRecord(settings))
        return TRUE;
    gtk_print_settings_foreach(
        jobRecord.settings,
        [](const gchar* key, const gchar* value, gpointer data) {
            if (isRecordKey(key))
                gtk_print_settings_set(static_cast<GtkPrintSettings*>(data), key, value);
        },
        settings);
    return TRUE;
}

void hook(GType type, const char* signal, GSignalEmissionHook function) {
    g_type_class_ref(type);  // kept: the signal lives with its class
    if (const guint id = g_signal_lookup(signal, type))
        g_signal_add_emission_hook(id, 0, function, nullptr, nullptr);
}

}  // namespace

extern "C" {

// The module stays loaded: its hooks and the panels' classes outlive any one dialog.
G_MODULE_EXPORT const gchar* g_module_check_init(GModule* module) {
    g_module_make_resident(module);
    return nullptr;
}

G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
    static bool started = false;
    if (std::exchange(started, true)) return;
    if (gtk_get_major_version() != 3) return;
    g_weak_ref_init(&pendingOperation, nullptr);
    hook(GTK_TYPE_PRINT_OPERATION, "create-custom-widget", guardedHook<onCreateCustomWidget>);
    hook(GTK_TYPE_WIDGET, "show", guardedHook<onShow>);
    hook(GTK_TYPE_DIALOG, "response", guardedHook<onResponse>);
    hook(GTK_TYPE_PRINT_OPERATION, "custom-widget-apply", guardedHook<onCustomWidgetApply>);
    hook(GTK_TYPE_PRINT_JOB, "status-changed", guardedHook<onJobStatus>);
    startTrace();
}

}  // extern "C"
