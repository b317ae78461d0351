/*
 * Converts between name and value pairs and the application/x-www-form-urlencoded text of a
 * request body. Encode and Parse handle the '&' and '=' structure and leave the characters to
 * UrlEncode and UrlDecode.
 */
#include "engine/services/WebForm.h"

namespace arstage {

std::string WebForm::UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The unsigned type matters: a byte above 127 must give a table index from 0 to 15. "a b/é" in
  // UTF-8 becomes "a+b%2F%C3%A9".
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '*') {
      out.push_back(char(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool WebForm::UrlDecode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must exist: "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" fails. On failure out
      // keeps what was decoded so far.
      if (i + 2 >= text.size()) return false;
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out.push_back(char(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

std::string WebForm::Encode() const {
  std::string body;
  for (const auto& [name, value] : fields_) {
    // Even an empty name and value leave "=" in the body, so this is true for the first field
    // only.
    if (!body.empty()) body.push_back('&');
    body += UrlEncode(name);
    body.push_back('=');
    body += UrlEncode(value);
  }
  return body;
}

bool WebForm::Parse(std::string_view body, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  size_t start = 0;
  // An empty piece is skipped and a missing '=' means an empty value: "a=1&&b" gives (a, 1) and
  // (b, "").
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view pair = body.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name, value;
      if (!UrlDecode(pair.substr(0, eq), name)) return false;
      if (eq != std::string_view::npos && !UrlDecode(pair.substr(eq + 1), value)) return false;
      out.emplace_back(std::move(name), std::move(value));
    }
    start = end + 1;
  }
  return true;
}

}  // namespace arstage
