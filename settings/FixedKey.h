// The fixed key of the fixed-key cipher, and the wiping of key material.
//
// The fixed key is a deployment setting: 16 bytes written as 32 hexadecimal digits (either case,
// white space around them allowed), taken from the environment variable BILLINGCODE_FIXED_KEY
// when it is set and not empty, else from the file "fixed-key" in the plug-in bundle's resources.
// It is read afresh on every use and never printed, logged or kept: every copy lives in a
// `Wiped` buffer that is cleared when it goes out of scope.
#pragma once

#include <cstddef>

#include <openssl/crypto.h>

inline constexpr std::size_t kAesKeyBytes = 16;
inline constexpr char kFixedKeyVariable[] = "BILLINGCODE_FIXED_KEY";
inline constexpr char kFixedKeyFileName[] = "fixed-key";
// A key file longer than this is not a key file; nothing past it is read.
inline constexpr std::size_t kFixedKeyFileMaxBytes = 256;

using AesKeyBytes = unsigned char[kAesKeyBytes];

// A value (key bytes, a key schedule, a block of plain text) that is wiped when it goes out of
// scope, so no copy of a key or a code is left behind on the stack.
template <class T>
struct Wiped {
    T value{};

    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { OPENSSL_cleanse(&value, sizeof value); }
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
// The deployment's fixed key into `key`; false (and `key` all zero) while none is validly set. A
// variable that is set but malformed does not fall back to the file.
[[nodiscard]] bool loadFixedKey(AesKeyBytes& key) noexcept;
