/*
 * Gives model tests their files, either from the fixtures folder set at build time or written into
 * a temporary folder that lives as long as its object.
 */
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace arstage::testing {

inline std::filesystem::path FixtureModels() { return std::filesystem::path(ARSTAGE_FIXTURES_DIR) / "models"; }

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    // The process id keeps parallel test processes apart; within one process live folders need
    // different tags, since the next line empties the path.
    path_ = std::filesystem::temp_directory_path() / ("arstage-models-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) const {
    auto p = path_ / name;
    // The name may contain folders, as in "model/m.obj", and opening a stream would not create
    // them.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace arstage::testing
