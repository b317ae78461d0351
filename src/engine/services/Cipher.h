#pragma once
// Block cipher and text encoding service: standard Base64 and AES-128-CBC without a
// padding scheme (the QR payload cipher). The backend lives in src/platform/crypto.
// Stateless: safe to call from any thread. Nothing of what passes through is logged.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arstage {

class ICipher {
 public:
  virtual ~ICipher() = default;
  // Standard Base64: the alphabet with "+" and "/", padded with "=" to a multiple of four
  // characters, nothing else (no line breaks, no blanks). nullopt for any other text.
  virtual std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) = 0;
  virtual std::string Base64Encode(std::span<const uint8_t> bytes) = 0;
  // AES with a 16-byte key and a 16-byte initialisation vector, CBC mode, no padding:
  // the data must be a whole number of 16-byte blocks and the result has its length.
  // nullopt for a key, vector or data of another size.
  virtual std::optional<std::vector<uint8_t>> DecryptAes128Cbc(std::span<const uint8_t> key,
                                                               std::span<const uint8_t> iv,
                                                               std::span<const uint8_t> data) = 0;
  virtual std::optional<std::vector<uint8_t>> EncryptAes128Cbc(std::span<const uint8_t> key,
                                                               std::span<const uint8_t> iv,
                                                               std::span<const uint8_t> data) = 0;
};

}  // namespace arstage
