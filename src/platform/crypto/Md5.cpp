/*
 * Computes MD5 digests as lower-case hex text, for a file or for bytes already in memory.
 * Md5OfFile reads through a fixed buffer, so memory use does not grow with the file, and it can be
 * cancelled between reads; both functions format the digest with Hex.
 */
#include "engine/services/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace arstage {
namespace {

// Writes the high half of each byte first, so 0xA7 becomes "a7".
std::string Hex(const unsigned char* digest, unsigned len) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

struct CtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// hex is cleared at the start and set only at the end, so it stays empty on failure or cancel.
bool Md5OfFile(const std::string& path, std::string& hex, std::string* error, const std::atomic<bool>* cancel) {
  hex.clear();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + path + ": " + std::strerror(errno));
  std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    ::close(fd);
    return fail("MD5 is not available");
  }
  std::vector<unsigned char> buf(1 << 16);
  while (true) {
    // Polled once per read of up to 64 KiB. Relaxed order is enough for a plain stop flag.
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      ::close(fd);
      return fail("cancelled");
    }
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A signal interrupted the read before any data came; the retry passes the cancel check
      // again.
      if (errno == EINTR) continue;
      // Copied before close, which may change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      return fail("cannot read " + path + ": " + why);
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), size_t(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  hex = Hex(digest, len);
  return true;
}

std::string Md5OfBytes(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  return Hex(digest, len);
}

}  // namespace arstage
