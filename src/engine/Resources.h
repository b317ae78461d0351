#pragma once
// Text resources shipped with the player (animator controllers and the like), addressed
// by a path without extension ("Buttons/HightlightButtonController"), read from the
// assets folder's resources/ directory.
#include <optional>
#include <string>

namespace arstage {

class Resources {
 public:
  // The folder resources are read from; empty restores the built-in assets folder.
  static void SetRoot(const std::string& folder);
  static std::string Root();
  // The text of "<root>/<name>.json", or nullopt when there is no such resource. Names
  // are our own constants; one that would leave the folder is refused.
  static std::optional<std::string> LoadText(const std::string& name);
};

}  // namespace arstage
