#pragma once
// Real media made for a test by the ffmpeg command-line tool, in a temporary folder.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace arstage::testing {

inline bool HaveFfmpeg() {
  static const bool have = std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
  return have;
}

class MediaFolder {
 public:
  explicit MediaFolder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() / ("arstage-media-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~MediaFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

  // Runs "ffmpeg -v error -y ARGS OUT"; true when the file was made.
  bool Make(const std::string& name, const std::string& args) const {
    std::string cmd = "ffmpeg -nostdin -hide_banner -v error -y " + args + " '" + File(name) + "' 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    return std::filesystem::exists(File(name));
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path path_;
};

// Calls `step` until `done` holds or `seconds` of real time pass.
inline bool RunUntil(const std::function<bool()>& done, const std::function<void()>& step, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace arstage::testing
