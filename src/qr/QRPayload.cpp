/*
 * Decides what a scanned text is and handles the encrypted codes inside the app's addresses.
 * RoutePayload parses the text, matches it against the bases, takes the id from the query and
 * decrypts it to a bare code; an address outside the app's base becomes a web link. The functions
 * keep no state: cipher, keys and parser come from the caller.
 */
#include "qr/QRPayload.h"

namespace arstage {

namespace {

// The span only points into the given text, which must outlive it.
std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

bool IsWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text starts with the base, and the parsed address stays on the base's origin
// under the base's path.
bool Under(std::string_view text, const WebUrl& url, const std::string& base, const IUrlParser& urls) {
  // An empty base matches nothing, where a plain prefix test would match every text.
  if (base.empty() || text.substr(0, base.size()) != base) return false;
  auto b = urls.ParseWebUrl(base);
  // The prefix alone is not enough: a base ending in host "a.b" also begins a text with host
  // "a.bc", which the origin comparison turns down.
  return b && SameOrigin(url, *b) && url.path.compare(0, b->path.size(), b->path) == 0;
}

}  // namespace

const char* QRTypeName(QRType type) {
  switch (type) {
    case QRType::Media:
      return "Media";
    case QRType::Marker:
      return "Marker";
    case QRType::Markerless:
      return "Markerless";
    case QRType::URL:
      return "URL";
    case QRType::None:
      return "None";
  }
  return "None";
}

// Splits at each '?' and '&', then at the first '=' only, so Base64 padding stays in the value:
// "k=ab==&x" gives k "ab==" and x "". Values are not percent-decoded.
std::optional<std::map<std::string, std::string>> ParseQueries(std::string_view parametersString) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= parametersString.size()) {
    size_t end = parametersString.find_first_of("?&", start);
    if (end == std::string_view::npos) end = parametersString.size();
    std::string_view piece = parametersString.substr(start, end - start);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      std::string key(piece.substr(0, eq));
      std::string value(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
      // A repeated key voids the whole query instead of letting one value win.
      if (!out.emplace(std::move(key), std::move(value)).second) return std::nullopt;
    }
    start = end + 1;
  }
  return out;
}

std::optional<std::string> DecryptText(std::string_view value, const QRCipherKeys& keys) {
  if (!keys.cipher) return std::nullopt;
  auto data = keys.cipher->Base64Decode(value);
  if (!data || data->empty()) return std::nullopt;
  auto plain = keys.cipher->DecryptAes128Cbc(Bytes(keys.key), Bytes(keys.iv), *data);
  if (!plain) return std::nullopt;
  // Read as ASCII: a byte outside it stands for a character it cannot name.
  std::string text(plain->begin(), plain->end());
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return text;
}

// Dropping all but ASCII letters, digits and '_' also strips the fill: "AB12" and twelve zero
// bytes give "AB12". A fill that is itself a word character would stay.
std::optional<std::string> CodeOfText(std::string_view plaintext) {
  std::string code;
  for (char c : plaintext)
    if (IsWordChar(static_cast<unsigned char>(c))) code += c;
  if (code.empty()) return std::nullopt;
  return code;
}

std::optional<std::string> DecryptCode(std::string_view value, const QRCipherKeys& keys) {
  auto text = DecryptText(value, keys);
  return text ? CodeOfText(*text) : std::nullopt;
}

std::optional<std::string> EncryptCode(std::string_view code, const QRCipherKeys& keys, char fill) {
  if (!keys.cipher || code.empty()) return std::nullopt;
  // DecryptText turns such bytes into '?', so the code could not be read back.
  for (char c : code)
    if (static_cast<unsigned char>(c) > 127) return std::nullopt;
  // Five characters get eleven fill bytes; sixteen get none.
  std::string plain(code);
  while (plain.size() % 16 != 0) plain += fill;
  auto data = keys.cipher->EncryptAes128Cbc(Bytes(keys.key), Bytes(keys.iv), Bytes(plain));
  if (!data) return std::nullopt;
  std::string text = keys.cipher->Base64Encode(*data);
  if (text.empty()) return std::nullopt;
  return text;
}

QRRoute RoutePayload(std::string_view text, const QRBases& bases, const QRCipherKeys& keys, const IUrlParser* urls) {
  QRRoute route;
  if (!urls) return route;
  auto url = urls->ParseWebUrl(text);
  if (!url) return route;
  // The preview bases are tested only inside this branch, so they must lie under bases.qr to be
  // recognised.
  if (Under(text, *url, bases.qr, *urls)) {
    // The app's own codes: nothing else happens to them, whatever they hold.
    if (!url->hasQuery) return route;
    auto queries = ParseQueries(url->query);
    if (!queries) return route;
    auto id = queries->find(kQRIdKey);
    if (id == queries->end()) return route;
    auto code = DecryptCode(id->second, keys);
    if (!code) return route;
    route.code = std::move(*code);
    if (Under(text, *url, bases.previewMarker, *urls))
      route.kind = QRRoute::Kind::MarkerPreview;
    else if (Under(text, *url, bases.previewMarkerless, *urls))
      route.kind = QRRoute::Kind::MarkerlessPreview;
    else
      route.kind = QRRoute::Kind::App;
    return route;
  }
  route.kind = QRRoute::Kind::WebLink;
  route.url = std::string(text);
  return route;
}

}  // namespace arstage
