/*
 * Brings up a private D-Bus daemon and answers desktop notification calls on it. The bus
 * constructor writes a config, starts the daemon and waits for its socket; the resulting address
 * is what the service's worker thread connects to. That thread owns the connection and runs the
 * main loop that delivers both name callbacks and method calls. It shares the notice list and the
 * ready and failed flags with the test's thread under one mutex, so callers poll for readiness
 * first and then read copies of the notices.
 */
#include "tests/client/prompt/SessionSupport.h"

#include <fstream>
#include <iterator>

namespace prompt_test {

namespace {

// GDBus checks incoming calls against these signatures before dispatching them, so the argument
// order here must match the child indexes and reply types used in call().
constexpr char kNotificationsXml[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// A file that can't be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string Background::log() const { return readFile(log_); }

// The shell only sets the umask: exec and --nofork keep the daemon on the pid that was spawned, so
// a later SIGTERM reaches the daemon itself.
SessionBus::SessionBus(const fs::path& folder) : socket_(folder / "bus") {
    const fs::path config = folder / "bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the whole config is on
    // disk before the daemon reads it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                          << socket_.string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    // umask 0: the socket is the session user's to connect to as well
    daemon_ = std::make_unique<Background>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "umask 0; exec /usr/bin/dbus-daemon --nofork --nopidfile "
                                 "--config-file=" +
                                     config.string()},
        std::vector<std::string>{}, folder / "bus.log");
    // Waits up to 200 * 25 ms = 5 s, but stops early if the daemon exits, for example on a bad
    // config. In both cases ready_ stays false.
    for (int tries = 0; tries < 200 && daemon_->running(); ++tries) {
        if (fs::exists(socket_)) {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(25ms);
    }
}

SessionBus::~SessionBus() {
    if (daemon_) daemon_->terminate();
}

NotificationService::NotificationService(const std::string& busAddress) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Started last, because run() uses the context and loop at once. The address is captured by
    // value since the caller's string may be gone by then.
    thread_ = std::thread([this, busAddress] { run(busAddress); });
}

NotificationService::~NotificationService() {
    // Queued on the context rather than quitting directly: if the thread hasn't reached
    // g_main_loop_run yet, a direct quit would be lost and the join would hang. The queued source
    // waits until the loop runs.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    // run() uses the loop and context until it returns, so they are released only after the join.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void NotificationService::run(std::string address) {
    // GDBus delivers callbacks to the context that is thread-default at registration. Without this
    // they would go to the global default context, which this thread doesn't run.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    guint owner = 0, object = 0;
    if (bus) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &NotificationService::call, nullptr, nullptr, {}};
        object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                                   node->interfaces[0], &vtable, this, nullptr,
                                                   &error);
        g_dbus_node_info_unref(node);
        // Requested after the object is registered, so a client that sees the name finds the
        // object there. The callbacks fire only once the loop below runs.
        owner = g_bus_own_name_on_connection(
            bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                auto* service = static_cast<NotificationService*>(self);
                std::lock_guard lock(service->mutex_);
                service->owned_ = true;
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                auto* service = static_cast<NotificationService*>(self);
                std::lock_guard lock(service->mutex_);
                service->failed_ = true;
            },
            this, nullptr);
    }
    // Covers a failed connection or registration. The loop is still entered afterwards, so the
    // destructor ends the thread the same way in every case.
    if (error) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        failure_ = error->message;
        g_error_free(error);
    }
    g_main_loop_run(loop_);
    // Undone in reverse order while the connection is still open; an id of 0 means that step never
    // succeeded.
    if (owner) g_bus_unown_name(owner);
    if (bus) {
        if (object) g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
}

bool NotificationService::waitUntilReady() {
    // Polls for up to 400 * 25 ms = 10 s. The lock is dropped before each sleep so the callbacks
    // can set the flags.
    for (int tries = 0; tries < 400; ++tries) {
        {
            std::lock_guard lock(mutex_);
            if (owned_) return true;
            if (failed_) return false;
        }
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// Returns a copy, as the loop thread may append while the caller reads.
std::vector<NotificationService::Notice> NotificationService::notices() {
    std::lock_guard lock(mutex_);
    return notices_;
}

// Runs on the loop thread; self is the pointer given at registration.
void NotificationService::call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<NotificationService*>(self);
    const std::string name = method;
    if (name == "Notify") {
        const gchar *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        // "&s" borrows the text from parameters without copying, so these pointers must not be
        // freed; the Notice strings take their own copies below.
        g_variant_get_child(parameters, 0, "&s", &application);
        g_variant_get_child(parameters, 1, "u", &replaces);
        g_variant_get_child(parameters, 2, "&s", &icon);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        guint32 number = 0;
        {
            std::lock_guard lock(service->mutex_);
            service->notices_.push_back({application, icon, summary, body});
            // Taken after the append and under the same lock, so the first notice gets 1, the
            // second 2, and the number is its place in the list.
            number = static_cast<guint32>(service->notices_.size());
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", number));
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "test notices", "billingcode tests", "1", "1.2"));
    } else {
        // CloseNotification ends up here: it declares no output, and a null value sends an empty
        // reply, so the caller isn't left waiting. Kept notices are unaffected.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

}  // namespace prompt_test
