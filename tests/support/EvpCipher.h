// The record's cipher and Base64 done by libcrypto's EVP interface, apart from the code under
// test and from the printing side's check: AES-128-ECB without padding over whole blocks, and
// Base64 of the standard alphabet with "=" padding. Every test that enciphers or deciphers a
// record's copy on its own does it here.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace evp_cipher {

inline constexpr std::size_t kBlock = 16;

// AES-128-ECB without padding of `in` (whole blocks, none at all allowed) under `key` (16
// bytes); none when the sizes are wrong or EVP fails.
[[nodiscard]] inline std::optional<std::string> aes128Ecb(bool encrypt, std::string_view in,
                                                          std::string_view key) {
    if (key.size() != kBlock || in.size() % kBlock) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    std::string out(in.size() + kBlock, '\0');
    auto* target = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, last = 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        (!in.empty() && EVP_CipherUpdate(context.get(), target, &written,
                                         reinterpret_cast<const unsigned char*>(in.data()),
                                         static_cast<int>(in.size())) != 1) ||
        EVP_CipherFinal_ex(context.get(), target + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

[[nodiscard]] inline std::optional<std::string> encrypt(std::string_view plain,
                                                        std::string_view key) {
    return aes128Ecb(true, plain, key);
}
[[nodiscard]] inline std::optional<std::string> decrypt(std::string_view cipher,
                                                        std::string_view key) {
    return aes128Ecb(false, cipher, key);
}

// `bytes` as Base64.
[[nodiscard]] inline std::string base64(std::string_view bytes) {
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The bytes of Base64 `text` (no line breaks); none when EVP does not take it.
[[nodiscard]] inline std::optional<std::string> fromBase64(std::string_view text) {
    if (text.size() % 4) return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding's bytes as zeros.
    std::size_t padding = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i) ++padding;
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

}  // namespace evp_cipher
