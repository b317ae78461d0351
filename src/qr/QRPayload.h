#pragma once
// The QR payload format, without the screen around it: which kind of code a decoded
// text is, its query, and the code its encrypted "id" value holds.
//
// A payload is routed only when the URL parser service (libcurl's) reads it as an
// absolute http or https address. The app's own codes start with the QR base (the content-management
// base followed by "qr/"), the previews with the two preview bases below it; the test
// is exact and case-sensitive on the text, and the parsed address must reach the very
// origin of the base (same scheme, host and port, no user information), so that text
// which only looks like the base ("https://cms.example@evil.example/qr/...") is an
// ordinary web link.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/services/Cipher.h"
#include "engine/services/WebUrl.h"

namespace arstage {

enum class QRType { Media = 0, Marker = 1, Markerless = 2, URL = 3, None = 4 };
const char* QRTypeName(QRType type);

// The three address prefixes of one environment.
struct QRBases {
  std::string qr;                 // Q: content-management base + "qr/"
  std::string previewMarker;      // content-management base + "qr/preview/marker/"
  std::string previewMarkerless;  // content-management base + "qr/preview/markerless/"
};

// The cipher of the payload's code and its settings (never logged).
struct QRCipherKeys {
  ICipher* cipher = nullptr;
  std::string key;  // 16 ASCII characters
  std::string iv;   // 16 decimal digits
};

struct QRRoute {
  enum class Kind { None, App, MarkerPreview, MarkerlessPreview, WebLink };
  Kind kind = Kind::None;
  std::string code;  // the decrypted code (App and the previews)
  std::string url;   // the decoded text, whole (WebLink): what is shown and opened
};

// Splits at every "?" and "&" (empty pieces dropped), each piece at its first "=" (a
// piece without one is a key with an empty value). Percent escapes stay as written.
// nullopt when a key occurs twice.
std::optional<std::map<std::string, std::string>> ParseQueries(std::string_view parametersString);

// The query key of the encrypted code.
inline constexpr const char* kQRIdKey = "id";

// Base64, then AES-128-CBC without padding: the plaintext read as ASCII, fill bytes
// included, each byte above 127 read as "?" (which the code then drops). nullopt on
// every failure, all taking the same silent path: text that is not standard Base64, a
// ciphertext that is not a whole number of blocks.
std::optional<std::string> DecryptText(std::string_view value, const QRCipherKeys& keys);
// The code of a plaintext: every character that is not a letter, a digit or an
// underscore deleted. nullopt when nothing is left.
std::optional<std::string> CodeOfText(std::string_view plaintext);
// DecryptText, then CodeOfText.
std::optional<std::string> DecryptCode(std::string_view value, const QRCipherKeys& keys);

// The code encrypted the way DecryptCode reads it: fill bytes (`fill`) up to the block
// boundary, AES-128-CBC, Base64. nullopt for a code that is not ASCII or a failed cipher.
std::optional<std::string> EncryptCode(std::string_view code, const QRCipherKeys& keys, char fill = '\0');

// Where a decoded text goes. Nothing is shown or opened here. Without a parser nothing
// is routed.
QRRoute RoutePayload(std::string_view text, const QRBases& bases, const QRCipherKeys& keys, const IUrlParser* urls);

}  // namespace arstage
