/*
 * Reaches one queue of the print server and sends files to it as jobs. CupsQueue::find makes the
 * object, and only returns it once the connection and the destination are both there, so fetchPPD
 * and print use them unchecked. Both share that one connection. Failures come back as a Result
 * whose text names the queue, the server or the file, with the reason CUPS or the system gave.
 */
#include "host/CupsJob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cups/ppd.h>

#include "base/FileDescriptor.h"

namespace {

// Falls back to the name of the last status code, so that a message never ends in an empty reason.
std::string lastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : ippErrorString(cupsLastError());
}

}  // namespace

Result<std::unique_ptr<CupsQueue>> CupsQueue::find(const std::string& name) {
    std::unique_ptr<CupsQueue> queue(new CupsQueue());
    queue->name_ = name;
    const char* server = cupsServer();
    queue->server_ = server ? server : "";
    // A server that begins with "/" is a local socket's path and has no port; a host gets one, as
    // in "localhost:631". The text is made before the first check because the messages below quote
    // it.
    if (server && server[0] != '/') queue->server_ += ":" + std::to_string(ippPort());
    if (name.empty()) return Failure{"no queue named"};

    queue->http_.reset(
        httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
    if (!queue->http_) {
        // Kept at once, since building the message could change errno. When it is 0, the reason is
        // taken from CUPS instead.
        const int cause = errno;
        return Failure{"cannot reach the print server at " + queue->server_ + " (" +
                       (cause ? systemErrorText(cause) : lastCupsError()) + "); is cupsd running?"};
    }
    queue->dest_.reset(cupsGetNamedDest(queue->http_.get(), name.c_str(), nullptr));
    if (!queue->dest_) {
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return Failure{"the print server at " + queue->server_ + " has no queue '" + name +
                           "'"};
        return Failure{"cannot look up queue '" + name + "' on the print server at " +
                       queue->server_ + ": " + lastCupsError()};
    }
    return queue;
}

CupsQueue::~CupsQueue() {
    // The PPD is a temporary file that cupsGetPPD2 made and left to its caller to delete. The
    // error_code form keeps a failed removal from throwing out of the destructor.
    if (ppd_) {
        std::error_code ignored;
        std::filesystem::remove(*ppd_, ignored);
    }
}

// The file is fetched once and belongs to the queue: the returned path is good only while this
// object lives. The answer that there is no PPD is not kept, so a later call asks the server
// again.
Result<std::optional<std::filesystem::path>> CupsQueue::fetchPPD() {
    if (ppd_) return ppd_;
        // cupsGetPPD2 belongs to CUPS's deprecated PPD interface, as the dialog's PPD record does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const char* file = cupsGetPPD2(http_.get(), name_.c_str());
#pragma GCC diagnostic pop
    if (!file) {
        // A queue without a PPD (a driverless or raw queue) answers "not found".
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            return Failure{"cannot fetch the PPD file of queue '" + name_ +
                           "': " + lastCupsError()};
        return std::optional<std::filesystem::path>();
    }
    ppd_ = file;
    return ppd_;
}

Result<int> CupsQueue::print(const std::filesystem::path& file, const std::string& title,
                             const CupsJobOptions& options) {
    const UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // Checked before the server is asked for anything, so an unreadable file leaves no job behind.
    if (!in) return Failure{file.string() + ": " + systemErrorText(errno)};

    CupsOptions list;
    for (const auto& [name, value] : options) list.add(name, value);

    const CupsDestInfo info(cupsCopyDestInfo(http_.get(), dest_.get()));
    if (!info) return Failure{"cannot read queue '" + name_ + "': " + lastCupsError()};
    int job = 0;
    if (cupsCreateDestJob(http_.get(), dest_.get(), info.get(), &job, title.c_str(), list.count(),
                          list.list()) != IPP_STATUS_OK ||
        job <= 0)
        return Failure{"queue '" + name_ + "' refused the job: " + lastCupsError()};
    const std::string document = file.filename().string();
    if (cupsStartDestDocument(http_.get(), dest_.get(), info.get(), job, document.c_str(),
                              CUPS_FORMAT_AUTO, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        // Read before the cancel, which is a request of its own and would replace CUPS's last
        // error.
        const std::string why = lastCupsError();
        (void)cupsCancelDestJob(http_.get(), dest_.get(), job);
        return Failure{"queue '" + name_ + "' refused the document: " + why};
    }
    char buffer[65536];
    // Holds the first failure, of reading or of sending; empty after the loop means the whole file
    // went out.
    std::string readError;
    for (;;) {
        const Result<std::size_t> got = readSome(in.get(), buffer, sizeof buffer);
        if (!got) {
            readError = file.string() + ": " + got.reason();
            break;
        }
        if (*got == 0) break;
        if (cupsWriteRequestData(http_.get(), buffer, *got) != HTTP_STATUS_CONTINUE) {
            readError = "sending the document to queue '" + name_ + "' failed: " + lastCupsError();
            break;
        }
    }
    // Called after a failed loop too: the document request has to be ended before the same
    // connection can carry the cancel.
    const ipp_status_t finished = cupsFinishDestDocument(http_.get(), dest_.get(), info.get());
    if (!readError.empty()) {
        (void)cupsCancelDestJob(http_.get(), dest_.get(), job);
        return Failure{readError};
    }
    // The status codes up to this one are successes, some with options ignored or in conflict.
    if (finished > IPP_STATUS_OK_CONFLICTING)
        return Failure{"queue '" + name_ + "' did not take the document: " + lastCupsError()};
    return job;
}
