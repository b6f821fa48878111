#include "cupsfilter/QueuePpd.h"

#include <unistd.h>

#include <memory>

// libcups's PPD interface is deprecated; the filter opts into it here and nowhere else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace {

struct CupsFileCloser {
    void operator()(cups_file_t* file) const noexcept { cupsFileClose(file); }
};
struct PpdCloser {
    void operator()(ppd_file_t* ppd) const noexcept { ppdClose(ppd); }
};

}  // namespace

Result<std::optional<std::string>> readPpdAttribute(int fd, const char* keyword) {
    // cupsFileOpenFd owns the descriptor once it succeeds: cupsFileClose closes it.
    std::unique_ptr<cups_file_t, CupsFileCloser> file(cupsFileOpenFd(fd, "r"));
    if (!file) {
        close(fd);
        return Failure{"libcups cannot open it"};
    }
    const std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpen2(file.get()));
    if (!ppd) {
        int line = 0;
        const ppd_status_t status = ppdLastError(&line);
        return Failure{std::string("libcups refuses it: ") + ppdErrorString(status) + " at line " +
                       std::to_string(line)};
    }
    const ppd_attr_t* attribute = ppdFindAttr(ppd.get(), keyword, nullptr);
    if (!attribute) return std::optional<std::string>();
    return std::optional<std::string>(attribute->value ? attribute->value : "");
}

#pragma GCC diagnostic pop
