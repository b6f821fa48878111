// The command line of the dialog's front ends: the options they share (the bundle, the PPD, the
// printer, constraints, the settings file, languages, the system encoding), read the same way
// everywhere (--name VALUE or --name=VALUE, "--" ends the options), and their help lines.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/PrintDialog.h"

struct CommandOption {
    const char* shortName;  // may be null
    const char* longName;
    const char* value;  // the value's name; null: the option takes no value
    const char* help;
    std::function<void(const std::string& value)> apply;
};

// The options every front end shares, each setting its part of `*options` (which must outlive
// the table).
[[nodiscard]] std::vector<CommandOption> sharedDialogOptions(DialogOptions* options);

// Reads `argv` against `table`: options are applied in order, every other argument (and all after
// "--") goes to `*operands`. "-h" and "--help" set `*help` and stop. False with the reason for an
// unknown option, a missing value or a value given to an option that takes none.
[[nodiscard]] bool readCommandLine(int argc, char** argv, const std::vector<CommandOption>& table,
                                   std::vector<std::string>* operands, bool* help,
                                   std::string* error);
// The help lines of `table`, then "-h, --help".
[[nodiscard]] std::string commandOptionsHelp(const std::vector<CommandOption>& table);

// The bundle installed beside the running program (PREFIX/lib/billingcode/BillingCode.plugin),
// else `built`.
[[nodiscard]] std::filesystem::path defaultBundle(const std::filesystem::path& built);
