// Fuzz entry point of the history file reader: any bytes must be either refused with a
// message or read into entries that the writer puts into a text which reads back to the
// very same entries.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/History.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  arstage::Histories read;
  std::string error;
  if (!arstage::DecodeHistories(text, read, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::string written = arstage::EncodeHistories(read);
  arstage::Histories again;
  if (!arstage::DecodeHistories(written, again, &error)) std::abort();
  if (arstage::EncodeHistories(again) != written) std::abort();
  return 0;
}
