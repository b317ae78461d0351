#pragma once
// The QR payload cipher with the build's key and initialisation vector. The two values
// come from the build settings only; they are never written to the log.
#include <optional>
#include <string>

#include "qr/QRPayload.h"

namespace arstage {

struct EncryptionAES128 {
  // The key: 16 ASCII characters whose bytes are the AES-128 key.
  static std::string RAW_KEY();
  // The initialisation vector: 16 decimal digits whose ASCII bytes are the vector.
  static std::string RAW_IV();
  // The cipher service of the running engine with the two values.
  static QRCipherKeys Keys();
  // The plaintext of a Base64 ciphertext, fill bytes included; nullopt on any failure.
  static std::optional<std::string> DecryptAES128String(const std::string& str);
  // The Base64 ciphertext of a code filled up to the block boundary.
  static std::optional<std::string> EncryptAES128String(const std::string& code, char fill = '\0');
};

}  // namespace arstage
