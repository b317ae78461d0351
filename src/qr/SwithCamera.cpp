/*
 * Steps the tracker through the cameras by index, hiding the effect on a one-second timer that
 * does not wait for the tracker.
 */
#include "qr/SwithCamera.h"

#include "ar/tracker/ARCameraTracker.h"

namespace arstage {

void SwithCamera::Start() {
  ARTracker_ = FindObjectOfType<ARCameraTracker>(true);
  if (m_ImageEffect) m_ImageEffect->SetActive(false);
}

void SwithCamera::SwitchCameraDevice() {
  if (m_ImageEffect) m_ImageEffect->SetActive(true);
  auto tracker = ARCameraTracker::Service();
  const int n = tracker ? tracker->CameraCount() : 0;
  // With three cameras the index runs 0, 1, 2, 0, and 2 counts as the front.
  CurrentIndex_ = n > 0 ? (CurrentIndex_ + 1) % n : CurrentIndex_ + 1;
  if (tracker) {
    // The last camera counts as the front one.
    tracker->SetFrontCamera(CurrentIndex_ >= n - 1);
    tracker->SwitchCamera(CurrentIndex_);
  }
  // The weak reference lets the timer do nothing if the effect object has gone by then.
  std::weak_ptr<GameObject> effect = m_ImageEffect ? m_ImageEffect->weak() : std::weak_ptr<GameObject>();
  Invoke(
      [effect] {
        if (auto e = effect.lock()) e->SetActive(false);
      },
      1.0f);
}

void SwithCamera::OnDisable() {
  auto tracker = ARCameraTracker::Service();
  if (tracker && tracker->IsFrontCamera()) {
    tracker->SetFrontCamera(false);
    tracker->SwitchCamera(0);
  }
}

}  // namespace arstage
