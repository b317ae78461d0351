#pragma once
// A tracker whose detections are told rather than seen, for tests and scripted
// sessions. It parses real marker-set files (the same checks as every backend)
// and knows the image names they hold; a script then puts a named image "in
// view" with a pose, moves it, or takes it away, and the tracker reports it as
// a camera-driven tracker would: Found on the first processed frame it is in
// view, Update on every processed frame while tracked, Lost when it leaves view
// or tracking stops. An image whose set was never added is refused.
//
// "Processed frame" = a Poll() while the tracker runs (started, not paused, app
// in the foreground) with marker tracking on and the marker method selected.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/services/TrackerService.h"

namespace arstage {

class ControllableTracker : public TrackerService {
 public:
  explicit ControllableTracker(TrackerSettings settings = {});

  // --- Script controls ----------------------------------------------------
  // The image comes into view at `pose` (or moves there when already in view).
  // False, with a developer-log error, when no added set holds the image.
  bool ReportFound(const std::string& imageName, const Pose& pose);
  // The image, already in view, moves to `pose`. False when it is not in view
  // or unknown.
  bool ReportUpdate(const std::string& imageName, const Pose& pose);
  // The image leaves view. False when it is not in view or unknown.
  bool ReportLost(const std::string& imageName);
  bool IsInView(const std::string& imageName) const;
  bool IsTracked(const std::string& imageName) const;

  void SetCameraCount(int count);
  void SetCameraTexture(CameraTexture texture);
  // Overrides the floor pose (default: the assumed handheld pose).
  void SetFloorPlacementPose(const Pose& pose);
  // Moves the markerless anchor as the camera would see it after moving.
  void SetAnchorPose(const Pose& pose);
  bool IsMarkerlessTracking() const { return anchorActive_; }
  bool IsAppPaused() const { return appPaused_; }
  int AddedSetCount() const { return static_cast<int>(sets_.size()); }

  // --- TrackerService -----------------------------------------------------
  bool AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) override;
  bool HasTrackableSet(const std::string& setName) const override;
  std::vector<std::string> ImageNames() const override;
  void Start() override;
  void Stop() override;
  void Pause() override;
  bool IsRunning() const override;
  void OnApplicationPause(bool paused) override;
  void SetTrackingMethod(TrackingMethod method) override;
  TrackingMethod GetTrackingMethod() const override { return method_; }
  void StartMarkerTracking() override;
  void StopMarkerTracking() override;
  bool IsMarkerTracking() const override { return markerTracking_; }
  bool GetFloorPlacementPose(Pose& pose) override;
  void StartMarkerlessTracking(const Pose& anchor) override;
  void StopMarkerlessTracking() override;
  bool GetCameraTexture(CameraTexture& texture) const override;
  bool ReadCameraBlock(const CameraBlockSpec& spec, std::vector<uint8_t>& rgba) const override;
  int CameraCount() const override { return cameraCount_; }
  int CurrentCamera() const override { return currentCamera_; }
  bool SwitchCamera(int index) override;
  bool IsFrontCamera() const override { return front_; }
  void SetFrontCamera(bool front) override { front_ = front; }
  std::vector<TrackerEvent> Poll() override;

 private:
  bool Known(const std::string& imageName) const;
  bool DetectingMarkers() const;
  void LoseAll();

  TrackerSettings settings_;
  // Names label sets; a client's marker set and its stamp-rally set share one.
  std::multimap<std::string, std::vector<std::string>> sets_;
  std::vector<std::string> imageOrder_;
  size_t markerCount_ = 0;                // images of every added set, a name held twice counted twice
  std::map<std::string, int> imageRefs_;  // image name -> number of sets holding it
  std::map<std::string, Pose> inView_;
  std::set<std::string> tracked_;
  std::vector<TrackerEvent> queue_;
  bool started_ = false;
  bool paused_ = false;
  bool appPaused_ = false;
  bool markerTracking_ = true;
  TrackingMethod method_ = TrackingMethod::Marker;
  int cameraCount_ = 2;
  int currentCamera_ = 0;
  bool front_ = false;
  std::optional<CameraTexture> texture_;
  std::optional<Pose> floorOverride_;
  bool anchorActive_ = false;
  Pose anchor_;
};

}  // namespace arstage
