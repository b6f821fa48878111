#include "host/JobSettings.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/FileRead.h"
#include "platform/foundation/TextEncoding.h"

namespace {

using json = nlohmann::json;

std::u16string unitsOf(const std::string& utf8) {
    Ref<NSString> text = NSString::fromUTF8(utf8);
    return text ? text->units() : std::u16string();
}

// `text` as a JSON string: quoted, with only what JSON requires escaped (a quote, a backslash, a
// control character), so never longer than the text it was read from. Bytes that are not UTF-8
// (never in text read from a file) become U+FFFD.
void appendQuoted(std::string& out, const std::string& text) {
    out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A member's name as a message shows it: quoted and escaped, at most about 80 bytes.
std::string shownName(const std::string& name) {
    std::string quoted;
    appendQuoted(quoted, name);
    constexpr std::size_t kShown = 80;
    if (quoted.size() <= kShown) return quoted;
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(quoted[cut]) & 0xC0) == 0x80) --cut;
    return quoted.substr(0, cut) + "...\"";
}

// Reads a settings file's text in one pass, as the parser reports it, into `settings` and
// `order`: the top-level object's members, each string as text and anything else as its JSON
// text, compact. A member named twice (found by the store's count, which a known key does not
// grow), or nesting deeper than kJobSettingsMaxDepth, stops the reading.
class MemberReader final : public nlohmann::json_sax<json> {
public:
    enum class Fault { none, syntax, tooDeep, repeated };

    MemberReader(PMPrintSettings* settings, std::vector<std::u16string>* order)
        : settings_(settings), order_(order) {}

    Fault fault = Fault::none;
    std::string repeatedName;

    bool null() override { return scalar("null"); }
    bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
    // Integers are written in their one JSON form (-0 becomes 0, never longer).
    bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
    // Other numbers as the file wrote them: a double printed again may take more digits.
    bool number_float(number_float_t, const string_t& text) override { return scalar(text); }
    bool string(string_t& value) override {
        if (depth_ == 1 && !notObject_) return add(NSString::fromUTF8(value));
        if (depth_ == 0 || notObject_) return scalar({});
        separate();
        appendQuoted(value_, value);
        return ended();
    }
    bool binary(binary_t&) override { return false; }  // JSON text holds none
    bool start_object(std::size_t) override { return open('{'); }
    bool key(string_t& name) override {
        if (notObject_) return true;
        if (depth_ == 1) {
            name_ = name;
            return true;
        }
        separate();
        appendQuoted(value_, name);
        value_ += ':';
        comma_ = false;
        return true;
    }
    bool end_object() override { return close('}'); }
    bool start_array(std::size_t) override { return open('['); }
    bool end_array() override { return close(']'); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        fault = Fault::syntax;
        return false;
    }

    // Whether the text was a JSON value other than an object.
    [[nodiscard]] bool notObject() const noexcept { return notObject_; }

private:
    PMPrintSettings* settings_;           // not owned
    std::vector<std::u16string>* order_;  // not owned
    std::size_t depth_ = 0;               // the arrays and objects open
    bool notObject_ = false;  // the text's value is no object: only its syntax is checked
    bool comma_ = false;      // the next part of the value follows a complete one
    std::string name_;        // the member being read
    std::string value_;       // its JSON text so far

    bool add(Ref<Object> value) {
        Ref<NSString> key = NSString::fromUTF8(name_);
        const std::size_t before = settings_->count();
        PMPrintSettingsSetValue(settings_, key.get(), value.get(), false);
        if (settings_->count() == before) {
            fault = Fault::repeated;
            repeatedName = std::move(name_);
            return false;
        }
        order_->push_back(key->units());
        return true;
    }
    void separate() {
        if (comma_) value_ += ',';
    }
    // A part of a value is complete: a member's value at depth 1.
    bool ended() {
        comma_ = true;
        if (depth_ != 1) return true;
        comma_ = false;
        Ref<Object> value = makeRef<JSONValue>(std::move(value_));
        value_.clear();
        return add(std::move(value));
    }
    bool scalar(const std::string& text) {
        if (depth_ == 0) notObject_ = true;
        if (notObject_) return true;
        separate();
        value_ += text;
        return ended();
    }
    bool open(char bracket) {
        if (depth_ >= kJobSettingsMaxDepth) {
            fault = Fault::tooDeep;
            return false;
        }
        if (depth_ == 0 && bracket != '{') notObject_ = true;
        if (depth_++ == 0 || notObject_) return true;
        separate();
        value_ += bracket;
        comma_ = false;
        return true;
    }
    bool close(char bracket) {
        if (--depth_ == 0 || notObject_) return true;
        value_ += bracket;
        return ended();
    }
};

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE held back for this thread while the holder lives:
// one that comes meanwhile is delivered when it goes, after the file is in place and the
// temporary file is gone.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&held, signal);
        active_ = pthread_sigmask(SIG_BLOCK, &held, &before_) == 0;
    }
    ~SignalsHeld() {
        if (active_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_{};
    bool active_ = false;
};

// A temporary file made in `folder` (a short name of its own, so that any name the folder takes
// can be written), removed when the holder goes unless it was put in place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& folder)
        : path_((folder / ".pde-XXXXXX").string()) {
        fd_ = UniqueFd(mkostemp(path_.data(), O_CLOEXEC));
        if (!fd_) path_.clear();
    }
    ~TemporaryFile() {
        if (!path_.empty()) unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] bool made() const noexcept { return static_cast<bool>(fd_); }
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] const std::string& path() const noexcept { return path_; }
    [[nodiscard]] Status close() { return fd_.close(); }
    // The file is in place (renamed): nothing to remove.
    void placed() noexcept { path_.clear(); }

private:
    std::string path_;
    UniqueFd fd_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What is at a settings file's path when it is to be replaced.
enum class Current { locked, absent, other, failed };

// Opens the file now at `path` (not following a symbolic link) and takes its advisory lock,
// which pde-host sessions take before they look at a file and replace it; once the lock is held,
// the path must still name that file (another session may have replaced it meanwhile), else the
// file now there is locked in turn. `*fd` and `*info` hold the locked file; a symbolic link or
// anything that cannot be opened without blocking is `other`.
Current lockCurrentFile(const std::filesystem::path& path, UniqueFd* fd, struct stat* info,
                        int* failure) {
    for (;;) {
        *fd = UniqueFd(
            ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!*fd) {
            if (errno == ENOENT) return Current::absent;
            if (errno == ELOOP || errno == ENXIO || errno == EWOULDBLOCK) return Current::other;
            *failure = errno;
            return Current::failed;
        }
        while (flock(fd->get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            *failure = errno;
            return Current::failed;
        }
        struct stat now {};
        if (fstat(fd->get(), info) != 0) {
            *failure = errno;
            return Current::failed;
        }
        if (lstat(path.c_str(), &now) == 0) {
            if (sameFile(now, *info)) return Current::locked;
        } else if (errno != ENOENT) {
            *failure = errno;
            return Current::failed;
        }
    }
}

}  // namespace

std::u16string JSONValue::description() const { return unitsOf(json_); }

std::string displayValue(Object* value) {
    if (!value) return "(none)";
    if (auto* text = kindCast<NSString>(value)) return text->utf8();
    if (auto* json = kindCast<JSONValue>(value)) return json->json();
    return utf8FromUTF16(value->description());
}

JobSettings::JobSettings() : settings_(makeRef<PMPrintSettings>()) {}

Result<JobSettings> JobSettings::fromJSON(std::string_view text) {
    // The parser takes a zero byte for the end of the text; what follows one would be dropped
    // without a word, so a text that holds one is no JSON.
    if (text.find('\0') != std::string_view::npos)
        return Failure{"not JSON (a zero byte at " + std::to_string(text.find('\0')) + ")"};
    try {
        // One pass over the text that builds the members as it goes: time in proportion to the
        // text (a document of the JSON library would look each name up among all before it).
        JobSettings job;
        MemberReader reader(job.settings_.get(), &job.readOrder_);
        (void)json::sax_parse(text.begin(), text.end(), &reader);
        switch (reader.fault) {
        case MemberReader::Fault::tooDeep:
            return Failure{"nested deeper than " + std::to_string(kJobSettingsMaxDepth) +
                           " levels"};
        case MemberReader::Fault::repeated:
            return Failure{"the member " + shownName(reader.repeatedName) + " is given twice"};
        case MemberReader::Fault::syntax:
            return Failure{"not JSON (or not valid UTF-8)"};
        case MemberReader::Fault::none:
            break;
        }
        if (reader.notObject()) return Failure{"not a JSON object"};
        return job;
    } catch (const std::bad_alloc&) {
        return Failure{"out of memory"};
    } catch (const json::exception& failure) {
        return Failure{std::string("not JSON (") + failure.what() + ")"};
    }
}

Result<JobSettings> JobSettings::open(const std::filesystem::path& path) {
    Result<JobSettings> job = read(path);
    if (!job) return Failure{path.string() + ": " + job.reason()};
    return job;
}

Result<JobSettings> JobSettings::read(const std::filesystem::path& path) {
    // Opened without following a symbolic link, so the file read is the file replaced when
    // saving (replacing a link would leave the file it points to as it was).
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        const int number = errno;
        struct stat link {};
        if (number == ENOENT) {
            JobSettings job;
            job.path_ = path;
            return job;
        }
        if (number == ELOOP && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return Failure{"a symbolic link; give the file it points to"};
        return Failure{systemErrorText(number)};
    }
    struct stat info {};
    Result<std::string> text = readSmallFile(fd.get(), kJobSettingsMaxFileSize, &info);
    if (!text) return text.failure();
    Result<JobSettings> job = fromJSON(*text);
    if (!job) return job.failure();
    job->path_ = path;
    job->read_ = Snapshot{info.st_dev, info.st_ino, std::move(*text)};
    return job;
}

std::string JobSettings::toJSON() const {
    std::string out = "{";
    bool first = true;
    auto add = [&](const std::u16string& units) {
        Ref<NSString> key = NSString::fromUnits(units);
        Object* value = settings_->value(key.get());
        if (!value) return;
        if (!first) out += ',';
        first = false;
        appendQuoted(out, key->utf8());
        out += ':';
        if (auto* text = kindCast<NSString>(value))
            appendQuoted(out, text->utf8());
        else if (auto* json = kindCast<JSONValue>(value))
            out += json->json();
        else
            appendQuoted(out, utf8FromUTF16(value->description()));
    };
    // The file's members (each named once) in their order, then the keys added since.
    for (const std::u16string& key : readOrder_) add(key);
    const std::unordered_set<std::u16string_view> read(readOrder_.begin(), readOrder_.end());
    for (const std::u16string& key : settings_->keys())
        if (!read.contains(key)) add(key);
    out += '}';
    // A file read at the limit, with no newline, is written back within it.
    if (out.size() < kJobSettingsMaxFileSize) out += '\n';
    return out;
}

Status JobSettings::save() {
    if (!path_) return {};
    if (Status written = write(*path_); !written)
        return Failure{path_->string() + ": " + written.reason()};
    return {};
}

Status JobSettings::write(const std::filesystem::path& path) {
    const Failure changed{"changed since it was read; not written (the other change is kept)"};
    auto notWritten = [](const std::string& why) { return Failure{why + "; not written"}; };
    std::string text;
    try {
        text = toJSON();
    } catch (const std::bad_alloc&) {
        return notWritten("out of memory");
    }
    if (text.size() > kJobSettingsMaxFileSize)
        return notWritten("the settings take " + std::to_string(text.size()) +
                          " bytes, more than the " + std::to_string(kJobSettingsMaxFileSize) +
                          " a settings file may hold");

    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // From the making of the temporary file until it is in place or removed, a signal that would
    // end the program waits: it never leaves the temporary file, with the record in it, behind.
    const SignalsHeld held;
    TemporaryFile temporary(folder);
    if (!temporary.made()) {
        const int number = errno;
        return notWritten("cannot make a temporary file in " + folder.string() + ": " +
                          systemErrorText(number));
    }
    auto failedWriting = [&](const std::string& why) {
        return notWritten("writing " + temporary.path() + ": " + why);
    };
    auto failedWritingErrno = [&] { return failedWriting(systemErrorText(errno)); };
    if (Status wrote = writeAll(temporary.fd(), text); !wrote) return failedWriting(wrote.reason());

    // The file there now must be the one read, as it was read; it stays locked (for other
    // sessions) until it is replaced.
    UniqueFd lock;
    struct stat old {};
    int number = 0;
    const Current current = lockCurrentFile(path, &lock, &old, &number);
    if (current == Current::failed) return notWritten(systemErrorText(number));
    if (read_) {
        if (current != Current::locked) return changed;
        if (old.st_dev != read_->device || old.st_ino != read_->inode) return changed;
        Result<std::string> now = readSmallFile(lock.get(), kJobSettingsMaxFileSize);
        if (!now || *now != read_->text) return changed;
        // The old file's owner and group (a file root rewrites stays its user's), and its
        // permission bits without setuid, setgid or sticky.
        struct stat made {};
        if (fstat(temporary.fd(), &made) != 0) return failedWritingErrno();
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            fchown(temporary.fd(), old.st_uid, old.st_gid) != 0) {
            const int why = errno;
            return notWritten("owned by user " + std::to_string(old.st_uid) + ", group " +
                              std::to_string(old.st_gid) +
                              ": the new file cannot be given that owner (" + systemErrorText(why) +
                              ")");
        }
        if (fchmod(temporary.fd(), old.st_mode & 0777) != 0) return failedWritingErrno();
    } else {
        if (current != Current::absent) return changed;
        // The record holds the codes: readable by its owner only, whatever the umask.
        if (fchmod(temporary.fd(), 0600) != 0) return failedWritingErrno();
    }
    struct stat written {};
    if (fsync(temporary.fd()) != 0 || fstat(temporary.fd(), &written) != 0)
        return failedWritingErrno();
    if (Status closed = temporary.close(); !closed) return failedWriting(closed.reason());

    if (read_) {
        if (std::rename(temporary.path().c_str(), path.c_str()) != 0) {
            const int why = errno;
            return notWritten(systemErrorText(why));
        }
        temporary.placed();
    } else {
        // A link fails where a file was made meanwhile, which a rename would replace.
        if (link(temporary.path().c_str(), path.c_str()) != 0) {
            const int why = errno;
            if (why == EEXIST) return changed;
            return notWritten(systemErrorText(why));
        }
        // The temporary name goes with the temporary file's holder.
    }
    read_ = Snapshot{written.st_dev, written.st_ino, std::move(text)};
    return {};
}
