/*
 * Finds, reads, releases and cancels jobs on a CUPS server over IPP, and decides from a job's
 * reasons and message whether it is held for its billing codes. A server name is parsed by
 * endpointOf and opened by connect; ask then sends a request, and jobsOf turns the answer's
 * attributes into HeldJob values. Release and cancel first go through heldJob, which reads the job
 * and hands back its open connection for the operation itself. Failures travel up as a Failure
 * with a kind, which becomes a Refusal at the end. CUPS keeps its last status as shared state, so
 * it has to be read before the next request replaces it.
 */
#include "heldjobs/HeldJobs.h"

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "printcheck/RecordKeys.h"

namespace heldjobs {

namespace {

struct ConnectionCloser {
    void operator()(http_t* http) const noexcept { httpClose(http); }
};
// Used for responses only: a request stays a raw pointer until ask hands it to cupsDoRequest,
// which frees it whether or not the request succeeds.
struct MessageDeleter {
    void operator()(ipp_t* ipp) const noexcept { ippDelete(ipp); }
};
// Count and list describe one array and have to change together, as the destructor frees by both.
// Copying is off because two copies would free the same array.
struct OptionList {
    int count = 0;
    cups_option_t* list = nullptr;  // owned: cupsAddOption's array
    OptionList() = default;
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;
    ~OptionList() { cupsFreeOptions(count, list); }
};
using Connection = std::unique_ptr<http_t, ConnectionCloser>;
using Message = std::unique_ptr<ipp_t, MessageDeleter>;

// Where a server is reached: a host and port, or a local socket's path (port unused).
struct Endpoint {
    std::string host;
    int port = 0;
    std::string name;  // for messages
};

// Empty text is not a number, so a name that ends in a colon is not read as having port 0.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Endpoint endpointOf(const std::string& server) {
    std::string text = server;
    // Past this block the text has at least one character, which the front() calls below rely on.
    if (text.empty()) {
        const char* usual = cupsServer();
        text = usual && *usual ? usual : "localhost";
    }
    Endpoint endpoint;
    // The CUPS default port stands unless the text carries its own; for a socket path it is set
    // but has no effect on the name.
    endpoint.port = ippPort();
    if (text.front() == '/') {
        endpoint.host = text;
        endpoint.name = text;
        return endpoint;
    }
    // "host:port", "[v6]:port"; a bare IPv6 address ("::1") has more than one colon and no port
    const std::size_t colon = text.rfind(':');
    // In "[::1]:631" the bracket closes at 4 and the last colon is at 5, so 631 is the port and
    // "[::1]" the host. In "printhost:8631" the first colon is also the last, so 8631 is the port.
    // In "::1" the first colon is at 0 and the last at 1, so the whole text stays the host.
    const bool bracketed = text.front() == '[';
    const std::size_t close = bracketed ? text.find(']') : std::string::npos;
    if (colon != std::string::npos && allDigits(std::string_view(text).substr(colon + 1)) &&
        (bracketed ? close != std::string::npos && colon == close + 1 : text.find(':') == colon)) {
        // The port has to be read before the resize, which cuts the colon and the digits off the
        // text.
        endpoint.port = std::atoi(text.c_str() + colon + 1);
        text.resize(colon);
    }
    endpoint.host = text;
    endpoint.name = text + ":" + std::to_string(endpoint.port);
    return endpoint;
}

// Falls back to the standard text of the status code when CUPS has no message, so a reason is not
// left blank in the brackets of a failure.
std::string lastCupsError() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : ippErrorString(cupsLastError());
}

std::string onServer(const Endpoint& endpoint) { return "the print server at " + endpoint.name; }

std::string jobOn(int id, const Endpoint& endpoint) {
    return "job " + std::to_string(id) + " on " + onServer(endpoint);
}

Result<Connection> connect(const Endpoint& endpoint) {
    // Made first and connected then, so that a connection that fails keeps its reason.
    Connection http(httpConnect2(endpoint.host.c_str(), endpoint.port, nullptr, AF_UNSPEC,
                                 cupsEncryption(), 1, 0, nullptr));
    if (!http)
        return Failure{"cannot find " + onServer(endpoint) + " (" + lastCupsError() + ")",
                       FailureKind::Unavailable};
    // The limit is in milliseconds, so 5 seconds become 5000. On failure the message is built
    // while the connection still exists, since its error is read from it; the Connection closes it
    // on return.
    if (httpReconnect2(http.get(), kConnectSeconds * 1000, nullptr) != 0) {
        // libcups gives EHOSTDOWN for every address it could not connect to (refused, no such
        // socket, timed out)
        const int cause = httpError(http.get());
        return Failure{"cannot reach " + onServer(endpoint) + " (" +
                           (cause == EHOSTDOWN ? std::string("no print server answers there")
                            : cause            ? std::string(std::strerror(cause))
                                               : lastCupsError()) +
                           ")",
                       FailureKind::Unavailable};
    }
    // Each wait for the server ends after this long: a server that accepted the connection but
    // never answers ends the call rather than hold it (libcups gives up once the time passes and
    // no callback asks for more).
    httpSetTimeout(http.get(), kAnswerSeconds, nullptr, nullptr);
    return http;
}

// The kind of failure an answer with `status` is (Other when it is none of the kinds).
FailureKind kindOf(ipp_status_t status, bool answered) {
    // Statuses without a case, such as not-possible, end up as Other. That is why operationRefused
    // is given the raw status as well as the Failure.
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
        return FailureKind::NotFound;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        return FailureKind::Permission;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return FailureKind::Unavailable;
    case IPP_STATUS_ERROR_INTERNAL:
        // libcups's own status for a connection that broke or a server that did not answer
        return answered ? FailureKind::Other : FailureKind::Unavailable;
    default:
        return FailureKind::Other;
    }
}

// Sends `request` (taken) and reads the answer; the reason, "context: what the server said", of
// a request that failed.
Result<Message> ask(http_t* http, ipp_t* request, const char* resource,
                    const std::string& context) {
    Message response(cupsDoRequest(http, request, resource));
    // Kept at once, because both the success test and the kind of failure depend on the status of
    // this very request.
    const ipp_status_t status = cupsLastError();
    // Success needs both an answer and a status in the successful range up to OK_CONFLICTING,
    // which includes the one for ignored or substituted attributes.
    if (response && status <= IPP_STATUS_OK_CONFLICTING) return response;
    const FailureKind kind = kindOf(status, response != nullptr);
    std::string why = lastCupsError();
    // Without a response the CUPS text says little, so the reason comes from the connection's own
    // error. No error, ETIMEDOUT and EAGAIN are all worded as a timeout; another errno, such as
    // ECONNRESET, is given in the system's words.
    if (kind == FailureKind::Unavailable && !response) {
        const int cause = httpError(http);
        why = cause == 0 || cause == ETIMEDOUT || cause == EAGAIN
                  ? "no answer within " + std::to_string(kAnswerSeconds) + " seconds"
                  : "the connection failed (" + std::string(std::strerror(cause)) + ")";
    } else if (kind == FailureKind::Permission) {
        why += " (the print server lets only the job's owner and its administrators do that)";
    }
    return Failure{context + ": " + why, kind};
}

// Builds the part that job operations share: the target job, then the user who asks. The caller
// may add attributes and must pass the result to ask, which takes it over.
ipp_t* jobRequest(ipp_op_t operation, int id) {
    ipp_t* request = ippNewRequest(operation);
    // The host in this URI does not choose the server; the connection does. The job is found by
    // the number at the end of the path.
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// Each name here has its branch in take. A new attribute needs both: without the name here the
// server is not asked for it, and without the branch its value is dropped.
constexpr const char* kWanted[] = {
    "job-id",         "job-name",          "job-originating-user-name",
    "job-state",      "job-state-reasons", "job-printer-state-message",
    "job-printer-uri"};

void askFor(ipp_t* request) {
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kWanted)), nullptr, kWanted);
}

// Gives the first value only, and an empty string where the attribute has no string value.
std::string text(ipp_attribute_t* attribute) {
    const char* value = ippGetString(attribute, 0, nullptr);
    return value ? value : "";
}

// Reads one job attribute into `job`.
void take(ipp_attribute_t* a, HeldJob& job) {
    // The value tag is checked along with the name, so an attribute sent as no-value or unknown
    // leaves the field at its default instead of being read as the wrong type.
    const std::string_view name = ippGetName(a);
    const ipp_tag_t tag = ippGetValueTag(a);
    if (name == "job-id" && tag == IPP_TAG_INTEGER) {
        job.id = ippGetInteger(a, 0);
    } else if (name == "job-state" && tag == IPP_TAG_ENUM) {
        job.state = static_cast<JobState>(ippGetInteger(a, 0));
    } else if (name == "job-name" && (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG)) {
        job.title = text(a);
    } else if (name == "job-originating-user-name" &&
               (tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG)) {
        job.user = text(a);
    } else if (name == "job-printer-state-message" &&
               (tag == IPP_TAG_TEXT || tag == IPP_TAG_TEXTLANG)) {
        job.reason = text(a);
    } else if (name == "job-state-reasons" && tag == IPP_TAG_KEYWORD) {
        // This attribute can hold several keywords, and they are kept in the server's order, which
        // holdKindOf follows.
        for (int i = 0; i < ippGetCount(a); ++i)
            if (const char* reason = ippGetString(a, i, nullptr))
                job.stateReasons.emplace_back(reason);
    } else if (name == "job-printer-uri" && tag == IPP_TAG_URI) {
        const std::string uri = text(a);
        job.queue = uri.substr(uri.rfind('/') + 1);
    }
}

// Runs once a job's group is complete, since the verdict needs state, reasons and message together
// and they may arrive in any order. A job that is printing again may still carry the message of
// its earlier hold, so the state has to be Held too.
void settle(HeldJob& job) {
    const std::optional<HoldKind> kind = holdKindOf(job.stateReasons, job.reason);
    job.heldForCodes = job.state == JobState::Held && kind.has_value();
    if (kind) job.kind = *kind;
}

// The jobs of a response, each from its group of job attributes.
std::vector<HeldJob> jobsOf(ipp_t* response) {
    std::vector<HeldJob> jobs;
    std::optional<HeldJob> current;
    for (ipp_attribute_t* a = ippFirstAttribute(response);; a = ippNextAttribute(response)) {
        // a separator (no name) or the end closes a group
        if (a == nullptr || ippGetName(a) == nullptr || ippGetGroupTag(a) != IPP_TAG_JOB) {
            // A group that gave no positive job-id is dropped, as later operations could not
            // address it.
            if (current && current->id > 0) {
                settle(*current);
                jobs.push_back(std::move(*current));
            }
            current.reset();
            if (a == nullptr) break;
            continue;
        }
        // The job is created at its first attribute, not at a separator, so separators in a row
        // add no empty jobs.
        if (!current) current.emplace();
        take(a, *current);
    }
    return jobs;
}

Result<HeldJob> readJob(http_t* http, const Endpoint& endpoint, int id) {
    ipp_t* request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, id);
    askFor(request);
    Result<Message> response = ask(http, request, "/", jobOn(id, endpoint));
    if (!response) return response.failure();
    std::vector<HeldJob> jobs = jobsOf(response->get());
    // A successful answer can still hold no usable job group; this test is what makes front()
    // valid.
    if (jobs.empty())
        return Failure{jobOn(id, endpoint) + ": the server sent no attributes of it",
                       FailureKind::Other};
    return jobs.front();
}

Outcome refused(const Failure& failure) { return {refusalOf(failure), failure.reason}; }

// The job, checked to be held for its codes, on a connection of its own; the refusal otherwise.
struct Checked {
    Connection http;
    Outcome outcome;
};

// Leaves the outcome at its default, which counts as done, only when the job was read and is held
// for its codes. Any other path fills in a refusal.
Checked heldJob(const Endpoint& endpoint, int id) {
    Checked checked;
    if (id <= 0) {
        checked.outcome = {Refusal::NoSuchJob, "there is no job " + std::to_string(id) + " on " +
                                                   onServer(endpoint) +
                                                   " (job numbers start at 1)"};
        return checked;
    }
    Result<Connection> http = connect(endpoint);
    if (!http) {
        checked.outcome = refused(http.failure());
        return checked;
    }
    checked.http = std::move(*http);
    Result<HeldJob> found = readJob(checked.http.get(), endpoint, id);
    if (!found) {
        checked.outcome = refused(found.failure());
    } else if (!found->heldForCodes) {
        checked.outcome = {
            Refusal::NotHeld,
            jobOn(id, endpoint) + " is not held for its billing codes: it is " + stateText(*found)};
    }
    return checked;
}

// The outcome of a job operation that failed with `failure`: not-possible is the job's state.
Outcome operationRefused(const Failure& failure, ipp_status_t status) {
    // The check in heldJob and the operation are separate requests, so the job can be released or
    // finished in between. The server then answers not-possible, which is reported like a failed
    // check, as NotHeld.
    if (status == IPP_STATUS_ERROR_NOT_POSSIBLE) return {Refusal::NotHeld, failure.reason};
    return refused(failure);
}

}  // namespace

std::optional<HoldKind> holdKindOf(std::string_view text) {
    if (text == kCodesMissingKeyword) return HoldKind::CodesMissing;
    if (text == kCodesRefusedKeyword) return HoldKind::CodesRefused;
    // A backend message without a closing bracket carries no keyword, so it is turned away before
    // any suffix is built.
    if (!text.starts_with(kBackendMessagePrefix) || !text.ends_with(')')) return std::nullopt;
    for (auto [keyword, kind] : {std::pair{kCodesMissingKeyword, HoldKind::CodesMissing},
                                 std::pair{kCodesRefusedKeyword, HoldKind::CodesRefused}}) {
        const std::string suffix = " (" + std::string(keyword) + ")";
        // The text must be longer than prefix and suffix together. For account-info-needed that is
        // 13 + 22 = 35 characters, so a message needs at least 36. This also keeps the two from
        // sharing the space before the bracket.
        if (text.size() > kBackendMessagePrefix.size() + suffix.size() && text.ends_with(suffix))
            return kind;
    }
    return std::nullopt;
}

std::optional<HoldKind> holdKindOf(const std::vector<std::string>& reasons,
                                   std::string_view message) {
    // The keywords come before the message. When they hold only job-hold-until-specified, none
    // matches and the message decides.
    for (const std::string& reason : reasons)
        if (std::optional<HoldKind> kind = holdKindOf(reason)) return kind;
    return holdKindOf(message);
}

std::string readableReason(std::string_view message) {
    if (!message.starts_with(kBackendMessagePrefix)) return std::string(message);
    // The suffix goes first, while the prefix test inside holdKindOf can still succeed. In
    // "billingcode: the job is held (account-info-needed)" the bracket's space is at 28, so 22
    // characters are cut; dropping the 13 of the prefix leaves "the job is held".
    if (holdKindOf(message)) message.remove_suffix(message.size() - message.rfind(" ("));
    message.remove_prefix(kBackendMessagePrefix.size());
    return std::string(message);
}

Refusal refusalOf(const Failure& failure) noexcept {
    switch (failure.kind) {
    case FailureKind::NotFound:
        return Refusal::NoSuchJob;
    case FailureKind::Permission:
        return Refusal::NotYours;
    case FailureKind::Unavailable:
        return Refusal::Unreachable;
    default:
        return Refusal::Other;
    }
}

// Uses the same parsing as the calls that connect, so the name matches the one in their failures,
// and makes no connection itself.
std::string serverName(const std::string& server) { return endpointOf(server).name; }

std::string stateText(const HeldJob& job) {
    std::string text = ippEnumString("job-state", static_cast<int>(job.state));
    // a finished job's reasons are what cupsd left from its last run
    if (job.state >= JobState::Canceled || job.stateReasons.empty()) return text;
    text += " (";
    for (std::size_t i = 0; i < job.stateReasons.size(); ++i)
        text += (i ? ", " : "") + job.stateReasons[i];
    return text + ")";
}

Result<std::vector<HeldJob>> heldForCodes(const std::string& server, const std::string& user) {
    const Endpoint endpoint = endpointOf(server);
    Result<Connection> http = connect(endpoint);
    if (!http) return http.failure();
    // This name serves twice: the server is asked on its behalf, and the answer is filtered by it
    // below.
    const std::string owner = user.empty() ? cupsUser() : user;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    // The root URI names no queue, so the request covers the jobs of the whole server.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 owner.c_str());
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr,
                 "not-completed");
    askFor(request);
    Result<Message> response =
        ask(http->get(), request, "/", "the jobs of " + owner + " on " + onServer(endpoint));
    if (!response) return response.failure();
    std::vector<HeldJob> held;
    // The owner is compared here too, exactly and by case, so the result does not depend on how
    // the server applies my-jobs. A job whose owner the server does not show has an empty user and
    // is left out.
    for (HeldJob& job : jobsOf(response->get()))
        if (job.heldForCodes && job.user == owner) held.push_back(std::move(job));
    std::sort(held.begin(), held.end(),
              [](const HeldJob& a, const HeldJob& b) { return a.id < b.id; });
    return held;
}

Result<HeldJob> job(const std::string& server, int id) {
    const Endpoint endpoint = endpointOf(server);
    // Numbers below 1 are turned away before connecting, with the same kind of failure as a job
    // the server does not know.
    if (id <= 0)
        return Failure{"there is no job " + std::to_string(id) + " on " + onServer(endpoint),
                       FailureKind::NotFound};
    Result<Connection> http = connect(endpoint);
    if (!http) return http.failure();
    return readJob(http->get(), endpoint, id);
}

// The order matters: check, set the options, then release. Released first, the job could run with
// its old codes. If setting fails, no release is sent, so the call does not start the job.
Outcome release(const std::string& server, int id,
                const std::vector<std::pair<std::string, std::string>>& options) {
    const Endpoint endpoint = endpointOf(server);
    Checked checked = heldJob(endpoint, id);
    if (!checked.outcome.done()) return checked.outcome;

    OptionList list;
    // The call returns the new count and may move the array, so both are stored each round. A name
    // given twice keeps its last value.
    for (const auto& [name, value] : options)
        list.count = cupsAddOption(name.c_str(), value.c_str(), list.count, &list.list);
    ipp_t* set = jobRequest(IPP_OP_SET_JOB_ATTRIBUTES, id);
    cupsEncodeOptions2(set, list.count, list.list, IPP_TAG_JOB);
    // Goes through the keys of the record, not through the options, to find those the caller left
    // out. Without this a key from the job's earlier record would stay in force beside the new
    // ones.
    for (std::string_view key : printcheck::kRecordKeys) {
        const std::string name(key);
        if (!cupsGetOption(name.c_str(), list.count, list.list))
            ippAddOutOfBand(set, IPP_TAG_JOB, IPP_TAG_NOVALUE, name.c_str());
    }
    Result<Message> changed = ask(checked.http.get(), set, "/jobs",
                                  "cannot give " + jobOn(id, endpoint) + " its new options");
    // The status still belongs to the request just made; another CUPS request placed before this
    // line would change what operationRefused sees.
    if (!changed) return operationRefused(changed.failure(), cupsLastError());

    // The new options are already on the job here, so a failure says so. A later call that finds
    // it still held sets them again and tries once more.
    Result<Message> released =
        ask(checked.http.get(), jobRequest(IPP_OP_RELEASE_JOB, id), "/jobs",
            "cannot release " + jobOn(id, endpoint) + " (it holds its new options)");
    if (!released) return operationRefused(released.failure(), cupsLastError());
    return {};
}

// Goes through the same check as release, so a job that is printing or held for another reason is
// refused here before any cancel request is sent.
Outcome cancel(const std::string& server, int id) {
    const Endpoint endpoint = endpointOf(server);
    Checked checked = heldJob(endpoint, id);
    if (!checked.outcome.done()) return checked.outcome;
    Result<Message> cancelled = ask(checked.http.get(), jobRequest(IPP_OP_CANCEL_JOB, id), "/jobs",
                                    "cannot cancel " + jobOn(id, endpoint));
    if (!cancelled) return operationRefused(cancelled.failure(), cupsLastError());
    return {};
}

}  // namespace heldjobs
