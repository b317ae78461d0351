/*
 * Carries AR content from a lock to its place in front of the camera. Lock records the session,
 * Show wraps the showing in a stored step that runs at once or after the stamp intro, and the step
 * hands the content to the locked driver. The driver's report brings the values from which the
 * full-screen pose is computed. From then on IsFullscreen decides who moves the root: OnTracking
 * while it is false, Update while it is true. The counter showing_ ties callbacks to their lock,
 * so Lock must come before Show, and Unlock before the next showing.
 */
#include "ar/MarkerTransform.h"

#include <charconv>

#include "ar/tracker/ARCameraTracker.h"
#include "drivers/TransformHelper.h"
#include "drivers/VideoPlayer.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/ShownContent.h"
#include "engine/Time.h"
#include "shell/PopupScreenManager.h"
#include "stamp/StampManager.h"

namespace arstage {

namespace {
// Normalised linear interpolation along the shorter way round.
Quaternion LerpRotation(Quaternion a, Quaternion b, float t) {
  t = Mathf::Clamp01(t);
  // A quaternion and its negative are the same rotation, so a negative dot product means the blend
  // would go the long way round; flipping b avoids that.
  if (Quaternion::Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  Quaternion q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  // A straight blend shortens the quaternion: halfway between (1,0,0,0) and (0,1,0,0) its length
  // is about 0.71, which is no longer a pure rotation.
  return q.Normalized();
}

// The absolute value makes q and -q count as equal. The dot product is the cosine of half the
// angle, so the limit is about 0.16 degrees.
bool SameRotation(Quaternion a, Quaternion b) { return std::fabs(Quaternion::Dot(a, b)) > 1.0f - 1e-6f; }
// The limit is on the squared distance: 1e-10 stands for 0.00001 units.
bool SamePosition(Vector3 a, Vector3 b) { return (a - b).SqrMagnitude() < 1e-10f; }

bool IsLinkContent(const DriverEntity& e) { return e.Data && e.Data->Type && *e.Data->Type == DriverTypes::URL; }
}  // namespace

// Text that is missing, blank or not wholly a number gives Both. For example " +2 " is trimmed to
// "2" and gives 2, while "2a" gives Both.
OrientationAllow MarkerTransform::ParseOrientationAllow(const std::optional<std::string>& anchorType) {
  if (!anchorType) return OrientationAllow::Both;
  // A decimal integer with optional surrounding blanks and sign, as the server writes it.
  std::string s = *anchorType;
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return OrientationAllow::Both;
  s = s.substr(b, e - b + 1);
  // std::from_chars takes a minus sign but no plus sign.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing stops quietly at the first character that is no digit, so the end pointer must be
  // checked as well as the error code, which reports overflow.
  if (ec != std::errc() || p != s.data() + s.size()) return OrientationAllow::Both;
  // Values outside the enumeration are kept: OrientationPermission lets them through.
  return static_cast<OrientationAllow>(v);
}

void MarkerTransform::Start() {
  ResetFullscreenPose();
  if (m_IsMarkerless) return;
  if (!m_StampVideoPlayer && m_CanvasStamp)
    m_StampVideoPlayer = m_CanvasStamp->GetComponentInChildren<VideoPlayer>(true);
  // The flag keeps a second Start from subscribing again, which would end one intro twice.
  if (m_StampVideoPlayer && !subscribed_) {
    subscribed_ = true;
    VideoTexturePlayer& player = m_StampVideoPlayer->native();
    introEnd_ = Subscription(player.OnEnd, [this] { EndIntroStamp(); });
    // An intro that cannot be played must not hold the content back for ever: it counts
    // as ended.
    introError_ = Subscription(player.OnError, [this](VideoError a, VideoError b) {
      // An error matters only while content waits behind the intro; with no step stored there is
      // nothing to release.
      if (!ShowContentAction_) return;
      Debug::LogWarning(std::string("Stamp intro cannot be played: ") + ToString(a) + " " + ToString(b));
      EndIntroStamp();
    });
  }
}

void MarkerTransform::OnDestroy() {
  // The subscriptions outlive neither the player (the intro's object may go first when the
  // scene is torn down) nor this component.
  introEnd_.Reset();
  introError_.Reset();
  ReportHidden();
}

void MarkerTransform::ResetFullscreenPose() {
  FullscreenPosition_ = Vector3::Zero();
  FullscreenRotation_ = Quaternion::Identity();
}

// Raising showing_ makes callbacks taken under the previous lock stale. IsShown is left alone, so
// without an Unlock in between the next Show returns at once.
void MarkerTransform::Lock(IDriver* media, const std::string& code, const std::string& markerType, int32_t contentId,
                           const std::optional<std::string>& campaignCode) {
  LockedMarkerType = markerType;
  LockedCampaignCode = campaignCode;
  LockedContentId = contentId;
  LockedDriver = media;
  ++showing_;
  LockedCode = code;
}

void MarkerTransform::Show(const DriverEntity& entity, std::function<void()> finished, std::function<void()> onClick,
                           std::function<void(const std::string&)> error, std::function<void()> logging) {
  if (IsShown) return;
  IsShown = true;
  if (logging) logging();
  const uint64_t showing = showing_;
  // Entity and callbacks are captured by value because the step may run long after the caller has
  // returned, once the intro and the confirmation are over.
  ShowContentAction_ = [this, entity, finished, onClick, error, showing] {
    if (showing != showing_) return;
    RunShowStep(entity, finished, onClick, error);
  };

  std::optional<std::string> campaign;
  if (LockedCampaignCode && LockedCode && StampManager::Instance)
    campaign = StampManager::Instance->GetCampaignFromCode(*LockedCode);
  // Both sides must name the same campaign: a lock with a campaign whose code StampManager assigns
  // elsewhere skips the intro and shows its content directly.
  if (!m_IsMarkerless && LockedCampaignCode && campaign == LockedCampaignCode) {
    // A stamp of the campaign: the intro first, the content when it has ended.
    if (m_StampVideoPlayer) m_StampVideoPlayer->Play();
    SetUI(false);
    if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
    if (m_StampVideo) m_StampVideo->SetActive(true);
    if (m_StampVideoPlayer || m_StampVideo) return;
    // A screen without an intro shows the stamp's content straight away.
    Debug::LogWarning("No stamp intro on this screen: the stamp's content is shown at once");
    EndIntroStamp();
    return;
  }
  // The step is moved out before it runs, so IsIntroPlaying is already false and an Unlock from
  // within a callback cannot destroy the function being executed.
  auto step = std::exchange(ShowContentAction_, nullptr);
  step();
}

void MarkerTransform::RunShowStep(const DriverEntity& entity, std::function<void()> finished,
                                  std::function<void()> onClick, std::function<void(const std::string&)> error) {
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->ShowLoading(false);
  const ContentData* data = entity.Data.get();
  FittingType_ = data ? static_cast<FittingType>(data->FitContentType) : FittingType::FitInParent;
  OrientationAllow_ = ParseOrientationAllow(data ? data->AnchorType : std::nullopt);
  // An empty function replaces a missing tap action, so Click can call OnClick_ without a check.
  OnClick_ = onClick ? onClick : [] {};
  if (!LockedDriver) {
    Debug::LogError("Content cannot be shown: no driver is locked");
    return;
  }
  LockedDriver->AddListener(onClick);
  const uint64_t showing = showing_;
  std::string content = data ? data->ContentCode.value_or("") : "";
  bool link = IsLinkContent(entity);
  // The driver may answer much later, so both callbacks compare showing_ first and do nothing once
  // the lock has changed.
  LockedDriver->Show(
      entity,
      [this, showing, finished, content, link](Vector3 rotation, Vector3 scale, Vector3 orientation, float multiply) {
        if (showing != showing_) return;  // shown for a lock that has ended
        Rotation_ = rotation;
        Scale_ = scale;
        Orientation_ = orientation;
        Multiply_ = multiply;
        // UpdateOrientation returns early for an unchanged orientation. If Portrait were kept
        // here, a device still in Portrait would keep the pose computed from the previous
        // content's values.
        LastOrientation_ = DeviceOrientation::Unknown;
        UpdateOrientation(OrientationPermission(Input::deviceOrientation()));
        // A link is handed to the browser: nothing of it shows in the view.
        if (!link) {
          shownContent_ = content;
          contentVisible_ = true;
          ReportShown();
        }
        // Called last, so the caller finds the pose computed and the registry entry made.
        if (finished) finished();
      },
      [this, showing, error](const std::string& message) {
        if (showing != showing_) return;
        if (error) error(message);
      });
}

// Ends the intro and releases the waiting content. Reached from the player's end or error event,
// or straight from Show when the screen has no intro.
void MarkerTransform::EndIntroStamp() {
  if (m_IsMarkerless) return;
  SetUI(true);
  if (m_StampVideo) m_StampVideo->SetActive(false);
  if (m_StampVideoPlayer) {
    // Rewinds so that the next stamp's intro starts from its beginning.
    m_StampVideoPlayer->native().Seek(0);
    m_StampVideoPlayer->Pause();
  }
  if (!LockedCampaignCode || !LockedCode) return;
  std::string campaign = *LockedCampaignCode;
  const uint64_t showing = showing_;
  auto onConfirm = [this, showing] {
    if (showing != showing_) return;
    // Taking the step out of the member makes a second confirmation do nothing.
    if (auto step = std::exchange(ShowContentAction_, nullptr)) step();
  };
  if (StampManager::Instance) {
    // The stamp is marked before completion is asked about. The content then waits until
    // IsFirstComplete calls onConfirm.
    StampManager::Instance->MarkStamp(campaign, *LockedCode);
    StampManager::Instance->IsFirstComplete(campaign, onConfirm);
  } else {
    onConfirm();
  }
}

// Alpha alone changes only the look; the other two fields go with it so that hidden controls take
// no taps.
void MarkerTransform::SetUI(bool show) {
  if (!m_CanvasMarker) return;
  m_CanvasMarker->alpha = show ? 1.0f : 0.0f;
  m_CanvasMarker->interactable = show;
  m_CanvasMarker->blocksRaycasts = show;
}

// Unlike EndIntroStamp, this neither marks the stamp nor shows the content: it is for a session
// that ends while the intro may still be playing.
void MarkerTransform::StopIntro() {
  if (!m_StampVideoPlayer) return;
  if (m_StampVideo) m_StampVideo->SetActive(false);
  m_StampVideoPlayer->native().Seek(0);
  m_StampVideoPlayer->Pause();
}

void MarkerTransform::Unlock() {
  IsShown = false;
  LockedCode.reset();
  LockedMarkerType.reset();
  LockedCampaignCode.reset();
  LockedContentId = 0;
  // The counter is raised and the waiting step dropped before the driver is hidden, so a report
  // that arrives during the teardown is ignored.
  ++showing_;
  OnClick_ = [] {};
  ResetFullscreenPose();
  ShowContentAction_ = nullptr;
  StopIntro();
  SetUI(true);
  // Must come before shownContent_ is cleared, since the registry entry is removed by that code.
  ReportHidden();
  shownContent_.reset();
  ShownImageName.reset();
  if (LockedDriver) LockedDriver->Hide();
}

// Hides the content but keeps the lock and the content's code, so SetContentVisible can register
// it again.
void MarkerTransform::Hide() {
  if (!LockedDriver) return;
  LockedDriver->Hide();
  ReportHidden();
}

// Changes only the registry entry, not the driver's objects. Without a reported content, as with a
// link, it does nothing.
void MarkerTransform::SetContentVisible(bool visible) {
  if (!shownContent_) return;
  contentVisible_ = visible;
  if (visible)
    ReportShown();
  else
    ShownContents::Hide(*shownContent_);
}

void MarkerTransform::ReportShown() {
  if (!shownContent_ || !contentVisible_) return;
  // Remembers the mode that was reported; Update compares it with IsFullscreen and reports again
  // when they differ.
  shownFullScreen_ = IsFullscreen;
  ShownContents::Show({ShownImageName, *shownContent_, IsFullscreen});
}

void MarkerTransform::ReportHidden() {
  if (!shownContent_) return;
  // Clearing the flag keeps Update from putting the entry back at the next mode change.
  contentVisible_ = false;
  ShownContents::Hide(*shownContent_);
}

Pose MarkerTransform::ToPlacementSpace(const Trackable& trackable) const {
  // The tracker reports in the upright camera's space; the root's parent is the camera's
  // own (sensor) space, and a marker's frame turned about its face (see the header).
  Pose p{trackable.position, trackable.orientation};
  if (const Transform* space = transform()->parent()) {
    // With the parent at the origin, unscaled and turned 90 degrees about z, a tracked position
    // (1, 0, 5) becomes (0, -1, 5).
    p.position = space->InverseTransformPoint(p.position);
    p.orientation = space->rotation().Inverse() * p.orientation;
  }
  // Multiplying on the right turns about the marker's own axis, not the camera's.
  p.orientation = p.orientation * MARKER_FRAME_TURN;
  return p;
}

void MarkerTransform::OnTracking(const std::string& code, const Trackable& trackable) {
  // Poses of other markers are ignored, and in full screen the root belongs to Update; following
  // both would make them pull against each other.
  if (!LockedCode || code != *LockedCode || IsFullscreen) return;
  if (LockedDriver) LockedDriver->Unpin();
  const Pose pose = ToPlacementSpace(trackable);
  const float x = pose.position.x, y = pose.position.y, z = pose.position.z;
  Vector3 position;
  Quaternion rotation;
  auto tracker = ARCameraTracker::Service();
  if (!tracker || !tracker->IsFrontCamera()) {
    // The correction grows with distance: at z = 2 the shift is twice the one at z = 1.
    position = {x - z * TransformHelper::TRACKER_ERROR_X, y - z * TransformHelper::TRACKER_ERROR_Y, z};
    rotation = pose.orientation;
    transform()->localScale = {1, 1, 1};
  } else {
    // The front camera's picture is shown mirrored: so is the content.
    position = {-x - z * TransformHelper::TRACKER_ERROR_X, y - z * TransformHelper::TRACKER_ERROR_Y, z};
    Vector3 e = pose.orientation.EulerAngles();
    // Angles (10, 20, 30) become (10, -20, 150). The scale below flips two axes, which equals a
    // half turn about x, so it has to be read together with this rotation.
    rotation = Quaternion::Euler(e.x, -e.y, 180 - e.z);
    transform()->localScale = {1, -1, -1};
  }
  // At 60 frames a second and MoveSpeed 20, t is about 0.33: a third of the remaining way per
  // frame, which smooths tracker jitter.
  const float t = Time::unscaledDeltaTime() * MoveSpeed;
  transform()->localPosition = Vector3::Lerp(transform()->localPosition, position, t);
  transform()->localRotation = Quaternion::Slerp(transform()->localRotation, rotation, Mathf::Clamp01(t));
}

void MarkerTransform::Update() {
  if (!IsLock() || !IsFullscreen) {
    // Outside full screen Update moves nothing; it only passes a mode change on to the registry.
    if (shownContent_ && contentVisible_ && shownFullScreen_ != IsFullscreen) ReportShown();
    return;
  }
  DeviceOrientation o = OrientationPermission(Input::deviceOrientation());
  if (LockedDriver) LockedDriver->Pin(o);
  UpdateOrientation(o);
  const float t = Time::unscaledDeltaTime() * Speed;
  Transform* tr = transform();
  // Each step covers a share of the remaining way and so never quite arrives; once close enough,
  // the exact pose is set.
  if (!SamePosition(tr->localPosition, FullscreenPosition_))
    tr->localPosition = Vector3::Lerp(tr->localPosition, FullscreenPosition_, t);
  else
    tr->localPosition = FullscreenPosition_;
  if (!SameRotation(tr->localRotation, FullscreenRotation_))
    tr->localRotation = LerpRotation(tr->localRotation, FullscreenRotation_, t);
  else
    tr->localRotation = FullscreenRotation_;
  // Clears the flipped scale that OnTracking sets for the front camera.
  tr->localScale = {1, 1, 1};
  if (shownContent_ && contentVisible_ && shownFullScreen_ != IsFullscreen) ReportShown();
}

// Turns a device orientation into one the content allows. A flat, unknown or forbidden one keeps
// the last orientation used, or the fallback if there is none. With PortraitOnly, LandscapeLeft
// after PortraitUpsideDown stays PortraitUpsideDown; as the first reading it gives Portrait.
DeviceOrientation MarkerTransform::OrientationPermission(DeviceOrientation o) const {
  using D = DeviceOrientation;
  auto last = [this](D fallback) { return LastOrientation_ == D::Unknown ? fallback : LastOrientation_; };
  switch (OrientationAllow_) {
    case OrientationAllow::Both:
      if (o == D::Unknown || o == D::FaceUp || o == D::FaceDown) return last(D::Portrait);
      return o;
    case OrientationAllow::PortraitOnly:
      if (o == D::Unknown || o == D::LandscapeLeft || o == D::LandscapeRight || o == D::FaceUp || o == D::FaceDown)
        return last(D::Portrait);
      return o;
    case OrientationAllow::LandscapeOnly:
      if (o == D::Unknown || o == D::Portrait || o == D::PortraitUpsideDown || o == D::FaceUp || o == D::FaceDown)
        return last(D::LandscapeLeft);
      return o;
  }
  // Reached for AnchorType numbers outside the enumeration: the device orientation passes
  // unfiltered.
  return o;
}

void MarkerTransform::UpdateOrientation(DeviceOrientation o) {
  // Update calls this every frame; the pose is computed only when the orientation changes.
  if (o == LastOrientation_) return;
  LastOrientation_ = o;
  Camera* cam = Camera::main();
  Matrix4x4 m = cam ? cam->projectionMatrix()
                    : Matrix4x4::Perspective(60, Screen::width() / float(Screen::height()), 0.01f, 1000);
  // The projection seen from the root's parent space (the camera's sensor space, turned a
  // quarter against the upright screen): its focal terms are off the diagonal.
  if (const Transform* space = transform()->parent()) {
    Quaternion toCamera = space->rotation();
    // Leaves only the parent's turn relative to the camera, so the camera's own rotation does not
    // enter the result.
    if (cam) toCamera = cam->transform()->rotation().Inverse() * toCamera;
    m = m * Matrix4x4::TRS({}, toCamera, {1, 1, 1});
  }
  // A quarter turn about the view axis moves the focal terms from indices 0 and 5 to 1 and 4, one
  // of them with its sign flipped.
  float a = m[4], b = m[1];
  // A root placed straight in the upright camera's space has them on the diagonal.
  if (a == 0 && b == 0) {
    a = m[0];
    b = m[5];
  }
  // Counts quarter turns: 0 for Portrait, 2 for upside down, -1 and 1 for the landscapes, where
  // the two focal terms also change places.
  float clockwise = 0;
  switch (o) {
    case DeviceOrientation::PortraitUpsideDown:
      clockwise = 2;
      break;
    case DeviceOrientation::LandscapeLeft:
      clockwise = -1;
      std::swap(a, b);
      break;
    case DeviceOrientation::LandscapeRight:
      clockwise = 1;
      std::swap(a, b);
      break;
    default:
      break;
  }
  // The last two arguments receive the target pose; the root itself moves there step by step in
  // Update.
  TransformHelper::SetFullScreenPosition(a, b, clockwise, FittingType_, Rotation_, Scale_, Orientation_, Multiply_,
                                         FullscreenPosition_, FullscreenRotation_);
}

void MarkerTransform::Click() { OnClick_(); }

}  // namespace arstage
