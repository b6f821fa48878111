// The CUPS handles the host holds, each owned by a std::unique_ptr with its closer, and a job's
// option list, which libcups keeps as a count and an array that are freed together.
#pragma once

#include <memory>
#include <string>

#include <cups/cups.h>

struct CupsConnectionCloser {
    void operator()(http_t* http) const noexcept { httpClose(http); }
};
struct CupsDestCloser {
    void operator()(cups_dest_t* dest) const noexcept { cupsFreeDests(1, dest); }
};
struct CupsDestInfoCloser {
    void operator()(cups_dinfo_t* info) const noexcept { cupsFreeDestInfo(info); }
};

using CupsConnection = std::unique_ptr<http_t, CupsConnectionCloser>;
using CupsDest = std::unique_ptr<cups_dest_t, CupsDestCloser>;
using CupsDestInfo = std::unique_ptr<cups_dinfo_t, CupsDestInfoCloser>;

// A list of job options (cupsAddOption's), freed when the holder goes.
class CupsOptions {
public:
    CupsOptions() = default;
    CupsOptions(const CupsOptions&) = delete;
    CupsOptions& operator=(const CupsOptions&) = delete;
    ~CupsOptions() { cupsFreeOptions(count_, list_); }

    // Adds option `name` with `value`, or gives an option already there the new value.
    void add(const std::string& name, const std::string& value) {
        count_ = cupsAddOption(name.c_str(), value.c_str(), count_, &list_);
    }
    [[nodiscard]] int count() const noexcept { return count_; }
    [[nodiscard]] cups_option_t* list() const noexcept { return list_; }

private:
    int count_ = 0;
    cups_option_t* list_ = nullptr;  // owned: cupsAddOption's array
};
