#pragma once
// The photo gallery of a desktop: a folder of the user's pictures directory (the XDG
// pictures directory, usually ~/Pictures) per album. Adding a picture copies the file there
// under its gallery name; an existing picture of that name is never replaced. Names are
// checked: an album and a file name are plain names (no separator, not "." or ".."), so
// nothing given to the plugin can point it outside the gallery.
#include <string>

#include "engine/services/Gallery.h"

namespace arstage {

class Engine;

class DesktopGallery : public IGalleryPlugin {
 public:
  // picturesDir: the gallery's root; empty: the user's pictures directory.
  explicit DesktopGallery(Engine& engine, std::string picturesDir = {});
  void Native_SaveMediaToGallery(const std::string& path, const std::string& fileName, const std::string& album,
                                 Answer answer) override;
  const std::string& Root() const { return root_; }

  // $XDG_CONFIG_HOME/user-dirs.dirs (XDG_PICTURES_DIR), else $HOME/Pictures; empty
  // without a home.
  static std::string UserPicturesDirectory();
  static bool IsPlainName(const std::string& name);

 private:
  Engine& engine_;
  std::string root_;
};

}  // namespace arstage
