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

// What pde-host was asked to do, read from its command line.
struct Invocation {
    DialogOptions dialog;
    PanelEnvironment environment;
    bool help = false;
    bool json = false;
    bool bare = false;
    bool verify = false;
    bool interactive = false;
    bool printerGiven = false;
    std::optional<fs::path> printFile;  // --print: the file to send to the queue
    std::vector<DialogStep> steps;      // the same, read
};

// The options: the ones every front end shares, then pde-host's own; --print right after
// --printer, which names its queue.
std::vector<CommandOption> options(Invocation& s) {
    std::vector<CommandOption> table = sharedDialogOptions(&s.dialog, &s.environment);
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
or the panel could not write its record (the settings file is then left as it was), or
the settings file cannot be written, or the job could not be sent, or the output could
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

void printVerification(const printcheck::RecordReport& report) {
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
    printcheck::RecordReport report = dialog.verify();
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
Result<PrintedJob> printToQueue(PrintDialog& dialog, CupsQueue& queue, const fs::path& file) {
    CupsJobOptions options;
    for (const RecordEntry& entry : dialog.record())
        if (entry.value && entry.text) options.emplace_back(entry.key, *entry.value);
    Result<int> id = queue.print(file, file.filename().string(), options);
    if (!id) return id.failure();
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

// The next line of the input without the spaces around it (and a carriage return), after the
// prompt on a terminal; none at the end of the input.
std::optional<std::string> nextInputLine(bool terminal) {
    if (terminal) std::printf("pde-host> ");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const std::size_t start = line.find_first_not_of(' ');
    return start == std::string::npos ? "" : line.substr(start);
}

int interactive(PrintDialog& dialog) {
    const bool terminal = isatty(STDIN_FILENO);
    std::printf(
        "Billing-code panel. Steps as on the command line (click:mainCodeCB, "
        "type:mainCodeText:A-1, print, ...); 'help' lists them, 'quit' leaves without "
        "printing.\n");
    drawPanel(dialog);
    for (;;) {
        const std::optional<std::string> input = nextInputLine(terminal);
        if (!input) break;
        const std::string& line = *input;
        if (line.empty()) continue;
        if (line == "quit" || line == "exit") break;
        if (line == "help") {
            std::printf(
                "%s  help                this list\n  quit                leave without printing\n",
                dialogStepsHelp().c_str());
            continue;
        }
        Result<DialogStep> step = parseDialogStep(line);
        Status ran = step ? dialog.run(*step) : step.failure();
        if (!ran) {
            printLine(ran.reason());
            continue;
        }
        for (const std::string& message : dialog.takeMessages()) printLine(message);
        if (step->kind == DialogStep::Kind::Print && dialog.printed()) {
            printRecord(dialog);
            printVerification(dialog.verify());
            if (Status saved = dialog.saveSettings(); !saved)
                return failure(saved.reason(), kExitFailure);
            return 0;
        }
        drawPanel(dialog);
    }
    std::printf("Left without printing; the job's settings are unchanged.\n");
    // The session leaves the settings as they were either way; a panel that could not write its
    // values is still a failure the exit status tells.
    if (Status written = dialog.settingsWritten(); !written)
        return failure(written.reason(), kExitFailure);
    return 0;
}

// ---- the program's steps ------------------------------------------------------------------

// What the platform refuses (a damaged file, a bad setting) is shown, as a dialog would.
void reportPlatformDiagnostics() {
    setDiagnosticHandler([](std::string_view reason) {
        std::fprintf(stderr, "pde-host: %s\n", visibleText(reason).c_str());
    });
}

int showUsage() {
    Invocation unused;
    std::fputs(usage(options(unused)).c_str(), stdout);
    return 0;
}

// The command line, read and checked as a whole before anything runs or is written: every step
// is read first, so a bad one changes nothing. The reason, a usage error, when it is not right.
Result<Invocation> readInvocation(int argc, char** argv) {
    Invocation invocation;
    invocation.dialog.bundle = defaultBundle(BC_DEFAULT_BUNDLE_DIR);
    Result<CommandLine> line = readCommandLine(argc, argv, options(invocation));
    if (!line) return line.failure();
    invocation.help = line->help;
    if (invocation.help) return invocation;

    for (const std::string& text : line->operands) {
        Result<DialogStep> step = parseDialogStep(text);
        if (!step) return step.failure();
        invocation.steps.push_back(std::move(*step));
    }
    if (invocation.verify &&
        (!invocation.steps.empty() || invocation.interactive || invocation.printFile))
        return Failure{"--verify takes no steps, no --interactive and no --print"};
    if (invocation.interactive && !invocation.steps.empty())
        return Failure{"--interactive reads its steps from the input; give none as arguments"};
    if (invocation.printFile) {
        if (!invocation.printerGiven) return Failure{"--print needs the queue: --printer QUEUE"};
        std::error_code ignored;
        if (!fs::is_regular_file(*invocation.printFile, ignored) ||
            access(invocation.printFile->c_str(), R_OK) != 0)
            return Failure{invocation.printFile->string() + ": not a readable file"};
    }
    return invocation;
}

// For a job to print: the print server and the queue, found before any step runs or anything is
// written, and the queue's PPD made the job's unless --ppd names another. None when there is no
// job to print; the reason when the queue or its PPD cannot be had.
Result<std::unique_ptr<CupsQueue>> findPrintQueue(Invocation& invocation) {
    if (!invocation.printFile) return std::unique_ptr<CupsQueue>();
    Result<std::unique_ptr<CupsQueue>> queue = CupsQueue::find(invocation.dialog.printer);
    if (!queue) return queue;
    if (!invocation.dialog.ppd) {
        Result<std::optional<fs::path>> ppd = (*queue)->fetchPPD();
        if (!ppd) return ppd.failure();
        invocation.dialog.ppd = *ppd;
    }
    return queue;
}

// The steps, in order, and what they had to say; the reason of the first that cannot run.
Result<std::vector<std::string>> runSteps(PrintDialog& dialog,
                                          const std::vector<DialogStep>& steps) {
    std::vector<std::string> messages;
    for (const DialogStep& step : steps) {
        if (Status ran = dialog.run(step); !ran) return ran.failure();
        for (std::string& message : dialog.takeMessages()) messages.push_back(std::move(message));
    }
    return messages;
}

// The dialog's Print button: the panel's print call, when no step made it, then the settings
// written.
Status pressPrint(PrintDialog& dialog) {
    if (!dialog.printed())
        if (Status printing = dialog.print(); !printing) return printing;
    return dialog.saveSettings();
}

void showResult(PrintDialog& dialog, const std::vector<std::string>& messages,
                const std::optional<PrintedJob>& job, bool asJSON) {
    if (asJSON) {
        std::printf("%s\n", resultJSON(dialog, messages, job).c_str());
        return;
    }
    for (const std::string& message : messages) printLine(message);
    printResult(dialog);
    if (job) printJobLine(*job);
}

// The reason of a panel that could not write its values into the job's settings, and what is
// done about it: the settings file, when there is one, is not written either.
std::string notWritten(PrintDialog& dialog, const Status& written) {
    const std::optional<fs::path>& file = dialog.job().path();
    return written.reason() + (file ? "; " + file->string() + " is left as it was" : "");
}

// The session of the steps given: the steps, then for a job to print the Print button and the
// job sent, the result shown, and the settings file written back (only when the panel's values
// are in the settings). The exit status.
int runScripted(PrintDialog& dialog, CupsQueue* queue, const Invocation& invocation) {
    Result<std::vector<std::string>> messages = runSteps(dialog, invocation.steps);
    if (!messages) return usageError(messages.reason());
    if (!queue) {
        showResult(dialog, *messages, std::nullopt, invocation.json);
        if (Status written = dialog.settingsWritten(); !written)
            return failure(notWritten(dialog, written), kExitFailure);
        if (Status saved = dialog.saveSettings(); !saved)
            return failure(saved.reason(), kExitFailure);
        return 0;
    }
    if (Status pressed = pressPrint(dialog); !pressed)
        return failure(pressed.reason(), kExitFailure);
    Result<PrintedJob> job = printToQueue(dialog, *queue, *invocation.printFile);
    showResult(dialog, *messages, job ? std::optional(*job) : std::nullopt, invocation.json);
    if (!job) return failure(job.reason(), kExitFailure);
    return 0;
}

// The interactive session, then the job sent when the user printed and there is a queue. The
// exit status.
int runInteractively(PrintDialog& dialog, CupsQueue* queue, const Invocation& invocation) {
    const int status = interactive(dialog);
    if (status != 0 || !queue || !dialog.printed()) return status;
    Result<PrintedJob> job = printToQueue(dialog, *queue, *invocation.printFile);
    if (!job) return failure(job.reason(), kExitFailure);
    printJobLine(*job);
    return 0;
}

int run(int argc, char** argv) {
    reportPlatformDiagnostics();
    Result<Invocation> invocation = readInvocation(argc, argv);
    if (!invocation) return usageError(invocation.reason());
    if (invocation->help) return showUsage();
    Result<std::unique_ptr<CupsQueue>> queue = findPrintQueue(*invocation);
    if (!queue) return failure(queue.reason(), kExitUsage);

    setPanelEnvironment(invocation->environment);
    Result<std::unique_ptr<PrintDialog>> dialog = PrintDialog::open(invocation->dialog);
    if (!dialog) return usageError(dialog.reason());
    PrintDialog& opened = **dialog;
    if (invocation->verify) return verify(opened, invocation->json);
    if (!invocation->bare) opened.openAsDialogDoes();
    if (invocation->interactive) return runInteractively(opened, queue->get(), *invocation);
    return runScripted(opened, queue->get(), *invocation);
}

}  // namespace

int main(int argc, char** argv) { return frontEndMain("pde-host", argc, argv, run); }
