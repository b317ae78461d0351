// arstage-qr: makes the app's own QR payloads and their pictures.
//   arstage-qr --code CODE [--kind app|marker-preview|markerless-preview] [--env development|production]
//              [--settings FILE] [--base CMS_BASE] [--fill zero|space] [--out FILE.png]
//   arstage-qr --text TEXT --out FILE.png
// The code is encrypted with the QR cipher key and IV of the build settings (the file
// named by --settings, else ARSTAGE_SETTINGS, else the built-in one) into the address
// form the player routes: <CMS base>qr/[preview/marker/|preview/markerless/]?id=<Base64>.
// The address goes to stdout; --out also writes it as a QR picture (PNG). The key and IV
// are never printed.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "app/Version.h"
#include "platform/crypto/OpenSslCipher.h"
#include "platform/qr/QRImageWriter.h"
#include "platform/url/CurlUrlParser.h"
#include "qr/QRPayload.h"
#include "server/client/BuildSettings.h"

using namespace arstage;

namespace {
int Fail(const std::string& message) {
  std::cerr << "arstage-qr: " << message << "\n";
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Make the ARStage Player's QR payloads (encrypted codes in the QR address form) and QR pictures"};
  std::string code, text, kind = "app", env = "development", settingsPath, base, fill = "zero", out;
  int modulePx = 6, quiet = 4;
  bool version = false;
  app.add_flag("--version", version, "print the version and exit");
  app.add_option("--code", code, "marker or content code to encrypt (letters, digits, underscores)");
  app.add_option("--text", text, "write this text as it stands (no encryption) instead of a payload");
  app.add_option("--kind", kind, "app (opens the code's marker), marker-preview or markerless-preview")
      ->check(CLI::IsMember({"app", "marker-preview", "markerless-preview"}));
  app.add_option("--env", env, "server environment whose CMS base is used")
      ->check(CLI::IsMember({"development", "production"}));
  app.add_option("--settings", settingsPath, "build-settings file (default: ARSTAGE_SETTINGS, else the built-in one)");
  app.add_option("--base", base, "CMS base address instead of the environment's (ends with /)");
  app.add_option("--fill", fill, "fill of the last cipher block: zero or space")
      ->check(CLI::IsMember({"zero", "space"}));
  app.add_option("--out", out, "write the QR picture to this PNG file");
  app.add_option("--module-px", modulePx, "picture pixels per QR module (default 6)")->check(CLI::Range(1, 64));
  app.add_option("--quiet", quiet, "light border in modules (default 4)")->check(CLI::Range(0, 40));
  CLI11_PARSE(app, argc, argv);
  if (version) {
    std::cout << arstage::VersionLine("arstage-qr") << "\n";
    return 0;
  }
  if (code.empty() == text.empty()) return Fail("give either --code or --text");

  std::string payload = text;
  if (!code.empty()) {
    if (settingsPath.empty()) {
      const char* envPath = std::getenv("ARSTAGE_SETTINGS");
      settingsPath = envPath && *envPath ? envPath : BuildSettings::BuiltInPath();
    }
    BuildSettings settings;
    std::string error;
    if (!BuildSettings::LoadFile(settingsPath, settings, &error)) return Fail(error);
    if (base.empty()) base = env == "production" ? settings.production.cmsBase : settings.development.cmsBase;
    if (base.back() != '/') base += '/';
    const CurlUrlParser kUrls;
    if (!kUrls.ParseWebUrl(base)) return Fail("the CMS base " + base + " is not an http or https address");
    OpenSslCipher cipher;
    QRCipherKeys keys{&cipher, settings.qrCipherKey, settings.qrCipherIv};
    auto id = EncryptCode(code, keys, fill == "space" ? ' ' : '\0');
    if (!id) return Fail("the code must be ASCII text");
    const std::string path = kind == "marker-preview"       ? "qr/preview/marker/"
                             : kind == "markerless-preview" ? "qr/preview/markerless/"
                                                            : "qr/";
    payload = base + path + "?" + kQRIdKey + "=" + *id;
  }
  if (!out.empty()) {
    QRImageOptions options;
    options.modulePixels = modulePx;
    options.quietModules = quiet;
    std::string error;
    auto image = MakeQRImage(payload, options, &error);
    if (!image) return Fail(error);
    if (!WriteQRPng(*image, out, &error)) return Fail(error);
  }
  std::cout << payload << "\n";
  return 0;
}
