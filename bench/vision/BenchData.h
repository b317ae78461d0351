#pragma once
// Shared data of the vision benchmarks: a database of generated references
// (procedural pictures, compiled as arstage-markerset would), cached as a
// marker-set file in the build folder so repeated runs skip the compilation.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/tracker/MarkerSet.h"
#include "platform/vision/Features.h"
#include "platform/vision/Synthetic.h"

namespace arstage::bench {

inline std::string RefName(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "ref_%04d", i);
  return b;
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The bytes of a set of `count` generated references (seeds 0..count-1).
inline std::vector<uint8_t> GeneratedSetBytes(int count,
                                              const vision::FeatureConfig& config = vision::DefaultFeatureConfig(),
                                              const std::string& tag = "") {
  namespace fs = std::filesystem;
  fs::path cache = fs::path(ARSTAGE_BINARY_DIR) / "bench" / ("generated-" + std::to_string(count) + tag + ".arset");
  std::string error;
  if (fs::exists(cache)) {
    // The cache holds what the feature code made when it was written; it is
    // used only while the first reference still compiles to the same features.
    auto bytes = ReadAll(cache);
    auto cached = ReadMarkerSet(bytes, &error);
    MarkerImage first;
    std::string err;
    if (cached && !cached->images.empty() &&
        vision::BuildMarkerImage(RefName(0), 100, vision::MakeReferencePicture(0), MarkerImageEncoding::Jpeg, config,
                                 first, &err) &&
        first.descriptors == cached->images[0].descriptors)
      return bytes;
  }
  MarkerSet set;
  set.features = vision::FeatureParams(config);
  set.images.resize(count);
  // Compile in parallel: this is set-up, not what is measured.
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        cv::Mat pic = vision::MakeReferencePicture(uint64_t(i));
        std::string err;
        vision::BuildMarkerImage(RefName(i), 100, pic, MarkerImageEncoding::Jpeg, config, set.images[i], &err);
      }
    });
  for (auto& t : pool) t.join();
  auto bytes = WriteMarkerSet(set, &error);
  if (!bytes) {
    std::fprintf(stderr, "cannot build the benchmark set: %s\n", error.c_str());
    std::exit(1);
  }
  fs::create_directories(cache.parent_path());
  std::ofstream(cache.string() + ".tmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  fs::rename(cache.string() + ".tmp", cache);
  return *bytes;
}

}  // namespace arstage::bench
