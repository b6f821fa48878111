// nettle's AES-128, loaded when the check first deciphers an encrypted copy rather than when a
// program starts: a job without a record (or whose copies cannot be deciphered for another
// fault) never loads it. Loaded once per process and kept.
#pragma once

#include <string>

#include "base/Result.h"

namespace printcheck::detail {

// For tests: when set and not empty at the first decipherment, names the file loaded in place of
// nettle (a file that does not exist, or a library without nettle's AES functions, makes the
// cipher unavailable for the life of the process). Not read in a program that runs with more
// rights than its user's (secure_getenv).
inline constexpr char kNettleLibraryVariable[] = "BILLINGCODE_NETTLE_LIBRARY";

// `cipher` (whole 16-byte blocks) deciphered with AES-128 in ECB mode under `key` (16 bytes).
// The reason, naming the file, when nettle cannot be loaded or lacks the functions (kind
// Unavailable).
[[nodiscard]] Result<std::string> decipherAes128Ecb(const std::string& cipher,
                                                    const std::string& key);

}  // namespace printcheck::detail
