/*
 * Wraps libcups's PPD calls: an opened record goes into an owning pointer, a failed open becomes a
 * message, and the look-ups return null for absent arguments.
 */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "platform/printing/PPDFile.h"

void PPDFileCloser::operator()(ppd_file_t* ppd) const noexcept {
    if (ppd) ppdClose(ppd);
}

Result<PPDFile> openPPDFile(const std::string& path) {
    PPDFile ppd(ppdOpenFile(path.c_str()));
    if (ppd) return ppd;
    int line = 0;
    // Must directly follow the failed open: libcups keeps only its latest status and line.
    const ppd_status_t status = ppdLastError(&line);
    return Failure{path + ": " + ppdErrorString(status) + " (line " + std::to_string(line) + ")"};
}

ppd_choice_t* findMarkedChoice(ppd_file_t* ppd, const char* keyword) {
    return ppd && keyword ? ppdFindMarkedChoice(ppd, keyword) : nullptr;
}

ppd_choice_t* findChoice(ppd_option_t* option, const char* keyword) {
    return option && keyword ? ppdFindChoice(option, keyword) : nullptr;
}

#pragma GCC diagnostic pop
