// The fixed key of the fixed-key cipher, and the wiping of key material.
//
// The fixed key is a deployment setting: 16 bytes written as 32 hexadecimal digits (either case,
// white space around them allowed), taken from the environment variable BILLINGCODE_FIXED_KEY
// when it is set and not empty, else from the file "fixed-key" in the plug-in bundle's resources.
// The variable is read at every use. The file is looked at again once kFixedKeyFileRecheckInterval
// has passed since the last look, and read again only when it changed (another file, size, times
// or mode), so a changed deployment takes effect within that interval without each use paying
// for the look; the key read from it is kept, in memory wiped when it is replaced, and is
// never printed or logged. Every other copy lives in a `Wiped` buffer that is cleared when it goes
// out of scope.
#pragma once

#include <chrono>
#include <cstddef>

#include <string.h>

inline constexpr std::size_t kAesKeyBytes = 16;
inline constexpr char kFixedKeyVariable[] = "BILLINGCODE_FIXED_KEY";
inline constexpr char kFixedKeyFileName[] = "fixed-key";
// A key file longer than this is not a key file; nothing past it is read.
inline constexpr std::size_t kFixedKeyFileMaxBytes = 256;

using AesKeyBytes = unsigned char[kAesKeyBytes];

// Clears `size` bytes at `bytes` in a way the compiler does not drop as a dead store.
inline void wipeBytes(void* bytes, std::size_t size) noexcept { explicit_bzero(bytes, size); }

// A value (key bytes, a key schedule, a block of plain text) that is wiped when it goes out of
// scope, so no copy of a key or a code is left behind on the stack.
template <class T>
struct Wiped {
    T value{};

    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { wipeBytes(&value, sizeof value); }
};

// Parses `length` bytes of `text` as a fixed key into `key`. False when they are not exactly 32
// hexadecimal digits with optional white space around them; `key` is then all zero.
[[nodiscard]] bool parseFixedKey(const char* text, std::size_t length, AesKeyBytes& key) noexcept;
// Reads and parses the key file at `path` (symbolic links followed). False when there is no
// such file, and when the file is not a regular file, is writable by group or others, is longer
// than kFixedKeyFileMaxBytes, cannot be read or does not hold a key: each of those gives no key,
// as no file does, and its reason (the path and the problem, never the contents) goes to the
// platform's reason channel once. The file is opened without blocking and checked as opened.
[[nodiscard]] bool readFixedKeyFile(const char* path, AesKeyBytes& key) noexcept;
// How long a key file that was looked at is taken to be unchanged.
inline constexpr std::chrono::milliseconds kFixedKeyFileRecheckInterval{500};
// The key of the file at `path` as readFixedKeyFile gives it. The file is looked at again only when
// `recheckAfter` has passed since the last look at it, and read again only when it is not the
// one last read or has changed since. Safe from any thread.
[[nodiscard]] bool loadFixedKeyFile(const char* path, AesKeyBytes& key,
                                    std::chrono::nanoseconds recheckAfter) noexcept;
// The deployment's fixed key into `key`; false (and `key` all zero) while none is validly set. A
// variable that is set but malformed does not fall back to the file.
[[nodiscard]] bool loadFixedKey(AesKeyBytes& key) noexcept;
