#include "host/JobSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/foundation/FileRead.h"
#include "platform/foundation/TextEncoding.h"

namespace {

using ordered_json = nlohmann::ordered_json;

std::u16string unitsOf(const std::string& utf8) {
    Ref<NSString> text = NSString::fromUTF8(utf8);
    return text ? text->units() : std::u16string();
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::u16string JSONValue::description() const { return unitsOf(json_); }

std::string displayValue(Object* value) {
    if (!value) return "(none)";
    if (auto* text = kindCast<NSString>(value)) return text->utf8();
    if (auto* json = kindCast<JSONValue>(value)) return json->json();
    return utf8FromUTF16(value->description());
}

JobSettings::JobSettings() : settings_(makeRef<PMPrintSettings>()) {}

std::optional<JobSettings> JobSettings::fromJSON(std::string_view text, std::string* error) {
    // Writing a value back (and keeping its JSON) recurses once per level, so a file nested
    // deeper than any settings need is refused; what lies deeper is never built.
    bool tooDeep = false;
    auto depthCheck = [&tooDeep](int depth, ordered_json::parse_event_t event, ordered_json&) {
        const bool opens = event == ordered_json::parse_event_t::object_start ||
                           event == ordered_json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= kJobSettingsMaxDepth) tooDeep = true;
        return !tooDeep;
    };
    // The parser takes a zero byte for the end of the text; what follows one would be dropped
    // without a word, so a text that holds one is no JSON.
    if (text.find('\0') != std::string_view::npos) {
        if (error) *error = "not JSON (a zero byte at " + std::to_string(text.find('\0')) + ")";
        return std::nullopt;
    }
    ordered_json document = ordered_json::parse(text, depthCheck, false);
    if (tooDeep) {
        if (error)
            *error = "nested deeper than " + std::to_string(kJobSettingsMaxDepth) + " levels";
        return std::nullopt;
    }
    if (document.is_discarded()) {
        if (error) *error = "not JSON (or not valid UTF-8)";
        return std::nullopt;
    }
    if (!document.is_object()) {
        if (error) *error = "not a JSON object";
        return std::nullopt;
    }
    JobSettings job;
    for (const auto& [name, value] : document.items()) {
        Ref<NSString> key = NSString::fromUTF8(name);
        Ref<Object> stored;
        if (value.is_string())
            stored = NSString::fromUTF8(value.get<std::string>());
        else
            stored = makeRef<JSONValue>(value.dump());
        PMPrintSettingsSetValue(job.settings_.get(), key.get(), stored.get(), false);
        job.readOrder_.push_back(key->units());
    }
    return job;
}

std::optional<JobSettings> JobSettings::open(const std::filesystem::path& path,
                                             std::string* error) {
    std::error_code code;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, code))) {
        JobSettings job;
        job.path_ = path;
        return job;
    }
    std::string reason;
    std::optional<std::string> text = readSmallFile(path, kJobSettingsMaxFileSize, &reason);
    if (!text) {
        if (error) *error = reason;
        return std::nullopt;
    }
    std::optional<JobSettings> job = fromJSON(*text, &reason);
    if (!job) {
        if (error) *error = path.string() + ": " + reason;
        return std::nullopt;
    }
    job->path_ = path;
    return job;
}

std::string JobSettings::toJSON() const {
    ordered_json document = ordered_json::object();
    std::set<std::u16string> written;
    auto add = [&](const std::u16string& units) {
        if (!written.insert(units).second) return;
        Ref<NSString> key = NSString::fromUnits(units);
        Object* value = settings_->value(key.get());
        if (!value) return;
        const std::string name = key->utf8();
        if (auto* text = kindCast<NSString>(value))
            document[name] = text->utf8();
        else if (auto* json = kindCast<JSONValue>(value))
            document[name] = ordered_json::parse(json->json());
        else
            document[name] = utf8FromUTF16(value->description());
    };
    for (const std::u16string& key : readOrder_) add(key);
    for (const std::u16string& key : settings_->keys()) add(key);
    return document.dump(2) + "\n";
}

bool JobSettings::save(std::string* error) const {
    if (!path_) return true;
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    const std::string text = toJSON();
    std::filesystem::path folder = path_->parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / ("." + path_->filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0) return fail(systemError(temporary));
    // The new file gets the old one's permissions, or those a new file would get.
    struct stat old {};
    if (stat(path_->c_str(), &old) == 0) {
        (void)fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            std::string why = systemError(temporary);
            close(fd);
            unlink(temporary.c_str());
            return fail(why);
        }
        done += static_cast<std::size_t>(wrote);
    }
    const bool flushed = fsync(fd) == 0;
    std::string why = flushed ? "" : systemError(temporary);
    if (close(fd) != 0 && flushed) why = systemError(temporary);
    if (!why.empty()) {
        unlink(temporary.c_str());
        return fail(why);
    }
    if (std::rename(temporary.c_str(), path_->c_str()) != 0) {
        std::string why = systemError(path_->string());
        unlink(temporary.c_str());
        return fail(why);
    }
    return true;
}
