#pragma once
// Turns and scales a 3D model by hand: one-finger swipes turn it about its vertical axis
// (read in the device's orientation, so a swipe along the screen turns it the way the
// finger goes whichever way the phone is held), pinches scale it between 0.5 and 1.5.
// It sits on the model driver's pivot; the driver hands it the device orientation each
// full-screen frame and clears the touch flag when it unpins the model.
#include "drivers/ModelDriver.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Input.h"

namespace arstage {

class TwistGasture : public Component, public IModelGesture {
 public:
  static constexpr float TURN_PER_PIXEL = -0.5f;
  static constexpr float SCALE_PER_PIXEL = 0.001f;
  static constexpr float MIN_SCALE = 0.5f;
  static constexpr float MAX_SCALE = 1.5f;

  DeviceOrientation Orientation = DeviceOrientation::Portrait;

  // IModelGesture: the user has touched the model since it was last unpinned.
  void SetOrientation(DeviceOrientation orientation) override { Orientation = orientation; }
  bool IsTouch() const override { return IsTouch_; }
  void SetIsTouch(bool touched) override { IsTouch_ = touched; }

  // One touch-down event (a finger down this frame, with its movement).
  void OnFingerDown(Vector2 movement);
  // One pinch event: the change of the distance between the fingers.
  void OnPinch(float delta);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  bool IsTouch_ = false;
  Subscription fingerDown_, pinch_;
};

}  // namespace arstage
