/*
 * Turns a job's options and page count into impressions, sheets and colour impressions, then
 * prices them. The PrintLayout from layoutOf goes to printCounts with the pages, the copies and
 * whether number-up is already done, and the resulting PrintCounts go to amountOf. Nothing is kept
 * between calls, and a count or sum that overflows gives no result rather than a wrong one.
 */
#include "queue/Impressions.h"

#include <array>
#include <charconv>

#include "base/Text.h"

namespace queue {

using base::equalsIgnoringCase;
using base::startsWithIgnoringCase;

namespace {

// ceil(a / b) for a >= 0 and b >= 1, without the overflow of a + b - 1.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// a x b + sum, false when it does not fit.
bool addProduct(std::int64_t a, std::int64_t b, std::int64_t& sum) {
    std::int64_t product = 0;
    // When the addition overflows, the builtin still stores the wrapped value in sum, so a caller
    // must drop sum on false.
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(sum, product, &sum);
}

}  // namespace

PrintLayout layoutOf(const JobOptions& options) {
    PrintLayout layout;
    if (const char* sides = options.find("sides")) layout.sides = sides;
    if (const char* numberUp = options.find("number-up")) {
        const std::string_view text = numberUp;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a number of at least 1: "4" is taken, while "4up", "0" or an
        // overflowing value keeps the layout's default.
        if (error == std::errc() && end == text.data() + text.size() && value >= 1)
            layout.numberUp = value;
    }
    // ColorModel counts only when print-color-mode is absent; a print-color-mode that isColour
    // does not know still wins.
    if (const char* mode = options.find("print-color-mode"))
        layout.colorMode = mode;
    else if (const char* model = options.find("ColorModel"))
        layout.colorMode = model;
    if (const char* media = options.find("media")) layout.media = media;
    return layout;
}

bool isTwoSided(std::string_view sides) noexcept {
    return startsWithIgnoringCase(sides, "two-sided-");
}

bool isColour(std::string_view colorMode) noexcept {
    // print-color-mode's one colour keyword, then the ColorModel choices of colour that CUPS's
    // drivers and driverless PPDs give (Gray, KGray, Black, ... are not).
    static constexpr std::array<std::string_view, 7> kColour = {
        "color", "process-color", "RGB", "RGBW", "CMY", "CMYK", "KCMY"};
    for (std::string_view colour : kColour)
        if (equalsIgnoringCase(colorMode, colour)) return true;
    return false;
}

bool numberUpApplied(std::string_view finalContentType) noexcept {
    return !finalContentType.empty() && !startsWithIgnoringCase(finalContentType, "printer/");
}

std::optional<PrintCounts> printCounts(std::optional<std::int64_t> pages, const PrintLayout& layout,
                                       std::int64_t copies, bool numberUpDone) {
    if (!pages || *pages < 0 || copies < 0) return std::nullopt;
    // Sheets are rounded up per copy, as no two copies share one: 10 pages at number-up 4 make 3
    // impressions and, two-sided, 2 sheets, so 3 copies take 9 impressions and 6 sheets, not 5.
    const std::int64_t perCopy =
        numberUpDone ? *pages : ceilDiv(*pages, layout.numberUp < 1 ? 1 : layout.numberUp);
    const std::int64_t sheetsPerCopy = isTwoSided(layout.sides) ? ceilDiv(perCopy, 2) : perCopy;
    PrintCounts counts;
    if (__builtin_mul_overflow(perCopy, copies, &counts.impressions) ||
        __builtin_mul_overflow(sheetsPerCopy, copies, &counts.sheets))
        return std::nullopt;
    // Colour is all or nothing: the mode decides, not what each page holds.
    counts.colourImpressions = isColour(layout.colorMode) ? counts.impressions : 0;
    return counts;
}

Result<std::optional<std::int64_t>> amountOf(const PrintCounts& counts, const Prices& prices,
                                             int currencyDecimals) {
    // No price at all gives an empty amount, which differs from an amount of 0.
    if (!prices.any()) return std::optional<std::int64_t>();
    std::int64_t total = prices.perJob.value_or(0);
    if (!addProduct(counts.impressions, prices.perImpression.value_or(0), total) ||
        !addProduct(counts.sheets, prices.perSheet.value_or(0), total) ||
        !addProduct(counts.colourImpressions, prices.perColourImpression.value_or(0), total))
        return Failure{"the job's amount is too large to count (" +
                       std::to_string(counts.impressions) + " impressions, " +
                       std::to_string(counts.sheets) + " sheets)"};
    // Ten-thousandths to the currency's minor unit, half up (amounts are never negative).
    std::int64_t unit = 1;
    // With 2 currency decimals unit is 100: a total of 12349 gives 123, and 12350 gives 124.
    for (int d = currencyDecimals; d < kPriceDecimals; ++d) unit *= 10;
    return std::optional<std::int64_t>(total / unit + (total % unit * 2 >= unit ? 1 : 0));
}

}  // namespace queue
