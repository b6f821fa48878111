// Test helper: print settings whose look-ups a test can stage, to reach the paths a real store
// takes only on its bad days.
#pragma once

#include <map>
#include <string>

#include "platform/printing/PrintSettings.h"

class StagedPrintSettings : public PMPrintSettings {
public:
    // Every look-up of `key` from now on fails with `status`; noErr lifts it (and an answer staged
    // with answerWithoutValue).
    void failLookups(const NSString* key, OSStatus status) {
        if (!key) return;
        if (status == noErr)
            staged_.erase(key->units());
        else
            staged_[key->units()] = status;
    }
    // Every look-up of `key` from now on succeeds without giving a value.
    void answerWithoutValue(const NSString* key) {
        if (key) staged_[key->units()] = kWithoutValue;
    }
    // How many look-ups reached the store.
    [[nodiscard]] int lookUps() const noexcept { return lookUps_; }

protected:
    OSStatus lookUp(const NSString* key, Object** value) const override {
        ++lookUps_;
        auto staged = staged_.find(key->units());
        if (staged == staged_.end()) return PMPrintSettings::lookUp(key, value);
        return staged->second == kWithoutValue ? noErr : staged->second;
    }

private:
    // Not a status any store gives: marks a success without a value.
    static constexpr OSStatus kWithoutValue = 1;
    std::map<std::u16string, OSStatus> staged_;
    mutable int lookUps_ = 0;
};
