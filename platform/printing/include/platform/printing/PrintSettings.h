// The printing services: print session, current printer and the per-job print settings store.
//
// Print settings map text keys to values. Values are objects: the record the plug-in writes holds
// only strings, but the store takes any object, so readers can be tested against a value that is
// not text. Each key also records whether it was set locked.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/foundation/Collections.h"

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kPMInvalidParameter = -50;
inline constexpr OSStatus kPMKeyNotFound = -9589;
inline constexpr OSStatus kPMNoCurrentPrinter = -9590;

class PMPrinter : public Object {
public:
    explicit PMPrinter(Ref<NSString> identifier) : identifier_(std::move(identifier)) {}
    [[nodiscard]] NSString* identifier() const noexcept { return identifier_.get(); }

private:
    Ref<NSString> identifier_;
};

class PMPrintSession : public Object {
public:
    PMPrintSession() = default;
    explicit PMPrintSession(Ref<PMPrinter> printer) : printer_(std::move(printer)) {}
    [[nodiscard]] PMPrinter* currentPrinter() const noexcept { return printer_.get(); }
    void setCurrentPrinter(PMPrinter* printer) { printer_ = Ref<PMPrinter>(printer); }

private:
    Ref<PMPrinter> printer_;
};

class PMPrintSettings : public Object {
public:
    PMPrintSettings() = default;

    // The value under `key`, none when absent.
    [[nodiscard]] Object* value(const NSString* key) const;
    // Whether the value under `key` was set locked.
    [[nodiscard]] bool isLocked(const NSString* key) const;
    [[nodiscard]] std::size_t count() const noexcept { return entries_.size(); }
    // The keys in their sort order (UTF-16 unit order).
    [[nodiscard]] std::vector<std::u16string> keys() const;

protected:
    // How PMPrintSettingsGetValue answers for a present `key` and place `value` (already set to
    // none): noErr with the stored value, kPMKeyNotFound when there is none. A store that keeps
    // its values elsewhere answers from there.
    [[nodiscard]] virtual OSStatus lookUp(const NSString* key, Object** value) const;

private:
    friend OSStatus PMPrintSettingsGetValue(PMPrintSettings*, const NSString*, Object**);
    friend OSStatus PMPrintSettingsSetValue(PMPrintSettings*, const NSString*, Object*, bool);
    struct Entry {
        Ref<Object> value;
        bool locked = false;
    };
    // Keys of one record share a long prefix, so an ordered map spends its time comparing it unit
    // by unit: the keys are hashed whole and compared as bytes, and keys() sorts when it lists.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view key) const noexcept {
            return std::hash<std::u16string_view>{}(key);
        }
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
            return a.size() == b.size() &&
                   std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
        }
    };
    std::unordered_map<std::u16string, Entry, KeyHash, KeyEqual> entries_;
};

// The current printer of the session into `*printer` (not owned by the caller).
OSStatus PMSessionGetCurrentPrinter(PMPrintSession* session, PMPrinter** printer);
// The printer's identifier (not owned by the caller), none without a printer.
[[nodiscard]] NSString* PMPrinterGetID(PMPrinter* printer);

// The value under `key` into `*value` (not owned by the caller). noErr with a value when the key
// is present; kPMKeyNotFound with none when absent; kPMInvalidParameter without settings, key or
// place. A key whose stored value is none reads as absent.
OSStatus PMPrintSettingsGetValue(PMPrintSettings* settings, const NSString* key, Object** value);
// Sets `value` under `key` (the store takes its own reference), recording `locked`; a null value
// removes the key.
OSStatus PMPrintSettingsSetValue(PMPrintSettings* settings, const NSString* key, Object* value,
                                 bool locked);
