// pde-host: the stand-in print dialog. Opens the plug-in's panel on a job as a print dialog does,
// runs the steps given (a person's clicks and typing, the host's own calls), and shows the panel,
// its summary and the billing-code record that the job's print settings end up holding.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "host/CupsJob.h"
#include "host/DialogCommandLine.h"
#include "host/DialogReport.h"
#include "host/PrintDialog.h"
#include "platform/foundation/Diagnostics.h"
#include "printcheck/RecordKeys.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;  // the record is not consistent, or a file could not be written
constexpr int kExitUsage = 2;    // a bad option, step, file or bundle

struct Settings {
    DialogOptions dialog;
    bool json = false;
    bool bare = false;
    bool verify = false;
    bool interactive = false;
    bool printerGiven = false;
    std::optional<fs::path> printFile;  // --print: the file to send to the queue
    std::vector<std::string> steps;
};

// The options: the ones every front end shares, then pde-host's own.
std::vector<CommandOption> options(Settings& s) {
    std::vector<CommandOption> table = sharedDialogOptions(&s.dialog);
    for (CommandOption& option : table) {
        if (std::string_view(option.longName) != "--printer") continue;
        option.help = "the printer's identifier, or --print's queue (default: Office_MFP)";
        option.apply = [&s](const std::string& v) {
            s.dialog.printer = v;
            s.printerGiven = true;
        };
    }
    const std::vector<CommandOption> own = {
        {nullptr, "--print", "FILE",
         "after the steps, print FILE to the CUPS queue with the record",
         [&s](const std::string& v) { s.printFile = v; }, true},
        {nullptr, "--json", nullptr, "print the result as one JSON object",
         [&s](const std::string&) { s.json = true; }},
        {nullptr, "--bare", nullptr, "only the steps given, not the dialog's opening",
         [&s](const std::string&) { s.bare = true; }},
        {nullptr, "--verify", nullptr, "check the settings' record as the printer would; exit",
         [&s](const std::string&) { s.verify = true; }},
        {"-i", "--interactive", nullptr, "the interactive dialog: steps from the input",
         [&s](const std::string&) { s.interactive = true; }},
    };
    // --print after --printer, as before.
    auto printer = std::find_if(table.begin(), table.end(), [](const CommandOption& o) {
        return std::string_view(o.longName) == "--printer";
    });
    const auto at = printer == table.end() ? table.end() : printer + 1;
    table.insert(at, own.begin(), own.begin() + 1);
    table.insert(table.end(), own.begin() + 1, own.end());
    return table;
}

std::string usage(const std::vector<CommandOption>& table) {
    std::string text = R"(Usage: pde-host [OPTIONS] [STEP...]
Opens the billing-code panel of a plug-in bundle on a print job, as a print dialog does
(name, kind, option keys, view, restore, show), runs the STEPs in order and shows the
panel, its summary and the billing-code record in the job's print settings, with the
record as `lp` job options. The settings file is written back at the end. With --print,
the queue's PPD is the job's, and FILE is then sent to the queue with the record.

Options:
)";
    text += commandOptionsHelp(table) + "\nSteps:\n" + dialogStepsHelp();
    text += R"(
Exit status: 0 on success; 1 when --verify finds the record incomplete or inconsistent,
or the settings file cannot be written, or the job could not be sent, or the output could
not be written; 2 for a bad option, step, file or bundle, or a queue or print server that
cannot be found.
)";
    return text;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "pde-host: %s\nTry 'pde-host --help'.\n", visibleText(message).c_str());
    return kExitUsage;
}

int failure(const std::string& message, int status) {
    std::fprintf(stderr, "pde-host: %s\n", visibleText(message).c_str());
    return status;
}

// ---- text output --------------------------------------------------------------------------

// Every line of text output goes out here, its control characters made visible: the panel's
// texts and the record come from the settings file.
void printLine(const std::string& line) { std::printf("%s\n", visibleText(line).c_str()); }

std::string controlLine(const ControlState& c) {
    if (!c.loaded) return "  " + c.name + ": (not loaded)";
    std::string line = "  " + c.name + ": ";
    if (c.name == "holdButton") {
        line += c.state == 1 ? "locked" : c.state == 0 ? "unlocked" : "mixed (unlocked)";
    } else if (c.kind == "textField") {
        line += "\"" + c.text.value_or("") + "\"";
    } else {
        line += "\"" + c.title.value_or("") + "\" " +
                (c.state == 1   ? "on"
                 : c.state == 0 ? "off"
                                : "mixed");
    }
    line += c.enabled ? ", enabled" : ", dimmed";
    if (c.kind == "textField" && !c.editable) line += ", not editable";
    if (c.focused) line += ", focus";
    return line;
}

void printPanel(PrintDialog& dialog) {
    printLine("panel: " + dialog.panelName() + " (" + dialog.panelKind() + ") from " +
              dialog.bundlePath().string());
    if (auto title = dialog.boxTitle()) printLine("  box: \"" + *title + "\"");
    for (const ControlState& c : dialog.controls()) printLine(controlLine(c));
}

void printRecord(PrintDialog& dialog) {
    printLine("record:");
    for (const RecordEntry& entry : dialog.record()) {
        std::string line = "  " + printcheck::shortKey(entry.key) + " = ";
        if (!entry.value)
            line += "(absent)";
        else if (!entry.text)
            line += *entry.value + " (not text)";
        else
            line += *entry.value;
        if (entry.decoded) line += "  [" + *entry.decoded + "]";
        printLine(line);
    }
    std::string lp = "  lp";
    for (const std::string& option : dialog.jobOptions()) lp += " " + option;
    printLine("job options:");
    printLine(lp + " FILE");
}

void printVerification(const RecordReport& report) {
    printLine(std::string("verification: ") + (report.ok() ? "complete and consistent" : "FAILED"));
    for (const std::string& fault : report.faults) printLine("  fault: " + fault);
}

void printResult(PrintDialog& dialog) {
    printPanel(dialog);
    printLine("summary:");
    for (const auto& [title, text] : dialog.summary())
        printLine("  " + title + " \"" + text + "\"");
    printRecord(dialog);
    printVerification(dialog.verify());
}

int verify(PrintDialog& dialog, bool asJSON) {
    RecordReport report = dialog.verify();
    if (asJSON) {
        std::printf("%s\n", verificationJSON(report).c_str());
    } else {
        printRecord(dialog);
        printVerification(report);
    }
    return report.ok() ? 0 : kExitFailure;
}

// ---- printing to a CUPS queue --------------------------------------------------------------

// Sends `file` to `queue` with every text value of the record as a job option.
std::optional<PrintedJob> printToQueue(PrintDialog& dialog, CupsQueue& queue, const fs::path& file,
                                       std::string* error) {
    CupsJobOptions options;
    for (const RecordEntry& entry : dialog.record())
        if (entry.value && entry.text) options.emplace_back(entry.key, *entry.value);
    std::optional<int> id = queue.print(file, file.filename().string(), options, error);
    if (!id) return std::nullopt;
    return PrintedJob{queue.name(), *id};
}

void printJobLine(const PrintedJob& job) {
    const std::string id = std::to_string(job.id);
    printLine("printed: job " + id + " on queue " + job.queue + " (request id " + job.queue + "-" +
              id + ")");
}

// ---- the interactive dialog ---------------------------------------------------------------

// The columns a terminal gives UTF-8 `text`: two for each wide (East Asian) character.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool wide =
            (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
            (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
            (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
            (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

std::string padded(std::string text, std::size_t columns) {
    const std::size_t width = displayWidth(text);
    if (width < columns) text.append(columns - width, ' ');
    return text;
}

void drawPanel(PrintDialog& dialog) {
    std::vector<ControlState> controls = dialog.controls();
    auto find = [&](std::string_view name) -> const ControlState& {
        for (const ControlState& c : controls)
            if (c.name == name) return c;
        return controls.front();
    };
    auto checkBox = [](const ControlState& c) {
        std::string mark = c.state == 1 ? "[x]" : c.state == 0 ? "[ ]" : "[-]";
        std::string text = mark + " " + visibleText(c.title.value_or(""));
        return c.enabled ? text : "(" + text + ")";
    };
    auto field = [](const ControlState& c) {
        std::string text = "[" + visibleText(c.text.value_or("")) + "]";
        if (!c.enabled || !c.editable) text = "(" + text + " dimmed)";
        return text + (c.focused ? " <" : "");
    };
    std::printf("\n");
    printLine("  " + dialog.boxTitle().value_or(dialog.panelName()));
    if (!find("mainCodeCB").loaded) {
        std::printf("  (the panel's view is not loaded)\n");
        return;
    }
    for (auto [box, text] :
         {std::pair{"mainCodeCB", "mainCodeText"}, std::pair{"subCodeCB", "subCodeText"}})
        std::printf("    %s %s\n", padded(checkBox(find(box)), 24).c_str(),
                    field(find(text)).c_str());
    const ControlState& hold = find("holdButton");
    std::string lock = hold.state == 1 ? "[locked]" : "[unlocked]";
    std::printf("    hold: %s%s\n\n", lock.c_str(), hold.enabled ? "" : " (dimmed)");
}

int interactive(PrintDialog& dialog) {
    const bool terminal = isatty(STDIN_FILENO);
    std::printf(
        "Billing-code panel. Steps as on the command line (click:mainCodeCB, "
        "type:mainCodeText:A-1, print, ...); 'help' lists them, 'quit' leaves without "
        "printing.\n");
    drawPanel(dialog);
    std::string line;
    for (;;) {
        if (terminal) std::printf("pde-host> ");
        std::fflush(stdout);
        if (!std::getline(std::cin, line)) break;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const std::size_t start = line.find_first_not_of(' ');
        line = start == std::string::npos ? "" : line.substr(start);
        if (line.empty()) continue;
        if (line == "quit" || line == "exit") break;
        if (line == "help") {
            std::printf(
                "%s  help                this list\n  quit                leave without printing\n",
                dialogStepsHelp().c_str());
            continue;
        }
        std::string error;
        std::optional<DialogStep> step = parseDialogStep(line, &error);
        if (!step || !dialog.run(*step, &error)) {
            printLine(error);
            continue;
        }
        for (const std::string& message : dialog.takeMessages()) printLine(message);
        if (step->kind == DialogStep::Kind::Print) {
            printRecord(dialog);
            printVerification(dialog.verify());
            std::string why;
            if (!dialog.saveSettings(&why)) return failure(why, kExitFailure);
            return 0;
        }
        drawPanel(dialog);
    }
    std::printf("Left without printing; the job's settings are unchanged.\n");
    return 0;
}

int run(int argc, char** argv) {
    // What the platform refuses (a damaged file, a bad setting) is shown, as a dialog would.
    setDiagnosticHandler([](std::string_view reason) {
        std::fprintf(stderr, "pde-host: %s\n", visibleText(reason).c_str());
    });

    Settings settings;
    settings.dialog.bundle = defaultBundle(BC_DEFAULT_BUNDLE_DIR);
    const std::vector<CommandOption> table = options(settings);
    bool help = false;
    std::string readError;
    if (!readCommandLine(argc, argv, table, &settings.steps, &help, &readError))
        return usageError(readError);
    if (help) {
        std::fputs(usage(table).c_str(), stdout);
        return 0;
    }

    // Every step is read before anything runs, so a bad one changes nothing.
    std::vector<DialogStep> steps;
    for (const std::string& text : settings.steps) {
        std::string error;
        std::optional<DialogStep> step = parseDialogStep(text, &error);
        if (!step) return usageError(error);
        steps.push_back(*step);
    }
    if (settings.verify && (!steps.empty() || settings.interactive || settings.printFile))
        return usageError("--verify takes no steps, no --interactive and no --print");
    if (settings.interactive && !steps.empty())
        return usageError("--interactive reads its steps from the input; give none as arguments");

    std::string error;
    // A job to print: the file, the print server and the queue are checked before any step runs
    // or anything is written. The queue's PPD is the job's unless --ppd names another.
    std::unique_ptr<CupsQueue> queue;
    if (settings.printFile) {
        if (!settings.printerGiven) return usageError("--print needs the queue: --printer QUEUE");
        std::error_code ignored;
        if (!fs::is_regular_file(*settings.printFile, ignored) ||
            access(settings.printFile->c_str(), R_OK) != 0)
            return usageError(settings.printFile->string() + ": not a readable file");
        queue = CupsQueue::find(settings.dialog.printer, &error);
        if (!queue) return failure(error, kExitUsage);
        if (!settings.dialog.ppd) {
            settings.dialog.ppd = queue->fetchPPD(&error);
            if (!error.empty()) return failure(error, kExitUsage);
        }
    }

    std::unique_ptr<PrintDialog> dialog = PrintDialog::open(settings.dialog, &error);
    if (!dialog) return usageError(error);
    if (settings.verify) return verify(*dialog, settings.json);

    if (!settings.bare) dialog->openAsDialogDoes();
    if (settings.interactive) {
        const int status = interactive(*dialog);
        if (status != 0 || !queue || !dialog->printed()) return status;
        std::optional<PrintedJob> job = printToQueue(*dialog, *queue, *settings.printFile, &error);
        if (!job) return failure(error, kExitFailure);
        printJobLine(*job);
        return 0;
    }

    std::vector<std::string> messages;
    for (const DialogStep& step : steps) {
        if (!dialog->run(step, &error)) return usageError(error);
        for (std::string& message : dialog->takeMessages()) messages.push_back(std::move(message));
    }
    // Printing is the dialog's Print button: the panel's print call, when no step made it, the
    // settings written, then the job sent.
    std::optional<PrintedJob> job;
    std::string printError;
    if (queue) {
        if (!dialog->printed())
            (void)dialog->run(DialogStep{DialogStep::Kind::Print, {}, {}, {}, "print"}, &error);
        if (!dialog->saveSettings(&error)) return failure(error, kExitFailure);
        job = printToQueue(*dialog, *queue, *settings.printFile, &printError);
    }
    if (settings.json) {
        std::printf("%s\n", resultJSON(*dialog, messages, job).c_str());
    } else {
        for (const std::string& message : messages) printLine(message);
        printResult(*dialog);
        if (job) printJobLine(*job);
    }
    if (queue) return job ? 0 : failure(printError, kExitFailure);
    if (!dialog->saveSettings(&error)) return failure(error, kExitFailure);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return frontEndMain("pde-host", argc, argv, run); }
