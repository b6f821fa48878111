/*
 * Makes, renews, cancels and pulls a subscription to job events over IPP, each as one blocking
 * request on a connection the caller owns. All four start from the same request builder and pass
 * through one helper that turns the server's status into a response or none. On none, they read
 * the thread's last error at once, so no other CUPS call may come between. Creating comes first,
 * as its number is what the other three send; the caller also keeps the sequence number to pull
 * from, since nothing is remembered here.
 */
#include "prompt/Subscription.h"

#include <iterator>

#include "prompt/PrintServer.h"

namespace prompt {

namespace {

// Names no queue, so the requests concern the server as a whole. Which server is reached depends
// on the connection, not on this host name.
constexpr char kServerUri[] = "ipp://localhost/";

ipp_t* requestFor(ipp_op_t operation, const std::string& user) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, kServerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 user.c_str());
    return request;
}

// The response of a request that the server answered with success; none otherwise (the
// reason is then the thread's last error).
ipp_t* answered(http_t* http, ipp_t* request) {
    // cupsDoRequest frees the request whether or not it succeeds, so callers must not touch or
    // delete it afterwards. The response is the caller's to delete.
    ipp_t* response = cupsDoRequest(http, request, "/");
    // The success codes run from 0 up to this one (7), so an answer that ignored or substituted
    // some attributes still counts; the first error code is 0x0400.
    if (response && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return response;
    ippDelete(response);
    return nullptr;
}

std::string subscriptionName(int id) { return "subscription " + std::to_string(id); }

}  // namespace

Result<SubscriptionId> createSubscription(http_t* http, const std::string& user,
                                          std::chrono::seconds lease) {
    ipp_t* request = requestFor(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, user);
    ippAddSeparator(request);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr,
                 "ippget");
    ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events",
                  static_cast<int>(std::size(kJobEvents)), nullptr, kJobEvents);
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  static_cast<int>(lease.count()));
    ipp_t* response = answered(http, request);
    if (!response) return lastRequestFailure("Create-Printer-Subscriptions");
    // Starts with the lease asked for, which stands when the server names none. If 600 seconds
    // were asked and 300 granted, the result says 300, and renewals must be timed by that.
    SubscriptionId made{0, lease};
    if (ipp_attribute_t* id = ippFindAttribute(response, "notify-subscription-id", IPP_TAG_INTEGER))
        made.id = ippGetInteger(id, 0);
    if (ipp_attribute_t* granted =
            ippFindAttribute(response, "notify-lease-duration", IPP_TAG_INTEGER))
        made.lease = std::chrono::seconds(ippGetInteger(granted, 0));
    ippDelete(response);
    // The number is still 0 when the response had no such attribute, so a success without a usable
    // number becomes a failure here.
    if (made.id <= 0) return Failure{"Create-Printer-Subscriptions: the server gave no number"};
    return made;
}

Status renewSubscription(http_t* http, const std::string& user,
                         const SubscriptionId& subscription) {
    ipp_t* request = requestFor(IPP_OP_RENEW_SUBSCRIPTION, user);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id",
                  subscription.id);
    ippAddSeparator(request);
    // Asks again for the lease stored in the subscription; any different lease the server grants
    // in its answer is not read back.
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                  static_cast<int>(subscription.lease.count()));
    ipp_t* response = answered(http, request);
    if (!response)
        return lastRequestFailure("Renew-Subscription of " + subscriptionName(subscription.id));
    ippDelete(response);
    return {};
}

Status cancelSubscription(http_t* http, const std::string& user, int id) {
    ipp_t* request = requestFor(IPP_OP_CANCEL_SUBSCRIPTION, user);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id);
    ipp_t* response = answered(http, request);
    if (!response) return lastRequestFailure("Cancel-Subscription of " + subscriptionName(id));
    ippDelete(response);
    return {};
}

Result<Pulled> pullEvents(http_t* http, const std::string& user, int id, int from) {
    ipp_t* request = requestFor(IPP_OP_GET_NOTIFICATIONS, user);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", id);
    // The lowest sequence number wanted: passing the last one seen plus one avoids getting events
    // twice.
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", from);
    ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
    ipp_t* response = answered(http, request);
    if (!response) return lastRequestFailure("Get-Notifications of " + subscriptionName(id));
    Pulled pulled;
    JobEvent event;
    bool inEvent = false;
    // Stores the event being gathered, if there is one, and resets it so that no field leaks into
    // the next. With nothing gathered it adds nothing, so repeated separators make no empty
    // events.
    const auto finish = [&] {
        if (inEvent) pulled.events.push_back(event);
        event = JobEvent{};
        inEvent = false;
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name) {  // a separator between two events
            finish();
            continue;
        }
        const std::string_view attribute = name;
        // Operation attributes describe the whole answer, so they are taken before anything marks
        // an event as begun.
        if (ippGetGroupTag(a) == IPP_TAG_OPERATION) {
            if (attribute == "notify-get-interval")
                pulled.interval = std::chrono::seconds(ippGetInteger(a, 0));
            else if (attribute == "printer-up-time")
                pulled.serverTime = ippGetInteger(a, 0);
            continue;
        }
        if (ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION) continue;
        inEvent = true;
        if (attribute == "notify-sequence-number")
            event.sequence = ippGetInteger(a, 0);
        else if (attribute == "notify-subscribed-event")
            event.event = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
        else if (attribute == "notify-job-id")
            event.job = ippGetInteger(a, 0);
        else if (attribute == "job-state")
            event.state = ippGetInteger(a, 0);
    }
    // No separator follows the last event. For events 5 and 6, the separator stores 5 and this
    // call stores 6.
    finish();
    ippDelete(response);
    return pulled;
}

}  // namespace prompt
