#pragma once
// The AR tracker inside the engine: the component on the tracker camera object. It runs
// the tracker service while it is enabled (the scene router switches it with the
// camera), polls it once per frame and raises found, update and lost events on the main
// thread.
//
// It also keeps what is tracked now (found and not yet lost), for a listener that comes
// later: a marker in view when scanning starts is found while the session is still
// loading its list, before it listens, and it is never found again while it stays in view.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Event.h"
#include "engine/UI.h"
#include "engine/services/TrackerService.h"

namespace arstage {

class ARCameraTracker : public TrackerCameraBehaviour {
 public:
  static ARCameraTracker* Instance();
  // The service of this run (installed by the app, or by a test).
  static std::shared_ptr<TrackerService> Service();

  Event<const Trackable&> OnTargetFound;
  Event<const Trackable&> OnTargetUpdate;
  Event<const Trackable&> OnTargetLost;
  Event<const Trackable&> OnAnchorUpdate;

  bool AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName);
  // The current camera picture as a texture; false without one.
  bool GetCameraTexture(Texture2D& out) const;
  // The marker images tracked now, as their last event left them, in name order.
  std::vector<Trackable> Tracked() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  bool WantsUpdate() const override { return true; }

 private:
  std::map<std::string, Trackable> tracked_;
};

}  // namespace arstage
