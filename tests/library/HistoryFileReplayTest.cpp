// Replays the fuzz seed corpus of the history file, plus systematic mutations of every
// seed (each truncation, single-bit flips, bytes spliced between seeds), through the
// fuzz entry point: no crash, no sanitizer report, and a cut file is never taken for a
// whole one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "library/History.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& e : std::filesystem::directory_iterator(ARSTAGE_HISTORY_CORPUS)) {
    std::ifstream in(e.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return seeds;
}

void Replay(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(HistoryFileReplay, CorpusIsThereAndValidSeedsRead) {
  auto seeds = Seeds();
  ASSERT_GE(seeds.size(), 3u) << "seed corpus missing at " << ARSTAGE_HISTORY_CORPUS;
  int valid = 0;
  for (auto& s : seeds) {
    arstage::Histories h;
    if (arstage::DecodeHistories(s, h) && !h.markers.empty()) ++valid;
    Replay(s);
  }
  EXPECT_GE(valid, 2) << "the corpus should hold well-formed files with entries";
}

TEST(HistoryFileReplay, MutationsAreRefusedOrRoundTrip) {
  std::mt19937 rng(4321);
  auto seeds = Seeds();
  for (auto& seed : seeds) {
    arstage::Histories whole;
    const bool seedValid = arstage::DecodeHistories(seed, whole) && seed.front() == '{';
    const size_t end = seed.find_last_not_of(" \t\r\n") + 1;  // trailing blanks are no part of the text
    for (size_t n = 0; n < seed.size(); ++n) {
      const std::string cut = seed.substr(0, n);
      Replay(cut);
      if (seedValid && n < end && cut.find_first_not_of(" \t\r\n") != std::string::npos) {
        arstage::Histories h;
        EXPECT_FALSE(arstage::DecodeHistories(cut, h)) << "cut to " << n;
      }
    }
    for (int i = 0; i < 250 && !seed.empty(); ++i) {
      std::string m = seed;
      m[rng() % m.size()] ^= char(1u << (rng() % 8));
      Replay(m);
    }
    for (auto& other : seeds) {
      if (other.empty() || seed.empty()) continue;
      std::string spliced = seed.substr(0, rng() % seed.size()) + other.substr(rng() % other.size());
      Replay(spliced);
    }
  }
}

}  // namespace
