// Printing a file to a CUPS queue, as a print dialog does when its Print button is pressed: the
// queue is looked up on the print server that CUPS_SERVER and the client configuration choose
// (a local socket, this machine or another), its PPD file is fetched for the dialog, and the
// file goes to it as a job whose options are the job's settings.
//
// Use: find() the queue first, before anything is written, so that a missing queue or server
// stops the dialog before it starts; then fetchPPD() and, after the dialog, print().
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "host/CupsHandles.h"

using CupsJobOptions = std::vector<std::pair<std::string, std::string>>;

class CupsQueue {
public:
    // Connects to the print server and finds queue `name` there. The reason when the server
    // cannot be reached or has no such queue.
    [[nodiscard]] static Result<std::unique_ptr<CupsQueue>> find(const std::string& name);
    ~CupsQueue();
    CupsQueue(const CupsQueue&) = delete;
    CupsQueue& operator=(const CupsQueue&) = delete;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    // The print server as CUPS names it: a host (with its port) or a local socket's path.
    [[nodiscard]] const std::string& server() const noexcept { return server_; }

    // The queue's PPD file, fetched into a temporary file that is removed with this object;
    // none for a queue without one. The reason when fetching failed.
    [[nodiscard]] Result<std::optional<std::filesystem::path>> fetchPPD();

    // Sends `file` as a job titled `title` with `options` as the job's options (attributes the
    // queue's filters find in their options argument). The job's number, or the reason.
    [[nodiscard]] Result<int> print(const std::filesystem::path& file, const std::string& title,
                                    const CupsJobOptions& options);

private:
    CupsQueue() = default;

    std::string name_, server_;
    CupsConnection http_;
    CupsDest dest_;
    std::optional<std::filesystem::path> ppd_;  // the fetched PPD's temporary file
};
