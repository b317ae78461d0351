// Replays the QR payload router's fuzz seed corpus, plus systematic mutations of every
// seed (each truncation, single-bit flips, seeds spliced together), through the fuzz
// entry point: no crash, no sanitizer report, no broken invariant. The seeds themselves
// route as their names say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "platform/crypto/OpenSslCipher.h"
#include "platform/url/CurlUrlParser.h"
#include "qr/QRPayload.h"

// C linkage gives the name the fuzz entry point is linked under, so the test runs the same
// function as the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Keyed by file stem, which the routing test matches against its table. Binary reading keeps each
// seed's exact bytes.
std::map<std::string, std::string> Seeds() {
  std::map<std::string, std::string> seeds;
  for (const auto& e : std::filesystem::directory_iterator(ARSTAGE_QR_CORPUS)) {
    std::ifstream in(e.path(), std::ios::binary);
    seeds[e.path().stem().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return seeds;
}

// The result is dropped: a broken invariant has to show itself inside the entry point, by a crash
// or an abort.
void Replay(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

}  // namespace

TEST(QRPayloadReplay, SeedsRouteAsNamed) {
  using K = arstage::QRRoute::Kind;
  arstage::OpenSslCipher cipher;
  const arstage::CurlUrlParser kUrls;
  const arstage::QRCipherKeys keys{&cipher, "0123456789abcdef", "2718281828459045"};
  // The first base is a prefix of the other two, so a match on it alone can't tell an app code
  // from a preview.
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
  // Equal counts here and a known name for each seed below mean that the folder and the table hold
  // the same names.
  ASSERT_EQ(seeds.size(), expected.size()) << "seed corpus at " << ARSTAGE_QR_CORPUS;
  for (const auto& [name, text] : seeds) {
    ASSERT_TRUE(expected.count(name)) << name;
    auto r = arstage::RoutePayload(text, bases, keys, &kUrls);
    EXPECT_EQ(r.kind, expected.at(name).first) << name;
    EXPECT_EQ(r.code, expected.at(name).second) << name;
    Replay(text);
  }
}

TEST(QRPayloadReplay, MutationsKeepTheRoutersInvariants) {
  // The fixed seed and the map's sorted order repeat the same mutations on each run, so a failure
  // can be reproduced.
  std::mt19937 rng(9173);
  auto seeds = Seeds();
  for (const auto& [name, seed] : seeds) {
    // Runs from the empty string up to and including the whole seed.
    for (size_t n = 0; n <= seed.size(); ++n) Replay(seed.substr(0, n));
    // Each round flips one bit in a fresh copy, so flips don't add up. An empty seed is left out
    // because the modulo below would divide by zero.
    for (int i = 0; i < 300 && !seed.empty(); ++i) {
      std::string m = seed;
      m[rng() % m.size()] ^= char(1u << (rng() % 8));
      Replay(m);
    }
    for (const auto& [other, text] : seeds) {
      if (seed.empty() || text.empty()) continue;
      // Joins a prefix, possibly empty, to a suffix of at least one byte. A seed is also spliced
      // with itself.
      Replay(seed.substr(0, rng() % seed.size()) + text.substr(rng() % text.size()));
    }
  }
}
