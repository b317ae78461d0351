#pragma once
// The vision tracker: recognises the marker images of the added sets in real
// camera pictures and reports their pose. Behind the TrackerService interface;
// no OpenCV type in this header, so the player can hold one directly.
//
// Per processed frame, on the main thread (Poll): the next camera picture is
// taken if the capture thread has one ready (cameras are opened and read only
// there), targets already found are followed by optical flow (cheap), and the
// worker's newest recognition result, if any, is brought forward to this
// frame. Recognition itself runs on one worker thread and the main thread never
// waits for it; it takes a frame whenever it is idle. In sync mode (for
// sequences of unrelated still frames) each frame is recognised to completion
// inside Poll instead.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/TrackerService.h"

namespace arstage::vision {
class CameraSource;
struct SyntheticTruth;
}  // namespace arstage::vision

namespace arstage {

struct VisionTrackerConfig {
  TrackerSettings settings;
  // Camera source specs, one camera each (see vision/CameraSource.h).
  std::vector<std::string> cameras;
  // Pixel intrinsics; fx <= 0 means a 60 degree horizontal field of view, and
  // cx, cy < 0 the frame centre.
  double fx = 0, fy = 0, cx = -1, cy = -1;
  bool sync = false;
  int maxTargets = 4;
  // Time step for pose smoothing when a source has no clock of its own.
  double frameRate = 30;
  bool smoothing = true;
  // Stop keeps a file source (video file, folder, synthetic camera) open where it is, so
  // Start goes on with its next picture: the player's session stops and starts the
  // tracker as it goes, and a recorded camera must neither rewind nor start over then.
  // Off, Stop closes every source and Start opens it anew from its first picture.
  bool keepFilePosition = false;
  // Set: a picture with a time of its own (a video file's timestamps; a folder's with
  // folderFps) is taken once its time has come on this clock (seconds), so a recording
  // plays at the rate it was taken, as a camera delivers pictures; an untimed one is
  // taken on the next Poll. Unset: one picture per Poll, whatever its time (a tool that
  // processes every frame in order as fast as it can).
  std::function<double()> clock;
  // A folder's pictures a second; 0: untimed, one picture per Poll.
  double folderFps = 0;
};

// A target as the last processed frame saw it.
struct VisionTarget {
  std::string name;
  // H.(0,0), H.(w,0), H.(w,h), H.(0,h) of the stored reference image, in frame
  // pixels (pixel centres at integers); smoothed like the pose.
  std::array<Vector2, 4> corners;
  Pose pose;
};

class VisionTracker : public TrackerService {
 public:
  explicit VisionTracker(VisionTrackerConfig config = {});
  ~VisionTracker() override;
  VisionTracker(const VisionTracker&) = delete;
  VisionTracker& operator=(const VisionTracker&) = delete;

  // Adds a camera; returns its index.
  int AddCamera(std::unique_ptr<vision::CameraSource> source);
  // Processes one picture as if the current camera had delivered it
  // (8-bit BGR, rows from the top). Events go to the queue Poll() hands out.
  void ProcessFrame(const uint8_t* bgr, int width, int height, size_t stride);
  // Events queued so far, without advancing the camera.
  std::vector<TrackerEvent> TakeEvents();

  const std::vector<VisionTarget>& Targets() const;
  double LastFrameMilliseconds() const;
  // Memory held for the added sets (references, index, cached pictures), bytes.
  size_t MemoryBytes() const;
  uint64_t ProcessedFrames() const;
  // The current camera has no more pictures: a file source at its end, or a
  // camera that could not be opened (until Stop, SwitchCamera or the app's
  // return from the background).
  bool SourceEnded() const;
  // For a synthetic camera: what the last processed picture shows.
  const std::vector<vision::SyntheticTruth>& FrameTruth() const;
  // Waits until the worker is idle (tests and benchmarks only; the player never calls it).
  void WaitForWorker();
  // Waits until the camera has a picture ready for Poll, or none will come;
  // false then (tests and tools only: Poll itself never waits for a camera).
  bool WaitForPicture(int timeoutMs);

  // TrackerService
  bool AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) override;
  bool HasTrackableSet(const std::string& setName) const override;
  std::vector<std::string> ImageNames() const override;
  void Start() override;
  void Stop() override;
  void Pause() override;
  bool IsRunning() const override;
  void OnApplicationPause(bool paused) override;
  void SetTrackingMethod(TrackingMethod method) override;
  TrackingMethod GetTrackingMethod() const override;
  void StartMarkerTracking() override;
  void StopMarkerTracking() override;
  bool IsMarkerTracking() const override;
  bool GetFloorPlacementPose(Pose& pose) override;
  void StartMarkerlessTracking(const Pose& anchor) override;
  void StopMarkerlessTracking() override;
  bool GetCameraTexture(CameraTexture& texture) const override;
  bool ReadCameraBlock(const CameraBlockSpec& spec, std::vector<uint8_t>& rgba) const override;
  int CameraCount() const override;
  int CurrentCamera() const override;
  bool SwitchCamera(int index) override;
  bool IsFrontCamera() const override;
  void SetFrontCamera(bool front) override;
  std::vector<TrackerEvent> Poll() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arstage
