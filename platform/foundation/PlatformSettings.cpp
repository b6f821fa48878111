/*
 * Reads settings from the environment and splits colon-separated lists, treating an empty value or
 * item as absent.
 */
#include "platform/foundation/PlatformSettings.h"

#include <algorithm>
#include <cstdlib>

std::optional<std::string> platformSetting(const char* name) {
    const char* value = name ? std::getenv(name) : nullptr;
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string systemVersionFilePath() {
    return platformSetting("PDE_SYSTEM_VERSION_FILE").value_or(kDefaultSystemVersionFile);
}

// The parts point into the caller's text, which must outlive them. "a::b" gives "a" and "b".
std::vector<std::string_view> colonList(std::string_view list) {
    std::vector<std::string_view> parts;
    while (!list.empty()) {
        std::size_t colon = std::min(list.find(':'), list.size());
        if (colon > 0) parts.push_back(list.substr(0, colon));
        // The last item may have no colon after it, hence the cap.
        list.remove_prefix(std::min(colon + 1, list.size()));
    }
    return parts;
}
