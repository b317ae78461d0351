#pragma once
// A reply text decoded into one server record, as a Result: a text that is not the
// record's JSON is a decode error naming what was being read.
#include <concepts>
#include <memory>
#include <string>
#include <string_view>

#include "engine/Result.h"
#include "server/ServerJson.h"

namespace arstage {

// The value is null when the reply was the JSON text null.
template <class T>
Result<std::shared_ptr<T>> DecodeReply(std::string_view text, const char* what) {
  auto decoded = ServerJson::Decode<T>(text);
  if (!decoded) return DecodeError(std::string(what) + ": " + decoded.error().message());
  return std::move(decoded).value();
}

// The same for a reply held in a std::string: read where it lies when it has room for
// the parser's padding (as the transport leaves it), not copied first.
template <class T, class S>
requires std::same_as<S, std::string>
Result<std::shared_ptr<T>> DecodeReply(const S& text, const char* what) {
  auto decoded = ServerJson::Decode<T>(text);
  if (!decoded) return DecodeError(std::string(what) + ": " + decoded.error().message());
  return std::move(decoded).value();
}

}  // namespace arstage
