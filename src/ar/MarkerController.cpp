/*
 * Runs one marker session at a time. A code from the tracker, a QR scan or the screen parameters
 * goes through OnMarkerDetected, which chooses content and locks a driver for it. UpdateDisplay
 * then decides from the content's flags and the tracking state whether to load, leave or close,
 * and OnFinished hands the result to the content root. CloseMarker ends the session and holds
 * detection off for a short pause. ContentRequest_ marks a load already begun, IsPause_ blocks
 * detection, and ParameterType_ selects where content is looked up.
 */
#include "ar/MarkerController.h"

#include <any>
#include <cstdio>
#include <utility>

#include "ar/MarkerTransform.h"
#include "ar/tracker/ARCameraTracker.h"
#include "drivers/DriverEntity.h"
#include "drivers/DriverSet.h"
#include "drivers/VideoDriver.h"
#include "engine/Debug.h"
#include "library/ConditionController.h"
#include "library/ContentHelper.h"
#include "library/ContentManager.h"
#include "server/DisplayMatrix.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"
#include "stamp/StampManager.h"
#include "stamp/StampModeController.h"
#include "stamp/StampRecords.h"

namespace arstage {

namespace {
// Screen parameters are loosely typed: read each element as what it should be, or nothing.
std::optional<std::string> AnyText(const ParameterArray& p, size_t i) {
  if (i >= p.size() || !p[i].has_value()) return std::nullopt;
  const std::any& a = p[i];
  // any_cast matches the exact stored type and converts nothing, so each form a caller may store
  // needs its own attempt. A null C string is read as absent, since a std::string cannot be built
  // from it.
  if (auto s = std::any_cast<std::string>(&a)) return *s;
  if (auto s = std::any_cast<std::optional<std::string>>(&a)) return *s;
  if (auto s = std::any_cast<const char*>(&a)) return *s ? std::optional<std::string>(*s) : std::nullopt;
  return std::nullopt;
}
std::optional<int64_t> AnyInt(const ParameterArray& p, size_t i) {
  if (i >= p.size() || !p[i].has_value()) return std::nullopt;
  const std::any& a = p[i];
  // An element holding the enum would match none of the integer casts below, so it is tried by its
  // own type. The integer types are distinct to std::any as well, even where two have the same
  // width.
  if (auto v = std::any_cast<ParameterType>(&a)) return static_cast<int64_t>(*v);
  if (auto v = std::any_cast<int>(&a)) return *v;
  if (auto v = std::any_cast<long>(&a)) return *v;
  if (auto v = std::any_cast<long long>(&a)) return *v;
  if (auto v = std::any_cast<unsigned>(&a)) return *v;
  if (auto v = std::any_cast<short>(&a)) return *v;
  return std::nullopt;
}
std::optional<bool> AnyBool(const ParameterArray& p, size_t i) {
  if (i >= p.size() || !p[i].has_value()) return std::nullopt;
  if (auto v = std::any_cast<bool>(&p[i])) return *v;
  return std::nullopt;
}

bool NotEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

std::string SizeText(Vector2 v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.1f, %.1f)", v.x, v.y);
  return buf;
}

bool IsLinkWithoutFile(const ContentData& c) {
  return c.Type == std::string(DriverTypes::URL) && (!c.Content || !c.Content->Link);
}

bool QuickLaunchEnabled() { return PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true); }
}  // namespace

// ---------- start ----------

void MarkerController::Start() {
  // The request callbacks capture a weak pointer beside the raw this: once the flag owned by
  // alive_ has been freed, lock() yields nothing and this is not touched.
  std::weak_ptr<bool> alive = alive_;
  Request::Get(
      MarkerType::MARKER,
      [this, alive](bool updated, const std::shared_ptr<ContentEntity>& data) {
        if (alive.lock()) Initialized(updated, data);
      },
      [this, alive](WebExceptionStatus, const std::string& message) {
        if (!alive.lock()) return;
        Debug::LogError("Error: " + message);
        // A failed request still completes the start-up, so the tracker events get connected and
        // codes waiting for the list are handled. If ServerData_ is null, images are then resolved
        // from local content.
        Initialized(false, ServerData_);
      });

  if (m_BtnCapture) captureHandler_ = m_BtnCapture->onClick.Add([this] { StoreReturnFromCapture(); });

  bool quick = QuickLaunchEnabled();
  ToggleQuickLaunchCanvas(quick);
  if (quick) {
    for (Button* b : m_BtnNormalLaunchPopups)
      if (b) quickLaunch_.Add(b->onClick, [this] { ShowNormalLaunchPopup(); });
    Invoke([this] { ShowQuickLaunchWarning(); }, NORMAL_LAUNCH_TRIGGER_TIME_);
  }

  // Comes before the parameters are acted on, because it clears IsPause_ and OnMarkerDetected
  // refuses every code while that is set. The tracker itself is restarted only if Tracker_ is
  // already known.
  ResetTracker();
  LockMarkerFromHistoryOrStamp();
}

void MarkerController::OnDestroy() {
  *alive_ = false;
  // The screen is left within the pause after a close (the back key loses the marker, and
  // so closes the session, on the way out): the reset that ends the pause dies with this
  // component, and the tracker, which outlives the screen, would keep its marker tracking
  // stopped, so that no marker is ever recognised on the next visit.
  if (IsPause_)
    if (auto s = ARCameraTracker::Service()) s->StartMarkerTracking();
  trackerEvents_.Dispose();
  quickLaunch_.Dispose();
  if (m_BtnCapture && captureHandler_) m_BtnCapture->onClick.Remove(captureHandler_);
}

void MarkerController::LockMarkerFromHistoryOrStamp() {
  GlobalManager* gm = GlobalManager::Instance;
  ParameterList params = gm ? gm->Parameters : nullptr;
  // Cleared before acting on them: a session that closes at once may already hand new
  // parameters to the next screen (back to the stamp rally).
  if (gm) gm->SetParameters(nullptr);
  // Layout of the list: element 0 is the type and 1 the marker code. For History, 2 is the video
  // frame; for the two stamp types, 2 is the campaign and 3 tells whether closing returns to the
  // stamp rally. StoreReturnFromCapture writes the same order, so the two must change together.
  if (!params || params->empty()) return;
  const ParameterArray& p = *params;
  auto type = AnyInt(p, 0);
  // The range is checked before the cast, with StampReward as the upper bound. An enum value added
  // after it would be rejected here until this bound is moved.
  if (!type || *type < 0 || *type > static_cast<int64_t>(ParameterType::StampReward)) {
    Debug::LogError("Marker screen parameters: element 0 is not a parameter type; the screen opens for scanning");
    return;
  }
  ParameterType_ = static_cast<ParameterType>(*type);
  ParameterCode_ = AnyText(p, 1);
  switch (ParameterType_) {
    case ParameterType::History:
      ParameterFrame_ = static_cast<int32_t>(AnyInt(p, 2).value_or(0));
      break;
    case ParameterType::StampData:
    case ParameterType::StampReward:
      ParameterCampaign_ = AnyText(p, 2);
      ParameterBackToStampScene_ = AnyBool(p, 3).value_or(false);
      break;
    case ParameterType::None:
      return;
  }
  if (!ParameterCode_) {
    Debug::LogError("Marker screen parameters: no marker code; nothing is opened");
    return;
  }
  // Opened as local content that is not being tracked, since the code comes from the parameters
  // and not from the camera. If a server list is already present, the code must still be in it.
  OnMarkerDetected(*ParameterCode_, true, false);
}

void MarkerController::Initialized(bool /*isUpdate*/, const std::shared_ptr<ContentEntity>& data) {
  Debug::LogWarning("Initialized");
  // The cast gives null for a null entity or one of another kind, and the screen then works from
  // local content just as it does after a failed request.
  ServerData_ = std::dynamic_pointer_cast<MarkerEntity>(data);
  if (ContentManager::Instance) ContentManager::Instance->UpdateHistories(MarkerType::MARKER, data);
  ARCameraTracker* tracker = ARCameraTracker::Instance();
  // This can run again with newer data, so the events are connected only when the tracker instance
  // differs from the one already held; otherwise each found marker would be handled twice.
  if (tracker && tracker != Tracker_) {
    trackerEvents_.Dispose();
    Tracker_ = tracker;
    trackerEvents_.Add(tracker->OnTargetFound, [this](const Trackable& t) { OnFound(t); });
    trackerEvents_.Add(tracker->OnTargetLost, [this](const Trackable& t) { OnLost(t); });
    trackerEvents_.Add(tracker->OnTargetUpdate, [this](const Trackable& t) { OnUpdate(t); });
    initialized_ = true;
    // The marker sets load before the list is in: a marker already in view is found then,
    // while nobody listened, and it is not found again while it stays in view. It is taken
    // now, as if found on this frame.
    for (const Trackable& t : tracker->Tracked()) OnFound(t);
  }
  initialized_ = true;
  // The exchange empties the pending code whether or not it is used, so it is tried at most once.
  // It is dropped if a session opened from the parameters already holds the lock.
  if (auto code = std::exchange(pendingQRCode_, std::nullopt); code && !IsLockOnMarker() && !IsPause_)
    OnQRCodeDetected(*code);
}

// ---------- tracker events ----------

std::optional<std::string> MarkerController::GetCodeFromImage(const std::string& name) const {
  // Once the list is in, its answer is final: an image it does not know is not looked up among the
  // local ones.
  if (ServerData_) return ServerData_->GetCode(name);
  if (ContentManager::Instance) return ContentManager::Instance->GetExistImageCode(name);
  return std::nullopt;
}

void MarkerController::OnFound(const Trackable& trackable) {
  if (ParameterType_ == ParameterType::StampReward) return;
  auto code = GetCodeFromImage(trackable.name);
  if (!code) return;
  // Set only for the duration of the call below, where a new lock copies it into ShownImageName.
  // Clearing it afterwards keeps a later QR or parameter open from inheriting this image.
  foundImage_ = trackable.name;
  OnMarkerDetected(*code, ServerData_ == nullptr, true);
  foundImage_.reset();
}

void MarkerController::OnUpdate(const Trackable& trackable) {
  if (IsPause_ || ParameterType_ == ParameterType::StampReward || !m_MarkerTransform) return;
  if (auto code = GetCodeFromImage(trackable.name)) m_MarkerTransform->OnTracking(*code, trackable);
}

void MarkerController::OnLost(const Trackable& trackable) {
  if (IsPause_ || ParameterType_ == ParameterType::StampReward || !m_MarkerTransform) return;
  auto code = GetCodeFromImage(trackable.name);
  // Losing some other marker changes nothing; only the locked one matters. The test on code comes
  // first because two empty optionals would compare equal.
  if (code && code == m_MarkerTransform->LockedCode) UpdateDisplay(false);
}

// ---------- detection ----------

bool MarkerController::IsLockOnMarker() const { return m_MarkerTransform && m_MarkerTransform->IsLock(); }

bool MarkerController::OnQRCodeDetected(const std::string& code) {
  // Before the list is in, every code would read as unknown (and bring up the
  // not-available message): a code already in view when scanning starts waits for it.
  if (!initialized_) {
    pendingQRCode_ = code;
    return false;
  }
  // Makes UpdateDisplay show the content full screen whatever the display matrix says. The flag
  // lasts until CloseMarker clears it.
  ForceLockScreen_ = true;
  return OnMarkerDetected(code, ServerData_ == nullptr, true);
}

bool MarkerController::OnMarkerDetected(const std::string& code, bool isLocal, bool isTracked) {
  if (IsPause_) return false;
  // Without a list only local opens pass; with one, the code must be in it even for a local open.
  if ((!ServerData_ && !isLocal) || (ServerData_ && !ServerData_->ContainsKey(code))) return false;
  if (!m_MarkerTransform) {
    Debug::LogError("The marker screen has no content root");
    return false;
  }
  // The campaign handed over in the parameters wins; only when it is missing or empty is the code
  // looked up in the stamp data.
  std::optional<std::string> campaign = ParameterCampaign_;
  if (!NotEmpty(campaign))
    campaign = StampManager::Instance ? StampManager::Instance->GetCampaignFromCode(code) : std::nullopt;

  // Content is chosen only while nothing is locked, so a second marker coming into view cannot
  // replace the running session.
  if (!IsLockOnMarker()) {
    CurrentMutijumpContent_ = nullptr;
    std::shared_ptr<ContentData> content;
    if (isLocal) {
      content = ChooseLocalContent(code, campaign);
      if (!content) {
        std::weak_ptr<bool> alive = alive_;
        // Nothing is locked at this point, so the CloseMarker that follows the message has little
        // to undo; its main effect is the return to the stamp rally when the parameters asked for
        // it.
        if (PopupScreenManager::Instance)
          PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/NOT_AVAILABLE"),
                                                    [this, alive] {
                                                      if (alive.lock()) CloseMarker();
                                                    });
        return false;
      }
    } else {
      content = ChooseServerContent(code, campaign);
      if (!content) return false;
    }
    // A scanned marker names its image in the view; other opens have none.
    m_MarkerTransform->ShownImageName = foundImage_;
    Lock(code, content, MarkerType::MARKER, campaign);
  }
  // Reached for a fresh lock and for a repeated sighting of the locked code. The result is true
  // even if another marker holds the lock, so it means the code was accepted, not that it is on
  // display.
  if (IsLockOnMarker() && m_MarkerTransform->LockedCode == code) UpdateDisplay(isTracked);
  return true;
}

std::shared_ptr<ContentData> MarkerController::ChooseLocalContent(const std::string& code,
                                                                  const std::optional<std::string>& campaign) {
  StampManager* stamps = StampManager::Instance;
  switch (ParameterType_) {
    case ParameterType::StampReward: {
      auto c = stamps && campaign ? stamps->GetCampaignData(*campaign) : nullptr;
      ForceLockScreen_ = true;
      return c ? c->RewardContent : nullptr;
    }
    case ParameterType::StampData: {
      auto s = stamps && campaign ? stamps->GetStampData(*campaign, code) : nullptr;
      if (!s) return nullptr;
      bool isReRolled = false;
      return ConditionController::Check(MarkerType::MARKER, s->InfoData, isReRolled);
    }
    case ParameterType::History: {
      auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(MarkerType::MARKER, code) : nullptr;
      if (!h || h->isDeleted) return nullptr;
      return h->contentData;
    }
    case ParameterType::None:
      // A plain scan has no local source, so with no server list a recognised marker ends in the
      // not-available message.
      break;
  }
  return nullptr;
}

std::shared_ptr<ContentData> MarkerController::ChooseServerContent(const std::string& code,
                                                                   const std::optional<std::string>& campaign) {
  const auto& info = (*ServerData_)[code];
  bool isReRolled = false;
  auto content = ConditionController::Check(MarkerType::MARKER, info, isReRolled);
  // The history is rewritten only when the condition check reports a new roll, so repeated scans
  // that keep their content leave the stored entry alone. The marker path stays empty if the code
  // has no marker data or no path can be built.
  if (isReRolled && content) {
    std::string markerPath;
    if (const MarkerDataInfo* m = ServerData_->MarkerCodes.Find(code))
      markerPath = Request::GetPath(std::to_string(m->ClientId), m->LinkType, m->LinkFormat, m->Extension).value_or("");
    Request::AddClientIdToList(ServerData_->GetClient(code));
    if (ContentManager::Instance)
      ContentManager::Instance->UpdateHistory(MarkerType::MARKER, ContentHelper::ParseDate(Request::ServerDateTime()),
                                              markerPath, info, content, NotEmpty(campaign));
  }
  return content;
}

void MarkerController::Lock(const std::string& code, const std::shared_ptr<ContentData>& contentData,
                            const std::string& markerType, const std::optional<std::string>& campaign) {
  DriverSet set;
  set.m_VideoDriver = m_VideoDriver;
  set.m_ImageDriver = m_ImageDriver;
  set.m_ModelDriver = m_ModelDriver;
  set.m_ObjDriver = m_ObjDriver;
  set.m_AudioDriver = m_AudioDriver;
  set.m_TextDriver = m_TextDriver;
  set.m_UrlDriver = m_UrlDriver;
  bool known = false;
  IDriver* driver = set.Pick(contentData ? contentData->Type : std::nullopt, &known);
  // An unknown type is logged, while a known type whose driver is not set in the scene returns
  // quietly below. Either way nothing is locked, and the UpdateDisplay step in OnMarkerDetected is
  // skipped.
  if (!known) {
    Debug::LogError("Error : No content type found");
    return;
  }
  if (!driver) return;
  const bool isUrl = contentData->Type == std::string(DriverTypes::URL);
  // Links, and contents without a file, are locked with id 0. UpdateDisplay later passes this id
  // to GetContentData to find the same content again.
  int32_t id = 0;
  if (!isUrl && contentData->Content && contentData->Content->Link) id = contentData->Content->Link->Id;
  m_MarkerTransform->Lock(driver, code, markerType, id, campaign);
  // Raised after the content root has been locked, so listeners that query it see the new session.
  IsLock.Raise(true);
}

// ---------- the display decision ----------

IDriver* MarkerController::Locked() const { return m_MarkerTransform ? m_MarkerTransform->LockedDriver : nullptr; }

std::shared_ptr<MainInfoData> MarkerController::ServerInfo(const std::string& code) const {
  if (!ServerData_ || !ServerData_->ContainsKey(code)) return nullptr;
  return (*ServerData_)[code];
}

int32_t MarkerController::ClientOf(const std::string& code) const {
  return ServerData_ ? ServerData_->GetClient(code) : 0;
}

void MarkerController::UpdateDisplay(bool isTracked) {
  if (!IsLockOnMarker()) return;
  // A link does not depend on its marker staying in view, so a loss only hides the back button and
  // neither the matrix nor a close comes into play.
  if (!isTracked && Locked() && Locked() == m_UrlDriver) {
    if (m_BtnBack) m_BtnBack->gameObject()->SetActive(false);
    return;
  }
  // Copied rather than referenced, because the code is still needed after calls that may end the
  // session and unlock the content root.
  const std::string code = *m_MarkerTransform->LockedCode;
  const std::optional<std::string> campaign = m_MarkerTransform->LockedCampaignCode;
  auto content =
      CurrentMutijumpContent_ ? CurrentMutijumpContent_ : GetContentData(code, m_MarkerTransform->LockedContentId);
  if (!content) {
    // The locked content is no longer known anywhere (list and history both lost it).
    Debug::LogError("code:" + code + " has no content to show; the session closes");
    CloseMarker();
    return;
  }
  auto interactive = GetInteractiveData(code);
  const DisplayMatrix::Data& d = DisplayMatrix::Instance()(content->FullScreen, content->StayVisible, isTracked);
  Debug::Log("code:" + code + " name: " + content->ContentName.value_or("") +
             " matrix: " + (d.Fullscreen ? "True" : "False"));
  // Set before the early return below, so content already on display can still change between
  // marker and full-screen placement when its marker is found or lost.
  m_MarkerTransform->IsFullscreen = d.Fullscreen || ForceLockScreen_;
  if (m_BtnBack) m_BtnBack->gameObject()->SetActive(true);

  if (d.Visible || ParameterType_ == ParameterType::StampReward) {
    // Found and lost events can repeat while a load is running or the content is up; this keeps
    // them from starting a second request.
    if (m_MarkerTransform->IsShown || ContentRequest_) return;
    auto info = ServerInfo(code);
    bool isShowDialogUpdate = info && info->ContentData && info->ContentData->size() == 1;
    requestedContent_ = content;
    if (IsLinkWithoutFile(*content)) {
      // A link is only its address: there is no file to fetch, so it is shown at once
      // (the download manager would refuse a request without a file).
      auto data = std::make_shared<RequestData>();
      data->Code = code;
      data->Format = FormatType::CONTENT;
      data->Type = MarkerType::MARKER;
      // An empty request stands in for a download, so the guard above also holds for links.
      // ContentClosed goes out before OnFinished, the same order as after a real download, and
      // takes the loading display down.
      ContentRequest_ = std::make_shared<RequestEventArgs>();
      ContentClosed.Raise();
      OnFinished(data, campaign);
      return;
    }
    RequestEventArgsPtr request;
    try {
      request = Request::LoadContent(code, content, interactive, isShowDialogUpdate);
    } catch (const std::exception& e) {
      Debug::LogError(std::string("Content request failed: ") + e.what());
    }
    // A throw and a null result end alike: without a request no callback would ever come, so the
    // session is closed here instead of waiting.
    if (!request) {
      CloseMarker();
      return;
    }
    ContentRequest_ = request;
    std::weak_ptr<bool> alive = alive_;
    request->Error.Set([this, alive](const RequestDataPtr& data, WebExceptionStatus status, const std::string& m) {
      if (alive.lock()) OnLoadError(data, status, m);
    });
    request->ProgressChanged.Set([this, alive](const std::string& type, const std::string& c, int64_t bytes,
                                               int64_t total) {
      if (!alive.lock()) return;
      // An unknown total gives 0 rather than a division by zero; 512 of 2048 bytes gives 0.25. The
      // division is done in double because the byte counts are 64-bit.
      float fraction = total > 0 ? static_cast<float>(static_cast<double>(bytes) / static_cast<double>(total)) : 0.0f;
      ProgressChanged.Raise(type, c, fraction);
    });
    request->NetworkCancelled.Set([this, alive](const RequestDataPtr&) {
      if (alive.lock()) CloseMarker();
    });
    request->Finished.Set([this, alive, campaign](const RequestDataPtr& data) {
      if (!alive.lock()) return;
      ContentClosed.Raise();
      OnFinished(data, campaign);
    });
    Request::LoadThumbnail(MarkerType::MARKER, code);
  } else if (!d.Back) {
    CloseMarker();
  }
}

std::shared_ptr<ContentData> MarkerController::GetContentData(const std::string& code, int32_t contentId) {
  StampManager* stamps = StampManager::Instance;
  // Both stamp modes answer from the parameters the screen was opened with and ignore the
  // arguments. A stamp gives its first content entry.
  if (ParameterType_ == ParameterType::StampReward) {
    auto c = stamps && ParameterCampaign_ ? stamps->GetCampaignData(*ParameterCampaign_) : nullptr;
    return c ? c->RewardContent : nullptr;
  }
  if (ParameterType_ == ParameterType::StampData) {
    auto s = stamps && ParameterCampaign_ && ParameterCode_ ? stamps->GetStampData(*ParameterCampaign_, *ParameterCode_)
                                                            : nullptr;
    if (!s || !s->InfoData || !s->InfoData->ContentData || s->InfoData->ContentData->empty()) return nullptr;
    return s->InfoData->ContentData->front();
  }
  // The server list is asked for the exact content id; history holds one content per code and is
  // the fallback when the list is absent or lacks that id.
  if (ServerData_)
    if (auto c = (*ServerData_)(code, contentId)) return c;
  auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(MarkerType::MARKER, code) : nullptr;
  return h ? h->contentData : nullptr;
}

std::optional<std::vector<std::shared_ptr<ContentData>>> MarkerController::GetInteractiveData(const std::string& code) {
  if (ParameterType_ != ParameterType::History) {
    auto info = ServerInfo(code);
    // An unknown code gives an empty list here, whereas a missing history entry below gives no
    // list at all.
    if (!info) return std::vector<std::shared_ptr<ContentData>>{};
    return info->InteractiveData;
  }
  auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(MarkerType::MARKER, code) : nullptr;
  if (!h) return std::nullopt;
  return h->interactiveData;
}

void MarkerController::OnFinished(const RequestDataPtr& data, const std::optional<std::string>& campaign) {
  // A download may finish after its session was closed or another marker was locked; its result is
  // dropped here. The lock is tested before LockedCode is dereferenced.
  if (!data || !IsLockOnMarker() || data->Code != *m_MarkerTransform->LockedCode) return;
  auto content = GetContentData(data->Code, data->Id);
  // A content without a file id (a link) may be known only as the one that was asked for.
  if (!content) content = requestedContent_;
  auto interactive = GetInteractiveData(data->Code);
  if (!content) {
    Debug::LogError("code:" + data->Code + " has no content to show; the session closes");
    CloseMarker();
    return;
  }

  std::string name;
  Vector2 size{0, 0};
  StampManager* stamps = StampManager::Instance;
  // Name and size come from the store that matches the mode. A reward has a name only, so its size
  // stays 0 by 0, as it does when neither the list nor the history knows the marker.
  if (ParameterType_ == ParameterType::StampReward) {
    const std::string c = ParameterCampaign_.value_or("");
    auto record = stamps ? stamps->GetCampaignData(c) : nullptr;
    if (!record) {
      Debug::LogError("Campaign code " + c + "\nError message " + "the campaign is not in the stamp-rally store");
      return;
    }
    name = record->RewardName.value_or("");
  } else if (ParameterType_ == ParameterType::StampData) {
    auto s = stamps && ParameterCampaign_ ? stamps->GetStampData(*ParameterCampaign_, data->Code) : nullptr;
    if (!s || !s->InfoData) {
      Debug::LogError("Stamp " + data->Code + " of campaign " + ParameterCampaign_.value_or("") +
                      " is not in the stamp-rally store; the content is not shown");
      return;
    }
    name = s->InfoData->Name.value_or("");
    size = {static_cast<float>(s->InfoData->Width), static_cast<float>(s->InfoData->Height)};
  } else if (auto info = ServerInfo(data->Code)) {
    name = info->Name.value_or("");
    size = {static_cast<float>(info->Width), static_cast<float>(info->Height)};
    Debug::Log("name: " + name);
    Debug::Log("size: " + SizeText(size));
  } else if (auto h = ContentManager::Instance ? ContentManager::Instance->GetHistory(MarkerType::MARKER, data->Code)
                                               : nullptr) {
    name = h->name.value_or("");
    size = {static_cast<float>(h->markerWidth), static_cast<float>(h->markerHeight)};
  }

  // The last argument is true only for a file that already exists and was not modified.
  DriverEntity entity = DriverEntity::ForMarker(data->Code, name, size, content, interactive, data->Path,
                                                data->IsExist && !data->IsModify);
  const bool isInteractive = entity.IsInteractive;
  const std::string code = data->Code;
  std::weak_ptr<bool> alive = alive_;
  // These callbacks can run long after this method returns, so they capture copies of what they
  // need and check alive_ before using this.
  m_MarkerTransform->Show(
      entity,
      [this, alive, content, campaign, isInteractive] {
        if (alive.lock()) AfterShown(content, campaign, isInteractive);
      },
      [this, alive, code, size, interactive, isInteractive, campaign] {
        if (alive.lock()) ContentClick(code, size, interactive, isInteractive, campaign);
      },
      [this, alive](const std::string& message) {
        if (alive.lock()) OnPlayError(message);
      },
      [this, alive, code, content, campaign] {
        if (alive.lock()) PlayReport(code, content, campaign);
      });
}

void MarkerController::AfterShown(const std::shared_ptr<ContentData>& content,
                                  const std::optional<std::string>& campaign, bool isInteractive) {
  // Resumes a video at the frame passed in the History parameters; other opens leave
  // ParameterFrame_ at its default or at the 0 set by CloseMarker.
  if (Locked() && Locked() == m_VideoDriver)
    if (auto* video = dynamic_cast<VideoDriver*>(m_VideoDriver)) video->SetFrame(ParameterFrame_);
  OnShown(content, campaign);
  if (isInteractive) {
    // Hidden while interactive content is up; CloseMarker sets the canvas again from the stored
    // preference.
    if (m_QuickLaunchCanvas) m_QuickLaunchCanvas->gameObject()->SetActive(false);
    ShowInteractive.Raise();
  }
}

void MarkerController::OnShown(const std::shared_ptr<ContentData>& content,
                               const std::optional<std::string>& campaign) {
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  // Capture is allowed unless the content denies it, so a null content leaves the button on.
  SetCaptureButton(!(content && content->CaptureDenied));
  // A link's session ends as soon as it has been shown. The stamp is set up only in the other
  // branch, since closing would take its UI down again.
  if (Locked() && Locked() == m_UrlDriver) {
    CloseMarker();
  } else if (campaign && m_StampController) {
    m_StampController->SetupStamp(*campaign, ParameterType_ == ParameterType::StampReward);
  }
}

// ---------- closing ----------

void MarkerController::OnCloseButton() { CloseMarker(); }

void MarkerController::CheckClose(const std::string& code) {
  if (m_MarkerTransform && m_MarkerTransform->LockedCode == code) CloseMarker();
}

void MarkerController::CloseContent() {
  // Both must be cleared: a leftover request would make UpdateDisplay return early in the next
  // session, and nothing would load.
  ContentRequest_ = nullptr;
  requestedContent_ = nullptr;
  if (m_MarkerTransform) m_MarkerTransform->Unlock();
  SetCaptureButton(false);
  if (m_StampController) m_StampController->CloseStampUI();
  ContentClosed.Raise();
}

void MarkerController::CloseMarker() {
  // Taken before anything is unlocked, because the download to cancel and the history entry to
  // delete are both found by this code.
  const std::optional<std::string> locked = m_MarkerTransform ? m_MarkerTransform->LockedCode : std::nullopt;
  if (locked) Request::CancelDownload(FormatType::CONTENT, *locked);
  // Leaving for the stamp rally skips the unlock and the delayed tracker reset below; OnDestroy
  // deals with a tracker that is still paused.
  if (ParameterBackToStampScene_) {
    if (GlobalManager::Instance)
      GlobalManager::Instance->LoadSceneWithParameters(GlobalManager::SCENE_STAMP_RALLY, true, false,
                                                       MakeParameters({ParameterCampaign_.value_or("")}));
    return;
  }
  if (locked && ContentManager::Instance &&
      ContentManager::Instance->IsHistoryShouldDelete(MarkerType::MARKER, *locked))
    ContentManager::Instance->DeleteContent(MarkerType::MARKER, *locked);
  if (!IsLockOnMarker()) return;

  CloseContent();
  if (m_BtnBack) m_BtnBack->gameObject()->SetActive(false);
  ToggleQuickLaunchCanvas(QuickLaunchEnabled());
  ParameterCode_.reset();
  ParameterFrame_ = 0;
  if (GlobalManager::Instance) GlobalManager::Instance->SetParameters(nullptr);
  // Paused before IsLock is raised, so a detection triggered by a listener is refused. The pause
  // also keeps a marker still in front of the camera from reopening the session at once;
  // ResetTracker ends it after CLOSE_PAUSE_SECONDS.
  PauseTracker();
  ForceLockScreen_ = false;
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  IsLock.Raise(false);
  Invoke([this] { ResetTracker(); }, CLOSE_PAUSE_SECONDS);
  if (IQRCodeWork* qr = FindObjectOfType<IQRCodeWork>()) {
    auto* c = dynamic_cast<Component*>(qr);
    // A disabled scanner component stays stopped; an implementation that is not a Component has no
    // such state and is started.
    if (!c || c->enabled()) qr->StartWork();
  }
}

void MarkerController::PauseTracker() {
  IsPause_ = true;
  if (auto s = ARCameraTracker::Service()) {
    s->Pause();
    s->StopMarkerTracking();
  }
}

void MarkerController::ResetTracker() {
  SetCaptureButton(false);
  if (Tracker_) {
    if (auto s = ARCameraTracker::Service()) {
      s->Stop();
      s->Start();
      s->StopMarkerTracking();
      s->StartMarkerTracking();
    }
  }
  // Cleared last, so a marker reported during the restart above is still refused if a pause was in
  // force.
  IsPause_ = false;
}

// ---------- every frame ----------

void MarkerController::Update() {
  const bool locked = IsLockOnMarker();
  // The menu and scan canvases must be the opposite of locked, so equality means they are wrong;
  // the marker canvas must match it. SetActive is called only on a mismatch, not every frame.
  if (m_CanvasMenu && m_CanvasMenu->activeSelf() == locked) m_CanvasMenu->SetActive(!locked);
  if (m_CanvasScan && m_CanvasScan->activeSelf() == locked) m_CanvasScan->SetActive(!locked);
  if (m_CanvasMarker && m_CanvasMarker->activeSelf() != locked) m_CanvasMarker->SetActive(locked);
}

// ---------- return from capture ----------

void MarkerController::StoreReturnFromCapture() {
  if (!GlobalManager::Instance) return;
  const std::string code = m_MarkerTransform ? m_MarkerTransform->LockedCode.value_or("") : "";
  ParameterList p;
  if (ParameterType_ == ParameterType::StampData || ParameterType_ == ParameterType::StampReward) {
    p = MakeParameters({ParameterType_, code,
                        m_MarkerTransform ? m_MarkerTransform->LockedCampaignCode.value_or("") : "",
                        ParameterBackToStampScene_});
  } else {
    // For a History video stopped at frame 120 this stores the type, the code and 120. On return
    // LockMarkerFromHistoryOrStamp reads 120 into ParameterFrame_ and AfterShown seeks to it.
    // Other drivers store 0.
    int32_t frame = 0;
    if (Locked() && Locked() == m_VideoDriver)
      if (auto* video = dynamic_cast<VideoDriver*>(m_VideoDriver)) frame = video->GetFrame();
    p = MakeParameters({ParameterType_, code, frame});
  }
  GlobalManager::Instance->SetParameters(p);
}

}  // namespace arstage
