// Amounts of money as the journal keeps them: integer minor units of an ISO 4217 currency (cents
// of "EUR"), never a floating-point number, and their text ("12.34") for the report and the
// backend's lines. Header only: the configuration's reader, the backend and the report all use
// it without linking the journal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace journal {

// How many decimals the minor unit of ISO 4217 currency `code` has: 0 (JPY), 3 (KWD), 4 (CLF)
// for the currencies listed here, 2 for every other code, the most common.
[[nodiscard]] constexpr int currencyDecimals(std::string_view code) noexcept {
    constexpr std::array<std::string_view, 17> kNone = {"BIF", "CLP", "DJF", "GNF", "ISK", "JPY",
                                                        "KMF", "KRW", "PYG", "RWF", "UGX", "UYI",
                                                        "VND", "VUV", "XAF", "XOF", "XPF"};
    constexpr std::array<std::string_view, 7> kThree = {"BHD", "IQD", "JOD", "KWD",
                                                        "LYD", "OMR", "TND"};
    constexpr std::array<std::string_view, 2> kFour = {"CLF", "UYW"};
    for (std::string_view none : kNone)
        if (code == none) return 0;
    for (std::string_view three : kThree)
        if (code == three) return 3;
    for (std::string_view four : kFour)
        if (code == four) return 4;
    return 2;
}

// Whether `code` has the form of an ISO 4217 code: three ASCII capital letters.
[[nodiscard]] constexpr bool isCurrencyCode(std::string_view code) noexcept {
    if (code.size() != 3) return false;
    for (char c : code)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

// `value` units of 10^-decimals as a decimal text: formatDecimal(1234, 2) is "12.34",
// formatDecimal(-5, 2) "-0.05", formatDecimal(7, 0) "7". Every int64 value, INT64_MIN too.
[[nodiscard]] inline std::string formatDecimal(std::int64_t value, int decimals) {
    // The magnitude as unsigned: -INT64_MIN does not fit an int64.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (decimals > 0) {
        const auto places = static_cast<std::size_t>(decimals);
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
    }
    return value < 0 ? "-" + digits : digits;
}

// `minorUnits` of `currency` as a decimal text, by the currency's decimals: "12.34" for 1234
// EUR cents, "1234" for 1234 JPY, "1.234" for 1234 KWD fils. The code itself is not added.
[[nodiscard]] inline std::string formatAmount(std::int64_t minorUnits, std::string_view currency) {
    return formatDecimal(minorUnits, currencyDecimals(currency));
}

}  // namespace journal
