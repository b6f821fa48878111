// PPD files of CUPS: opening and closing them, and the two look-ups the printing services use.
//
// CUPS marks its PPD interface deprecated; this is the one module that calls it, so the warning
// is silenced here and nowhere else. The record types (ppd_file_t, ppd_option_t, ppd_choice_t)
// are read directly.
#pragma once

#include <memory>
#include <string>

#include <cups/ppd.h>

#include "base/Result.h"

struct PPDFileCloser {
    void operator()(ppd_file_t* ppd) const noexcept;
};
// An open PPD file, closed when the pointer goes.
using PPDFile = std::unique_ptr<ppd_file_t, PPDFileCloser>;

// Opens the PPD file at `path`; the path, libcups's reason and its line when it cannot.
[[nodiscard]] Result<PPDFile> openPPDFile(const std::string& path);
// The marked choice of option `keyword` in `ppd`, none when there is none or an argument is absent.
[[nodiscard]] ppd_choice_t* findMarkedChoice(ppd_file_t* ppd, const char* keyword);
// The choice `keyword` of `option`, none when there is none or an argument is absent.
[[nodiscard]] ppd_choice_t* findChoice(ppd_option_t* option, const char* keyword);
