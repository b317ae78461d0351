// Server replies of each kind: the first byte picks the record, the rest is the reply
// text. A reply is refused with a reason, or read into records that write back to a
// text which reads to the very same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/ServerJson.h"
#include "server/ServerJsonWriter.h"

namespace {
template <class T>
void Check(std::string_view text) {
  auto first = arstage::ServerJson::Decode<T>(text);
  if (!first.ok()) {
    if (first.error().message().empty()) std::abort();  // a refusal always says why
    return;
  }
  if (!first.value()) return;  // JSON null
  const std::string written = arstage::ToJsonText(*first.value());
  auto again = arstage::ServerJson::Decode<T>(written);
  if (!again.ok() || !again.value()) std::abort();
  if (arstage::ToJsonText(*again.value()) != written) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      Check<arstage::JSONContent>(text);
      break;
    case 1:
      Check<arstage::Notifications>(text);
      break;
    case 2:
      Check<arstage::Version>(text);
      break;
    case 3:
      Check<arstage::SuccessJSON>(text);
      break;
    default:
      Check<arstage::ContentData>(text);
      break;
  }
  return 0;
}
