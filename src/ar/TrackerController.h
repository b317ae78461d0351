#pragma once
// Ties the AR tracker to a camera screen: when the screen's object is enabled the tracker
// starts in the screen's mode (marker or markerless) behind a short fade over the camera
// view; when it is disabled the tracker stops and is left in the mode it was found in.
// Both camera screens have one, so whichever comes up switches the tracker to its own
// mode and starts it. Stopping does not tell the tracker the app went to the background:
// that would release the camera, and a recorded camera would lose its place, while a
// screen change only stops and restarts processing.
#include "engine/GameObject.h"
#include "engine/UI.h"
#include "engine/services/TrackerService.h"

namespace arstage {

class ARCameraTracker;

enum class TrackerMode { MARKER = 0, MARKERLESS = 1 };

class TrackerController : public Component {
 public:
  // Scene-supplied.
  GameObject* m_LoadingFade = nullptr;  // with a canvas group; covers the view while switching
  TrackerMode m_TrackerMode = TrackerMode::MARKER;

  void StartDetect();
  void StopDetect();

  static constexpr float FADE_DELAY = 1.0f;
  static constexpr float FADE_SPEED = 4.0f;  // alpha per second

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  Routine Fade();
  ARCameraTracker* ArTracker_ = nullptr;
  TrackingMethod found_ = TrackingMethod::Marker;
  bool switched_ = false;
};

}  // namespace arstage
