// The command line of the dialog's front ends: the options they share (the bundle, the PPD, the
// printer, constraints, the settings file, languages, the system encoding), read the same way
// everywhere (--name VALUE or --name=VALUE, "--" ends the options), and their help lines; the
// dialog's steps as they are written (parseDialogStep); the panel's environment the programs set
// (setPanelEnvironment); and the frame of their main functions (frontEndMain).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/PrintDialog.h"

// What the programs put in the environment for the panel before they open the dialog: the
// library itself never changes the environment.
struct PanelEnvironment {
    std::optional<std::string> languages;       // PDE_LANGUAGES
    std::optional<std::string> systemEncoding;  // PDE_SYSTEM_ENCODING
};

// Sets each variable that `environment` gives; one it does not give is left as it is.
void setPanelEnvironment(const PanelEnvironment& environment);

struct CommandOption {
    const char* shortName;  // may be null
    const char* longName;
    const char* value;  // the value's name; null: the option takes no value
    const char* help;
    std::function<void(const std::string& value)> apply;
    bool nonEmpty = false;  // the value names a file or folder: an empty one is refused
};

// The options every front end shares, each setting its part of `*options` or `*environment`
// (which must outlive the table).
[[nodiscard]] std::vector<CommandOption> sharedDialogOptions(DialogOptions* options,
                                                             PanelEnvironment* environment);

// What a command line holds besides its options.
struct CommandLine {
    std::vector<std::string> operands;  // in order
    bool help = false;                  // -h or --help was given
};

// Reads `argv` against `table`: options are applied in order, every other argument (and all after
// "--") is an operand. "-h" and "--help" set `help` and stop. The reason for an unknown option, a
// missing value, an empty value of a nonEmpty option, or a value given to an option that takes
// none.
[[nodiscard]] Result<CommandLine> readCommandLine(int argc, char** argv,
                                                  const std::vector<CommandOption>& table);
// The help lines of `table`, then "-h, --help".
[[nodiscard]] std::string commandOptionsHelp(const std::vector<CommandOption>& table);

// Reads a step ("click:mainCodeCB", "type:mainCodeText:A-1", "print", ...); the reason, naming
// the step, when it is not one. Control and field names are checked here too.
[[nodiscard]] Result<DialogStep> parseDialogStep(std::string_view text);
// The steps and their forms, one per line, for help texts.
[[nodiscard]] std::string dialogStepsHelp();

// The bundle installed beside the running program (PREFIX/lib/billingcode/BillingCode.plugin),
// else `built`.
[[nodiscard]] std::filesystem::path defaultBundle(const std::filesystem::path& built);

// Runs `body(argc, argv)` as the main function of the front end `program` ("pde-host") and gives
// the exit status to return from main. Before it, a standard stream that is closed is opened on
// /dev/null (standard output read-only, so that writing to it still fails), so that no file the
// program opens takes its place. A failure that escapes `body` (any exception) is reported as
// "PROGRAM: ..." on standard error, status 1. After it, standard output is flushed: when what
// was written to it could not be written, that is said on standard error and a status of 0
// becomes 1.
[[nodiscard]] int frontEndMain(const char* program, int argc, char** argv,
                               int (*body)(int argc, char** argv));
