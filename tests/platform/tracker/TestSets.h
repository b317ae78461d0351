#pragma once
// Marker sets for tests, made the way a publisher makes them: procedural
// pictures written as PNG files and compiled by the arstage-markerset tool.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"

namespace arstage::testsets {

inline std::filesystem::path TempDir(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("arstage-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string MarkersetTool() { return std::string(ARSTAGE_BINARY_DIR) + "/tools/markerset/arstage-markerset"; }
inline std::string TrackTool() { return std::string(ARSTAGE_BINARY_DIR) + "/tools/track/arstage-track"; }

// Joins command parts with spaces (appending avoids a GCC 12 false -Wrestrict
// warning on chains of std::string operator+).
inline std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Runs a command; returns its exit status.
inline int RunCommand(const std::string& command) {
  std::string quiet = command;
  quiet += " 2>/dev/null";
  int rc = std::system(quiet.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Writes `names.size()` pictures (seeds seed0..) and compiles them into a set
// file with the tool; returns the set file's path (empty on failure).
inline std::filesystem::path MakeSetWithTool(const std::filesystem::path& dir, const std::vector<std::string>& names,
                                             uint64_t seed0 = 100, int widthMm = 120) {
  std::string cmd =
      Join({MarkersetTool(), "--out", (dir / "set.arset").string(), "--width-mm", std::to_string(widthMm)});
  for (size_t i = 0; i < names.size(); ++i) {
    auto p = dir / (names[i] + ".png");
    vision::WritePicture(p.string(), vision::MakeReferencePicture(seed0 + i));
    cmd += ' ';
    cmd += p.string();
  }
  if (RunCommand(cmd) != 0) return {};
  return dir / "set.arset";
}

}  // namespace arstage::testsets
