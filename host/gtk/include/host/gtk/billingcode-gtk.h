/* The billing-code panel for GTK 3 applications that print through GtkPrintOperation.
 *
 * One call adds the panel as a tab of the operation's print dialog. When the dialog opens, the
 * panel is opened as a print dialog opens it (and its values restored from the job's settings
 * file, when one is given); when the user prints, the panel is asked whether to print and its
 * billing-code record goes into the operation's print settings under the "cups-" and "cpdb-"
 * prefixes, which GTK's print backends send to the printing system as job options, and into the
 * settings file. Link with libbillingcode-gtk.so.0: `pkg-config --cflags --libs billingcode-gtk`.
 */
#ifndef BILLINGCODE_GTK_H
#define BILLINGCODE_GTK_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

/* The error domain of bc_print_operation_add_panel, and its codes. */
#define BC_PRINT_PANEL_ERROR (bc_print_panel_error_quark())
GQuark bc_print_panel_error_quark(void);

typedef enum {
    /* `operation` is not a GtkPrintOperation. */
    BC_PRINT_PANEL_ERROR_NOT_AN_OPERATION = 1,
    /* The panel could not be opened: the bundle cannot be loaded, makes no panel, or the
     * settings file cannot be read; the message says which, naming the file. */
    BC_PRINT_PANEL_ERROR_OPEN_FAILED = 2
} BcPrintPanelError;

/* Adds the panel of the plug-in bundle at `bundle_path` (NULL: the one BILLINGCODE_BUNDLE names,
 * else the one installed beside the library) to
 * `operation`, whose custom tab it then owns: call it at most once per operation, and let no
 * other handler of "create-custom-widget" give a widget. `settings_path` names the job's settings
 * file (a JSON object, read when the dialog opens and written back when the user prints); NULL
 * keeps the job in memory, and the panel's values are then restored from the record that the
 * operation's print settings hold when the dialog opens: an application that hands each
 * operation the print settings its last print gave back gets that print's codes and hold back.
 * The panel lives as long as the operation.
 *
 * Returns FALSE, with `*error` set (when `error` is not NULL) and the operation unchanged, when
 * `operation` is not one (BC_PRINT_PANEL_ERROR_NOT_AN_OPERATION) or the bundle or the settings
 * file cannot be opened (BC_PRINT_PANEL_ERROR_OPEN_FAILED), both in the BC_PRINT_PANEL_ERROR
 * domain.
 *
 * When the user prints and the panel cannot do its part (it holds printing back, it cannot write
 * its record because libcrypto cannot be loaded, or the settings file cannot be written), the
 * reason is logged as a GLib warning and no record goes into the print settings or the settings
 * file; the operation prints as GTK goes on with it. */
gboolean bc_print_operation_add_panel(GtkPrintOperation* operation, const char* bundle_path,
                                      const char* settings_path, GError** error);

G_END_DECLS

#endif
