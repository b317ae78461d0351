#pragma once
// The capture button of a camera screen: the shutter, the storage permission, the
// temporary picture, and on to the share screen.
#include <memory>
#include <string>

#include "engine/UI.h"

namespace arstage {

class CameraScreenshotTaker;

class CaptureController : public Component {
 public:
  CameraScreenshotTaker* m_CSST = nullptr;  // found when enabled, unless the scene gave one
  std::shared_ptr<Texture2D> PreviewScreenshot_;
  GameObject* m_Fade = nullptr;        // its audio source is the shutter sound
  Transform* m_ContentRoot = nullptr;  // what the picture shows over the camera's

  static constexpr float SHARE_DELAY = 0.5f;

  void CaptureClick();
  // A permission answer delivered by name ("true": granted).
  void CheckPhotoPermission(const std::string& permissionWasGranted);

  // State, for tests.
  bool InputSwitchedOff() const { return inputOff_; }
  bool Saving() const { return saving_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  void DoCapture();
  void ScreenShot(const std::shared_ptr<Texture2D>& texture);
  void StartSaving();
  Routine Save();
  void ShowErrorMessage();
  void SetInput(bool on);

  Subscription shot_, failed_, saved_;
  bool inputOff_ = false;
  bool saving_ = false;
};

}  // namespace arstage
