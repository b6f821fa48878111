#include "platform/foundation/PlatformSettings.h"

#include <cstdlib>

std::optional<std::string> platformSetting(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string systemVersionFilePath() {
    return platformSetting("PDE_SYSTEM_VERSION_FILE").value_or(kDefaultSystemVersionFile);
}
