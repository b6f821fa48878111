// The system-version probe: the integer of each component of ProductVersion is that of its
// leading decimal digits, so no blank, sign or other text before them counts as a number.
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/SystemVersionCases.h"

namespace {

using namespace system_version_cases;

TEST(SystemProbe, ComponentsTakeTheirLeadingDigitsOnly) {
    const SystemVersionCase cases[] = {
        {"10.5.3", 10, 5, 3, true},
        {"10.+5", 10, 0, 9, false},  // a sign is not a digit
        {"10.-5", 10, 0, 9, false},
        {"10. 5", 10, 0, 9, false},  // nor is a blank
        {"10.\t5", 10, 0, 9, false},
        {" 11.0", 0, 0, 9, false},  // a blank before the major too
        {"+11.0", 0, 0, 9, false},
        {"10.5a.7b", 10, 5, 7, true},  // digits up to the first other character
        {"10.05", 10, 5, 9, true},     // leading zeros are digits
        {"10..2", 10, 0, 2, false},    // an empty component is 0
        {"10.", 10, 0, 9, false},
        {"", 0, 8, 9, false},                  // one empty component: major only
        {"10.\xEF\xBC\x95", 10, 0, 9, false},  // FULLWIDTH DIGIT FIVE is not a decimal digit here
        // A run of digits past 32 bits saturates at INT32_MAX, whatever follows.
        {"99999999999.4", INT32_MAX, 4, 9, true},
        {"10.2147483648", 10, INT32_MAX, 9, true},
        {"10.2147483647", 10, INT32_MAX, 9, true},
        {"10.000000000000000000005", 10, 5, 9, true},  // zeros alone never saturate
    };
    expectProbes(cases);
}

}  // namespace
