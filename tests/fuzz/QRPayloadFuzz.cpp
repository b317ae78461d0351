// Fuzz entry point of the QR payload router: any decoded text is routed without a crash,
// and what it is routed to holds together. The same bytes are also tried as the "id"
// value of an app code, where nothing may ever make an outside link, and as a query.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/crypto/OpenSslCipher.h"
#include "platform/url/CurlUrlParser.h"
#include "qr/QRPayload.h"

namespace {

using namespace arstage;

bool Word(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static OpenSslCipher cipher;
  static const CurlUrlParser kUrls;
  static const QRCipherKeys keys{&cipher, "0123456789abcdef", "2718281828459045"};
  static const QRBases bases{"https://cms.example/base/qr/", "https://cms.example/base/qr/preview/marker/",
                             "https://cms.example/base/qr/preview/markerless/"};
  const std::string text(reinterpret_cast<const char*>(data), size);

  const QRRoute r = RoutePayload(text, bases, keys, &kUrls);
  switch (r.kind) {
    case QRRoute::Kind::None:
      Check(r.code.empty() && r.url.empty());
      break;
    case QRRoute::Kind::App:
    case QRRoute::Kind::MarkerPreview:
    case QRRoute::Kind::MarkerlessPreview: {
      Check(text.rfind(bases.qr, 0) == 0 && Word(r.code) && r.url.empty());
      auto u = kUrls.ParseWebUrl(text);
      Check(u && u->host == "cms.example" && u->user.empty() && u->password.empty());
      if (r.kind == QRRoute::Kind::MarkerPreview) Check(text.rfind(bases.previewMarker, 0) == 0);
      if (r.kind == QRRoute::Kind::MarkerlessPreview) Check(text.rfind(bases.previewMarkerless, 0) == 0);
      break;
    }
    case QRRoute::Kind::WebLink: {
      Check(r.code.empty());
      // What would be shown and opened is itself a web address of the same origin.
      auto shown = kUrls.ParseWebUrl(r.url);
      auto original = kUrls.ParseWebUrl(text);
      Check(shown && original && (shown->scheme == "http" || shown->scheme == "https"));
      Check(shown->host == original->host && shown->port == original->port);
      break;
    }
  }

  // As the id of an app code: an app code or nothing.
  const QRRoute asId = RoutePayload(bases.qr + "?id=" + text, bases, keys, &kUrls);
  Check(asId.kind == QRRoute::Kind::App || asId.kind == QRRoute::Kind::None);

  if (auto code = DecryptCode(text, keys)) Check(Word(*code));
  if (auto queries = ParseQueries(text))
    for (const auto& [k, v] : *queries)
      Check(k.find_first_of("?&=") == std::string::npos && v.find_first_of("?&") == std::string::npos);
  return 0;
}
