#pragma once
// The app's own gallery plugin: adds a picture file to the device's photo gallery under an
// album, and answers once, on the main thread (on a later frame), whether that worked, with
// a result text (where the picture went, or why it did not).
#include <functional>
#include <string>

namespace arstage {

class IGalleryPlugin {
 public:
  using Answer = std::function<void(bool ok, const std::string& result)>;
  virtual ~IGalleryPlugin() = default;
  // path: the file to add; fileName: its name in the gallery; album: the gallery's album.
  virtual void Native_SaveMediaToGallery(const std::string& path, const std::string& fileName, const std::string& album,
                                         Answer answer) = 0;
};

}  // namespace arstage
