#include "platform/foundation/Diagnostics.h"

#include <mutex>
#include <set>

namespace {

struct Channel {
    std::mutex mutex;      // guards the handler and the reasons told
    std::mutex callMutex;  // one reason at a time reaches the handler
    DiagnosticHandler handler;
    std::set<std::string, std::less<>> told;
};

Channel& channel() {
    static Channel* instance = new Channel;  // never destroyed: usable until the process ends
    return *instance;
}

}  // namespace

DiagnosticHandler setDiagnosticHandler(DiagnosticHandler handler) {
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    std::swap(c.handler, handler);
    return handler;
}

void reportDiagnostic(std::string_view reason) {
    Channel& c = channel();
    try {
        DiagnosticHandler handler;
        {
            std::lock_guard lock(c.mutex);
            handler = c.handler;
        }
        if (!handler) return;
        std::lock_guard call(c.callMutex);
        handler(reason);
    } catch (...) {
        // Neither a failed copy nor a host's handler may end the platform call that reported.
    }
}

void reportDiagnosticOnce(std::string_view reason) {
    Channel& c = channel();
    {
        std::lock_guard lock(c.mutex);
        try {
            if (!c.told.emplace(reason).second) return;
        } catch (...) {
            return;
        }
    }
    reportDiagnostic(reason);
}
