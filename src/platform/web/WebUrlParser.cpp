#include "platform/web/WebUrlParser.h"

#include <emscripten/emscripten.h>

#include <vector>

namespace arstage {

namespace {

// The address's parts, a line each (scheme, user, password, host, port, path, query,
// "1" when there is a query, fragment, the whole address), into out; gives their length
// in bytes, or -1 when the browser does not read the text as an absolute address. The
// browser percent-encodes what it keeps, so no part holds a line feed.
// clang-format off
EM_JS(int, arstage_url_js_parse, (const char* text, int textBytes, char* out, int size), {
  var u;
  try { u = new URL(UTF8ToString(text, textBytes)); } catch (e) { return -1; }
  var scheme = u.protocol.replace(/:$/, "");
  var port = u.port || (scheme === "https" ? "443" : scheme === "http" ? "80" : "");
  var whole = u.href;
  var hash = whole.indexOf("#");
  var hasQuery = (hash < 0 ? whole : whole.substring(0, hash)).indexOf("?") >= 0;
  var parts = [scheme, u.username, u.password, u.hostname, port, u.pathname || "/",
               u.search.charAt(0) === "?" ? u.search.substring(1) : u.search, hasQuery ? "1" : "0",
               u.hash.charAt(0) === "#" ? u.hash.substring(1) : u.hash, whole];
  var joined = parts.join(String.fromCharCode(10));
  stringToUTF8(joined, out, size);
  return lengthBytesUTF8(joined);
});
// clang-format on

}  // namespace

std::optional<WebUrl> WebUrlParser::ParseWebUrl(std::string_view text) const {
  if (text.empty() || text.size() > 65536) return std::nullopt;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // No byte that could end the C string early or that a browser would drop or fold.
    if (b <= 0x20 || b == 0x7F || c == '\\') return std::nullopt;
  }
  const std::string s(text);
  std::vector<char> out(s.size() * 3 + 256);
  int n = arstage_url_js_parse(s.c_str(), int(s.size()), out.data(), int(out.size()));
  if (n >= int(out.size())) {
    out.resize(size_t(n) + 1);
    n = arstage_url_js_parse(s.c_str(), int(s.size()), out.data(), int(out.size()));
  }
  if (n < 0 || n >= int(out.size())) return std::nullopt;
  std::vector<std::string> parts;
  std::string piece;
  for (int i = 0; i < n; ++i) {
    if (out[size_t(i)] == '\n') {
      parts.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += out[size_t(i)];
    }
  }
  parts.push_back(std::move(piece));
  if (parts.size() != 10) return std::nullopt;
  WebUrl u;
  u.scheme = parts[0];
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  u.user = parts[1];
  u.password = parts[2];
  u.host = parts[3];
  if (u.host.empty()) return std::nullopt;
  u.port = parts[4];
  u.path = parts[5].empty() ? "/" : parts[5];
  u.query = parts[6];
  u.hasQuery = parts[7] == "1";
  u.fragment = parts[8];
  u.url = parts[9];
  return u;
}

}  // namespace arstage
