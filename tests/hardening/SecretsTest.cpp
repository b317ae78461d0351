// A whole scripted session at the most verbose log level against the reference server
// over HTTPS: the API key, the QR cipher key and its IV appear nowhere the player
// writes: not in its log, not in its analytics queue, not in any file of its data or
// cache folders (raw, URL-escaped or Base64).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Base64.h"
#include "refserver/TestServer.h"

namespace fs = std::filesystem;
using namespace arstage::testing;

namespace {

const std::string kSecretKey = "$2a$10$SecretKeyNeverLoggedSecretKeyNeverLoggedSecretKeyNever";
const std::string kCipherKey = "Qz7!cipherKey#42";
const std::string kCipherIv = "5829301746250183";

std::string UrlEscaped(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += char(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(Secrets, NoSecretInTheLogOrAnyFileWritten) {
  arstage::refserver::ServerOptions options;
  options.ApiKey = kSecretKey;
  TestServer server("secrets", /*tls=*/true, options);
  ASSERT_TRUE(server.started) << server.error;
  // The player's own version must be new enough for this content.
  std::string manifest = ReadFile(server.dir / "manifest.json");
  for (const char* v : {"1.4.2", "1.4.0"}) manifest.replace(manifest.find(v), 5, "1.0.0");
  WriteFile(server.dir / "manifest.json", manifest);
  std::string error;
  ASSERT_TRUE(server.server->Reload(&error)) << error;
  const fs::path work = server.dir.parent_path() / (server.dir.filename().string() + "-player");
  fs::create_directories(work);
  const std::string base = server.server->BaseUrl();
  {
    std::ofstream s(work / "settings.json");
    s << "{\"production\": {\"api_base\": \"" << base << "\", \"cms_base\": \"" << base << "cms/\", \"site_base\": \""
      << base << "site/\"},\n \"development\": {\"api_base\": \"" << base << "\", \"cms_base\": \"" << base
      << "cms/\", \"site_base\": \"" << base << "site/\"},\n \"api_key\": \"" << kSecretKey
      << "\", \"qr_cipher_key\": \"" << kCipherKey << "\", \"qr_cipher_iv\": \"" << kCipherIv
      << "\", \"extra_ca_file\": \"" << server.server->CaFile().string() << "\", \"analytics_collector\": \"" << base
      << "1.2.1/analytics/collect\"}\n";
  }
  const fs::path log = work / "player.log";
  const std::string cmd = "ARSTAGE_SETTINGS='" + (work / "settings.json").string() + "' '" + ARSTAGE_PLAYER +
                          "' --log-level debug --script '" + ARSTAGE_SOURCE_DIR + "/assets/demo/demo-script.json'" +
                          " --data-dir '" + (work / "data").string() + "' --cache-dir '" + (work / "cache").string() +
                          "' >'" + log.string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  ASSERT_EQ(status, 0) << "the session did not pass:\n" << ReadFile(log).substr(0, 4000);
  // The key was really in use: the server saw it on the player's requests.
  bool keySent = false;
  for (const auto& r : server.server->Requests())
    for (const auto& [name, value] : r.Fields) keySent |= name == "api_key" && value == kSecretKey;
  ASSERT_TRUE(keySent) << "the session never talked to the server with its key";

  const std::vector<std::pair<std::string, std::string>> secrets = {
      {"API key", kSecretKey},
      {"API key (escaped)", UrlEscaped(kSecretKey)},
      {"API key (Base64)", arstage::Base64Encode(std::vector<unsigned char>(kSecretKey.begin(), kSecretKey.end()))},
      {"cipher key", kCipherKey},
      {"cipher IV", kCipherIv}};
  size_t files = 0;
  for (const fs::path& folder : {work / "data", work / "cache"}) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      ++files;
      const std::string bytes = ReadFile(it->path());
      for (const auto& [what, secret] : secrets)
        EXPECT_EQ(bytes.find(secret), std::string::npos) << what << " found in " << it->path();
    }
  }
  EXPECT_GT(files, 0u);
  const std::string text = ReadFile(log);
  EXPECT_GT(text.size(), 1000u) << "the log is nearly empty";
  for (const auto& [what, secret] : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << what << " in the log";
  fs::remove_all(work);
}

}  // namespace
