#include "host/DialogCommandLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

#include "host/DialogReport.h"

std::vector<CommandOption> sharedDialogOptions(DialogOptions* o) {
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
         [o](const std::string& v) { o->languages = v; }},
        {nullptr, "--system-encoding", "NAME",
         "the encoding of the codes' bytes (UTF-8, Shift_JIS, ...)",
         [o](const std::string& v) { o->systemEncoding = v; }},
    };
}

bool readCommandLine(int argc, char** argv, const std::vector<CommandOption>& table,
                     std::vector<std::string>* operands, bool* help, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    bool onlyOperands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
            operands->push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyOperands = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            *help = true;
            return true;
        }
        const CommandOption* option = nullptr;
        std::string value;
        bool inlineValue = false;
        for (const CommandOption& candidate : table) {
            const std::string name = candidate.longName;
            if (arg == name || (candidate.shortName && arg == candidate.shortName)) {
                option = &candidate;
            } else if (candidate.value && arg.starts_with(name + "=")) {
                option = &candidate;
                value = arg.substr(name.size() + 1);
                inlineValue = true;
            }
            if (option) break;
        }
        if (!option) return fail("unknown option '" + arg + "'");
        if (option->value && !inlineValue) {
            if (i + 1 >= argc) return fail(arg + " needs a value (" + option->value + ")");
            value = argv[++i];
        } else if (!option->value && inlineValue) {
            return fail(arg + " takes no value");
        }
        if (option->nonEmpty && value.empty()) {
            const std::string given = inlineValue ? arg.substr(0, arg.find('=')) : arg;
            return fail(given + " needs a " + option->value + ", not an empty value");
        }
        option->apply(value);
    }
    return true;
}

std::string commandOptionsHelp(const std::vector<CommandOption>& table) {
    std::string text;
    for (const CommandOption& option : table) {
        std::string names = option.shortName ? std::string(option.shortName) + ", " : "    ";
        names += option.longName;
        if (option.value) names += std::string(" ") + option.value;
        char line[200];
        std::snprintf(line, sizeof line, "  %-27s %s\n", names.c_str(), option.help);
        text += line;
    }
    return text + "  -h, --help                  show this text\n";
}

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
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
    const int opened = open("/dev/null", flags | O_NOCTTY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
    }
}

}  // namespace

int frontEndMain(const char* program, int argc, char** argv, int (*body)(int argc, char** argv)) {
    // In order: a closed one takes the lowest free number, which is the stream's own.
    keepOpen(STDIN_FILENO, O_RDONLY);
    keepOpen(STDOUT_FILENO, O_RDONLY);
    keepOpen(STDERR_FILENO, O_WRONLY);
    int status = 1;
    try {
        status = body(argc, argv);
    } catch (const std::exception& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, visibleText(failure.what()).c_str());
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: stopped by an unexpected failure\n", program);
    }
    // stdout first: with the streams in step, std::cout's flush is stdout's and its errno lost.
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int why = errno;
    std::cout.flush();
    const bool streamFailed = !std::cout;
    if (streamFailed || flushFailed || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: the output could not be written%s%s\n", program, why ? ": " : "",
                     why ? std::strerror(why) : "");
        if (status == 0) status = 1;
    }
    return status;
}
