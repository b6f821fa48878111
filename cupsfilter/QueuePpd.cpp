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

PpdAttributeRead readPpdAttribute(int fd, const char* keyword) {
    PpdAttributeRead read;
    // cupsFileOpenFd owns the descriptor once it succeeds: cupsFileClose closes it.
    std::unique_ptr<cups_file_t, CupsFileCloser> file(cupsFileOpenFd(fd, "r"));
    if (!file) {
        close(fd);
        read.error = "libcups cannot open it";
        return read;
    }
    const std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpen2(file.get()));
    if (!ppd) {
        int line = 0;
        const ppd_status_t status = ppdLastError(&line);
        read.error = std::string("libcups refuses it: ") + ppdErrorString(status) + " at line " +
                     std::to_string(line);
        return read;
    }
    read.parsed = true;
    if (const ppd_attr_t* attribute = ppdFindAttr(ppd.get(), keyword, nullptr))
        read.value = attribute->value ? attribute->value : "";
    return read;
}

#pragma GCC diagnostic pop
