/*
 * Declares an ICipher implementation that holds no fields, so calls share no state through the
 * object.
 */
#pragma once
// The cipher service over OpenSSL (EVP): Base64 and AES-128-CBC without padding.
#include "engine/services/Cipher.h"

namespace arstage {

class OpenSslCipher : public ICipher {
 public:
  std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) override;
  std::string Base64Encode(std::span<const uint8_t> bytes) override;
  // AES-128 takes a 16-byte key and a 16-byte IV; without padding, data comes in whole 16-byte
  // blocks, so 32 bytes stay 32.
  std::optional<std::vector<uint8_t>> DecryptAes128Cbc(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                                       std::span<const uint8_t> data) override;
  std::optional<std::vector<uint8_t>> EncryptAes128Cbc(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                                       std::span<const uint8_t> data) override;
};

}  // namespace arstage
