/*
 * Passes a marker set to the tracker unless its checksum is already registered, and reports the
 * time taken to LogSystem. Both AddMarker overloads end in the same check, so downloaded and local
 * sets share one registry.
 */
#include "ar/markerdb/MarkerChecker.h"

#include <chrono>

#include "ar/markerdb/LogSystem.h"
#include "ar/tracker/ARCameraTracker.h"
#include "engine/Debug.h"

namespace arstage {

void MarkerChecker::Start() { Tracker_ = GetComponent<ARCameraTracker>(); }

void MarkerChecker::AddMarker(std::span<const uint8_t> bytes, const RequestData& data) {
  AddMarker(bytes, data.Code, data.CheckSum.value_or(""), data.Path);
}

void MarkerChecker::AddMarker(std::span<const uint8_t> bytes, const std::string& code, const std::string& hashcode,
                              const std::string& name) {
  if (Hashcode_.count(hashcode)) {
    Debug::LogWarning("same checksum(hashcode), marker's code:" + code);
    return;
  }
  // Looked up again because a set may be added before Start has run.
  if (!Tracker_) Tracker_ = GetComponent<ARCameraTracker>();
  auto begin = std::chrono::steady_clock::now();
  // Registered before the add and whatever its result, so a set the tracker refuses is not offered
  // again under the same checksum.
  Hashcode_.insert(hashcode);
  // The tracker's own result is not the registry's business: a refused set logs itself.
  if (Tracker_)
    Tracker_->AddTrackableSet(bytes, code);
  else
    Debug::LogError("No tracker to add marker set " + code);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  if (LogSystem::Instance) LogSystem::Instance->OnFinshProcessMarker(ms, name);
}

}  // namespace arstage
