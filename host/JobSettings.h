// A job's print settings kept in a JSON file between runs of the dialog.
//
// The file is one JSON object. Each string member becomes a text value under its name; every
// other member (number, boolean, null, array, object) becomes a value that is not text, which the
// plug-in sees as such and which is written back exactly as it was read. Writing goes through a
// temporary file in the same folder that is flushed and renamed over the file, so the file is
// always either the old one or the new one; members the panel did not set stay, in their order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/printing/PrintSettings.h"

// A print-settings value that is not text: the JSON text of the member it came from.
class JSONValue final : public Object {
public:
    explicit JSONValue(std::string json) : json_(std::move(json)) {}
    [[nodiscard]] const std::string& json() const noexcept { return json_; }
    [[nodiscard]] std::u16string description() const override;

private:
    std::string json_;
};

// The largest settings file read.
inline constexpr std::size_t kJobSettingsMaxFileSize = 1024 * 1024;
// The deepest nesting a settings file may have, its top-level object counting as one level: a
// deeper one is refused, so that no value is kept that could not be written back.
inline constexpr std::size_t kJobSettingsMaxDepth = 256;

class JobSettings {
public:
    // A job that lives in memory only.
    JobSettings();
    // The job of settings file `path`: read when it exists, a new empty job when it does not.
    // None, with the reason in `*error`, when the file cannot be read or is not a JSON object of
    // valid UTF-8 (see fromJSON).
    [[nodiscard]] static std::optional<JobSettings> open(const std::filesystem::path& path,
                                                         std::string* error);
    // The settings from JSON text `text` (as a file holds it); none with the reason otherwise
    // (not JSON, not an object, or nested deeper than kJobSettingsMaxDepth levels).
    [[nodiscard]] static std::optional<JobSettings> fromJSON(std::string_view text,
                                                             std::string* error);

    [[nodiscard]] PMPrintSettings* settings() const noexcept { return settings_.get(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const noexcept {
        return path_;
    }
    // The settings as a JSON object: the members read, in their order, as the settings now hold
    // them (a member whose key was removed is gone), then the keys added since, in key order.
    [[nodiscard]] std::string toJSON() const;
    // Writes toJSON() to the file atomically; nothing to do for a job in memory. False with the
    // reason when it could not be written (the old file is then left as it was).
    [[nodiscard]] bool save(std::string* error) const;

private:
    Ref<PMPrintSettings> settings_;
    std::optional<std::filesystem::path> path_;
    std::vector<std::u16string> readOrder_;  // the keys of the file, in its order
};

// A settings value as text for people: the text itself, or the JSON of a value that is not text.
[[nodiscard]] std::string displayValue(Object* value);
