#include "NettleAes.h"

#include <dlfcn.h>
#include <nettle/aes.h>
#include <stdlib.h>

#include <cstdint>

namespace printcheck::detail {

namespace {

// The two functions of nettle the check calls: a key schedule and a call for all the blocks.
struct Aes128 {
    decltype(&aes128_set_decrypt_key) setDecryptKey = nullptr;
    decltype(&aes128_decrypt) decrypt = nullptr;
};

// The file that stands for nettle: the test setting when it is given, else nettle's soname.
const char* libraryName() {
    const char* chosen = secure_getenv(kNettleLibraryVariable);
    return chosen && *chosen ? chosen : BC_NETTLE_SONAME;
}

Result<Aes128> load() {
    const char* file = libraryName();
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror's text names the file ("NAME: cannot open shared object file: ...").
        const char* why = dlerror();
        return Failure{
            std::string("nettle cannot be loaded: ") + (why ? why : file + std::string(": ?")),
            FailureKind::Unavailable};
    }
    // The names the header's aes128_* stand for. The library stays loaded even when it lacks
    // them: a library of that name may have run code of its own already, and unloading it would
    // not undo that.
    Aes128 aes;
    aes.setDecryptKey = reinterpret_cast<decltype(&aes128_set_decrypt_key)>(
        dlsym(library, "nettle_aes128_set_decrypt_key"));
    aes.decrypt =
        reinterpret_cast<decltype(&aes128_decrypt)>(dlsym(library, "nettle_aes128_decrypt"));
    if (!aes.setDecryptKey || !aes.decrypt)
        return Failure{
            std::string("nettle cannot be loaded: ") + file + " is not nettle (it has no " +
                (aes.setDecryptKey ? "nettle_aes128_decrypt" : "nettle_aes128_set_decrypt_key") +
                ")",
            FailureKind::Unavailable};
    return aes;
}

// nettle's functions, or why there are none: loaded at the first call and kept for the life of
// the process (never destroyed, so that a call made while the process ends still finds them).
const Result<Aes128>& aes128() {
    static const auto* const loaded = new Result<Aes128>(load());
    return *loaded;
}

}  // namespace

Result<std::string> decipherAes128Ecb(const std::string& cipher, const std::string& key) {
    if (key.size() != AES128_KEY_SIZE || cipher.size() % AES_BLOCK_SIZE != 0)
        return Failure{"AES-128 needs a key of 16 bytes and whole blocks of 16 (given " +
                           std::to_string(key.size()) + " and " + std::to_string(cipher.size()) +
                           ")",
                       FailureKind::InvalidInput};
    const Result<Aes128>& aes = aes128();
    if (!aes) return aes.failure();
    aes128_ctx schedule;
    aes->setDecryptKey(&schedule, reinterpret_cast<const std::uint8_t*>(key.data()));
    std::string plain(cipher.size(), '\0');
    aes->decrypt(&schedule, cipher.size(), reinterpret_cast<std::uint8_t*>(plain.data()),
                 reinterpret_cast<const std::uint8_t*>(cipher.data()));
    return plain;
}

}  // namespace printcheck::detail
