#pragma once
// Web addresses as a real URL parser reads them (the platform backend is libcurl's), so
// that the parts the player acts on (scheme, host, port, path, query) are the ones a
// browser or the transport would use, not what a prefix comparison suggests.
#include <optional>
#include <string>
#include <string_view>

namespace arstage {

struct WebUrl {
  std::string scheme;    // "http" or "https", lower case
  std::string user;      // empty when the address has none
  std::string password;  // empty when the address has none
  std::string host;      // as written (IPv6 in brackets)
  std::string port;      // the port in effect: the explicit one or the scheme's default
  std::string path;      // starts with "/"; percent escapes left as written
  std::string query;     // without the "?"; percent escapes left as written
  bool hasQuery = false;
  std::string fragment;  // without the "#"
  std::string url;       // the whole address as the parser normalised it
};

// Stateless: safe to call from any thread.
class IUrlParser {
 public:
  virtual ~IUrlParser() = default;
  // An absolute http or https address with a host; nullopt for anything else
  // (another scheme, a relative or malformed address, control characters, blanks).
  virtual std::optional<WebUrl> ParseWebUrl(std::string_view text) const = 0;
};

// Same host, port and scheme, and no user information in either: the authority a
// request for `a` would reach is the one of `b`.
inline bool SameOrigin(const WebUrl& a, const WebUrl& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.user.empty() && a.password.empty() &&
         b.user.empty() && b.password.empty();
}

}  // namespace arstage
