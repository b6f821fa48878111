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
// deciphers, once per process. Where it cannot be loaded, the cipher behaves as without a key:
// the output stays cleared.
#include <dlfcn.h>

// The low-level AES functions are deprecated in OpenSSL 3; this is the one file that calls them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/aes.h>

#include <algorithm>
#include <cstring>

#include "billingcode/billingcode.h"
#include "settings/FixedKey.h"

namespace {

constexpr std::size_t kBlockBytes = AES_BLOCK_SIZE;
constexpr int kKeyBits = 8 * static_cast<int>(kAesKeyBytes);

// libcrypto only ever sees these local buffers: every read of the caller's memory and every
// write to it is a copy made here, so the sanitizer build checks each against its bounds.
using Block = unsigned char[kBlockBytes];

// The four functions of libcrypto the cipher calls, taken from the library when it is first
// needed; none when it cannot be loaded.
struct LowLevelAes {
    decltype(&AES_set_encrypt_key) setEncryptKey;
    decltype(&AES_encrypt) encrypt;
    decltype(&AES_set_decrypt_key) setDecryptKey;
    decltype(&AES_decrypt) decrypt;
};

const LowLevelAes* lowLevelAes() {
    // Loaded once and kept for the life of the process (thread-safe: a function-local static).
    static const LowLevelAes* const loaded = []() -> const LowLevelAes* {
        void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static LowLevelAes functions{
            reinterpret_cast<decltype(&AES_set_encrypt_key)>(dlsym(library, "AES_set_encrypt_key")),
            reinterpret_cast<decltype(&AES_encrypt)>(dlsym(library, "AES_encrypt")),
            reinterpret_cast<decltype(&AES_set_decrypt_key)>(dlsym(library, "AES_set_decrypt_key")),
            reinterpret_cast<decltype(&AES_decrypt)>(dlsym(library, "AES_decrypt")),
        };
        if (!functions.setEncryptKey || !functions.encrypt || !functions.setDecryptKey ||
            !functions.decrypt)
            return nullptr;
        return &functions;
    }();
    return loaded;
}

// Enciphers the zero-terminated `text` under `key` into the whole blocks of `output` that fit in
// `capacity` bytes; the caller has zeroed them.
void encipherCode(const unsigned char* text, const AesKeyBytes& key, unsigned char* output,
                  std::size_t capacity) {
    const std::size_t length = std::strlen(reinterpret_cast<const char*>(text));
    const std::size_t blocks =
        std::min((length + kBlockBytes - 1) / kBlockBytes, capacity / kBlockBytes);
    if (blocks == 0) return;
    const LowLevelAes* aes = lowLevelAes();
    if (!aes) return;
    Wiped<AES_KEY> schedule;
    if (aes->setEncryptKey(key, kKeyBits, &schedule.value) != 0) return;
    Wiped<Block> plain;
    Block cipher;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t offset = i * kBlockBytes;
        std::memset(plain.value, 0, kBlockBytes);
        std::memcpy(plain.value, text + offset, std::min(kBlockBytes, length - offset));
        aes->encrypt(plain.value, cipher, &schedule.value);
        std::memcpy(output + offset, cipher, kBlockBytes);
    }
}

}  // namespace

extern "C" {

BC_EXPORT void my_aes_encrypt2(const unsigned char* text, const unsigned char* key_text,
                               unsigned char* output, size_t capacity) {
    if (!text || !key_text || !output) return;
    std::memset(output, 0, capacity);
    if (text[0] == '\0') return;
    const std::size_t keyTextLength = std::strlen(reinterpret_cast<const char*>(key_text));
    if (keyTextLength < kAesKeyBytes) return;
    Wiped<AesKeyBytes> key;
    std::memcpy(key.value, key_text + keyTextLength - kAesKeyBytes, kAesKeyBytes);
    encipherCode(text, key.value, output, capacity);
}

BC_EXPORT void my_aes_encrypt(const unsigned char* text, unsigned char* output, size_t capacity) {
    if (!text || !output) return;
    // Cleared first, as under a key text: without a key the output is all zero, never stale.
    std::memset(output, 0, capacity);
    Wiped<AesKeyBytes> key;
    if (!loadFixedKey(key.value)) return;
    encipherCode(text, key.value, output, capacity);
}

BC_EXPORT void my_aes_decrypt(const unsigned char* input, size_t length, unsigned char* output) {
    if (!input || !output) return;
    // The empty text first: without a key, or without a whole block, that is the result.
    output[0] = 0;
    Wiped<AesKeyBytes> key;
    if (!loadFixedKey(key.value)) return;
    const LowLevelAes* aes = lowLevelAes();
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
