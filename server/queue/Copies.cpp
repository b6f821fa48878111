#include "queue/Copies.h"

#include <algorithm>
#include <array>

#include "base/Text.h"

namespace queue {

bool documentHoldsEveryCopy(std::string_view type) noexcept {
    // MIME parameters ("; charset=...") do not change the format.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    if (base::equalsIgnoringCase(type, "application/vnd.cups-raster")) return true;
    if (!base::startsWithIgnoringCase(type, "image/")) return false;
    // Images of one page: the printer is asked for the copies of each.
    static constexpr std::array<std::string_view, 5> kOnePage = {
        "image/gif", "image/jp2", "image/jpeg", "image/png", "image/tiff"};
    if (std::any_of(kOnePage.begin(), kOnePage.end(),
                    [type](std::string_view one) { return base::equalsIgnoringCase(type, one); }))
        return false;
    return !base::startsWithIgnoringCase(type, "image/x-");
}

std::int64_t copiesPrinted(std::string_view finalContentType, std::int64_t copiesAsked) noexcept {
    if (documentHoldsEveryCopy(finalContentType)) return 1;
    return std::max<std::int64_t>(1, copiesAsked);
}

}  // namespace queue
