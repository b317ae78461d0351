#include "platform/web/WebUrlParser.h"

#include <emscripten.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace arstage {

namespace {

// The parts as JSON, in memory the caller frees; null when the text is no absolute http or
// https address with a host.
EM_JS(char*, arstage_parse_url, (const char* text), {
  var parsed;
  try {
    parsed = new URL(UTF8ToString(text));
  } catch (e) {
    return 0;
  }
  if ((parsed.protocol != "http:" && parsed.protocol != "https:") || !parsed.hostname) return 0;
  var s = JSON.stringify({
    scheme: parsed.protocol.slice(0, -1),
    user: parsed.username,
    password: parsed.password,
    host: parsed.hostname,
    port: parsed.port || (parsed.protocol == "https:" ? "443" : "80"),
    path: parsed.pathname || "/",
    query: parsed.search.length > 0 ? parsed.search.slice(1) : "",
    fragment: parsed.hash.length > 0 ? parsed.hash.slice(1) : "",
    url: parsed.href
  });
  var size = lengthBytesUTF8(s) + 1;
  var out = _malloc(size);
  stringToUTF8(s, out, size);
  return out;
});

}  // namespace

std::optional<WebUrl> WebUrlParser::ParseWebUrl(std::string_view text) const {
  // The browser's parser quietly drops blanks and control characters that the address
  // holds; such an address is refused here instead, as on the desktop.
  if (text.empty()) return std::nullopt;
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  const std::string copy(text);
  char* json = arstage_parse_url(copy.c_str());
  if (!json) return std::nullopt;
  nlohmann::json parts = nlohmann::json::parse(json, nullptr, false);
  std::free(json);
  if (!parts.is_object()) return std::nullopt;
  WebUrl url;
  url.scheme = parts.value("scheme", "");
  url.user = parts.value("user", "");
  url.password = parts.value("password", "");
  url.host = parts.value("host", "");
  url.port = parts.value("port", "");
  url.path = parts.value("path", "/");
  url.query = parts.value("query", "");
  // "?" with nothing after it is a query too (an empty one).
  const size_t hash = copy.find('#');
  url.hasQuery = copy.find('?') < hash;
  url.fragment = parts.value("fragment", "");
  url.url = parts.value("url", "");
  return url;
}

}  // namespace arstage
