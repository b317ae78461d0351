/*
 * Reads JSON text by name from a root folder that can be replaced at run time.
 */
#include "engine/Resources.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace arstage {
namespace {
std::string& RootFolder() {
  static std::string root;
  return root;
}
}  // namespace

void Resources::SetRoot(const std::string& folder) { RootFolder() = folder; }

std::string Resources::Root() {
  return RootFolder().empty() ? std::string(ARSTAGE_ASSETS_DIR) + "/resources" : RootFolder();
}

std::optional<std::string> Resources::LoadText(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path relative = fs::path(name + ".json").lexically_normal();
  // Checked after normalizing, when any climb out of the folder has moved to the front: "a/../b"
  // becomes "b.json" and passes, while "a/../../b" becomes "../b.json" and is refused.
  if (name.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
  std::ifstream in(fs::path(Root()) / relative, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace arstage
