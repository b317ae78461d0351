#pragma once
// The AR tracker as the player sees it: marker sets added from file bytes under
// a name, found / update / lost events for the images of those sets, start,
// stop and pause, marker or markerless (floor) tracking, and the camera behind
// it (its current picture, the number of cameras, switching, the front flag).
//
// Threading: every operation is called from the main thread. A backend may work
// on threads of its own, but events are queued and handed out only by Poll(),
// in the order they happened, so handlers always run on the main thread.
//
// Pose conventions (engine camera space, see docs/tracker.md):
// - Camera space is left-handed: +x right, +y up, +z forward (into the scene),
//   origin at the camera's optical centre. Positions are in metres times
//   TrackerSettings::unitsPerMetre (derived from the marker's physical width).
// - A marker's local frame has its origin at the image centre, +x along the
//   image's width (towards its right edge), +z along its height (towards its top
//   edge) and +y out of the printed face, towards a viewer in front of it. Flat
//   content authored in the local x-z plane with its face up (+y) therefore lies
//   on the marker. `orientation` rotates that local frame into camera space:
//   a marker seen head-on and upright has orientation Euler(-90, 0, 0).
// - Poses are those of the camera as it sees the scene; the front camera's
//   picture is not mirrored by the tracker (the placement mirrors content).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/services/CameraBlock.h"

namespace arstage {

struct Pose {
  Vector3 position;
  Quaternion orientation;
};

// What a found / update / lost event carries.
struct Trackable {
  std::string name;  // stored image name (marker) or kFloorAnchorName (markerless)
  Vector3 position;
  Quaternion orientation;
};

inline constexpr const char* kFloorAnchorName = "floor-anchor";

enum class TrackerEventType {
  Found,         // a marker image came into view
  Update,        // a tracked marker image, once per processed camera frame
  Lost,          // a tracked marker image left view (or tracking was stopped)
  AnchorUpdate,  // the markerless anchor's pose, once per processed camera frame
};

struct TrackerEvent {
  TrackerEventType type = TrackerEventType::Update;
  Trackable trackable;
};

enum class TrackingMethod { Marker = 0, Markerless = 1 };

// The current camera picture, 8-bit RGBA rows from the top.
struct CameraTexture {
  int width = 0;
  int height = 0;
  uint64_t frame = 0;  // increases with every new camera picture
  std::vector<uint8_t> rgba;
  int64_t sourceFrame = -1;  // the picture's index in its source's order, from 0; -1 unknown
};

class TrackerService {
 public:
  virtual ~TrackerService() = default;

  // --- Marker sets ------------------------------------------------------
  // Adds every image of a marker-set file. The file is checked first; a bad
  // file is refused whole (developer-log error, false) and nothing is added.
  // Several sets may share a name (the player adds a client's marker set and its
  // stamp-rally set both under the client id); each is added.
  // Images are reported under their stored names, whichever set holds them.
  virtual bool AddTrackableSet(std::span<const uint8_t> bytes, const std::string& setName) = 0;
  virtual bool HasTrackableSet(const std::string& setName) const = 0;
  // Stored names of every image of every added set, in the order added.
  virtual std::vector<std::string> ImageNames() const = 0;

  // --- Running state ----------------------------------------------------
  // Start opens the camera (when not open) and resumes processing; Stop closes
  // it and drops every tracked target (each gets a Lost event). Pause keeps the
  // camera open but processes no frame until Start; tracked targets are lost.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual bool IsRunning() const = 0;  // started and neither stopped nor paused
  // The app went to the background (true) or came back (false). While in the
  // background the camera is released; coming back restores the running state.
  virtual void OnApplicationPause(bool paused) = 0;

  // --- Tracking methods -------------------------------------------------
  virtual void SetTrackingMethod(TrackingMethod method) = 0;
  virtual TrackingMethod GetTrackingMethod() const = 0;
  // Marker tracking: detection of the added sets' images (marker method).
  virtual void StartMarkerTracking() = 0;
  virtual void StopMarkerTracking() = 0;
  virtual bool IsMarkerTracking() const = 0;
  // Markerless: a pose on the floor in front of the camera, in camera space
  // (false when the tracker cannot give one yet, e.g. no camera picture).
  virtual bool GetFloorPlacementPose(Pose& pose) = 0;
  // Starts an anchor at `anchor` (camera space now); from then on every
  // processed frame reports its pose (AnchorUpdate) as the camera moves.
  virtual void StartMarkerlessTracking(const Pose& anchor) = 0;
  virtual void StopMarkerlessTracking() = 0;

  // --- Camera -----------------------------------------------------------
  virtual bool GetCameraTexture(CameraTexture& texture) const = 0;
  // A block of the current camera picture as it reads once the whole picture has been
  // stretched (bilinear) to spec.scaledWidth x spec.scaledHeight: RGBA rows from the
  // bottom into `rgba` (see CameraBlock.h). Backends read only the pixels the block
  // needs; this default goes through GetCameraTexture. False without a picture.
  virtual bool ReadCameraBlock(const CameraBlockSpec& spec, std::vector<uint8_t>& rgba) const;
  virtual int CameraCount() const = 0;
  virtual int CurrentCamera() const = 0;
  // Switches to camera `index` (0 <= index < CameraCount()); tracked targets
  // are lost. False (and nothing changes) for an index that does not exist.
  virtual bool SwitchCamera(int index) = 0;
  // The flag that the front camera is in use; the app sets it when it switches.
  virtual bool IsFrontCamera() const = 0;
  virtual void SetFrontCamera(bool front) = 0;

  // --- Per frame (main thread) -------------------------------------------
  // Advances the tracker by one frame and hands out the events queued since
  // the previous call, oldest first.
  virtual std::vector<TrackerEvent> Poll() = 0;
};

// Settings shared by the backends.
struct TrackerSettings {
  // Engine units per metre of the marker's physical size.
  float unitsPerMetre = 1.0f;
  // Markerless without motion sensors: the camera is taken to be held at this
  // height above a level floor, pitched down by this angle (see docs/tracker.md).
  float assumedCameraHeightM = 1.4f;
  float assumedPitchDownDeg = 35.0f;
  // Farthest floor placement along the view direction.
  float maxPlacementDistanceM = 3.0f;
  // The most marker sets, and marker images over all sets, a tracker takes. Memory grows
  // with every image added and nothing is ever taken out, so a set that would go past
  // either is refused whole (developer-log error, false) and the others keep working.
  int maxMarkerSets = 100;
  int maxMarkers = 10000;
};

}  // namespace arstage
