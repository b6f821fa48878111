// bc_print_operation_add_panel: the panel as the custom tab of a GtkPrintOperation.
#include "host/DialogCommandLine.h"
#include "host/gtk/GtkPanel.h"
#include "host/gtk/billingcode-gtk.h"

namespace {

GObject* createTab(GtkPrintOperation* operation, gpointer data) {
    auto* panel = static_cast<GtkPanel*>(data);
    // A job in memory is restored from the operation's settings, the application's: those its
    // last print gave back, when it keeps them. A settings file holds the job itself.
    if (!panel->renderer() && !panel->dialog().job().path())
        panel->restoreFrom(gtk_print_operation_get_print_settings(operation));
    GtkWidget* widget = panel->openAsDialogDoes();
    if (gtk_widget_get_parent(widget)) return nullptr;  // a second dialog while the first is open
    gtk_print_operation_set_custom_tab_label(operation, panel->tabTitle().c_str());
    // GTK takes a reference of its own; the renderer keeps its reference.
    return G_OBJECT(widget);
}

void applyTab(GtkPrintOperation* operation, GtkWidget*, gpointer data) {
    auto* panel = static_cast<GtkPanel*>(data);
    // GTK has made the operation's settings from the dialog by now; the record goes into them.
    GtkPrintSettings* settings = gtk_print_operation_get_print_settings(operation);
    if (!settings) {
        settings = gtk_print_settings_new();
        gtk_print_operation_set_print_settings(operation, settings);
        g_object_unref(settings);
    }
    if (Status printed = panel->print(settings); !printed)
        g_warning("billing code: %s", printed.reason().c_str());
}

}  // namespace

GQuark bc_print_panel_error_quark(void) {
    return g_quark_from_static_string("bc-print-panel-error");
}

gboolean bc_print_operation_add_panel(GtkPrintOperation* operation, const char* bundle_path,
                                      const char* settings_path, GError** error) {
    if (!GTK_IS_PRINT_OPERATION(operation)) {
        g_set_error_literal(error, BC_PRINT_PANEL_ERROR, BC_PRINT_PANEL_ERROR_NOT_AN_OPERATION,
                            "not a print operation");
        return FALSE;
    }
    DialogOptions options;
    options.bundle = bundle_path ? std::filesystem::path(bundle_path) : installedBundle();
    if (settings_path) options.settingsFile = settings_path;
    Result<std::unique_ptr<GtkPanel>> panel = GtkPanel::open(options);
    if (!panel) {
        g_set_error_literal(error, BC_PRINT_PANEL_ERROR, BC_PRINT_PANEL_ERROR_OPEN_FAILED,
                            panel.reason().c_str());
        return FALSE;
    }
    GtkPanel* kept = panel->release();
    g_object_set_data_full(G_OBJECT(operation), kOperationPanelKey, kept,
                           [](gpointer data) { delete static_cast<GtkPanel*>(data); });
    g_signal_connect(operation, "create-custom-widget", G_CALLBACK(createTab), kept);
    g_signal_connect(operation, "custom-widget-apply", G_CALLBACK(applyTab), kept);
    return TRUE;
}
