#pragma once
#include "engine/GameObject.h"
#include "engine/Math.h"

namespace arstage {

// A camera: what the renderer draws from. Projection follows the screen's aspect.
class Camera : public Component {
 public:
  float fieldOfView = 60;  // vertical, degrees
  float nearClipPlane = 0.01f;
  float farClipPlane = 1000;
  float depth = 0;
  Color backgroundColor = Color::Black();
  Matrix4x4 projectionMatrix() const;
  // Set when a tracker supplies its own intrinsics.
  void SetProjectionOverride(const Matrix4x4& m) {
    override_ = m;
    hasOverride_ = true;
  }
  void ResetProjectionMatrix() { hasOverride_ = false; }
  // The enabled camera tagged "MainCamera" (or any enabled camera), deepest first.
  static Camera* main();
  // A ray from the camera through a screen point (pixels, origin bottom left).
  void ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const;

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  Matrix4x4 override_;
  bool hasOverride_ = false;
};

// The AR tracker's camera behaviour: the component the scene router switches on and off
// together with the camera on the same object. The tracker service drives it.
class TrackerCameraBehaviour : public Component {
 protected:
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
