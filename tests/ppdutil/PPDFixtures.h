// Test helpers: the PPD files of tests/data/ppdutil, opened through the platform, and the CUPS
// calls the tests make on them. CUPS marks its PPD interface deprecated; the warning is silenced
// here, around the calls, and nowhere else in the tests.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/printing/PPDFile.h"

// tray-sort-finisher.ppd: QZSort False/True (default False), QZTray Upper/Middle/Lower (default
// Middle), QZFinisher Off/Fold with the default keyword "Saddle", which no choice has. Latin-1.
inline constexpr char kOptionsPPD[] = "tray-sort-finisher.ppd";
// shiftjis-staple.ppd: QZStaple None/One/Two (default None) with Japanese texts, in Shift_JIS.
inline constexpr char kShiftJISPPD[] = "shiftjis-staple.ppd";

inline PPDFile openFixture(const char* name) {
    Result<PPDFile> ppd = openPPDFile(std::filesystem::path(BC_TEST_DATA) / "ppdutil" / name);
    EXPECT_TRUE(ppd) << ppd.reason();
    return ppd ? std::move(*ppd) : PPDFile();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

inline ppd_option_t* option(const PPDFile& ppd, const char* keyword) {
    ppd_option_t* found = ppd ? ppdFindOption(ppd.get(), keyword) : nullptr;
    EXPECT_NE(found, nullptr) << keyword;
    return found;
}

inline void markDefaults(const PPDFile& ppd) { ppdMarkDefaults(ppd.get()); }

inline void mark(const PPDFile& ppd, const char* keyword, const char* choice) {
    ppdMarkOption(ppd.get(), keyword, choice);
}

#pragma GCC diagnostic pop
