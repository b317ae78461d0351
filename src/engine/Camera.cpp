/*
 * Supplies a camera's projection, picks the main camera and turns screen points into rays;
 * projection and rays both follow a tracker's override when one is set.
 */
#include "engine/Camera.h"

#include "engine/UI.h"

namespace arstage {

Matrix4x4 Camera::projectionMatrix() const {
  if (hasOverride_) return override_;
  float aspect = Screen::height() > 0 ? static_cast<float>(Screen::width()) / Screen::height() : 1.0f;
  return Matrix4x4::Perspective(fieldOfView, aspect, nearClipPlane, farClipPlane);
}

Camera* Camera::main() {
  Camera* best = nullptr;
  for (Camera* c : FindObjectsOfType<Camera>(false)) {
    if (!c->isActiveAndEnabled()) continue;
    bool tagged = c->gameObject()->tag == "MainCamera";
    bool bestTagged = best && best->gameObject()->tag == "MainCamera";
    // The tag outranks any depth; among equals the greater depth wins, and on a tie the first
    // found stays.
    if (!best || (tagged && !bestTagged) || (tagged == bestTagged && c->depth > best->depth)) best = c;
  }
  return best;
}

void Camera::ScreenPointToRay(Vector2 screen, Vector3& origin, Vector3& direction) const {
  // Maps pixels to -1..1: x = 480 on a screen 1920 wide gives -0.5.
  float nx = Screen::width() > 0 ? 2.0f * screen.x / Screen::width() - 1.0f : 0.0f;
  float ny = Screen::height() > 0 ? 2.0f * screen.y / Screen::height() - 1.0f : 0.0f;
  // Dividing by its x and y scales, p[0] and p[5], undoes the projection.
  Matrix4x4 p = projectionMatrix();
  // Camera space: +z forward (left-handed); the projection maps -z to forward, so flip z.
  Vector3 dirCam{nx / p[0], ny / p[5], 1.0f};
  origin = transform()->position();
  direction = (transform()->rotation() * dirCam).Normalized();
}

}  // namespace arstage
