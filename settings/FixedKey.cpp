// Finding, reading and parsing the fixed key. See FixedKey.h.
#include "settings/FixedKey.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "base/FileRead.h"
#include "billingcode/billingcode.h"
#include "platform/bundle/NSBundle.h"
#include "platform/foundation/Diagnostics.h"

namespace {

constexpr bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of a hexadecimal digit of either case, -1 for any other character.
constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Why the key file at `path` gives no key, to the reason channel (once per path and problem).
// The reason never quotes the file's contents. Always false: the file holds no key.
bool refuse(const char* path, const std::string& problem) {
    reportDiagnosticOnce(std::string("fixed key file ") + path + ": " + problem);
    return false;
}

}  // namespace

bool parseFixedKey(const char* text, std::size_t length, AesKeyBytes& key) noexcept {
    wipeBytes(key, sizeof key);
    if (!text) return false;
    std::size_t begin = 0;
    std::size_t end = length;
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    if (end - begin != 2 * kAesKeyBytes) return false;
    for (std::size_t i = 0; i < kAesKeyBytes; ++i) {
        const int high = hexValue(text[begin + 2 * i]);
        const int low = hexValue(text[begin + 2 * i + 1]);
        if (high < 0 || low < 0) {
            wipeBytes(key, sizeof key);
            return false;
        }
        key[i] = static_cast<unsigned char>(16 * high + low);
    }
    return true;
}

bool readFixedKeyFile(const char* path, AesKeyBytes& key) noexcept {
    wipeBytes(key, sizeof key);
    if (!path) return false;
    try {
        // No file is no key, and nothing to report: that is how a deployment without one looks.
        struct stat named {};
        if (::stat(path, &named) != 0 && errno == ENOENT) return false;

        // Opened without blocking, so a FIFO or a device put in its place never stalls the
        // caller; what is checked is the file that was opened.
        struct stat status {};
        const Result<UniqueFd> fd = openRegularFile(path, kFixedKeyFileMaxBytes, &status);
        if (!fd) return refuse(path, fd.reason());
        if (status.st_mode & (S_IWGRP | S_IWOTH))
            return refuse(path, "writable by group or others");

        // Plain reads into a wiped buffer: a buffered stream would leave a copy of the key in
        // memory it frees without clearing. One byte more than a key file may hold tells a file
        // that grew since it was opened.
        Wiped<char[kFixedKeyFileMaxBytes + 1]> contents;
        std::size_t used = 0;
        while (used < sizeof contents.value) {
            const Result<std::size_t> got =
                readSome(fd->get(), contents.value + used, sizeof contents.value - used);
            if (!got) return refuse(path, got.reason());
            if (*got == 0) break;
            used += *got;
        }
        if (used > kFixedKeyFileMaxBytes)
            return refuse(path, "larger than " + std::to_string(kFixedKeyFileMaxBytes) + " bytes");
        if (!parseFixedKey(contents.value, used, key))
            return refuse(path, "does not hold a key (32 hexadecimal digits)");
        return true;
    } catch (...) {
        // Only the reason's text can fail (out of memory); there is then no key.
        wipeBytes(key, sizeof key);
        return false;
    }
}

namespace {

// The key file's place, found once: the bundle that holds this code does not move while the
// module is loaded. Empty when the code is in no bundle.
const std::string& keyFilePath() {
    static const std::string path = []() -> std::string {
        try {
            const NSBundle* bundle =
                NSBundle::bundleForAddress(reinterpret_cast<const void*>(&my_aes_encrypt));
            return bundle ? (bundle->resourcePath() / kFixedKeyFileName).string() : std::string();
        } catch (...) {
            return {};  // only the path can fail (out of memory); there is then no key
        }
    }();
    return path;
}

// What the key file held when it was last read, and which file that was. A file whose identity
// (device, inode, size, change and modification times, mode) is the same is not read again; any
// change to it, or its removal, is seen at the next use.
struct KeyFileMemory {
    std::mutex mutex;
    bool valid = false;
    std::chrono::steady_clock::time_point checked;  // when the file was last looked at
    struct stat identity {};
    bool hasKey = false;
    AesKeyBytes key{};
    std::string path;  // the file the key was read from

    bool same(const struct stat& now) const {
        return valid && now.st_dev == identity.st_dev && now.st_ino == identity.st_ino &&
               now.st_size == identity.st_size && now.st_mode == identity.st_mode &&
               now.st_mtim.tv_sec == identity.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == identity.st_mtim.tv_nsec &&
               now.st_ctim.tv_sec == identity.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == identity.st_ctim.tv_nsec;
    }
    void forget() {
        valid = false;
        hasKey = false;
        wipeBytes(key, sizeof key);
    }
};

KeyFileMemory& keyFileMemory() {
    static KeyFileMemory* const memory = new KeyFileMemory;  // never destroyed: used at exit too
    return *memory;
}

}  // namespace

bool loadFixedKeyFile(const char* path, AesKeyBytes& key,
                      std::chrono::nanoseconds recheckAfter) noexcept {
    wipeBytes(key, sizeof key);
    if (!path || !*path) return false;
    KeyFileMemory& memory = keyFileMemory();
    std::lock_guard lock(memory.mutex);
    // Looking at the file costs several times the cipher itself: within `recheckAfter` of the
    // last look, the same file is taken to hold the same key.
    const auto now = std::chrono::steady_clock::now();
    if (memory.valid && memory.path == path && now - memory.checked < recheckAfter) {
        if (!memory.hasKey) return false;
        std::memcpy(key, memory.key, sizeof key);
        return true;
    }
    struct stat status {};
    if (::stat(path, &status) != 0) {
        // No file (or none that can be looked at): read it the ordinary way for the reason.
        memory.forget();
        return readFixedKeyFile(path, key);
    }
    if (!memory.same(status) || memory.path != path) {
        memory.forget();
        memory.hasKey = readFixedKeyFile(path, memory.key);
        memory.identity = status;
        memory.path = path;
        memory.valid = true;
    }
    memory.checked = now;
    if (!memory.hasKey) return false;
    std::memcpy(key, memory.key, sizeof key);
    return true;
}

bool loadFixedKey(AesKeyBytes& key) noexcept {
    wipeBytes(key, sizeof key);
    if (const char* variable = std::getenv(kFixedKeyVariable); variable && variable[0] != '\0')
        return parseFixedKey(variable, std::strlen(variable), key);
    return loadFixedKeyFile(keyFilePath().c_str(), key, kFixedKeyFileRecheckInterval);
}
