// Which documents already hold every copy, so that the account does not count them twice.
#include "queue/Copies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

struct Case {
    std::string_view type;
    std::int64_t asked;
    std::int64_t printed;
};

// The formats CUPS's filters deliver to a backend, as FINAL_CONTENT_TYPE names them.
constexpr Case kCases[] = {
    {"image/pwg-raster", 3, 1},             // a driverless queue: the filters made the copies
    {"image/urf", 3, 1},                    // Apple raster, likewise
    {"application/vnd.cups-raster", 3, 1},  // a raster driver's input
    {"IMAGE/PWG-RASTER", 3, 1},             // MIME types ignore case
    {"image/pwg-raster; x=1", 3, 1},        // parameters do not change the format
    {"application/pdf", 3, 3},              // the printer makes the copies
    {"application/postscript", 3, 3},
    {"application/vnd.cups-raw", 2, 2},
    {"printer/Office", 4, 4},  // the queue's own language
    {"image/jpeg", 2, 2},      // an image of one page: the printer is asked for its copies
    {"image/png", 2, 2},
    {"image/x-bitmap", 2, 2},
    {"", 3, 3},  // no type given (a backend run by hand)
    {"application/pdf", 0, 1},
    {"application/pdf", -5, 1},   // never fewer than one
    {"image/pwg-rasterx", 3, 1},  // another multi-page image format: the filters' copies too
};

TEST(Copies, ThePrinterPrintsARasterOnceAndAnyOtherDocumentAsOftenAsAsked) {
    for (const Case& c : kCases)
        EXPECT_EQ(queue::copiesPrinted(c.type, c.asked), c.printed)
            << "type \"" << c.type << "\", " << c.asked << " asked";
}

}  // namespace
