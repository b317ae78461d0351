/*
 * Turns scripted reports into tracker events. The report calls only edit inView_, the images the
 * script shows; Poll compares that with tracked_, the images already announced, and queues Found
 * and Update events, while losses are queued at the moment they happen. tracked_ stays a subset of
 * inView_. Stopping, pausing or switching away clears tracked_ but leaves inView_ alone, so an
 * image still in view is found again once detection resumes.
 */
#include "platform/tracker/ControllableTracker.h"

#include "engine/Debug.h"
#include "platform/tracker/MarkerSet.h"
#include "platform/tracker/PoseMath.h"
#include "platform/tracker/TrackerCapacity.h"

namespace arstage {

ControllableTracker::ControllableTracker(TrackerSettings settings) : settings_(settings) {}

// The checks come before any member changes, so a refused set leaves the tracker as it was. The
// set limit is tested before the bytes are parsed, the marker limit after, once the image count is
// known.
bool ControllableTracker::AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) {
  std::string error;
  auto refuse = [&] {
    Debug::LogError("tracker: marker set \"" + setName + "\" refused: " + error);
    return false;
  };
  if (!RoomForMarkerSet(settings_, sets_.size(), &error)) return refuse();
  auto set = ReadMarkerSet(bytes, &error);
  if (!set) return refuse();
  if (!RoomForMarkers(settings_, markerCount_, set->images.size(), &error)) return refuse();
  markerCount_ += set->images.size();
  std::vector<std::string> names;
  names.reserve(set->images.size());
  for (const MarkerImage& m : set->images) {
    // The count is 0 only the first time a name appears, so imageOrder_ lists a shared name once,
    // while markerCount_ above counts it again for each set.
    if (imageRefs_[m.name]++ == 0)
      imageOrder_.push_back(m.name);
    else
      Debug::LogWarning("tracker: image \"" + m.name + "\" of set \"" + setName +
                        "\" shares its name with an image already added");
    names.push_back(m.name);
  }
  // The container is a multimap, so a second set under the same name is kept beside the first.
  sets_.emplace(setName, std::move(names));
  return true;
}

bool ControllableTracker::HasTrackableSet(const std::string& setName) const { return sets_.count(setName) > 0; }

std::vector<std::string> ControllableTracker::ImageNames() const { return imageOrder_; }

bool ControllableTracker::Known(const std::string& imageName) const {
  if (imageRefs_.count(imageName)) return true;
  Debug::LogError("tracker: no added marker set holds image \"" + imageName + "\"");
  return false;
}

bool ControllableTracker::ReportFound(const std::string& imageName, const Pose& pose) {
  if (!Known(imageName)) return false;
  // No event is queued here; the next Poll that detects markers sends it.
  inView_[imageName] = pose;
  return true;
}

bool ControllableTracker::ReportUpdate(const std::string& imageName, const Pose& pose) {
  if (!Known(imageName)) return false;
  auto it = inView_.find(imageName);
  if (it == inView_.end()) {
    Debug::LogError("tracker: image \"" + imageName + "\" is not in view; report it found first");
    return false;
  }
  it->second = pose;
  return true;
}

bool ControllableTracker::ReportLost(const std::string& imageName) {
  if (!Known(imageName)) return false;
  if (!inView_.erase(imageName)) {
    Debug::LogError("tracker: image \"" + imageName + "\" is not in view");
    return false;
  }
  // An image reported found and lost between two polls was never announced, so it leaves without
  // an event. This Lost event carries a default pose, unlike those from LoseAll.
  if (tracked_.erase(imageName)) queue_.push_back({TrackerEventType::Lost, {imageName, {}, {}}});
  return true;
}

bool ControllableTracker::IsInView(const std::string& imageName) const { return inView_.count(imageName) > 0; }
bool ControllableTracker::IsTracked(const std::string& imageName) const { return tracked_.count(imageName) > 0; }

void ControllableTracker::SetCameraCount(int count) { cameraCount_ = count < 0 ? 0 : count; }
void ControllableTracker::SetCameraTexture(CameraTexture texture) { texture_ = std::move(texture); }
void ControllableTracker::SetFloorPlacementPose(const Pose& pose) { floorOverride_ = pose; }
void ControllableTracker::SetAnchorPose(const Pose& pose) { anchor_ = pose; }

// Ends tracking of the announced images with their last reported poses. Must run before tracked_
// is cleared, and a second call in a row queues nothing.
void ControllableTracker::LoseAll() {
  for (const std::string& name : tracked_) {
    Pose p = inView_.count(name) ? inView_[name] : Pose{};
    queue_.push_back({TrackerEventType::Lost, {name, p.position, p.orientation}});
  }
  tracked_.clear();
}

bool ControllableTracker::IsRunning() const { return started_ && !paused_ && !appPaused_; }

bool ControllableTracker::DetectingMarkers() const {
  return IsRunning() && markerTracking_ && method_ == TrackingMethod::Marker;
}

void ControllableTracker::Start() {
  // An application pause is a separate flag that Start does not clear, so the tracker runs only
  // after the app is also back in the foreground.
  started_ = true;
  paused_ = false;
}

void ControllableTracker::Stop() {
  started_ = false;
  paused_ = false;
  LoseAll();
}

void ControllableTracker::Pause() {
  paused_ = true;
  LoseAll();
}

void ControllableTracker::OnApplicationPause(bool paused) {
  appPaused_ = paused;
  if (paused) LoseAll();
}

void ControllableTracker::SetTrackingMethod(TrackingMethod method) {
  if (method == method_) return;
  // Images are tracked under the marker method only, so leaving another method has nothing to
  // lose.
  if (method_ == TrackingMethod::Marker) LoseAll();
  method_ = method;
}

void ControllableTracker::StartMarkerTracking() { markerTracking_ = true; }

void ControllableTracker::StopMarkerTracking() {
  markerTracking_ = false;
  LoseAll();
}

bool ControllableTracker::GetFloorPlacementPose(Pose& pose) {
  if (!IsRunning()) return false;
  pose = floorOverride_ ? *floorOverride_ : AssumedFloorPose(settings_);
  return true;
}

void ControllableTracker::StartMarkerlessTracking(const Pose& anchor) {
  // The anchor is only stored; Poll reports it while the markerless method is selected and the
  // tracker runs.
  anchor_ = anchor;
  anchorActive_ = true;
}

void ControllableTracker::StopMarkerlessTracking() { anchorActive_ = false; }

bool ControllableTracker::GetCameraTexture(CameraTexture& texture) const {
  if (!IsRunning() || !texture_) return false;
  texture = *texture_;
  return true;
}

// Samples the stored texture in place, where the base class method first fetches the whole texture
// into a local one.
bool ControllableTracker::ReadCameraBlock(const CameraBlockSpec& spec, std::vector<uint8_t>& rgba) const {
  if (!IsRunning() || !texture_ || texture_->rgba.size() < static_cast<size_t>(texture_->width) * texture_->height * 4)
    return false;
  return SampleCameraBlock(texture_->rgba.data(), texture_->width, texture_->height,
                           static_cast<size_t>(texture_->width) * 4, PixelLayout::RGBA, spec, rgba);
}

bool ControllableTracker::SwitchCamera(int index) {
  if (index < 0 || index >= cameraCount_) {
    Debug::LogError("tracker: there is no camera " + std::to_string(index));
    return false;
  }
  // Choosing the current camera again succeeds without interrupting tracking.
  if (index != currentCamera_) LoseAll();
  currentCamera_ = index;
  return true;
}

// Events come out in order: losses queued since the last call, then Found, then Update. An image
// newly in view gives Found and Update in its first poll and Update alone in the next.
std::vector<TrackerEvent> ControllableTracker::Poll() {
  if (DetectingMarkers()) {
    for (const auto& [name, pose] : inView_) {
      // insert reports true only for a name not yet tracked, which limits Found to once per
      // stretch of tracking.
      if (tracked_.insert(name).second)
        queue_.push_back({TrackerEventType::Found, {name, pose.position, pose.orientation}});
    }
    for (const auto& [name, pose] : inView_)
      queue_.push_back({TrackerEventType::Update, {name, pose.position, pose.orientation}});
  }
  if (IsRunning() && method_ == TrackingMethod::Markerless && anchorActive_)
    queue_.push_back({TrackerEventType::AnchorUpdate, {kFloorAnchorName, anchor_.position, anchor_.orientation}});
  std::vector<TrackerEvent> out;
  // The swap hands over the events and leaves queue_ empty, so none is delivered twice.
  out.swap(queue_);
  return out;
}

}  // namespace arstage
