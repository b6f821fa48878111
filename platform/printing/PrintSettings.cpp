#include "platform/printing/PrintSettings.h"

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
    return keys;
}

void PMPrintSettings::failLookups(const NSString* key, OSStatus status) {
    if (!key) return;
    if (status == noErr)
        failingKeys_.erase(key->units());
    else
        failingKeys_[key->units()] = status;
}

OSStatus PMSessionGetCurrentPrinter(PMPrintSession* session, PMPrinter** printer) {
    if (!printer) return kPMInvalidParameter;
    *printer = session ? session->currentPrinter() : nullptr;
    if (!session) return kPMInvalidParameter;
    return *printer ? noErr : kPMNoCurrentPrinter;
}

NSString* PMPrinterGetID(PMPrinter* printer) { return printer ? printer->identifier() : nullptr; }

OSStatus PMPrintSettingsGetValue(PMPrintSettings* settings, const NSString* key, Object** value) {
    if (!value) return kPMInvalidParameter;
    *value = nullptr;
    if (!settings || !key) return kPMInvalidParameter;
    if (auto failing = settings->failingKeys_.find(key->units());
        failing != settings->failingKeys_.end())
        return failing->second;
    *value = settings->value(key);
    return *value ? noErr : kPMKeyNotFound;
}

OSStatus PMPrintSettingsSetValue(PMPrintSettings* settings, const NSString* key, Object* value,
                                 bool locked) {
    if (!settings || !key) return kPMInvalidParameter;
    if (!value) {
        settings->entries_.erase(key->units());
        return noErr;
    }
    settings->entries_[key->units()] = {Ref<Object>(value), locked};
    return noErr;
}
