// The code cipher: AES-128 in ECB mode over a zero-terminated code, the last block filled with
// zero bytes, under the last 16 bytes of a key text or under the deployment's fixed key.
//
// The printer deciphers each 16-byte block by itself, so the framing is exactly this: block i of
// the code becomes bytes [16 i, 16 i + 16) of the output, nothing else is added, and what follows
// the ciphertext in the caller's buffer is zero. A buffer too small for the whole ciphertext gets
// only the whole blocks that fit; the rest of it stays zero, since part of a block cannot be
// deciphered anyway.
//
// The block cipher is libcrypto's low-level AES (AES_set_encrypt_key, AES_encrypt,
// AES_set_decrypt_key, AES_decrypt), one block at a time. The module does not link libcrypto:
// loading it (its relocations and page faults) would be most of the time a dialog takes to open,
// and opening a dialog enciphers nothing. It is loaded at the first call that enciphers or
// deciphers, once per process (settings/CodeCipher.h). Where it cannot be loaded, the exported
// functions behave as without a key (the output stays cleared) and give the loader's reason to
// the platform's reason channel once, since they have no way to return it; the store asks
// encipherWholeCode, which returns it.
#include <dlfcn.h>
#include <stdlib.h>

// The low-level AES functions are deprecated in OpenSSL 3; this is the one file that calls them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/aes.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "billingcode/billingcode.h"
#include "platform/foundation/Diagnostics.h"
#include "settings/CodeCipher.h"
#include "settings/FixedKey.h"

namespace {

constexpr std::size_t kBlockBytes = AES_BLOCK_SIZE;
constexpr int kKeyBits = 8 * static_cast<int>(kAesKeyBytes);
static_assert(kBlockBytes == kCipherBlockBytes && kAesKeyBytes == kCipherKeyTextMinBytes);

// libcrypto only ever sees these local buffers: every read of the caller's memory and every
// write to it is a copy made here, so the sanitizer build checks each against its bounds.
using Block = unsigned char[kBlockBytes];

// The four functions of libcrypto the cipher calls, taken from the library when it is first
// needed.
struct LowLevelAes {
    decltype(&AES_set_encrypt_key) setEncryptKey;
    decltype(&AES_encrypt) encrypt;
    decltype(&AES_set_decrypt_key) setDecryptKey;
    decltype(&AES_decrypt) decrypt;
};

// The file that stands for libcrypto: the test setting when it is given, else the real name.
const char* cryptoLibraryName() {
    const char* chosen = secure_getenv(kCryptoLibraryVariable);
    return chosen && *chosen ? chosen : kCryptoLibrary;
}

// The address of `symbol` in `library`, none when it has no such symbol.
template <class Function>
Function symbolOf(void* library, const char* symbol) {
    return reinterpret_cast<Function>(dlsym(library, symbol));
}

Result<const LowLevelAes*> loadLowLevelAes() {
    const char* name = cryptoLibraryName();
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        // dlerror's text names the file already ("NAME: cannot open shared object file: ...").
        return Failure{why ? why : std::string(name) + ": cannot be loaded",
                       FailureKind::Unavailable};
    }
    static LowLevelAes functions{
        symbolOf<decltype(&AES_set_encrypt_key)>(library, "AES_set_encrypt_key"),
        symbolOf<decltype(&AES_encrypt)>(library, "AES_encrypt"),
        symbolOf<decltype(&AES_set_decrypt_key)>(library, "AES_set_decrypt_key"),
        symbolOf<decltype(&AES_decrypt)>(library, "AES_decrypt"),
    };
    const char* missing = !functions.setEncryptKey   ? "AES_set_encrypt_key"
                          : !functions.encrypt       ? "AES_encrypt"
                          : !functions.setDecryptKey ? "AES_set_decrypt_key"
                          : !functions.decrypt       ? "AES_decrypt"
                                                     : nullptr;
    // The library stays loaded even then: a library of that name that is not libcrypto may have
    // run code of its own already, and unloading it would not undo that.
    if (missing)
        return Failure{std::string(name) + ": not libcrypto (it has no " + missing + ")",
                       FailureKind::Unavailable};
    return &functions;
}

// libcrypto's functions, or why there are none. Loaded once and kept for the life of the process
// (thread-safe: a function-local static), never destroyed, so a call made while the process
// ends still finds it.
const Result<const LowLevelAes*>& lowLevelAes() {
    static const auto* const loaded = new Result<const LowLevelAes*>(loadLowLevelAes());
    return *loaded;
}

// libcrypto's functions for an exported function, which cannot return the reason when there
// are none: the reason goes to the reason channel, once per process.
const LowLevelAes* lowLevelAesForExport() {
    const Result<const LowLevelAes*>& aes = lowLevelAes();
    if (!aes) {
        reportDiagnosticOnce("the code cipher cannot run: " + aes.reason());
        return nullptr;
    }
    return *aes;
}

// Enciphers the zero-terminated `text` under `key` with `aes` into the whole blocks of `output`
// that fit in `capacity` bytes; the caller has zeroed them. False, with the output left zero,
// when the key schedule cannot be made.
bool encipherCode(const LowLevelAes& aes, const unsigned char* text, const AesKeyBytes& key,
                  unsigned char* output, std::size_t capacity) {
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    const std::size_t blocks =
        std::min((length + kBlockBytes - 1) / kBlockBytes, capacity / kBlockBytes);
    if (blocks == 0) return true;
    Wiped<AES_KEY> schedule;
    if (aes.setEncryptKey(key, kKeyBits, &schedule.value) != 0) return false;
    Wiped<Block> plain;
    Block cipher;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t offset = i * kBlockBytes;
        std::memset(plain.value, 0, kBlockBytes);
        std::memcpy(plain.value, text + offset, std::min(kBlockBytes, length - offset));
        aes.encrypt(plain.value, cipher, &schedule.value);
        std::memcpy(output + offset, cipher, kBlockBytes);
    }
    return true;
}

// The key of a key text: its last 16 bytes. False when it is shorter.
bool keyOfKeyText(const unsigned char* keyText, AesKeyBytes& key) {
    const std::size_t keyTextLength = std::strlen(reinterpret_cast<const char*>(keyText));
    if (keyTextLength < kAesKeyBytes) return false;
    std::memcpy(key, keyText + keyTextLength - kAesKeyBytes, kAesKeyBytes);
    return true;
}

}  // namespace

Status codeCipherAvailable() {
    const Result<const LowLevelAes*>& aes = lowLevelAes();
    if (!aes) return aes.failure();
    return {};
}

Result<std::size_t> encipherWholeCode(const unsigned char* text, const unsigned char* keyText,
                                      unsigned char* output, std::size_t capacity) {
    std::memset(output, 0, capacity);
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    const std::size_t whole = (length + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    if (whole == 0) return whole;
    if (whole > capacity)
        return Failure{"a ciphertext of " + std::to_string(whole) + " bytes does not fit in " +
                           std::to_string(capacity),
                       FailureKind::InvalidInput};
    Wiped<AesKeyBytes> key;
    if (!keyOfKeyText(keyText, key.value))
        return Failure{"the key text has " +
                           std::to_string(std::strlen(reinterpret_cast<const char*>(keyText))) +
                           " bytes, fewer than the " + std::to_string(kAesKeyBytes) +
                           " the key is taken from",
                       FailureKind::InvalidInput};
    const Result<const LowLevelAes*>& aes = lowLevelAes();
    if (!aes) return aes.failure();
    if (!encipherCode(**aes, text, key.value, output, capacity))
        return Failure{"libcrypto refused the key", FailureKind::Other};
    return whole;
}

extern "C" {

BC_EXPORT void my_aes_encrypt2(const unsigned char* text, const unsigned char* key_text,
                               unsigned char* output, size_t capacity) {
    if (!text || !key_text || !output) return;
    std::memset(output, 0, capacity);
    // Nothing to encipher into: libcrypto is not needed, so not loaded.
    if (text[0] == '\0' || capacity < kBlockBytes) return;
    Wiped<AesKeyBytes> key;
    if (!keyOfKeyText(key_text, key.value)) return;
    if (const LowLevelAes* aes = lowLevelAesForExport())
        (void)encipherCode(*aes, text, key.value, output, capacity);
}

BC_EXPORT void my_aes_encrypt(const unsigned char* text, unsigned char* output, size_t capacity) {
    if (!text || !output) return;
    // Cleared first, as under a key text: without a key the output is all zero, never stale.
    std::memset(output, 0, capacity);
    Wiped<AesKeyBytes> key;
    if (!loadFixedKey(key.value)) return;
    if (text[0] == '\0' || capacity < kBlockBytes) return;
    if (const LowLevelAes* aes = lowLevelAesForExport())
        (void)encipherCode(*aes, text, key.value, output, capacity);
}

BC_EXPORT void my_aes_decrypt(const unsigned char* input, size_t length, unsigned char* output) {
    if (!input || !output) return;
    // The empty text first: without a key, or without a whole block, that is the result.
    output[0] = 0;
    Wiped<AesKeyBytes> key;
    if (!loadFixedKey(key.value)) return;
    if (length < kBlockBytes) return;
    const LowLevelAes* aes = lowLevelAesForExport();
    if (!aes) return;
    Wiped<AES_KEY> schedule;
    if (aes->setDecryptKey(key.value, kKeyBits, &schedule.value) != 0) return;
    Block cipher;
    Wiped<Block> plain;
    // Whole blocks only: a shorter tail is not read.
    for (std::size_t offset = 0; length - offset >= kBlockBytes; offset += kBlockBytes) {
        std::memcpy(cipher, input + offset, kBlockBytes);
        aes->decrypt(cipher, plain.value, &schedule.value);
        std::memcpy(output + offset, plain.value, kBlockBytes);
    }
}

}  // extern "C"

#pragma GCC diagnostic pop
