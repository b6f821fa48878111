#include "prompt/JobWindow.h"

#include <string_view>

namespace prompt {

namespace {

constexpr char kCupsPrefix[] = "cups-";

GtkWidget* fieldLabel(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    gtk_widget_set_valign(label, GTK_ALIGN_START);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "dim-label");
    return label;
}

GtkWidget* valueLabel(const std::string& text) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_selectable(GTK_LABEL(label), FALSE);
    return label;
}

// The record of `panel` as the job options GTK's CUPS backend would send: the panel saves what
// it shows (a print dialog's panel is asked to save by each dialog; this one may print more than
// once, after a refusal, and shouldPrint saves only the first time), then prints into a
// GtkPrintSettings as in the print dialog, and each key under "cups-" is an option. The reason
// when the panel held printing back or could not write its record.
Result<JobOptions> recordOptions(GtkPanel& panel) {
    (void)panel.dialog().run(DialogStep{DialogStep::Kind::Save, {}, {}, {}, "save"});
    GtkPrintSettings* settings = gtk_print_settings_new();
    Status printed = panel.print(settings);
    JobOptions options;
    if (printed) {
        gtk_print_settings_foreach(
            settings,
            [](const gchar* key, const gchar* value, gpointer data) {
                const std::string_view name = key;
                if (name.starts_with(kCupsPrefix))
                    static_cast<JobOptions*>(data)->emplace_back(
                        std::string(name.substr(sizeof kCupsPrefix - 1)), value);
            },
            &options);
    }
    g_object_unref(settings);
    if (!printed) return printed.failure();
    return options;
}

}  // namespace

std::string JobWindow::reasonOf(const heldjobs::HeldJob& job) {
    std::string reason = heldjobs::readableReason(job.reason);
    // the window says that the job is held; the reason begins a sentence of its own
    constexpr std::string_view kHeldEnding = "; the job is held";
    if (std::string_view(reason).ends_with(kHeldEnding))
        reason.resize(reason.size() - kHeldEnding.size());
    if (!reason.empty() && reason.front() >= 'a' && reason.front() <= 'z')
        reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
    if (!reason.empty()) return reason + ".";
    return job.kind == heldjobs::HoldKind::CodesMissing
               ? "The job has no billing code."
               : "The queue does not accept the job's billing code.";
}

JobWindow::JobWindow(const heldjobs::HeldJob& job, Actions actions)
    : job_(job), actions_(std::move(actions)) {
    DialogOptions options;
    options.bundle = installedBundle();
    options.printer = job.queue.empty() ? options.printer : job.queue;
    if (Result<std::unique_ptr<GtkPanel>> opened = GtkPanel::open(options); opened)
        panel_ = std::move(*opened);
    else
        panelFailure_ = opened.reason();

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Shown, never presented: the window the user types in keeps the keyboard.
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_window_set_role(GTK_WINDOW(window_), ("job-" + std::to_string(job.id)).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "printer");

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 18);
    gtk_container_add(GTK_CONTAINER(window_), box);

    headline_ = gtk_label_new(nullptr);
    gtk_widget_set_halign(headline_, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(box), headline_, FALSE, FALSE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_attach(GTK_GRID(grid), fieldLabel("Document"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), valueLabel(job.title.empty() ? "(untitled)" : job.title), 1, 0,
                    1, 1);
    gtk_grid_attach(GTK_GRID(grid), fieldLabel("Printer"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), valueLabel(job.queue), 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), fieldLabel("Reason"), 0, 2, 1, 1);
    reason_ = valueLabel("");
    gtk_grid_attach(GTK_GRID(grid), reason_, 1, 2, 1, 1);
    gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);

    if (panel_) {
        content_ = panel_->openAsDialogDoes();  // the renderer's; the box takes a reference
        // the panel's name, in the panel's language, once the panel is open
        gtk_window_set_title(GTK_WINDOW(window_), panel_->tabTitle().c_str());
        gtk_widget_set_halign(content_, GTK_ALIGN_START);
    } else {
        content_ = valueLabel("The billing-code panel cannot be shown: " + panelFailure_);
        gtk_window_set_title(GTK_WINDOW(window_), "Billing Code");
    }
    gtk_box_pack_start(GTK_BOX(box), content_, FALSE, FALSE, 0);

    status_ = valueLabel("");
    gtk_widget_set_no_show_all(status_, TRUE);
    gtk_box_pack_start(GTK_BOX(box), status_, FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    cancel_ = gtk_button_new_with_label("Cancel Job");
    print_ = gtk_button_new_with_label("Print");
    gtk_style_context_add_class(gtk_widget_get_style_context(print_), "suggested-action");
    gtk_container_add(GTK_CONTAINER(buttons), cancel_);
    gtk_container_add(GTK_CONTAINER(buttons), print_);
    gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);

    g_signal_connect(print_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<JobWindow*>(self)->pressedPrint();
                     }),
                     this);
    g_signal_connect(cancel_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         auto* window = static_cast<JobWindow*>(self);
                         if (window->phase_ == Phase::Asking && window->actions_.cancel)
                             window->actions_.cancel(*window);
                     }),
                     this);
    // Closing the window is the owner's to do: it may destroy this.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         auto* window = static_cast<JobWindow*>(self);
                         if (window->actions_.closed) window->actions_.closed(*window);
                         return TRUE;
                     }),
                     this);

    showHold(job);
    showState();
    gtk_widget_show_all(window_);
}

JobWindow::~JobWindow() {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(print_, this);
    g_signal_handlers_disconnect_by_data(cancel_, this);
    gtk_widget_destroy(window_);
    // The panel (and its renderer, which keeps references of its own to its widgets) goes after
    // the window that showed it.
    panel_.reset();
}

std::string JobWindow::headline() const {
    if (job_.kind == heldjobs::HoldKind::CodesRefused)
        return "The queue did not accept this job's billing code.";
    return "This print job waits for its billing code.";
}

std::string JobWindow::reasonText() const { return reasonOf(job_); }

void JobWindow::showHold(const heldjobs::HeldJob& job) {
    job_ = job;
    gchar* markup = g_markup_printf_escaped("<b>%s</b>", headline().c_str());
    gtk_label_set_markup(GTK_LABEL(headline_), markup);
    g_free(markup);
    gtk_label_set_text(GTK_LABEL(reason_), reasonText().c_str());
}

void JobWindow::setPhase(Phase phase, const std::string& message) {
    phase_ = phase;
    message_ = message;
    showState();
}

void JobWindow::showState() {
    const bool asking = phase_ == Phase::Asking;
    gtk_widget_set_sensitive(print_, asking && panel_ != nullptr);
    gtk_widget_set_sensitive(cancel_, asking);
    gtk_widget_set_sensitive(content_, asking);
    gtk_label_set_text(GTK_LABEL(status_), message_.c_str());
    gtk_widget_set_visible(status_, !message_.empty());
}

void JobWindow::pressedPrint() {
    if (phase_ != Phase::Asking || !panel_ || !actions_.print) return;
    Result<JobOptions> options = recordOptions(*panel_);
    if (!options) {
        setPhase(Phase::Asking, options.reason());
        return;
    }
    actions_.print(*this, std::move(*options));
}

}  // namespace prompt
