/*
 * Keeps a job's print settings in a hash map and answers status codes about them and the session's
 * printer. The free functions check their arguments first; reads then go through the virtual
 * lookUp, while writes go straight to the map. Objects handed out stay owned by the store or
 * session.
 */
#include "platform/printing/PrintSettings.h"

#include <algorithm>

Object* PMPrintSettings::value(const NSString* key) const {
    if (!key) return nullptr;
    auto found = entries_.find(key->units());
    return found == entries_.end() ? nullptr : found->second.value.get();
}

bool PMPrintSettings::isLocked(const NSString* key) const {
    if (!key) return false;
    auto found = entries_.find(key->units());
    return found != entries_.end() && found->second.locked;
}

std::vector<std::u16string> PMPrintSettings::keys() const {
    std::vector<std::u16string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

OSStatus PMPrintSettings::lookUp(const NSString* key, Object** value) const {
    *value = this->value(key);
    return *value ? noErr : kPMKeyNotFound;
}

OSStatus PMSessionGetCurrentPrinter(PMPrintSession* session, PMPrinter** printer) {
    if (!printer) return kPMInvalidParameter;
    *printer = session ? session->currentPrinter() : nullptr;
    // Checked after the place was cleared, so a caller without a session still gets a null
    // printer.
    if (!session) return kPMInvalidParameter;
    return *printer ? noErr : kPMNoCurrentPrinter;
}

NSString* PMPrinterGetID(PMPrinter* printer) { return printer ? printer->identifier() : nullptr; }

OSStatus PMPrintSettingsGetValue(PMPrintSettings* settings, const NSString* key, Object** value) {
    if (!value) return kPMInvalidParameter;
    *value = nullptr;
    if (!settings || !key) return kPMInvalidParameter;
    return settings->lookUp(key, value);
}

OSStatus PMPrintSettingsSetValue(PMPrintSettings* settings, const NSString* key, Object* value,
                                 bool locked) {
    if (!settings || !key) return kPMInvalidParameter;
    // Removing a key that is absent also succeeds.
    if (!value) {
        if (auto found = settings->entries_.find(key->units()); found != settings->entries_.end())
            settings->entries_.erase(found);
        return noErr;
    }
    const std::u16string& units = key->units();
    // The whole entry is replaced, its lock flag included: a key set locked and then set again
    // with false reads as unlocked. The flag is recorded here and does not stop a later write.
    if (auto found = settings->entries_.find(units); found != settings->entries_.end())
        found->second = {Ref<Object>(value), locked};
    else
        settings->entries_.emplace(units, PMPrintSettings::Entry{Ref<Object>(value), locked});
    return noErr;
}
