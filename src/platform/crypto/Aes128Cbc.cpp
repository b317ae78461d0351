/*
 * Encrypts and decrypts whole 16-byte blocks with AES-128 in CBC mode through OpenSSL's EVP
 * interface. Both public functions call Run and differ only in the direction flag.
 */
#include "platform/crypto/Aes128Cbc.h"

#include <openssl/evp.h>

#include <memory>

namespace arstage {

namespace {
// Padding is switched off after the cipher is set up, so output length equals input length: 32
// bytes get a 48-byte buffer, the update writes 32, the final step adds 0 and the buffer shrinks
// to 32. Data of 20 bytes is refused, while empty data gives an empty vector. A wrong key still
// yields bytes, not nullopt, since there is no padding to check.
std::optional<std::vector<unsigned char>> Run(bool encrypt, std::string_view key, std::string_view iv,
                                              const std::vector<unsigned char>& data) {
  if (key.size() != 16 || iv.size() != 16 || data.size() % 16 != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::vector<unsigned char> out(data.size() + 16);
  int n = 0, tail = 0;
  if (!data.empty() &&
      EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(n + tail));
  return out;
}
}  // namespace

std::optional<std::vector<unsigned char>> DecryptAes128Cbc(std::string_view key, std::string_view iv,
                                                           const std::vector<unsigned char>& data) {
  return Run(false, key, iv, data);
}

std::optional<std::vector<unsigned char>> EncryptAes128Cbc(std::string_view key, std::string_view iv,
                                                           const std::vector<unsigned char>& data) {
  return Run(true, key, iv, data);
}

}  // namespace arstage
