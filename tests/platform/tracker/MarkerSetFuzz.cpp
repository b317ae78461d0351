// Fuzz entry point of the marker-set reader: any bytes must be either refused
// with a message or accepted as a set that passes validation and writes back
// to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/tracker/MarkerSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto set = arstage::ReadMarkerSet(std::span<const uint8_t>(data, size), &error);
  if (!set) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (!arstage::ValidateMarkerSet(*set, &error)) std::abort();
  auto again = arstage::WriteMarkerSet(*set, &error);
  if (!again || again->size() != size || !std::equal(again->begin(), again->end(), data)) std::abort();
  return 0;
}
