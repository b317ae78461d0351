/*
 * Gives each error kind a fixed lower-case label, as static text the caller must not free.
 */
#include "engine/Result.h"

namespace arstage {

const char* ToString(Error::Kind kind) {
  // Without a default case compilers can warn about a kind that has no label; a value outside the
  // enum falls through to "unknown".
  switch (kind) {
    case Error::Kind::None:
      return "none";
    case Error::Kind::Decode:
      return "decode";
    case Error::Kind::Io:
      return "io";
    case Error::Kind::Transport:
      return "transport";
    case Error::Kind::Status:
      return "status";
    case Error::Kind::Timeout:
      return "timeout";
    case Error::Kind::Cancelled:
      return "cancelled";
    case Error::Kind::NotFound:
      return "not found";
    case Error::Kind::Unsupported:
      return "unsupported";
    case Error::Kind::Limit:
      return "limit";
    case Error::Kind::Internal:
      return "internal";
  }
  return "unknown";
}

}  // namespace arstage
