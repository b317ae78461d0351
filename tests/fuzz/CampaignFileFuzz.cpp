// The campaign file ("strc.dat", MS-NRBF): any bytes are refused with a reason or read
// into a store that writes back to bytes which read to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "stamp/StampFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto store = arstage::DecodeStampRally(bytes);
  if (!store) {
    if (store.error().message().empty()) std::abort();
    return 0;
  }
  const std::string written = arstage::EncodeStampRally(**store);
  auto again = arstage::DecodeStampRally(written);
  if (!again || arstage::EncodeStampRally(**again) != written) std::abort();
  return 0;
}
