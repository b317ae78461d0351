#pragma once
// The camera switch button of the camera screens: moves the tracker to the device's
// next camera under a short image effect, and back to camera 0 when the screen is left
// on the front camera.
#include "engine/GameObject.h"

namespace arstage {

class ARCameraTracker;

class SwithCamera : public Component {
 public:
  GameObject* m_ImageEffect = nullptr;  // shown while the camera switches

  void SwitchCameraDevice();
  int CurrentIndex() const { return CurrentIndex_; }

 protected:
  void Start() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  ARCameraTracker* ARTracker_ = nullptr;
  int CurrentIndex_ = 0;
};

}  // namespace arstage
