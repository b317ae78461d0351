/*
 * Implements Base64 and AES-128-CBC on top of OpenSSL. The Base64 decoder checks the text itself
 * before OpenSSL sees it, and the two AES methods share Run, which accepts only whole blocks.
 * Decoding and AES failures come back as nullopt, whereas Base64Encode has only an empty string to
 * return.
 */
#include "platform/crypto/OpenSslCipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace arstage {

namespace {

// Serves for the block, the vector and the key, which are all 16 bytes in AES-128-CBC.
constexpr size_t kBlock = 16;

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The upper limit on the data keeps both the length passed to OpenSSL as an int and the enlarged
// buffer size within INT_MAX. ctx is freed on each return path.
std::optional<std::vector<uint8_t>> Run(bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                        std::span<const uint8_t> data) {
  if (key.size() != kBlock || iv.size() != kBlock || data.size() % kBlock != 0 || data.size() > INT_MAX - kBlock)
    return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // No padding scheme: the fill bytes of the last block are part of the text.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  std::vector<uint8_t> out(data.size() + kBlock);
  int n = 0, tail = 0;
  if (!data.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())) != 1)
    return std::nullopt;
  // With padding off this adds no bytes, so the result is as long as the data.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) return std::nullopt;
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> OpenSslCipher::Base64Decode(std::string_view text) {
  // OpenSSL's block decoder is lenient (blanks, missing padding): the strict form is
  // checked here first, so that only standard Base64 decodes.
  if (text.size() % 4 != 0 || text.size() > INT_MAX) return std::nullopt;
  // At most two trailing '=' are counted, and the loop below refuses one anywhere else. "AB=C"
  // counts one for its third character, but the loop still covers that position and refuses it.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  for (size_t i = 0; i < text.size() - pad; ++i)
    if (!IsBase64Char(text[i])) return std::nullopt;
  if (text.empty()) return std::vector<uint8_t>{};
  std::vector<uint8_t> out(text.size() / 4 * 3);
  int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  // OpenSSL counts each '=' as a zero byte of output. "QUI=" decodes to 3 bytes with pad 1,
  // leaving the 2 bytes "AB".
  out.resize(out.size() - pad);
  return out;
}

std::string OpenSslCipher::Base64Encode(std::span<const uint8_t> bytes) {
  // The limit keeps the encoded length within an int. An empty result thus means either empty
  // input or input that is too long.
  if (bytes.empty() || bytes.size() > INT_MAX / 4 * 3 - 3) return {};
  // Each started group of 3 bytes takes 4 characters, plus one for the NUL that EVP_EncodeBlock
  // appends: 4 bytes need 2 * 4 + 1 = 9. The resize below cuts the NUL off, since n does not count
  // it.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<uint8_t>> OpenSslCipher::DecryptAes128Cbc(std::span<const uint8_t> key,
                                                                    std::span<const uint8_t> iv,
                                                                    std::span<const uint8_t> data) {
  return Run(false, key, iv, data);
}

std::optional<std::vector<uint8_t>> OpenSslCipher::EncryptAes128Cbc(std::span<const uint8_t> key,
                                                                    std::span<const uint8_t> iv,
                                                                    std::span<const uint8_t> data) {
  return Run(true, key, iv, data);
}

}  // namespace arstage
