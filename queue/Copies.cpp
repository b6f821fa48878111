/*
 * Decides from a document's final MIME type how many copies to count: one if the type is held to
 * carry every copy itself, else the number asked for.
 */
#include "queue/Copies.h"

#include <algorithm>
#include <array>

#include "printcheck/Ascii.h"

namespace queue {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           printcheck::equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

bool documentHoldsEveryCopy(std::string_view type) noexcept {
    // MIME parameters ("; charset=...") do not change the format.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
    if (printcheck::equalsIgnoringCase(type, "application/vnd.cups-raster")) return true;
    // Any other non-image, such as "application/pdf" or an empty type, gives false, so
    // copiesPrinted goes by the number asked for.
    if (!startsWithIgnoringCase(type, "image/")) return false;
    // Images of one page: the printer is asked for the copies of each.
    static constexpr std::array<std::string_view, 5> kOnePage = {
        "image/gif", "image/jp2", "image/jpeg", "image/png", "image/tiff"};
    if (std::any_of(kOnePage.begin(), kOnePage.end(), [type](std::string_view one) {
            return printcheck::equalsIgnoringCase(type, one);
        }))
        return false;
    // Of the image types left, "image/pwg-raster" gives true and "image/x-bitmap" false.
    return !startsWithIgnoringCase(type, "image/x-");
}

std::int64_t copiesPrinted(std::string_view finalContentType, std::int64_t copiesAsked) noexcept {
    if (documentHoldsEveryCopy(finalContentType)) return 1;
    // Zero or a negative number counts as one copy.
    return std::max<std::int64_t>(1, copiesAsked);
}

}  // namespace queue
