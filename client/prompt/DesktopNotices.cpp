/*
 * Tells the user through the desktop's notification service that the billing check cancelled a
 * print job. The method cancelled filters out other news and repeats, textOf words the notice, and
 * the call goes out over the session bus without waiting. Its answer comes later to notified,
 * which reports a failure on stderr, once per process.
 */
#include "prompt/DesktopNotices.h"

#include <cstdio>

#include "base/VisibleText.h"

namespace prompt {

namespace {

// Whether the program has said that a notice could not be shown (once is enough).
bool saidNoService = false;

void sayOnce(const std::string& why) {
    if (saidNoService) return;
    saidNoService = true;
    std::fprintf(stderr, "billingcode-prompt: a notice of a cancelled job cannot be shown: %s\n",
                 visibleText(why).c_str());
}

// Gets no pointer to the DesktopNotices object, so an answer may arrive after that object is gone.
void notified(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
        sayOnce(error->message);
        g_error_free(error);
    }
}

}  // namespace

// Takes its own reference on the bus, dropped in the destructor; a null bus is allowed and handled
// in cancelled.
DesktopNotices::DesktopNotices(GDBusConnection* bus)
    : bus_(bus ? G_DBUS_CONNECTION(g_object_ref(bus)) : nullptr) {}

DesktopNotices::~DesktopNotices() {
    if (bus_) g_object_unref(bus_);
}

std::pair<std::string, std::string> DesktopNotices::textOf(const JobNews& news) {
    const std::string title = news.title.empty() ? "A print job" : "\u201c" + news.title + "\u201d";
    // Title "Report", queue "office" and reason "unknown code" give: “Report” on office was
    // cancelled by the printer's billing check: unknown code.
    std::string body = title + (news.queue.empty() ? "" : " on " + news.queue) +
                       " was cancelled by the printer's billing check";
    if (news.cancelledBy && !news.cancelledBy->empty()) body += ": " + *news.cancelledBy;
    return {"Print job cancelled", body};
}

bool DesktopNotices::cancelled(const JobNews& news) {
    if (!news.cancelledBy) return false;
    // Number and creation time together identify a job, so a number used again gets its own
    // notice. The pair is recorded before sending, so a failed notice is not repeated.
    if (!told_.insert({news.id, news.createdAt}).second) return false;
    if (!bus_) {
        sayOnce("there is no session bus");
        return true;
    }
    const auto [summary, body] = textOf(news);
    // Notification bodies may be read as markup, so an ampersand or angle bracket in a job title
    // has to be escaped.
    gchar* escaped = g_markup_escape_text(body.c_str(), -1);
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("transfer.error"));
    // Returning true below means the notice was handed over, not that it was shown.
    g_dbus_connection_call(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Billing Code", 0u, "printer-error",
                                         summary.c_str(), escaped, &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, notified,
                           nullptr);
    g_free(escaped);
    return true;
}

}  // namespace prompt
