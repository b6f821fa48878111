// Settings of the platform layer: values a deployment or a test gives through the environment.
//
//   PDE_SYSTEM_ENCODING       codeset that stands for the user's default 8-bit encoding
//   PDE_SYSTEM_VERSION_FILE   the system version file (default below)
//   PDE_LANGUAGES             the user's languages, colon-separated, before the locale variables
//   PDE_ICON_PATH             directories searched first for system icons, colon-separated
//
// Each is read when it is used, so a test may change it between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The value of setting `name`, none when it is unset or empty.
[[nodiscard]] std::optional<std::string> platformSetting(const char* name);

// The non-empty parts of a colon-separated list (a search path, a list of languages), in order.
[[nodiscard]] std::vector<std::string_view> colonList(std::string_view list);

inline constexpr char kDefaultSystemVersionFile[] =
    "/System/Library/CoreServices/SystemVersion.plist";

// The system version file: PDE_SYSTEM_VERSION_FILE, else the default above.
[[nodiscard]] std::string systemVersionFilePath();
