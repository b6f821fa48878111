/*
 * Reads print jobs from a CUPS server over IPP. A server name becomes a ServerAddress, connectTo
 * opens a connection to it, and that connection then carries the queries for one job or for a
 * user's finished jobs. Both queries ask for the same attributes and build their JobFacts through
 * one decoder, which walks the response with libcups' own cursor. A failed query is described from
 * libcups' last error, so that error has to be read before the same thread makes another request.
 */
#include "prompt/PrintServer.h"

#include <cstdlib>
#include <iterator>

namespace prompt {

namespace {

// libcups asks this every half second while a read waits: 0 ends the wait.
int keepWaitingCallback(http_t*, void* data) {
    const auto* keepWaiting = static_cast<const KeepWaiting*>(data);
    return (*keepWaiting)() ? 1 : 0;
}

// The text of an attribute, "" when it is missing.
std::string text(ipp_attribute_t* attribute) {
    // ippGetString is null for a value that is not a string, too; a std::string must not be built
    // from null.
    const char* value = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return value ? value : "";
}

// Both queries request this list. A name added here also needs a branch in factsFrom, which passes
// over names it does not know.
constexpr const char* kJobAttributes[] = {
    "job-id",           "job-state",       "job-state-reasons",         "job-printer-state-message",
    "job-name",         "job-printer-uri", "job-originating-user-name", "time-at-creation",
    "time-at-completed"};

// The facts of the job whose attributes run from `first` up to the next separator or the end;
// `*next` is the attribute after them.
JobFacts factsFrom(ipp_t* response, ipp_attribute_t* first, ipp_attribute_t** next) {
    JobFacts facts;
    ipp_attribute_t* a = first;
    // An attribute without a name separates two groups, so it ends the job. The cursor lives in
    // the response: the caller goes on from where this loop stops.
    for (; a && ippGetName(a); a = ippNextAttribute(response)) {
        const std::string name = ippGetName(a);
        if (name == "job-id") {
            facts.id = ippGetInteger(a, 0);
        } else if (name == "job-state") {
            // The IPP number is cast as it stands, so the enumerators of JobState have to equal
            // IPP's job-state values.
            facts.state = static_cast<JobState>(ippGetInteger(a, 0));
        } else if (name == "job-state-reasons") {
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* reason = ippGetString(a, i, nullptr))
                    facts.reasons.push_back(reason);
        } else if (name == "job-printer-state-message") {
            facts.message = text(a);
        } else if (name == "job-name") {
            facts.title = text(a);
        } else if (name == "job-printer-uri") {
            const std::string uri = text(a);
            facts.queue = uri.substr(uri.rfind('/') + 1);
        } else if (name == "job-originating-user-name") {
            facts.owner = text(a);
        } else if (name == "time-at-creation" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            facts.createdAt = ippGetInteger(a, 0);
        } else if (name == "time-at-completed" && ippGetValueTag(a) == IPP_TAG_INTEGER) {
            // An unfinished job carries a no-value tag here instead of an integer; the tag check
            // then leaves completedAt at its default.
            facts.completedAt = ippGetInteger(a, 0);
        }
    }
    *next = a;
    return facts;
}

}  // namespace

std::string ServerAddress::text() const {
    if (port == 0) return host;
    // Brackets keep the colons of an IPv6 address apart from the port: "::1" with 631 gives
    // "[::1]:631".
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

Result<ServerAddress> serverAddress(const std::string& server) {
    std::string named = server.empty() ? std::string(cupsServer() ? cupsServer() : "") : server;
    if (named.empty()) return Failure{"no print server is named", FailureKind::InvalidInput};
    // A path names a local socket and has no port. This has to come before the cut at the first
    // slash, which would leave nothing of it.
    if (named.front() == '/') return ServerAddress{named, 0};
    // "host:port/version=1.1", as client.conf may say it
    if (const std::size_t slash = named.find('/'); slash != std::string::npos) named.resize(slash);
    ServerAddress address{named, ippPort()};
    std::string port;
    if (named.front() == '[') {
        const std::size_t close = named.find(']');
        if (close == std::string::npos)
            return Failure{"print server " + server + ": no ']' after the address",
                           FailureKind::InvalidInput};
        // For "[::1]:8631", close is 4: the host is the 3 characters from 1, "::1", and the port
        // starts at 6, "8631".
        address.host = named.substr(1, close - 1);
        if (close + 1 < named.size()) {
            if (named[close + 1] != ':')
                return Failure{"print server " + server + ": no ':' before the port",
                               FailureKind::InvalidInput};
            port = named.substr(close + 2);
        }
    } else if (const std::size_t colon = named.rfind(':');
               colon != std::string::npos && named.find(':') == colon) {
        // Just one colon means host and port. An unbracketed "fe80::1" has more, so it stays whole
        // as the host with the default port.
        address.host = named.substr(0, colon);
        port = named.substr(colon + 1);
    }
    // A colon at the end with no port after it is refused, not read as the default port.
    if (!port.empty() || named.back() == ':') {
        char* end = nullptr;
        // strtol stops at the first character it cannot use, so "631x" fails on *end; a number too
        // large for long comes back as LONG_MAX and fails the range check.
        const long number = std::strtol(port.c_str(), &end, 10);
        if (port.empty() || *end != '\0' || number < 1 || number > 65535)
            return Failure{"print server " + server + ": bad port \"" + port + "\"",
                           FailureKind::InvalidInput};
        address.port = static_cast<int>(number);
    }
    // ":631" and "[]" get this far with an empty host.
    if (address.host.empty())
        return Failure{"print server " + server + ": no host", FailureKind::InvalidInput};
    return address;
}

Result<Connection> connectTo(const ServerAddress& address, std::chrono::milliseconds limit,
                             int* cancel, KeepWaiting* keepWaiting) {
    // The limit covers connecting alone; setting *cancel to non-zero ends the attempt sooner.
    Connection http(httpConnect2(address.host.c_str(), address.port, nullptr, AF_UNSPEC,
                                 cupsEncryption(), 1, static_cast<int>(limit.count()), cancel));
    if (!http)
        return Failure{
            "cannot reach the print server " + address.text() + ": " + cupsLastErrorString(),
            FailureKind::Unavailable};
    // The connection keeps the bare pointer, so *keepWaiting has to outlive it.
    if (keepWaiting) httpSetTimeout(http.get(), 0.5, keepWaitingCallback, keepWaiting);
    return http;
}

const char* stateName(JobState state) noexcept {
    switch (state) {
    case JobState::Gone:
        return "gone";
    case JobState::Pending:
        return "pending";
    case JobState::Held:
        return "held";
    case JobState::Processing:
        return "processing";
    case JobState::Stopped:
        return "stopped";
    case JobState::Canceled:
        return "canceled";
    case JobState::Aborted:
        return "aborted";
    case JobState::Completed:
        return "completed";
    }
    // Reached by a number outside the enumerators, which factsFrom can cast from an answer.
    return "unknown";
}

Failure lastRequestFailure(const std::string& what) {
    // libcups keeps the last error per thread: call this on the thread that made the request.
    const ipp_status_t status = cupsLastError();
    FailureKind kind = FailureKind::Other;
    if (status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
        status == IPP_STATUS_ERROR_NOT_AUTHENTICATED)
        kind = FailureKind::Permission;
    else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
             status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_TIMEOUT)
        kind = FailureKind::Unavailable;
    else if (status == IPP_STATUS_ERROR_NOT_FOUND)
        kind = FailureKind::NotFound;
    const char* said = cupsLastErrorString();
    return Failure{what + ": " + (said && *said ? said : ippErrorString(status)), kind};
}

Result<JobFacts> jobFacts(http_t* http, const std::string& user, int id) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
    // cupsDoRequest frees the request, whatever the outcome. The response is the caller's to
    // delete, and ippDelete accepts null.
    ipp_t* response = cupsDoRequest(http, request, "/");
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
        ippDelete(response);
        // A job the server does not know is an answer, not a failure: the facts hold the id and
        // otherwise their defaults.
        JobFacts gone;
        gone.id = id;
        return gone;
    }
    // This is the highest of IPP's success codes, so anything above it is an error.
    if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(response);
        return lastRequestFailure("Get-Job-Attributes of job " + std::to_string(id));
    }
    // The operation attributes come before the job's group and are skipped.
    ipp_attribute_t* first = ippFirstAttribute(response);
    while (first && ippGetGroupTag(first) != IPP_TAG_JOB) first = ippNextAttribute(response);
    ipp_attribute_t* next = nullptr;
    JobFacts facts = first ? factsFrom(response, first, &next) : JobFacts{};
    // The id asked for is set even when the response has no job group.
    facts.id = id;
    ippDelete(response);
    return facts;
}

Result<std::vector<JobFacts>> finishedJobs(http_t* http, const std::string& user) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.c_str());
    // In IPP, "completed" takes in canceled and aborted jobs as well; my-jobs narrows the list to
    // the requesting user.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "completed");
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(response);
        return lastRequestFailure("Get-Jobs of " + user + "'s finished jobs");
    }
    std::vector<JobFacts> jobs;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a;) {
        if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a)) {
            a = ippNextAttribute(response);
            continue;
        }
        ipp_attribute_t* next = nullptr;
        jobs.push_back(factsFrom(response, a, &next));
        // factsFrom stopped at a separator, so step past it to the next job; null means that the
        // response has ended.
        a = next ? ippNextAttribute(response) : nullptr;
    }
    ippDelete(response);
    return jobs;
}

}  // namespace prompt
