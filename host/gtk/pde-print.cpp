// pde-print: prints files through GTK 3's print dialog, with the billing-code panel as a tab of
// it. The panel is opened as a print dialog opens it; when the user prints, the panel's record
// goes into GTK's print settings (and so to the printing system as job options), each file is
// printed to the chosen printer, and the job's settings file is written back.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/FileDescriptor.h"
#include "host/DialogCommandLine.h"
#include "host/DialogReport.h"
#include "host/gtk/GtkPanel.h"
#include "platform/foundation/Diagnostics.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr int kExitCancelled = 1;  // the user cancelled, or printing or writing failed
constexpr int kExitUsage = 2;      // a bad option, file or bundle, or no display
constexpr int kExitDisagreed = 3;  // --trace found the widgets showing something else

// What pde-print was asked to do, read from its command line.
struct Invocation {
    DialogOptions dialog;
    PanelEnvironment environment;
    bool help = false;
    bool json = false;
    std::optional<fs::path> output;
    std::optional<std::string> queue;
    std::optional<fs::path> trace;
    std::vector<std::string> files;
};

std::vector<CommandOption> optionTable(Invocation* s) {
    std::vector<CommandOption> table = sharedDialogOptions(&s->dialog, &s->environment);
    table.push_back({nullptr, "--json", nullptr,
                     "after printing, print the result as one JSON object",
                     [s](const std::string&) { s->json = true; }});
    table.push_back({"-o", "--output", "FILE",
                     "choose GTK's \"Print to File\" printer, writing FILE (.pdf, .ps or .svg)",
                     [s](const std::string& v) { s->output = v; }, true});
    table.push_back({nullptr, "--queue", "NAME",
                     "choose the printer NAME (a queue of the print server) in the dialog once it "
                     "lists it",
                     [s](const std::string& v) { s->queue = v; }});
    table.push_back({nullptr, "--trace", "FILE",
                     "write the panel's state, as the model holds it and as the widgets show it, "
                     "after each change",
                     [s](const std::string& v) { s->trace = v; }, true});
    return table;
}

std::string usage(const std::vector<CommandOption>& table) {
    return R"(Usage: pde-print [OPTIONS] FILE...
Prints each FILE (PDF, PostScript or text) through GTK's print dialog, which holds the
billing-code panel of a plug-in bundle as a tab named after the panel. The panel opens
as a print dialog opens it (restored from --settings FILE when given); on Print the
panel's record goes into the print settings as job options and into the settings file.

Options:
)" + commandOptionsHelp(table) +
           R"(
Exit status: 0 when printed; 1 when cancelled (nothing is written), or when printing,
writing the settings file or writing the output failed; 2 for a bad option, file or
bundle, or without a display; 3 when --trace found a widget showing something the panel
does not hold.
)";
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "pde-print: %s\nTry 'pde-print --help'.\n", visibleText(message).c_str());
    return kExitUsage;
}

void report(const std::string& message) {
    std::fprintf(stderr, "pde-print: %s\n", visibleText(message).c_str());
}

// ---- the files ----------------------------------------------------------------------------

enum class FileKind { PDF, PostScript, Text };

// A file to print: its kind, and its text when it is one (PDF and PostScript go to GTK by name).
struct Printable {
    FileKind kind;
    std::string text;
};

// How much of a file readPrintable reads: its first bytes only, to tell what it is before the
// dialog opens, or, for a text, the whole of it, to lay it out.
enum class Reading { Head, Whole };

// The most of a file read to tell what it is: PDF and PostScript by their first bytes, a text
// by this much of it.
constexpr std::size_t kHeadBytes = 64 * 1024;

// Whether `bytes` are text: valid UTF-8 without control characters other than white space and
// form feeds. With `cut`, the bytes may end inside a character (they are a file's head).
bool isPlainText(std::string_view bytes, bool cut) {
    const gchar* end = nullptr;
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), &end) &&
        !(cut && bytes.size() - static_cast<std::size_t>(end - bytes.data()) < 4))
        return false;
    for (unsigned char c : bytes)
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') return false;
    return true;
}

// The file at `path` and its kind by its first bytes: "%PDF-", "%!", else text when it is valid
// UTF-8 without control characters other than white space and form feeds. Only a text read
// Whole is read to its end, so a document's size costs nothing before it prints. The reason when
// it is none of these or cannot be read.
Result<Printable> readPrintable(const fs::path& path, Reading reading) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{path.string() + ": cannot be read"};
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.starts_with("%PDF-")) return Printable{FileKind::PDF, {}};
    if (head.starts_with("%!")) return Printable{FileKind::PostScript, {}};
    const bool whole = in.eof();
    if (reading == Reading::Whole && !whole) {
        std::string rest{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        head += rest;
    }
    if (isPlainText(head, reading == Reading::Head && !whole))
        return Printable{FileKind::Text, reading == Reading::Whole ? std::move(head) : ""};
    return Failure{path.string() + ": neither PDF, PostScript nor text"};
}

// Lays out `text` on the job's pages (cairo and Pango), a page per form feed or when one is full.
void drawText(GtkPrintJob* job, GtkPageSetup* setup, const std::string& text) {
    GError* error = nullptr;
    cairo_surface_t* surface = gtk_print_job_get_surface(job, &error);
    if (!surface) {
        if (error) g_error_free(error);
        return;
    }
    cairo_t* cr = cairo_create(surface);
    const double width = gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS);
    const double height = gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS);
    const double margin = 54;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Monospace 10");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, static_cast<int>((width - 2 * margin) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);

    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n' || text[i] == '\f') {
            lines.push_back(text.substr(start, i - start));
            if (i < text.size() && text[i] == '\f') lines.push_back("\f");
            start = i + 1;
        }
    double y = margin;
    for (const std::string& line : lines) {
        if (line == "\f") {
            cairo_show_page(cr);
            y = margin;
            continue;
        }
        pango_layout_set_text(layout, line.c_str(), -1);
        int lineHeight = 0;
        pango_layout_get_size(layout, nullptr, &lineHeight);
        const double h = std::max(12.0, double(lineHeight) / PANGO_SCALE);
        if (y + h > height - margin) {
            cairo_show_page(cr);
            y = margin;
        }
        cairo_move_to(cr, margin, y);
        pango_cairo_show_layout(cr, layout);
        y += h;
    }
    cairo_show_page(cr);
    g_object_unref(layout);
    cairo_destroy(cr);
}

struct Sent {
    GMainLoop* loop;
    std::string error;
};

// Prints one file as one job; the reason when it could not be printed.
Status printFile(const fs::path& path, GtkPrinter* printer, GtkPrintSettings* settings,
                 GtkPageSetup* setup) {
    Result<Printable> file = readPrintable(path, Reading::Whole);
    if (!file) return file.failure();
    GtkPrintJob* job = gtk_print_job_new(path.filename().c_str(), printer, settings, setup);
    if (file->kind == FileKind::Text) {
        drawText(job, setup, file->text);
    } else {
        if ((file->kind == FileKind::PDF && !gtk_printer_accepts_pdf(printer)) ||
            (file->kind == FileKind::PostScript && !gtk_printer_accepts_ps(printer))) {
            g_object_unref(job);
            return Failure{path.string() + ": the printer takes no " +
                           (file->kind == FileKind::PDF ? "PDF" : "PostScript")};
        }
        GError* failure = nullptr;
        if (!gtk_print_job_set_source_file(job, path.c_str(), &failure)) {
            const std::string why = failure ? failure->message : "cannot be sent";
            if (failure) g_error_free(failure);
            g_object_unref(job);
            return Failure{path.string() + ": " + why};
        }
    }
    Sent sent{g_main_loop_new(nullptr, FALSE), {}};
    gtk_print_job_send(
        job,
        [](GtkPrintJob*, gpointer data, const GError* failure) {
            auto* s = static_cast<Sent*>(data);
            if (failure) s->error = failure->message;
            g_main_loop_quit(s->loop);
        },
        &sent, nullptr);
    g_main_loop_run(sent.loop);
    g_main_loop_unref(sent.loop);
    g_object_unref(job);
    if (!sent.error.empty()) return Failure{path.string() + ": " + sent.error};
    return {};
}

// The output URI of the `index`th file (from 0) when the printer writes a file: the chosen file
// for the first, NAME-2.EXT and so on for the others, so that no file overwrites another.
std::string outputFor(const char* uri, std::size_t index) {
    if (!uri || index == 0) return uri ? uri : "";
    std::string text = uri;
    const std::size_t slash = text.rfind('/');
    std::size_t dot = text.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = text.size();
    return text.substr(0, dot) + "-" + std::to_string(index + 1) + text.substr(dot);
}

// ---- the trace ----------------------------------------------------------------------------

struct StreamCloser {
    void operator()(FILE* stream) const noexcept { std::fclose(stream); }
};
using Stream = std::unique_ptr<FILE, StreamCloser>;

struct Trace {
    Stream file;  // none: no trace asked for
    GtkPanel* panel = nullptr;
    GtkWidget* dialog = nullptr;
    GtkWidget* tab = nullptr;
    guint idle = 0;
    int lines = 0;
    bool disagreed = false;
};

json rectangle(GtkWidget* widget) {
    const WidgetReading r = readWidget(widget);
    return {{"x", r.screen.x},
            {"y", r.screen.y},
            {"width", r.screen.width},
            {"height", r.screen.height}};
}

// The name of the printer chosen in the dialog; empty while none is.
std::string selectedPrinter(GtkWidget* dialog) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
    return printer ? gtk_printer_get_name(printer) : "";
}

void writeTrace(Trace& trace) {
    if (!trace.file) return;
    GtkViewRenderer* renderer = trace.panel->renderer();
    json widgets = json::object();
    for (const auto& [view, widget] : renderer->rendered()) {
        if (view->identifier().empty()) continue;
        const WidgetReading r = readWidget(widget);
        widgets[view->identifier()] = {{"kind", r.kind},
                                       {"sensitive", r.sensitive},
                                       {"active", r.active},
                                       {"inconsistent", r.inconsistent},
                                       {"editable", r.editable},
                                       {"canFocus", r.canFocus},
                                       {"focus", r.focus},
                                       {"text", r.text},
                                       {"color", r.color},
                                       {"image", r.image},
                                       {"screen", rectangle(widget)}};
    }
    const std::vector<std::string> differences = disagreements(*renderer);
    if (!differences.empty()) trace.disagreed = true;
    json line = {{"line", ++trace.lines},
                 {"onScreen", static_cast<bool>(gtk_widget_get_mapped(renderer->widget()))},
                 {"controls", json::parse(controlsJSON(trace.panel->dialog()))},
                 {"widgets", widgets},
                 {"tab", rectangle(trace.tab)},
                 {"printer", selectedPrinter(trace.dialog)},
                 {"print", rectangle(gtk_dialog_get_widget_for_response(GTK_DIALOG(trace.dialog),
                                                                        GTK_RESPONSE_OK))},
                 {"cancel", rectangle(gtk_dialog_get_widget_for_response(GTK_DIALOG(trace.dialog),
                                                                         GTK_RESPONSE_CANCEL))},
                 {"disagreements", differences}};
    std::fprintf(trace.file.get(), "%s\n", jsonText(line).c_str());
    std::fflush(trace.file.get());
}

gboolean writeTraceLater(gpointer data) {
    auto* trace = static_cast<Trace*>(data);
    trace->idle = 0;
    writeTrace(*trace);
    return G_SOURCE_REMOVE;
}

// A line once GTK is idle again: after a change settled, after the dialog or the tab shows.
void traceLater(Trace* trace) {
    if (trace->file && !trace->idle) trace->idle = g_timeout_add(50, writeTraceLater, trace);
}

// The trace file, new or emptied, readable and writable by its owner only: its lines hold the
// codes. A symbolic link is not followed. The reason when it cannot be had.
Result<Stream> openTrace(const fs::path& path) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd)
        return Failure{errno == ELOOP ? "a symbolic link, which the trace does not follow"
                                      : std::strerror(errno)};
    // A regular file that was there keeps its mode through open: it is made private, then
    // emptied (in that order, so that a file that cannot be made private is left as it was).
    struct stat status;
    if (fstat(fd.get(), &status) != 0) return Failure{std::strerror(errno)};
    if (S_ISREG(status.st_mode)) {
        if ((status.st_mode & 077) != 0 && fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
            return Failure{std::strerror(errno)};
        if (ftruncate(fd.get(), 0) != 0) return Failure{std::strerror(errno)};
    }
    Stream file(fdopen(fd.get(), "w"));
    if (!file) return Failure{std::strerror(errno)};
    fd.release();  // the stream's now
    return file;
}

// ---- the program's steps ------------------------------------------------------------------

void reportPlatformDiagnostics() {
    setDiagnosticHandler([](std::string_view reason) { report(std::string(reason)); });
}

int showUsage() {
    Invocation unused;
    std::fputs(usage(optionTable(&unused)).c_str(), stdout);
    return 0;
}

// The command line, read and checked before any window opens: each file must be one pde-print
// prints, and the printer is chosen once at most. The reason, a usage error, when it is not right.
Result<Invocation> readInvocation(int argc, char** argv) {
    Invocation invocation;
    invocation.dialog.bundle = defaultBundle(BC_DEFAULT_BUNDLE_DIR);
    Result<CommandLine> line = readCommandLine(argc, argv, optionTable(&invocation));
    if (!line) return line.failure();
    invocation.help = line->help;
    if (invocation.help) return invocation;
    invocation.files = std::move(line->operands);
    if (invocation.files.empty()) return Failure{"no FILE to print"};
    for (const std::string& file : invocation.files)
        if (Result<Printable> printable = readPrintable(file, Reading::Head); !printable)
            return printable.failure();
    if (invocation.output) {
        const std::string extension = invocation.output->extension().string();
        if (extension != ".pdf" && extension != ".ps" && extension != ".svg")
            return Failure{"--output " + invocation.output->string() +
                           ": the name must end in .pdf, .ps or .svg"};
    }
    if (invocation.queue && invocation.output)
        return Failure{"--queue and --output each choose the printer; give one"};
    if (invocation.queue && invocation.queue->empty()) return Failure{"--queue: no printer name"};
    return invocation;
}

// GTK on the display; the reason when there is none.
Status openDisplay(char** argv) {
    int gtkArgc = 1;
    char** gtkArgv = argv;
    if (gtk_init_check(&gtkArgc, &gtkArgv)) return {};
    const char* display = std::getenv("DISPLAY");
    return Failure{std::string("cannot open a display (DISPLAY is ") +
                   (display && *display ? display : "not set") + "); the print dialog needs one"};
}

// GTK's print dialog, with the panel as its tab.
struct PrintWindow {
    GtkWidget* dialog = nullptr;   // owned: destroyed by the program's end
    GtkWidget* content = nullptr;  // the panel's widget; the renderer's
    GtkWidget* tab = nullptr;      // the tab's label; the dialog's
    [[nodiscard]] GtkPrintUnixDialog* unix() const { return GTK_PRINT_UNIX_DIALOG(dialog); }
};

// The dialog, with the printer --output or --queue chose and the panel opened as a print dialog
// opens it, as a tab of its own.
PrintWindow makePrintWindow(const Invocation& invocation, GtkPanel& panel) {
    PrintWindow window;
    window.dialog = gtk_print_unix_dialog_new("Print", nullptr);
    GtkPrintUnixDialog* unix = window.unix();
    gtk_print_unix_dialog_set_manual_capabilities(
        unix, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES |
                                                GTK_PRINT_CAPABILITY_COLLATE));
    if (invocation.output) {
        GtkPrintSettings* initial = gtk_print_settings_new();
        gchar* uri = g_filename_to_uri(fs::absolute(*invocation.output).c_str(), nullptr, nullptr);
        gtk_print_settings_set_printer(initial, "Print to File");
        gtk_print_settings_set(initial, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        gtk_print_settings_set(initial, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT,
                               invocation.output->extension().string().substr(1).c_str());
        g_free(uri);
        gtk_print_unix_dialog_set_settings(unix, initial);
        g_object_unref(initial);
    } else if (invocation.queue) {
        // The dialog selects the printer of this name when a backend lists it, which for a
        // print server's queue happens after the dialog shows.
        GtkPrintSettings* initial = gtk_print_settings_new();
        gtk_print_settings_set_printer(initial, invocation.queue->c_str());
        gtk_print_unix_dialog_set_settings(unix, initial);
        g_object_unref(initial);
    }
    window.content = panel.openAsDialogDoes();
    window.tab = gtk_label_new(panel.tabTitle().c_str());
    gtk_print_unix_dialog_add_custom_tab(unix, window.content, window.tab);
    g_object_set_data(G_OBJECT(window.dialog), kDialogPanelKey, &panel);  // no second one
    return window;
}

// The trace into `path`, a line after each change of the panel, the dialog or the tab; the
// reason when the file cannot be opened.
Status startTrace(Trace& trace, const fs::path& path, GtkPanel& panel, const PrintWindow& window) {
    Result<Stream> file = openTrace(path);
    if (!file) return Failure{"--trace " + path.string() + ": " + file.reason()};
    trace.file = std::move(*file);
    trace.panel = &panel;
    trace.dialog = window.dialog;
    trace.tab = window.tab;
    panel.renderer()->setOnChange([&trace] { traceLater(&trace); });
    auto later = +[](GtkWidget*, gpointer data) { traceLater(static_cast<Trace*>(data)); };
    g_signal_connect(window.content, "map", G_CALLBACK(later), &trace);
    g_signal_connect(window.dialog, "map", G_CALLBACK(later), &trace);
    g_signal_connect(window.dialog, "notify::selected-printer",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         traceLater(static_cast<Trace*>(data));
                     }),
                     &trace);
    g_signal_connect(window.content, "size-allocate",
                     G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) {
                         traceLater(static_cast<Trace*>(data));
                     }),
                     &trace);
    return {};
}

// Shows the dialog until the user prints or cancels (the trace then has its last line of the
// dialog); whether the user printed.
bool askUser(const PrintWindow& window, Trace& trace) {
    const int response = gtk_dialog_run(GTK_DIALOG(window.dialog));
    if (trace.idle) g_source_remove(std::exchange(trace.idle, 0));
    if (trace.file) writeTrace(trace);
    return response == GTK_RESPONSE_OK;
}

// The keys the job goes with, as a line of the trace: the record under both prefixes, among
// GTK's own keys.
void traceJobSettings(Trace& trace, GtkPrintSettings* settings) {
    if (!trace.file) return;
    json keys = json::object();
    gtk_print_settings_foreach(
        settings,
        [](const gchar* key, const gchar* value, gpointer data) {
            (*static_cast<json*>(data))[key] = value;
        },
        &keys);
    std::fprintf(trace.file.get(), "%s\n", jsonText(json{{"printSettings", keys}}).c_str());
    std::fflush(trace.file.get());
}

// Each file as a job of its own on `printer`; the reason of the first that could not be printed.
Status printFiles(const std::vector<std::string>& files, GtkPrinter* printer,
                  GtkPrintSettings* chosen, GtkPageSetup* setup) {
    const char* output = gtk_print_settings_get(chosen, GTK_PRINT_SETTINGS_OUTPUT_URI);
    const std::string uri = output ? output : "";
    for (std::size_t i = 0; i < files.size(); ++i) {
        GtkPrintSettings* settingsOfJob = gtk_print_settings_copy(chosen);
        if (!uri.empty())
            gtk_print_settings_set(settingsOfJob, GTK_PRINT_SETTINGS_OUTPUT_URI,
                                   outputFor(uri.c_str(), i).c_str());
        Status printed = printFile(files[i], printer, settingsOfJob, setup);
        g_object_unref(settingsOfJob);
        if (!printed) return printed;
    }
    return {};
}

// The user printed: the panel prints (the record into the chosen settings, the settings file
// written back), then the files go to the chosen printer, and with --json the result is shown.
// The exit status.
int printChosen(const PrintWindow& window, GtkPanel& panel, const Invocation& invocation,
                Trace& trace) {
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(window.unix());
    GtkPrintSettings* chosen = gtk_print_unix_dialog_get_settings(window.unix());
    GtkPageSetup* setup = gtk_print_unix_dialog_get_page_setup(window.unix());  // the dialog's
    gtk_widget_hide(window.dialog);
    int status = 0;
    if (Status printed = panel.print(chosen); !printed) {
        report(printed.reason());
        status = kExitCancelled;
    }
    traceJobSettings(trace, chosen);
    if (status == 0 && printer) {
        if (Status printed = printFiles(invocation.files, printer, chosen, setup); !printed) {
            report(printed.reason());
            status = kExitCancelled;
        }
    }
    if (!printer) {
        std::fprintf(stderr, "pde-print: no printer was chosen\n");
        status = kExitCancelled;
    }
    if (invocation.json)
        std::printf("%s\n", resultJSON(panel.dialog(), panel.dialog().takeMessages()).c_str());
    g_object_unref(chosen);
    return status;
}

int cancelled() {
    std::fprintf(stderr,
                 "pde-print: cancelled; nothing printed, the job's settings are unchanged\n");
    return kExitCancelled;
}

int run(int argc, char** argv) {
    reportPlatformDiagnostics();
    Result<Invocation> invocation = readInvocation(argc, argv);
    if (!invocation) return usageError(invocation.reason());
    if (invocation->help) return showUsage();
    if (Status display = openDisplay(argv); !display) {
        report(display.reason());
        return kExitUsage;
    }

    setPanelEnvironment(invocation->environment);
    Result<std::unique_ptr<GtkPanel>> opened = GtkPanel::open(invocation->dialog);
    if (!opened) return usageError(opened.reason());
    GtkPanel& panel = **opened;
    const PrintWindow window = makePrintWindow(*invocation, panel);
    Trace trace;
    if (invocation->trace)
        if (Status started = startTrace(trace, *invocation->trace, panel, window); !started)
            return usageError(started.reason());

    int status = askUser(window, trace) ? printChosen(window, panel, *invocation, trace)
                                        : cancelled();
    trace.file.reset();
    gtk_widget_destroy(window.dialog);
    if (status == 0 && trace.disagreed) status = kExitDisagreed;
    return status;
}

}  // namespace

int main(int argc, char** argv) { return frontEndMain("pde-print", argc, argv, run); }
