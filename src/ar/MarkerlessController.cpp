/*
 * Takes one item from the screen parameters, locks and shows it through the content root, and ties
 * it to a floor pose from the tracker. Start subscribes to anchor updates and hands the item to
 * StartDriver, whose callbacks run when the driver reports success or an error. An anchoring
 * starts markerless tracking at a floor pose, and the poses the tracker then reports go through
 * OnUpdate to the content root. Update repeats an anchoring that found no floor and turns single
 * taps into new ones. OnClose drops the lock and the tracking before it loads the menu.
 */
#include "ar/MarkerlessController.h"

#include <any>
#include <cstdio>

#include "ar/MarkerTransform.h"
#include "ar/tracker/ARCameraTracker.h"
#include "drivers/DriverEntity.h"
#include "drivers/DriverSet.h"
#include "drivers/VideoDriver.h"
#include "engine/Debug.h"
#include "engine/Input.h"
#include "server/ServerRecords.h"
#include "server/ServerVocabulary.h"
#include "shell/GlobalManager.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
// Screen parameters are loosely typed: each element is read as what it should be, or
// taken as absent.
std::string TextAt(const ParameterArray& p, size_t i) {
  if (i >= p.size()) return {};
  if (auto s = std::any_cast<std::string>(&p[i])) return *s;
  if (auto s = std::any_cast<std::optional<std::string>>(&p[i])) return s->value_or("");
  // A null pointer reads as empty text, because building a string from it would be undefined.
  if (auto s = std::any_cast<const char*>(&p[i])) return *s ? *s : "";
  return {};
}
// any_cast matches only the exact stored type, so the number is looked for under several integer
// types; where int64_t is long, long long is a separate type. Other types, unsigned ones included,
// read as 0.
int64_t Int(const ParameterArray& p, size_t i) {
  if (i >= p.size()) return 0;
  if (auto v = std::any_cast<int64_t>(&p[i])) return *v;
  if (auto v = std::any_cast<int32_t>(&p[i])) return *v;
  if (auto v = std::any_cast<long long>(&p[i])) return *v;
  return 0;
}
bool Bool(const ParameterArray& p, size_t i) {
  if (i >= p.size()) return false;
  if (auto v = std::any_cast<bool>(&p[i])) return *v;
  return false;
}
std::shared_ptr<ContentData> Content(const ParameterArray& p, size_t i) {
  if (i >= p.size()) return nullptr;
  if (auto v = std::any_cast<std::shared_ptr<ContentData>>(&p[i])) return *v;
  return nullptr;
}

// The frame a video restarts at: a stored 64-bit number that does not fit starts it over.
int32_t FrameOf(int64_t frame) {
  if (frame < 0 || frame > INT32_MAX) return 0;
  return static_cast<int32_t>(frame);
}
}  // namespace

void MarkerlessController::Start() {
  GlobalManager* gm = GlobalManager::Instance;
  ParameterList params = gm ? gm->Parameters : nullptr;
  if (!params) return;
  parameters_ = params;
  const ParameterArray& p = *params;
  const std::string type = TextAt(p, 0);
  LockCode_ = TextAt(p, 1);
  std::string kind = TextAt(p, 7);
  if (kind.empty()) kind = MarkerType::MARKERLESS;

  ArTracker_ = ARCameraTracker::Instance();
  // Subscribed before StartDriver, so the handler is in place even if the driver reports within
  // that call and tracking starts there.
  if (ArTracker_)
    anchorUpdates_ = Subscription(ArTracker_->OnAnchorUpdate, [this](const Trackable& t) { OnUpdate(t); });

  // StartDriver takes the name before the path, while the parameters hold the path at 3 and the
  // name at 4.
  StartDriver(type, LockCode_, TextAt(p, 4), Content(p, 2), TextAt(p, 3), Bool(p, 5), FrameOf(Int(p, 6)), kind);

  if (m_TouchText && (type == DriverTypes::AUDIO || type == DriverTypes::TEXT || type == DriverTypes::URL))
    m_TouchText->SetActive(false);
  if (m_BtnCapture) captureHandler_ = m_BtnCapture->onClick.Add([this] { StoreReturnFromCapture(); });
}

void MarkerlessController::OnDestroy() {
  *alive_ = false;
  anchorUpdates_.Reset();
  if (m_BtnCapture && captureHandler_) m_BtnCapture->onClick.Remove(captureHandler_);
}

// Unlock leaves LockedDriver set, so a driver returned here may be the last one used and does not
// prove that content is still locked.
IDriver* MarkerlessController::Locked() const { return m_MarkerTransform ? m_MarkerTransform->LockedDriver : nullptr; }

void MarkerlessController::StartDriver(const std::string& contentType, const std::string& code, const std::string& name,
                                       const std::shared_ptr<ContentData>& data, const std::string& path, bool isLocal,
                                       int32_t frame, const std::string& markerType) {
  DriverSet set;
  set.m_VideoDriver = m_VideoDriver;
  set.m_ModelDriver = m_ModelDriver;
  set.m_ObjDriver = m_ObjDriver;
  set.m_AudioDriver = m_AudioDriver;
  set.m_ImageDriver = m_ImageDriver;
  set.m_TextDriver = m_TextDriver;
  set.m_UrlDriver = m_UrlDriver;
  bool known = false;
  IDriver* driver = set.Pick(contentType, &known);
  if (!known) Debug::LogError("Error : No content type found");
  if (!m_MarkerTransform) {
    Debug::LogError("The markerless screen has no content root");
    return;
  }
  if (driver) m_MarkerTransform->Lock(driver, code, markerType, 0, std::nullopt);
  // When no driver was picked, no lock was made above, so unless an earlier lock still stands the
  // call ends before the loading display goes up.
  if (!m_MarkerTransform->IsLock()) return;

  PopupScreenManager* popups = PopupScreenManager::Instance;
  if (popups) popups->ShowLoading(false);
  m_MarkerTransform->IsFullscreen = data && data->FullScreen;
  DriverEntity entity(code, name, Vector2{0, 0}, data, path, isLocal, false, false, false);
  // The callbacks hold only a weak pointer to alive_, which expires with the controller, so a
  // report arriving after its destruction returns before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  m_MarkerTransform->Show(
      entity,
      [this, alive, frame, data] {
        if (!alive.lock()) return;
        if (Locked() && Locked() == m_VideoDriver)
          if (auto* video = dynamic_cast<VideoDriver*>(m_VideoDriver)) video->SetFrame(frame);
        if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
        // Content that comes without a record counts as allowing capture.
        SetCaptureButton(!(data && data->CaptureDenied));
        if (Locked() && Locked() == m_UrlDriver) OnClose();
        ResetObjectPosition();
      },
      nullptr,
      [this, alive](const std::string& message) {
        if (!alive.lock()) return;
        Debug::LogWarning("Error Message is.... : " + message);
        if (PopupScreenManager::Instance) {
          // Loading is hidden before the message goes up, and the screen is not closed here:
          // OnClose is left to the message's callback.
          PopupScreenManager::Instance->HideLoading();
          PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/FILE_FORMAT"),
                                                    [this, alive] {
                                                      if (alive.lock()) OnClose();
                                                    });
        }
      },
      nullptr);
}

void MarkerlessController::SetCaptureButton(bool isEnable) {
  if (!m_BtnCapture) return;
  IDriver* d = Locked();
  // Links, audio and text keep the button hidden even when isEnable is true; with no driver at
  // all, isEnable alone decides.
  const bool kind = !d || (d != m_UrlDriver && d != m_AudioDriver && d != m_TextDriver);
  m_BtnCapture->gameObject()->SetActive(isEnable && kind);
}

// A request that finds no floor leaves anchorPending_ set, and Update repeats it on later frames
// while the content is shown. Only an anchoring that succeeds raises the count.
void MarkerlessController::ResetObjectPosition() {
  auto tracker = ARCameraTracker::Service();
  Pose floor;
  if (!tracker || !tracker->GetFloorPlacementPose(floor)) {
    // Before the tracker's first camera picture there is no floor to place on: the next
    // frame asks again.
    anchorPending_ = true;
    return;
  }
  anchorPending_ = false;
  char where[96];
  std::snprintf(where, sizeof where, "(%.2f, %.2f, %.2f)", floor.position.x, floor.position.y, floor.position.z);
  Debug::Log(std::string("Markerless content anchored on the floor at ") + where);
  tracker->StartMarkerlessTracking(floor);
  ++anchorings_;
}

void MarkerlessController::OnUpdate(const Trackable& trackable) {
  if (m_MarkerTransform) m_MarkerTransform->OnTracking(LockCode_, trackable);
}

void MarkerlessController::Update() {
  if (!m_MarkerTransform || !m_MarkerTransform->IsLock()) return;
  if (anchorPending_ && m_MarkerTransform->IsShown) ResetObjectPosition();
  // A finger that shared the screen with another one at any time (a pinch lifted one
  // finger after the other) is no tap.
  const int touches = Input::touchCount();
  // Updated ahead of the full-screen return, so a pinch made in full screen is still remembered if
  // that ends before the fingers lift. With touch counts 2, 1, 0 the flag holds through the 1 and
  // clears at 0.
  if (touches == 0) multiTouch_ = false;
  if (touches >= 2) multiTouch_ = true;
  if (m_MarkerTransform->IsFullscreen) return;
  if (touches != 1 || multiTouch_) return;
  const Touch touch = Input::GetTouch(0);
  if (touch.phase != TouchPhase::Ended) return;
  // A tap on a control of the screen is the control's.
  if (EventSystem::RaycastTop(touch.position)) return;
  ResetObjectPosition();
}

// Writes the video's current frame into element 6, where Start reads it: a video left at frame 120
// restarts at 120 when the screen opens again with this list.
void MarkerlessController::StoreReturnFromCapture() {
  if (!GlobalManager::Instance || !parameters_) return;
  if (!Locked() || Locked() != m_VideoDriver) return;
  auto* video = dynamic_cast<VideoDriver*>(m_VideoDriver);
  if (!video) return;
  // The frame goes into a copy, so anyone still holding the old list keeps it unchanged.
  ParameterList p = ShallowCopy(parameters_);
  // A short list grows so that index 6 exists; the added elements are empty and read back as
  // absent.
  if (p->size() < 8) p->resize(8);
  (*p)[6] = static_cast<int64_t>(video->GetFrame());
  parameters_ = p;
  GlobalManager::Instance->SetParameters(p);
}

void MarkerlessController::OnClose() {
  if (m_MarkerTransform) m_MarkerTransform->Unlock();
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  if (auto tracker = ARCameraTracker::Service()) tracker->StopMarkerlessTracking();
  if (GlobalManager::Instance) {
    // Cleared before the scene change so that the next screen does not find this item's
    // parameters.
    GlobalManager::Instance->SetParameters(nullptr);
    GlobalManager::Instance->LoadScene(GlobalManager::SCENE_MARKERLESS_MENU, false, true, true, false);
  }
}

}  // namespace arstage
