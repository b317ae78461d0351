// Replays a fuzz target's seed corpus in the normal build, under any compiler: every
// seed, every truncation of it, single-bit flips and bytes spliced between seeds go
// through the target's entry point. A crash or a sanitizer report fails the test; the
// entry point itself aborts on a broken property (a refusal without a reason, a
// round trip that changes the data).
//   fuzz_replay_NAME CORPUS_DIR [MORE_DIRS...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void Run(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2 || std::string(argv[1]) == "--help") {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [MORE_DIRS...]\n", argv[0]);
    return argc < 2 ? 2 : 0;
  }
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (!fs::is_directory(argv[i], ec)) {
      if (i == 1) {
        std::fprintf(stderr, "%s: no corpus folder %s\n", argv[0], argv[i]);
        return 2;
      }
      continue;  // optional extra folders (shared fixtures) may be absent
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(argv[i], ec))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "%s: the corpus is empty\n", argv[0]);
    return 2;
  }
  std::mt19937 rng(20261225);
  size_t runs = 0;
  for (const std::string& seed : seeds) {
    Run(seed);
    // Every cut of a small seed; about 400 evenly spread cuts of a large one.
    const size_t step = std::max<size_t>(1, seed.size() / 400);
    for (size_t n = 0; n < seed.size(); n += step, ++runs) Run(seed.substr(0, n));
    for (int i = 0; i < 300 && !seed.empty(); ++i, ++runs) {
      std::string m = seed;
      m[rng() % m.size()] ^= char(1u << (rng() % 8));
      if (i % 3 == 0) m[rng() % m.size()] = char(rng());
      Run(m);
    }
    for (int i = 0; i < 20 && seeds.size() > 1; ++i, ++runs) {
      const std::string& other = seeds[rng() % seeds.size()];
      const size_t a = seed.empty() ? 0 : rng() % seed.size(), b = other.empty() ? 0 : rng() % other.size();
      Run(seed.substr(0, a) + other.substr(b));
    }
  }
  std::printf("%zu seeds, %zu inputs replayed\n", seeds.size(), runs + seeds.size());
  return 0;
}
