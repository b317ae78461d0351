/*
 * Switches the tracker service into this screen's mode on enable and back on disable. StartDetect
 * saves the method it finds before setting its own, and StopDetect restores it, so the two work as
 * a pair through found_ and switched_. The fade runs as a separate routine and touches only the
 * loading cover.
 */
#include "ar/TrackerController.h"

#include "ar/tracker/ARCameraTracker.h"
#include "engine/Debug.h"
#include "engine/Time.h"

namespace arstage {

void TrackerController::OnEnable() {
  ArTracker_ = ARCameraTracker::Instance();
  StartDetect();
}

void TrackerController::OnDisable() { StopDetect(); }

void TrackerController::StartDetect() {
  if (m_LoadingFade) {
    m_LoadingFade->SetActive(true);
    if (auto* group = m_LoadingFade->GetComponent<CanvasGroup>()) group->alpha = 1;
  }
  if (auto tracker = ARCameraTracker::Service()) {
    found_ = tracker->GetTrackingMethod();
    switched_ = true;
    tracker->OnApplicationPause(false);
    tracker->Start();
    if (m_TrackerMode == TrackerMode::MARKER) {
      tracker->SetTrackingMethod(TrackingMethod::Marker);
      tracker->StartMarkerTracking();
    } else {
      tracker->SetTrackingMethod(TrackingMethod::Markerless);
    }
  } else {
    Debug::LogWarning("No AR tracker: the camera screen shows no camera");
  }
  // Outside the tracker check, so the cover also lifts when there is no tracker.
  if (m_LoadingFade) StartRoutine(Fade());
}

void TrackerController::StopDetect() {
  auto tracker = ARCameraTracker::Service();
  if (!tracker) return;
  tracker->Stop();
  // False if no start reached the service, so an unset found_ is not applied.
  if (switched_) {
    switched_ = false;
    if (m_TrackerMode == TrackerMode::MARKERLESS) tracker->StopMarkerlessTracking();
    tracker->SetTrackingMethod(found_);
  }
  // The next camera screen tells it the app is back (StartDetect).
  tracker->OnApplicationPause(true);
}

Routine TrackerController::Fade() {
  co_await WaitForSeconds(FADE_DELAY);
  auto* group = m_LoadingFade ? m_LoadingFade->GetComponent<CanvasGroup>() : nullptr;
  // From alpha 1 at 4 per second this takes about 0.25 s.
  while (group && group->alpha > 0) {
    group->alpha -= Time::deltaTime() * FADE_SPEED;
    co_await NextFrame();
  }
  if (group) group->alpha = 0;
  if (m_LoadingFade) m_LoadingFade->SetActive(false);
}

}  // namespace arstage
