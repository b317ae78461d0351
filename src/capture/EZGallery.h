#pragma once
// The wrapper around the app's gallery plugin. A copy of the picture is written to the
// private data directory, in a folder named after the album, under a name made of the
// local time; the plugin then adds that file to the device's gallery and answers on the
// hidden listener object "EZGalleryListener" (EZGallery_SaveFinnish or EZGallery_Error).
#include <memory>
#include <string>

#include "engine/Event.h"
#include "engine/GameObject.h"

namespace arstage {

struct Texture2D;

class EZGallery : public Component {
 public:
  static constexpr const char* LISTENER_NAME = "EZGalleryListener";
  static constexpr const char* PRODUCT_NAME = "ARStage Player";

  static inline EZGallery* Instance = nullptr;
  static inline GameObject* Listener = nullptr;
  static inline Event<const std::string&> OnSaveFinished;
  static inline Event<const std::string&> OnSaveError;

  static void SaveTextureToGallery(const std::shared_ptr<Texture2D>& texture, const std::string& album);
  // Adds a picture that is already a file (a web address is downloaded first, into the
  // album folder under a name of the local time).
  static void SaveMediaToGallery(const std::string& path, const std::string& album);
  // Draws the screen at the end of this frame and saves that.
  static void SaveScreenShotToGallery(const std::string& album);

  // The plugin's answers, by name on the listener object.
  void EZGallery_SaveFinnish(const std::string& result);
  void EZGallery_Error(const std::string& result);
  // The folder of an album's copies ("" is the product's album).
  static std::string AlbumFolder(const std::string& album);

  EZGallery() { Instance = this; }
  ~EZGallery() override;

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  static EZGallery& Ensure();
  static void CallPlugin(const std::string& path, const std::string& fileName, const std::string& album);
  Routine CaptureScreen(std::string album);
};

}  // namespace arstage
