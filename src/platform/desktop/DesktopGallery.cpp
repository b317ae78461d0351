/*
 * Copies a picture into an album folder under the user's pictures directory and reports the
 * outcome through a posted answer. The root is settled once, in the constructor, from the argument
 * or the XDG settings. A save runs its checks from cheapest to costliest, and the first that fails
 * supplies the message; the bytes are read and written only after all of them pass.
 */
#include "platform/desktop/DesktopGallery.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/Engine.h"
#include "engine/services/AtomicFile.h"

namespace arstage {

namespace fs = std::filesystem;

namespace {

// The value of XDG_PICTURES_DIR in a user-dirs.dirs file ("$HOME/Pictures" or an absolute
// path, in double quotes); empty when the file does not set it.
std::string PicturesFromUserDirs(const fs::path& file, const std::string& home) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_PICTURES_DIR=";
    // The key must start the line, so commented-out and indented lines are passed over.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home "/home/u", "$HOME/Pictures" loses its first five characters and becomes
    // "/home/u/Pictures".
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    // Only an absolute path is accepted; after a relative or empty value the search goes on to
    // later lines.
    if (!v.empty() && v[0] == '/') return v;
  }
  return {};
}

}  // namespace

std::string DesktopGallery::UserPicturesDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset. The root then stays empty and every save answers with an error.
  if (!home || !*home) return {};
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path dirs = (config && *config ? fs::path(config) : fs::path(home) / ".config") / "user-dirs.dirs";
  std::string pictures = PicturesFromUserDirs(dirs, home);
  // A user-dirs file that names the home itself means "no pictures folder": keep to one.
  if (pictures.empty() || fs::path(pictures) == fs::path(home)) pictures = (fs::path(home) / "Pictures").string();
  return pictures;
}

bool DesktopGallery::IsPlainName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control character
  // test.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

DesktopGallery::DesktopGallery(Engine& engine, std::string picturesDir)
    : engine_(engine), root_(picturesDir.empty() ? UserPicturesDirectory() : std::move(picturesDir)) {}

void DesktopGallery::Native_SaveMediaToGallery(const std::string& path, const std::string& fileName,
                                               const std::string& album, Answer answer) {
  bool ok = false;
  std::string result;
  std::error_code ec;
  if (root_.empty()) {
    result = "no pictures directory on this desktop";
  } else if (!IsPlainName(album) || !IsPlainName(fileName)) {
    result = "the album and the file name must be plain names";
  } else if (!fs::is_regular_file(path, ec)) {
    result = "no picture at " + path;
  } else {
    const fs::path folder = fs::path(root_) / album;
    const fs::path target = folder / fileName;
    std::string bytes, error;
    fs::create_directories(folder, ec);
    if (ec) {
      result = "cannot make " + folder.string() + ": " + ec.message();
    } else if (fs::exists(target, ec)) {
      result = target.string() + " is already in the gallery";
    } else if (!ReadWholeFile(path, bytes)) {
      result = "cannot read " + path;
    } else if (!WriteFileAtomically(target.string(), bytes, &error)) {
      result = "cannot write " + target.string() + ": " + error;
    } else {
      ok = true;
      // On success the result carries the full path of the copy, on failure the reason.
      result = target.string();
    }
  }
  // The plugin answers later, as a platform's does.
  engine_.Post([answer, ok, result] {
    if (answer) answer(ok, result);
  });
}

}  // namespace arstage
