// What a job prints, from its options and its pages: the sides of paper printed (impressions),
// the sheets, those of the impressions in colour, and what that costs at a queue's prices. Pure
// functions, for the backend's journal entry.
//
// The pages are those of the document the backend is given (queue/PageCounter.h), each copy
// once (queue/Copies.h: a document that holds every copy is one copy of itself). Where CUPS's
// filters made that document (FINAL_CONTENT_TYPE names its format), they laid out `number-up`
// pages on each side already (pdftopdf, pstops): each of its pages is one impression. A document
// that reaches the backend as the job gave it (a raw queue) still has every page, and the
// printer is asked for number-up (CUPS's IPP backend sends the job's options to a queue without
// a PPD): ceil(pages / number-up) impressions. Two-sided: ceil(impressions / 2) sheets of each
// copy; one-sided, or not given, a sheet for each impression.
//
// What the printer may do otherwise is not seen here: a printer that ignores number-up or
// sides (a simplex printer asked for two sides), collation, a banner page it adds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "queue/JobOptions.h"

namespace queue {

// What the job asked the printer for, as its options give it (empty: not given).
struct PrintLayout {
    std::string sides;          // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
    std::int64_t numberUp = 1;  // pages on each side; 1 when not given or not a number >= 1
    std::string colorMode;      // print-color-mode, else CUPS's older ColorModel
    std::string media;          // as given
};

// The layout the options ask for.
[[nodiscard]] PrintLayout layoutOf(const JobOptions& options);

// Whether `sides` prints both sides of a sheet ("two-sided-long-edge", "two-sided-short-edge").
[[nodiscard]] bool isTwoSided(std::string_view sides) noexcept;
// Whether the colour mode asks for colour: print-color-mode "color", or a ColorModel of colour
// (RGB, CMY, CMYK, ...). "auto", the monochrome modes and a mode not given print as the
// printer's default, which the backend does not know: not counted as colour.
[[nodiscard]] bool isColour(std::string_view colorMode) noexcept;

// Whether CUPS's filters made the document of format `finalContentType` (FINAL_CONTENT_TYPE),
// and so laid out number-up already: a format is named (not "printer/QUEUE", cupsd's word for
// the queue's own raw data, nor empty).
[[nodiscard]] bool numberUpApplied(std::string_view finalContentType) noexcept;

struct PrintCounts {
    std::int64_t impressions = 0;        // sides printed, every copy
    std::int64_t sheets = 0;             // sheets of paper, every copy
    std::int64_t colourImpressions = 0;  // of the impressions, those in colour
};

// What `pages` (of one copy of the document, as above) printed `copies` times make under
// `layout`; none when the pages are unknown, or a count would not fit an int64.
[[nodiscard]] std::optional<PrintCounts> printCounts(std::optional<std::int64_t> pages,
                                                     const PrintLayout& layout, std::int64_t copies,
                                                     bool numberUpDone);

// A queue's prices, in ten-thousandths of its currency's major unit (0.05 EUR is 500): every
// price may have four decimals, so that a price below the minor unit (half a cent a sheet) is
// kept exactly. None: not set.
inline constexpr int kPriceDecimals = 4;
struct Prices {
    std::optional<std::int64_t> perImpression;
    std::optional<std::int64_t> perSheet;
    // Added to perImpression for each impression in colour.
    std::optional<std::int64_t> perColourImpression;
    std::optional<std::int64_t> perJob;

    [[nodiscard]] bool any() const noexcept {
        return perImpression || perSheet || perColourImpression || perJob;
    }
};

// What `counts` cost at `prices`, in minor units of a currency of `currencyDecimals` (0 to 4):
// perJob + impressions x perImpression + sheets x perSheet + colour impressions x
// perColourImpression, the sum rounded once to the minor unit, half up. None when no price is
// set; a failure when the sum does not fit an int64.
[[nodiscard]] Result<std::optional<std::int64_t>> amountOf(const PrintCounts& counts,
                                                           const Prices& prices,
                                                           int currencyDecimals);

}  // namespace queue
