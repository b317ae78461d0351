#pragma once
// The check of a whole file reply against what the list said of it, shared by the
// desktop's and the browser's transports (their transfers hold the same fields).
#include <openssl/evp.h>

#include <string>

#include "engine/services/WebClientExtension.h"

namespace arstage::http {

// A file that arrived whole but with another size or MD5 than expected is a failed
// download: it never takes the cached file's place.
template <class Transfer>
void CheckFinishedFile(const Transfer& t, WebCompletion& c) {
  if (t.expectedBytes >= 0 && t.fileBytes != t.expectedBytes) {
    c.Status = WebExceptionStatus::ReceiveFailure;
    c.Error = "the file arrived with " + std::to_string(t.fileBytes) + " bytes instead of " +
              std::to_string(t.expectedBytes);
  } else if (t.md5) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string hex;
    if (EVP_DigestFinal_ex(t.md5, digest, &length) == 1) {
      static const char kHex[] = "0123456789abcdef";
      for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
      }
    }
    if (hex != t.expectedMd5) {
      c.Status = WebExceptionStatus::ReceiveFailure;
      c.Error = "the file arrived with the MD5 " + hex + ", not the one it should have";
    }
  }
}

}  // namespace arstage::http
