/*
 * Turns text into a WebUrl by screening its bytes, letting libcurl parse it and copying the parts
 * out of one CURLU handle. GetPart separates parts that are merely absent from real failures, so a
 * missing query still parses while a missing host yields nullopt.
 */
#include "platform/url/CurlUrlParser.h"

#include <curl/curl.h>

#include <memory>

namespace arstage {

namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// An absent user, password, query, fragment or port counts as success with out emptied; other
// errors return false.
bool GetPart(CURLU* u, CURLUPart part, unsigned flags, std::string& out, bool* present = nullptr) {
  char* value = nullptr;
  CURLUcode rc = curl_url_get(u, part, &value, flags);
  if (present) *present = rc == CURLUE_OK;
  if (rc != CURLUE_OK) {
    out.clear();
    return rc == CURLUE_NO_USER || rc == CURLUE_NO_PASSWORD || rc == CURLUE_NO_QUERY || rc == CURLUE_NO_FRAGMENT ||
           rc == CURLUE_NO_PORT;
  }
  out = value;
  // libcurl allocated the string, so it is released with curl_free after the copy.
  curl_free(value);
  return true;
}

}  // namespace

std::optional<WebUrl> CurlUrlParser::ParseWebUrl(std::string_view text) const {
  if (text.empty() || text.size() > 65536) return std::nullopt;
  for (char c : text) {
    // Compared as unsigned, since bytes from 0x80 up could be negative as char and fail the <=
    // 0x20 test.
    const auto b = static_cast<unsigned char>(c);
    // No byte that could end the C string early or that a browser would drop or fold.
    if (b <= 0x20 || b == 0x7F || c == '\\') return std::nullopt;
  }
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return std::nullopt;
  const std::string s(text);
  // No scheme guessing: the address must say it is a web address.
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return std::nullopt;
  WebUrl out;
  if (!GetPart(u.get(), CURLUPART_SCHEME, 0, out.scheme)) return std::nullopt;
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  if (!GetPart(u.get(), CURLUPART_HOST, 0, out.host) || out.host.empty()) return std::nullopt;
  // With CURLU_DEFAULT_PORT, an https address without a port gets 443.
  if (!GetPart(u.get(), CURLUPART_USER, 0, out.user) || !GetPart(u.get(), CURLUPART_PASSWORD, 0, out.password) ||
      !GetPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, out.port) ||
      !GetPart(u.get(), CURLUPART_PATH, 0, out.path) ||
      !GetPart(u.get(), CURLUPART_QUERY, 0, out.query, &out.hasQuery) ||
      !GetPart(u.get(), CURLUPART_FRAGMENT, 0, out.fragment) || !GetPart(u.get(), CURLUPART_URL, 0, out.url))
    return std::nullopt;
  if (out.path.empty()) out.path.assign(1, '/');
  return out;
}

}  // namespace arstage
