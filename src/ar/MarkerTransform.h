#pragma once
// The content root of a camera screen: every AR content hangs under this object, which
// lives in the tracker camera's space (the tracker camera sits at the origin, so the
// root's own space is camera space). The component holds the session's lock record,
// shows and hides content through the locked driver, follows the tracked marker, and
// while the content is full screen moves it to the pose in front of the camera that fits
// the screen for the device's orientation. On the marker screen it plays the stamp intro
// before the content of a campaign stamp.
//
// It also keeps the registry of visible contents (ShownContents) current: an entry from
// the moment the driver reports the content visible until it is hidden or unlocked.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drivers/DriverEntity.h"
#include "drivers/IDriver.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/UI.h"
#include "engine/services/TrackerService.h"
#include "server/ServerVocabulary.h"

namespace arstage {

class VideoPlayer;

// Placement works in the frames its pose arithmetic was made for, which are not the
// tracker's (docs/tracker.md):
// - Camera space: the root's parent is the camera's sensor space, turned a quarter about
//   the view axis against the upright screen (Euler(0, 0, 90) from the tracker camera).
//   The full-screen pose, the device-orientation turns and the tracker offsets are all
//   expressed there; read from it, the projection's focal terms sit off the diagonal.
// - Marker frame: turned a quarter about the marker's face (MARKER_FRAME_TURN), so that a
//   flat driver's width (its local x, laid along the root's z by its base rotation) runs
//   along the marker's width and its picture reads upright.
// Poses from the tracker are turned into these frames before they are followed.

class MarkerTransform : public Component {
 public:
  // Scene-supplied.
  bool m_IsMarkerless = false;
  Canvas* m_CanvasStamp = nullptr;            // holds the stamp intro video
  CanvasGroup* m_CanvasMarker = nullptr;      // the content controls; hidden while the intro plays
  GameObject* m_StampVideo = nullptr;         // the intro video's object
  VideoPlayer* m_StampVideoPlayer = nullptr;  // taken from m_CanvasStamp at start

  // The lock record.
  std::optional<std::string> LockedCode;
  std::optional<std::string> LockedMarkerType;
  std::optional<std::string> LockedCampaignCode;
  int32_t LockedContentId = 0;
  IDriver* LockedDriver = nullptr;  // kept by Unlock: it names the last driver
  bool IsFullscreen = false;
  bool IsShown = false;
  bool IsLock() const { return LockedCode.has_value(); }

  static constexpr Quaternion MARKER_FRAME_TURN{0, 0.70710678f, 0, 0.70710678f};  // Euler(0, 90, 0)
  // The sensor space the scene puts the root under.
  static Quaternion SensorSpaceRotation() { return Quaternion::Euler(0, 0, 90); }

  float Speed = 10;      // approach rate towards the full-screen pose
  float MoveSpeed = 20;  // approach rate towards the tracked pose

  // What the view reports as the shown content's marker: the stored image name of a
  // scanned marker; none for QR codes, history and campaign opens, markerless items.
  std::optional<std::string> ShownImageName;

  void Lock(IDriver* media, const std::string& code, const std::string& markerType, int32_t contentId,
            const std::optional<std::string>& campaignCode);
  void Unlock();
  // finished: the driver reports the content visible; onClick: the content's tap action;
  // error: play errors; logging (may be null): runs once when showing begins.
  void Show(const DriverEntity& entity, std::function<void()> finished, std::function<void()> onClick,
            std::function<void(const std::string&)> error, std::function<void()> logging);
  void Hide();
  void OnTracking(const std::string& code, const Trackable& trackable);
  void Click();
  void SetUI(bool show);

  DeviceOrientation OrientationPermission(DeviceOrientation o) const;
  void UpdateOrientation(DeviceOrientation o);

  // The content's visibility in the view registry, for a caller that hides the driver's
  // objects by hand for a while (the interactive menu).
  void SetContentVisible(bool visible);

  // State, for tests and the session controller.
  Vector3 FullscreenPosition() const { return FullscreenPosition_; }
  Quaternion FullscreenRotation() const { return FullscreenRotation_; }
  DeviceOrientation LastOrientation() const { return LastOrientation_; }
  bool IsIntroPlaying() const { return ShowContentAction_ != nullptr; }
  FittingType GetFittingType() const { return FittingType_; }
  OrientationAllow GetOrientationAllow() const { return OrientationAllow_; }
  float Multiply() const { return Multiply_; }

  // The allowed orientations in a content's AnchorType text (decimal); Both when it is
  // not a number.
  static OrientationAllow ParseOrientationAllow(const std::optional<std::string>& anchorType);
  // A tracked pose in the root's parent space and the placement's marker frame.
  Pose ToPlacementSpace(const Trackable& trackable) const;

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void RunShowStep(const DriverEntity& entity, std::function<void()> finished, std::function<void()> onClick,
                   std::function<void(const std::string&)> error);
  void EndIntroStamp();
  void StopIntro();
  void ResetFullscreenPose();
  void ReportShown();
  void ReportHidden();

  std::function<void()> OnClick_ = [] {};
  FittingType FittingType_ = FittingType::FitInParent;
  OrientationAllow OrientationAllow_ = OrientationAllow::Both;
  float Multiply_ = 1;
  Vector3 Rotation_, Scale_{1, 1, 1}, Orientation_;
  Vector3 FullscreenPosition_;
  Quaternion FullscreenRotation_;
  std::function<void()> ShowContentAction_;
  DeviceOrientation LastOrientation_ = DeviceOrientation::Unknown;
  bool subscribed_ = false;
  Subscription introEnd_, introError_;
  // Grows with every lock change: a driver's late report for an earlier showing is dropped.
  uint64_t showing_ = 0;
  // The entry this component put into the view registry, if any.
  std::optional<std::string> shownContent_;
  bool shownFullScreen_ = false;
  bool contentVisible_ = false;
};

}  // namespace arstage
