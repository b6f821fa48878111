// A job's print settings kept in a JSON file between runs of the dialog.
//
// The file is one JSON object, each member named once. Each string member becomes a text value
// under its name; every other member (number, boolean, null, array, object) becomes a value that
// is not text, which the plug-in sees as such and which is written back as it was read, without
// the spaces between its parts. Reading and writing take time in proportion to the file's size.
//
// Writing puts one line of JSON in a temporary file of the same folder, flushed, and moves it in
// place of the file, so the file is always either the old one or the new one; members the panel
// did not set stay, in their order. What is written is never larger than the limit the reader
// takes, and a job read unchanged is written back no longer than it was read (plus a final
// newline where the limit leaves room for it). The new file keeps the old one's owner, group and
// permission bits (0600 for a new file: the record holds the codes). A file that changed since
// it was read (another session or program wrote it, made it or removed it) is not replaced: the
// other change is kept, and saving fails with the reason.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/printing/PrintSettings.h"

// A print-settings value that is not text: the JSON text of the member it came from, compact (no
// spaces outside strings), numbers with a fraction or an exponent as the file wrote them. Written
// into the file as it is, so it must be JSON.
class JSONValue final : public Object {
public:
    explicit JSONValue(std::string json) : json_(std::move(json)) {}
    [[nodiscard]] const std::string& json() const noexcept { return json_; }
    [[nodiscard]] std::u16string description() const override;

private:
    std::string json_;
};

// The largest settings file read, and written.
inline constexpr std::size_t kJobSettingsMaxFileSize = 1024 * 1024;
// The deepest nesting a settings file may have, its top-level object counting as one level: a
// deeper one is refused, so that no value is kept that could not be written back.
inline constexpr std::size_t kJobSettingsMaxDepth = 256;

class JobSettings {
public:
    // A job that lives in memory only.
    JobSettings();
    // The job of settings file `path`: read when it exists, a new empty job when it does not.
    // The reason, naming the file, when the file cannot be read, is a symbolic link, is not a
    // regular file of at most kJobSettingsMaxFileSize bytes, or is not what fromJSON takes.
    [[nodiscard]] static Result<JobSettings> open(const std::filesystem::path& path);
    // The settings from JSON text `text` (as a file holds it); the reason otherwise (not JSON,
    // not an object, a member given twice, or nested deeper than kJobSettingsMaxDepth levels).
    [[nodiscard]] static Result<JobSettings> fromJSON(std::string_view text);

    [[nodiscard]] PMPrintSettings* settings() const noexcept { return settings_.get(); }
    [[nodiscard]] const std::optional<std::filesystem::path>& path() const noexcept {
        return path_;
    }
    // The settings as one line of JSON: the members read, in their order, as the settings now
    // hold them (a member whose key was removed is gone), then the keys added since, in key
    // order; a final newline when the text stays within kJobSettingsMaxFileSize with it.
    [[nodiscard]] std::string toJSON() const;
    // Writes toJSON() to the file atomically; nothing to do for a job in memory. The reason
    // (naming the file) when it was not written: the text is over kJobSettingsMaxFileSize, the
    // file changed since it was read (or last saved), its owner cannot be kept, or a write
    // failed. The file at the path is then left as it was.
    [[nodiscard]] Status save();

private:
    // open and save, with reasons that do not name the file yet.
    [[nodiscard]] static Result<JobSettings> read(const std::filesystem::path& path);
    [[nodiscard]] Status write(const std::filesystem::path& path);

    // The file as it was read or last written.
    struct Snapshot {
        dev_t device = 0;
        ino_t inode = 0;
        std::string text;
    };

    Ref<PMPrintSettings> settings_;
    std::optional<std::filesystem::path> path_;
    std::vector<std::u16string> readOrder_;  // the keys of the file, in its order
    std::optional<Snapshot> read_;           // none: there was no file at the path
};

// A settings value as text for people: the text itself, or the JSON of a value that is not text.
[[nodiscard]] std::string displayValue(Object* value);
