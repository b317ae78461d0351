// The QR payload router's fuzz seeds route as their names say (the fuzz target itself
// and the replay of its corpus with mutations are in tests/fuzz).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/crypto/OpenSslCipher.h"
#include "platform/url/CurlUrlParser.h"
#include "qr/QRPayload.h"

namespace {

// Reads the seed corpus from disk and routes each text through RoutePayload, comparing kind and
// code with a table keyed by the file name without its extension. Equal counts, plus a table row
// for each loaded name, mean that corpus and table must list the same seeds. Two files that differ
// only in extension would share one entry, the later one read replacing the other. Binary mode
// hands the bytes to the router without line-end translation.
std::map<std::string, std::string> Seeds() {
  std::map<std::string, std::string> seeds;
  for (const auto& e : std::filesystem::directory_iterator(ARSTAGE_QR_CORPUS)) {
    std::ifstream in(e.path(), std::ios::binary);
    seeds[e.path().stem().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return seeds;
}

}  // namespace

TEST(QRPayloadSeeds, RouteAsNamed) {
  using K = arstage::QRRoute::Kind;
  arstage::OpenSslCipher cipher;
  const arstage::CurlUrlParser kUrls;
  // The encrypted seeds are read with this key and IV, so changing either string means encrypting
  // them again.
  const arstage::QRCipherKeys keys{&cipher, "0123456789abcdef", "2718281828459045"};
  const arstage::QRBases bases{"https://cms.example/base/qr/", "https://cms.example/base/qr/preview/marker/",
                               "https://cms.example/base/qr/preview/markerless/"};
  const std::map<std::string, std::pair<K, std::string>> expected = {
      {"app-code", {K::App, "M_VIDEO"}},
      {"app-code-punctuation", {K::App, "C0001v2"}},
      {"marker-preview", {K::MarkerPreview, "LONG_CODE_OVER_TWO_BLOCKS_42"}},
      {"repeated-id", {K::None, ""}},
      {"userinfo-lookalike", {K::WebLink, ""}},
      {"outside-link", {K::WebLink, ""}},
      {"plain-text", {K::None, ""}},
      {"script-scheme", {K::None, ""}},
      {"percent-escaped-id", {K::None, ""}},
  };
  auto seeds = Seeds();
  ASSERT_EQ(seeds.size(), expected.size()) << "seed corpus at " << ARSTAGE_QR_CORPUS;
  for (const auto& [name, text] : seeds) {
    // Checked first because at() throws on a missing name.
    ASSERT_TRUE(expected.count(name)) << name;
    auto r = arstage::RoutePayload(text, bases, keys, &kUrls);
    EXPECT_EQ(r.kind, expected.at(name).first) << name;
    EXPECT_EQ(r.code, expected.at(name).second) << name;
  }
}
