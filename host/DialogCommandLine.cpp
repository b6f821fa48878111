/*
 * Reads the command lines and dialog steps of the programs that host the panel, and frames their
 * main function. sharedDialogOptions gives a table whose entries write into the caller's
 * structures; readCommandLine matches arguments against such a table and runs the entries'
 * actions, and commandOptionsHelp prints the same table. Steps work alike: kStepForms feeds both
 * parseDialogStep and dialogStepsHelp, so parser and help stay in step. frontEndMain runs a
 * program's body with usable standard streams and turns exceptions and lost output into messages
 * and an exit status.
 */
#include "host/DialogCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <system_error>

#include "base/FileDescriptor.h"
#include "host/DialogReport.h"

// A value that is not set leaves the variable as the process inherited it; one that is set
// replaces it.
void setPanelEnvironment(const PanelEnvironment& environment) {
    if (environment.languages) setenv("PDE_LANGUAGES", environment.languages->c_str(), 1);
    if (environment.systemEncoding)
        setenv("PDE_SYSTEM_ENCODING", environment.systemEncoding->c_str(), 1);
}

// The actions keep the two pointers, so both structures must outlive the table and stay where they
// are. The closing true marks options for which readCommandLine refuses an empty value.
std::vector<CommandOption> sharedDialogOptions(DialogOptions* o, PanelEnvironment* e) {
    return {
        {nullptr, "--bundle", "DIR", "the plug-in bundle (default: the installed one)",
         [o](const std::string& v) { o->bundle = v; }, true},
        {nullptr, "--ppd", "FILE", "the job's PPD file", [o](const std::string& v) { o->ppd = v; },
         true},
        {nullptr, "--printer", "ID", "the printer's identifier (default: Office_MFP)",
         [o](const std::string& v) { o->printer = v; }},
        {nullptr, "--no-constraints", nullptr, "a dialog that checks no PPD constraints",
         [o](const std::string&) { o->checksConstraints = false; }},
        {nullptr, "--settings", "FILE",
         "the job's print settings: a JSON object, read, then written back",
         [o](const std::string& v) { o->settingsFile = v; }, true},
        {nullptr, "--lang", "LIST", "the user's languages, colon-separated (ja:en)",
         [e](const std::string& v) { e->languages = v; }},
        {nullptr, "--system-encoding", "NAME",
         "the encoding of the codes' bytes (UTF-8, Shift_JIS, ...)",
         [e](const std::string& v) { e->systemEncoding = v; }},
    };
}

// Works from left to right and applies each option as soon as it is read. A failure therefore
// leaves the earlier options applied, and of a repeated option that stores its value the last one
// counts. Help ends the reading at once, so arguments after it are not checked.
Result<CommandLine> readCommandLine(int argc, char** argv,
                                    const std::vector<CommandOption>& table) {
    CommandLine line;
    bool onlyOperands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is an operand, and so is everything after "--", even when it begins with a
        // dash.
        if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
            line.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            line.help = true;
            return line;
        }
        const CommandOption* option = nullptr;
        std::string value;
        bool inlineValue = false;
        for (const CommandOption& candidate : table) {
            const std::string name = candidate.longName;
            // Names must match in full; abbreviations are not accepted. The short form matches
            // only by itself, so its value has to be the next argument.
            if (arg == name || (candidate.shortName && arg == candidate.shortName)) {
                option = &candidate;
            } else if (candidate.value && arg.starts_with(name + "=")) {
                option = &candidate;
                // Cuts at the "=" after the name, so later ones stay in the value: "--ppd=a=b" has
                // a name of 5 characters, and the value from position 6 is "a=b".
                value = arg.substr(name.size() + 1);
                inlineValue = true;
            }
            if (option) break;
        }
        if (!option) return Failure{"unknown option '" + arg + "'"};
        if (option->value && !inlineValue) {
            if (i + 1 >= argc) return Failure{arg + " needs a value (" + option->value + ")"};
            // The next argument is taken whatever it looks like: "--ppd --lang" names a file
            // "--lang". Advancing i keeps it from being read again as an option.
            value = argv[++i];
        } else if (!option->value && inlineValue) {
            return Failure{arg + " takes no value"};
        }
        if (option->nonEmpty && value.empty()) {
            // Names the option without its "=", so "--ppd=" is reported as "--ppd needs a FILE,
            // not an empty value".
            const std::string given = inlineValue ? arg.substr(0, arg.find('=')) : arg;
            return Failure{given + " needs a " + option->value + ", not an empty value"};
        }
        option->apply(value);
    }
    return line;
}

std::string commandOptionsHelp(const std::vector<CommandOption>& table) {
    std::string text;
    for (const CommandOption& option : table) {
        std::string names = option.shortName ? std::string(option.shortName) + ", " : "    ";
        names += option.longName;
        if (option.value) names += std::string(" ") + option.value;
        char line[200];
        // Two spaces, 27 for the names and one more put the help text after 30 characters, where
        // the closing --help line has its own. "    --system-encoding NAME" takes 26 and still
        // fits; longer names push their text to the right. The buffer holds 199 characters with
        // the newline, so an entry has to stay below that.
        std::snprintf(line, sizeof line, "  %-27s %s\n", names.c_str(), option.help);
        text += line;
    }
    return text + "  -h, --help                  show this text\n";
}

namespace {

// One kind of step: the word before the first colon, what it stands for, and the shape of what
// follows. The shape selects the case in readStep that checks the argument, so a new shape needs a
// case there.
struct StepForm {
    std::string_view name;
    DialogStep::Kind kind;
    enum Arguments { None, Button, Field, FieldAndText, OptionAndChoice } arguments;
    std::string_view help;
};
constexpr StepForm kStepForms[] = {
    {"click", DialogStep::Kind::Click, StepForm::Button,
     "click:CONTROL       click holdButton, mainCodeCB or subCodeCB"},
    {"type", DialogStep::Kind::Type, StepForm::FieldAndText,
     "type:FIELD:TEXT     type TEXT into mainCodeText or subCodeText, a character at a time"},
    {"paste", DialogStep::Kind::Paste, StepForm::FieldAndText,
     "paste:FIELD:TEXT    paste TEXT into the field at once"},
    {"select-all", DialogStep::Kind::SelectAll, StepForm::Field,
     "select-all:FIELD    select the field's whole text"},
    {"backspace", DialogStep::Kind::Backspace, StepForm::Field,
     "backspace:FIELD     delete the selection, or the character before the caret"},
    {"delete", DialogStep::Kind::Delete, StepForm::Field,
     "delete:FIELD        delete the selection, or the character after the caret"},
    {"view", DialogStep::Kind::View, StepForm::None,
     "view                the host asks for the view"},
    {"show", DialogStep::Kind::Show, StepForm::None,
     "show                the host shows the panel"},
    {"restore", DialogStep::Kind::Restore, StepForm::None,
     "restore             the host asks the panel to restore its values"},
    {"save", DialogStep::Kind::Save, StepForm::None,
     "save                the host asks the panel to save its values"},
    {"print", DialogStep::Kind::Print, StepForm::None,
     "print               the user prints (the host asks shouldPrint)"},
    {"summary", DialogStep::Kind::Summary, StepForm::None,
     "summary             the host asks for the summary and shows it"},
    {"hide", DialogStep::Kind::Hide, StepForm::None,
     "hide                the host asks shouldHide"},
    {"ppd-change", DialogStep::Kind::PPDChange, StepForm::OptionAndChoice,
     "ppd-change:OPTION:CHOICE  the host tells of a PPD option change"},
};

template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    return std::ranges::find(names, name) != std::end(names);
}

template <std::size_t N>
std::string listOf(const std::string_view (&names)[N]) {
    std::string list;
    for (std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

// The step `text` is; the reason, without the step, when it is none.
Result<DialogStep> readStep(std::string_view text) {
    // Only the first colon ends the name. In "type:mainCodeText:a:b" the name is "type" and the
    // rest "mainCodeText:a:b".
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    // Without this test a step with no colon would be its own argument: npos + 1 wraps to 0, and
    // substr(0) is the whole text.
    const std::string_view rest = colon == std::string_view::npos ? std::string_view()
                                                                  : text.substr(colon + 1);
    const StepForm* form = nullptr;
    for (const StepForm& candidate : kStepForms)
        if (candidate.name == name) form = &candidate;
    if (!form) return Failure{"unknown step (see --help)"};

    // The last member keeps the step as it was written.
    DialogStep step{form->kind, {}, {}, {}, std::string(text)};
    // Tells "view" from "view:", whose rest is empty as well; the second is refused.
    const bool hasArgument = colon != std::string_view::npos;
    switch (form->arguments) {
    case StepForm::None:
        if (hasArgument) return Failure{"takes no argument"};
        break;
    case StepForm::Button:
        if (!isOneOf(rest, kPanelButtons))
            return Failure{"unknown control (one of " + listOf(kPanelButtons) + ")"};
        step.control = rest;
        break;
    case StepForm::Field:
        if (!isOneOf(rest, kPanelFields))
            return Failure{"unknown field (one of " + listOf(kPanelFields) + ")"};
        step.control = rest;
        break;
    case StepForm::FieldAndText: {
        // The second colon ends the field, and later ones belong to the text: "mainCodeText:a:b"
        // types "a:b". An empty text is accepted, but its colon must be there.
        const std::size_t second = rest.find(':');
        const std::string_view field = rest.substr(0, second);
        if (!hasArgument || second == std::string_view::npos)
            return Failure{"needs a field and a text (" + std::string(name) + ":FIELD:TEXT)"};
        if (!isOneOf(field, kPanelFields))
            return Failure{"unknown field (one of " + listOf(kPanelFields) + ")"};
        step.control = field;
        step.text = rest.substr(second + 1);
        // Checked while reading, so that bytes which make no string are reported with their step
        // and not met later when the step is carried out.
        if (!NSString::fromUTF8(step.text)) return Failure{"the text is not valid UTF-8"};
        break;
    }
    case StepForm::OptionAndChoice: {
        const std::size_t second = rest.find(':');
        // The option must have a name, while the choice may be empty. Whether the PPD knows either
        // is not checked here.
        if (!hasArgument || second == std::string_view::npos || second == 0)
            return Failure{"needs an option and a choice (ppd-change:OPTION:CHOICE)"};
        step.text = rest.substr(0, second);
        step.choice = rest.substr(second + 1);
        break;
    }
    }
    return step;
}

}  // namespace

// Puts the step in front of readStep's reason, as in "step 'view:x': takes no argument".
Result<DialogStep> parseDialogStep(std::string_view text) {
    Result<DialogStep> step = readStep(text);
    if (!step) return Failure{"step '" + std::string(text) + "': " + step.reason()};
    return step;
}

std::string dialogStepsHelp() {
    std::string help;
    for (const StepForm& form : kStepForms) help += "  " + std::string(form.help) + "\n";
    return help;
}

// Looks beside the running program first: for /opt/x/bin/tool that is
// /opt/x/lib/billingcode/BillingCode.plugin. Where the link cannot be read or no such directory
// exists, `built` is returned without a check that it exists.
std::filesystem::path defaultBundle(const std::filesystem::path& built) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path installed =
            self.parent_path().parent_path() / "lib/billingcode/BillingCode.plugin";
        if (std::filesystem::is_directory(installed, error)) return installed;
    }
    return built;
}

namespace {

// Opens /dev/null on standard stream `fd` when it is closed.
void keepOpen(int fd, int flags) {
    // Only EBADF means that the number is closed; a stream that is open is left alone.
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
    // Without a standard stream here, the next file the program opens could get its number and
    // receive the program's messages.
    UniqueFd opened(open("/dev/null", flags | O_NOCTTY));
    if (opened.get() == fd)
        opened.release();  // the stream's own number: it stays open as the stream
    else if (opened)
        dup2(opened.get(), fd);
}

}  // namespace

// The status is the body's own, or 1 when it throws. Output that could not be written turns a 0
// into 1, so a caller does not take cut-off output for success.
int frontEndMain(const char* program, int argc, char** argv, int (*body)(int argc, char** argv)) {
    // In order: a closed one takes the lowest free number, which is the stream's own.
    keepOpen(STDIN_FILENO, O_RDONLY);
    // Open for reading only, so writing to a stdout that was closed at the start still fails and
    // is reported below, where a writable /dev/null would swallow the output.
    keepOpen(STDOUT_FILENO, O_RDONLY);
    keepOpen(STDERR_FILENO, O_WRONLY);
    int status = 1;
    try {
        status = body(argc, argv);
    } catch (const std::exception& failure) {
        // Sends out what the body has printed first, so that the message follows it when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, visibleText(failure.what()).c_str());
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: stopped by an unexpected failure\n", program);
    }
    // stdout first: with the streams in step, std::cout's flush is stdout's and its errno lost.
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    // Taken before the flush of std::cout, which may change errno.
    const int why = errno;
    std::cout.flush();
    const bool streamFailed = !std::cout;
    // The error flag of stdout also tells of a write that failed earlier, when the last flush had
    // nothing left to do. No cause may be known then, and the message leaves it out.
    if (streamFailed || flushFailed || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: the output could not be written%s%s\n", program, why ? ": " : "",
                     why ? std::strerror(why) : "");
        // A failure status from the body is kept, as it says more than the lost output does.
        if (status == 0) status = 1;
    }
    return status;
}
