// The code cipher as the record's store uses it: the enciphering of my_aes_encrypt2, with the
// reason when it cannot be done, so that the store never takes the zeroed output of a cipher that
// did not run for an encrypted copy.
//
// The cipher is libcrypto's low-level AES, loaded with dlopen at the first call that enciphers or
// deciphers, once per process, from kCryptoLibrary. For tests, the environment variable
// kCryptoLibraryVariable, when set and not empty at that first call, names the file loaded in its
// place: a file that does not exist, or a library without the AES functions, makes the cipher
// unavailable for the life of the process. The variable is not read in a program that runs with
// more rights than its user's (secure_getenv).
#pragma once

#include <cstddef>

#include "base/Result.h"

inline constexpr char kCryptoLibrary[] = "libcrypto.so.3";
inline constexpr char kCryptoLibraryVariable[] = "BILLINGCODE_CRYPTO_LIBRARY";
inline constexpr std::size_t kCipherBlockBytes = 16;
// The key is the last kCipherKeyTextMinBytes bytes of the key text.
inline constexpr std::size_t kCipherKeyTextMinBytes = 16;

// Whether the cipher can run: libcrypto loaded with the four AES functions the cipher calls. The
// reason, naming the file, when it could not be loaded or lacks one of them (kind Unavailable).
[[nodiscard]] Status codeCipherAvailable();

// Enciphers the zero-terminated `text` under the last 16 bytes of the zero-terminated `keyText`
// into `output`, exactly as my_aes_encrypt2 does, and gives the length of the whole ciphertext:
// the text's length rounded up to whole blocks (0 for an empty text, which needs no cipher).
// The reason, with `output` all zero, when the whole ciphertext does not fit in `capacity`, the
// key text is shorter than 16 bytes or the cipher cannot run (codeCipherAvailable). Every pointer
// must be present; all `capacity` bytes of `output` are written.
[[nodiscard]] Result<std::size_t> encipherWholeCode(const unsigned char* text,
                                                    const unsigned char* keyText,
                                                    unsigned char* output, std::size_t capacity);
