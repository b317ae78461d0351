/*
 * Turns touch-down and pinch events into changes of the object's own rotation and scale. The two
 * subscriptions are taken in OnEnable and dropped in OnDisable, so a disabled component ignores
 * the fingers. Nothing runs per frame; each event edits the transform at once.
 */
#include "ar/TwistGasture.h"

#include "engine/Gestures.h"

namespace arstage {

void TwistGasture::OnEnable() {
  Gestures& g = Gestures::Current();
  fingerDown_ = Subscription(g.FingerDown, [this](const Touch& t) { OnFingerDown(t.deltaPosition); });
  pinch_ = Subscription(g.Pinch, [this](float delta) { OnPinch(delta); });
}

void TwistGasture::OnDisable() {
  fingerDown_.Reset();
  pinch_.Reset();
}

void TwistGasture::OnDestroy() { OnDisable(); }

void TwistGasture::OnFingerDown(Vector2 movement) {
  IsTouch_ = true;
  float d = 0;
  switch (Orientation) {
    case DeviceOrientation::Portrait:
      d = movement.x;
      break;
    case DeviceOrientation::PortraitUpsideDown:
      d = -movement.x;
      break;
    case DeviceOrientation::LandscapeLeft:
      d = -movement.y;
      break;
    case DeviceOrientation::LandscapeRight:
      d = movement.y;
      break;
    default:
      break;
  }
  // With TURN_PER_PIXEL at -0.5, a portrait movement of x = 20 changes the y angle by -10 degrees.
  Vector3 e = transform()->localEulerAngles();
  e.y += d * TURN_PER_PIXEL;
  transform()->set_localEulerAngles(e);
}

void TwistGasture::OnPinch(float delta) {
  // A reference, so the assignments below change the transform directly. x stands for all three
  // axes: at 1.45, a delta of 100 would give 1.55, so the scale becomes 1.5.
  Vector3& scale = transform()->localScale;
  const float s = scale.x;
  const float d = delta * SCALE_PER_PIXEL;
  if (delta > 0) {
    if (s + d <= MAX_SCALE)
      scale = scale + Vector3{d, d, d};
    else
      scale = {MAX_SCALE, MAX_SCALE, MAX_SCALE};
  } else {
    if (s + d >= MIN_SCALE)
      scale = scale + Vector3{d, d, d};
    else
      scale = {MIN_SCALE, MIN_SCALE, MIN_SCALE};
  }
}

}  // namespace arstage
