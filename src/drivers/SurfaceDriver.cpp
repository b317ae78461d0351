/*
 * Moves a flat surface between a fixed pose and the marker pose that SetMarkerPose stored, which
 * Pin leaves untouched so that Unpin can return to it, and runs one stored action on taps.
 */
#include "drivers/SurfaceDriver.h"

#include "drivers/DriverPose.h"
#include "engine/Input.h"
#include "engine/UI.h"

namespace arstage {

void SurfaceDriver::Pin(DeviceOrientation) {
  transform()->localPosition = {0, 0, 0};
  transform()->set_localEulerAngles(DefaultEular_);
}

// With Eular_ at (0, 30, 0) the surface turns to (0, -60, 0).
void SurfaceDriver::Unpin() {
  transform()->localPosition = Offset_;
  transform()->set_localEulerAngles(DefaultEular_ + Eular_);
}

void SurfaceDriver::SetMarkerPose(const ContentData& data) {
  Offset_ = DriverPose::MarkerOffset(data);
  Eular_ = DriverPose::MarkerRotation(data);
}

bool SurfaceDriver::AnyTouchOverUI() {
  for (const Touch& t : Input::state().touches())
    if (EventSystem::IsPointerOverGameObject(t.position)) return true;
  return false;
}

void SurfaceDriver::OnMouseUpAsButton() {
  if (AnyTouchOverUI()) return;
  // The action may replace itself (a follow-up shown from it adds its own).
  if (auto action = OnClick_) action();
}

}  // namespace arstage
