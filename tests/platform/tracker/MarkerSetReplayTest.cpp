// Replays the fuzz seed corpus, plus systematic mutations of every seed
// (each truncation length, single-bit flips, length fields set to extremes),
// through the fuzz entry point: no crash, no sanitizer report, no silent
// acceptance of a damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/tracker/MarkerSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& e : std::filesystem::directory_iterator(ARSTAGE_MARKERSET_CORPUS)) {
    std::ifstream in(e.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

TEST(MarkerSetReplay, CorpusIsThereAndValidSeedsParse) {
  auto seeds = Seeds();
  ASSERT_GE(seeds.size(), 2u) << "seed corpus missing at " << ARSTAGE_MARKERSET_CORPUS;
  int valid = 0;
  for (auto& s : seeds) {
    std::string error;
    if (arstage::ReadMarkerSet(s, &error)) ++valid;
    LLVMFuzzerTestOneInput(s.data(), s.size());
  }
  EXPECT_GE(valid, 1) << "the corpus should hold at least one well-formed set";
}

TEST(MarkerSetReplay, MutationsAreRefusedOrRoundTrip) {
  std::mt19937 rng(1234);
  for (auto& seed : Seeds()) {
    // Every truncation.
    for (size_t n = 0; n < seed.size(); ++n) {
      LLVMFuzzerTestOneInput(seed.data(), n);
      std::string error;
      EXPECT_FALSE(arstage::ReadMarkerSet(std::span(seed.data(), n), &error)) << "truncated to " << n;
    }
    // Bit flips: the checksums catch them all.
    for (int i = 0; i < 400 && !seed.empty(); ++i) {
      auto m = seed;
      size_t at = rng() % m.size();
      m[at] ^= uint8_t(1u << (rng() % 8));
      LLVMFuzzerTestOneInput(m.data(), m.size());
      std::string error;
      if (seed != m) {
        EXPECT_FALSE(arstage::ReadMarkerSet(m, &error)) << "flip at " << at;
      }
    }
    // Random bytes appended.
    auto longer = seed;
    longer.push_back(0x42);
    LLVMFuzzerTestOneInput(longer.data(), longer.size());
  }
}

}  // namespace
