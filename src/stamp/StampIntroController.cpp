#include "stamp/StampIntroController.h"

#include <algorithm>

#include "drivers/TransformHelper.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "stamp/StampBehavior.h"

namespace arstage {

void StampIntroController::Start() {
  Camera* cam = Camera::main();
  Matrix4x4 p = cam ? cam->projectionMatrix()
                    : Matrix4x4::Perspective(60, Screen::width() / static_cast<float>(Screen::height()), 0.01f, 1000);
  // The pose arithmetic reads the projection in the camera's sensor space (turned a
  // quarter against the upright screen), where its focal terms are off the diagonal; an
  // object placed straight in the upright camera's space reads them on the diagonal.
  if (const Transform* space = transform()->parent()) {
    Quaternion toCamera = space->rotation();
    if (cam) toCamera = cam->transform()->rotation().Inverse() * toCamera;
    p = p * Matrix4x4::TRS({}, toCamera, {1, 1, 1});
  }
  float a = p[1], b = p[4];
  if (a == 0 && b == 0) {
    a = p[0];
    b = p[5];
  }
  Bounds bounds;
  const float k = TransformHelper::FitScale3D(m_StampObject, bounds);
  const float c = std::max(bounds.size.x, bounds.size.z), d = bounds.size.y;
  const Vector3 scale = c < d && c > 0 ? Vector3{d / c, 1, 1} : Vector3{1, 1, 1};
  Vector3 position;
  Quaternion rotation;
  TransformHelper::SetFullScreenPosition(a, b, 0, FittingType::FitInParent, {180, 0, 90}, scale, {0, 0, -90},
                                         k * c * 1.2f, position, rotation);
  transform()->localPosition = position;
  transform()->localRotation = rotation;
}

void StampIntroController::StartAnimation() {
  if (m_StampObject) m_StampObject->SetActive(true);
  if (!m_StampAnimation) {
    Debug::LogWarning("Stamp intro without an animator: it ends at once");
    EndAnimation();
    return;
  }
  if (auto* hook = m_StampAnimation->GetComponent<StampBehavior>())
    ending_ = Subscription(hook->OnStateEnding, [this] { EndAnimation(); });
  m_StampAnimation->Play(STATE);
}

void StampIntroController::EndAnimation() {
  ending_.Reset();
  OnEndAnimationEvent.Raise();
  if (m_StampObject) m_StampObject->SetActive(false);
}

}  // namespace arstage
