/*
 * Decides whether a print queue is to show the panel. readQueueFacts asks the print server over
 * IPP for two attributes of one queue and keeps them as plain strings; queueIsMarked then judges
 * those strings without touching the network, so the two can run at different times.
 * panelForEveryPrinter needs neither, only the environment. Nothing is kept between calls.
 */
#include "gtkmodule/QueueMark.h"

#include <cups/cups.h>
#include <strings.h>

#include <cstdlib>
#include <memory>

namespace {

// The lengths are compared first because a string_view need not end in a null character: "yes!"
// has four characters, so it is not taken for "yes". An empty value is false.
bool isTrue(std::string_view value) {
    for (const char* yes : {"true", "yes", "on", "1"})
        if (value.size() == std::string_view(yes).size() &&
            strncasecmp(value.data(), yes, value.size()) == 0)
            return true;
    return false;
}

struct IppCloser {
    void operator()(ipp_t* ipp) const noexcept { ippDelete(ipp); }
};
struct HttpCloser {
    void operator()(http_t* http) const noexcept { httpClose(http); }
};

}  // namespace

bool queueIsMarked(const QueueFacts& facts) {
    constexpr std::string_view scheme = "billingcode:";
    if (facts.deviceUri.size() >= scheme.size() &&
        strncasecmp(facts.deviceUri.c_str(), scheme.data(), scheme.size()) == 0)
        return true;
    return facts.panelOption && isTrue(*facts.panelOption);
}

std::optional<QueueFacts> readQueueFacts(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // A connection of its own with a time limit: the server may be slow or gone, and this runs
    // on a thread of the host's pool, whose other work should not wait behind it forever.
    std::unique_ptr<http_t, HttpCloser> http(httpConnect2(
        cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 3000, nullptr));
    if (!http) return std::nullopt;
    httpSetTimeout(http.get(), 3.0, nullptr, nullptr);
    char uri[HTTP_MAX_URI];
    // Percent-encodes the name, so a space in it becomes %20; a URI that does not fit the buffer
    // ends the lookup.
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", name.c_str()) != HTTP_URI_STATUS_OK)
        return std::nullopt;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const wanted[] = {"device-uri", "billingcode-panel-default"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  wanted);
    // cupsDoRequest frees the request whatever the outcome, so only the response needs an owner
    // here.
    std::unique_ptr<ipp_t, IppCloser> response(cupsDoRequest(http.get(), request, "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::nullopt;
    QueueFacts facts;
    if (ipp_attribute_t* device = ippFindAttribute(response.get(), "device-uri", IPP_TAG_URI))
        facts.deviceUri = ippGetString(device, 0, nullptr);
    if (ipp_attribute_t* option =
            ippFindAttribute(response.get(), "billingcode-panel-default", IPP_TAG_ZERO)) {
        // ippGetString gives null for a boolean attribute, so a default sent as a real boolean is
        // turned into a word that isTrue understands.
        if (const char* text = ippGetString(option, 0, nullptr))
            facts.panelOption = text;
        else if (ippGetValueTag(option) == IPP_TAG_BOOLEAN)
            facts.panelOption = ippGetBoolean(option, 0) ? "true" : "false";
    }
    return facts;
}

bool panelForEveryPrinter() {
    const char* setting = std::getenv("BILLINGCODE_PANEL");
    return setting && strcasecmp(setting, "all") == 0;
}
