/*
 * Relays the tracker service's events to listeners on the engine's side. Update polls the service
 * and, for targets, changes tracked_ before raising the event, so a listener that calls Tracked()
 * sees the new state. The service is looked up afresh on each use, and its absence is tolerated
 * throughout.
 */
#include "ar/tracker/ARCameraTracker.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

std::shared_ptr<TrackerService> ARCameraTracker::Service() {
  return Engine::Current()->services().Get<TrackerService>();
}

ARCameraTracker* ARCameraTracker::Instance() { return FindObjectOfType<ARCameraTracker>(true); }

bool ARCameraTracker::AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) {
  auto s = Service();
  if (!s) {
    Debug::LogError("No AR tracker: set " + setName + " not added");
    return false;
  }
  return s->AddTrackableSet(bytes, setName);
}

void ARCameraTracker::OnEnable() {
  if (auto s = Service()) s->Start();
}

void ARCameraTracker::OnDisable() {
  if (auto s = Service()) s->Stop();
  // Events of the stop (lost targets) still reach the listeners.
  if (auto s = Service())
    for (const auto& e : s->Poll())
      if (e.type == TrackerEventType::Lost) OnTargetLost.Raise(e.trackable);
  // Runs even without a service, and after the loop: listeners to these lost events still find the
  // old entries in Tracked().
  tracked_.clear();
}

std::vector<Trackable> ARCameraTracker::Tracked() const {
  std::vector<Trackable> out;
  out.reserve(tracked_.size());
  for (const auto& [name, t] : tracked_) out.push_back(t);
  return out;
}

void ARCameraTracker::Update() {
  auto s = Service();
  if (!s) return;
  for (const auto& e : s->Poll()) {
    switch (e.type) {
      case TrackerEventType::Found:
        tracked_[e.trackable.name] = e.trackable;
        OnTargetFound.Raise(e.trackable);
        break;
      case TrackerEventType::Update:
        // Replaces the stored copy, so Tracked() returns the latest data for that name.
        tracked_[e.trackable.name] = e.trackable;
        OnTargetUpdate.Raise(e.trackable);
        break;
      case TrackerEventType::Lost:
        tracked_.erase(e.trackable.name);
        OnTargetLost.Raise(e.trackable);
        break;
      // Anchors go to listeners only and never enter tracked_.
      case TrackerEventType::AnchorUpdate:
        OnAnchorUpdate.Raise(e.trackable);
        break;
    }
  }
}

bool ARCameraTracker::GetCameraTexture(Texture2D& out) const {
  auto s = Service();
  CameraTexture t;
  // On failure out keeps its previous picture and version.
  if (!s || !s->GetCameraTexture(t) || t.width <= 0 || t.height <= 0) return false;
  out.width = t.width;
  out.height = t.height;
  out.pixels = std::move(t.rgba);
  ++out.version;
  return true;
}

}  // namespace arstage
