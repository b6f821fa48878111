// Finding, reading and parsing the fixed key. See FixedKey.h.
#include "settings/FixedKey.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "billingcode/billingcode.h"
#include "platform/bundle/NSBundle.h"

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

}  // namespace

bool parseFixedKey(const char* text, std::size_t length, AesKeyBytes& key) noexcept {
    OPENSSL_cleanse(key, sizeof key);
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
            OPENSSL_cleanse(key, sizeof key);
            return false;
        }
        key[i] = static_cast<unsigned char>(16 * high + low);
    }
    return true;
}

bool readFixedKeyFile(const char* path, AesKeyBytes& key) noexcept {
    OPENSSL_cleanse(key, sizeof key);
    if (!path) return false;
    // Plain reads into a wiped buffer: a buffered stream would leave a copy of the key in memory
    // it frees without clearing.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One byte more than a key file may hold tells an over-long file apart.
    Wiped<char[kFixedKeyFileMaxBytes + 1]> contents;
    std::size_t used = 0;
    bool failed = false;
    while (used < sizeof contents.value) {
        const ssize_t got = ::read(fd, contents.value + used, sizeof contents.value - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed || used > kFixedKeyFileMaxBytes) return false;
    return parseFixedKey(contents.value, used, key);
}

bool loadFixedKey(AesKeyBytes& key) noexcept {
    OPENSSL_cleanse(key, sizeof key);
    if (const char* variable = std::getenv(kFixedKeyVariable); variable && variable[0] != '\0')
        return parseFixedKey(variable, std::strlen(variable), key);
    try {
        const NSBundle* bundle =
            NSBundle::bundleForAddress(reinterpret_cast<const void*>(&my_aes_encrypt));
        if (!bundle) return false;
        const std::filesystem::path path = bundle->resourcePath() / kFixedKeyFileName;
        return readFixedKeyFile(path.c_str(), key);
    } catch (...) {
        // Only the path can fail (out of memory); there is then no key.
        return false;
    }
}
