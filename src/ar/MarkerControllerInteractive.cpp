// Around shown content: the tap on it (interactive follow-up items, or on to the stamp
// rally), the play reports, the capture button's rules, the error messages and the
// quick-launch notices of the marker screen.
#include "analytics/AnalyticsSender.h"
#include "ar/MarkerController.h"
#include "ar/MarkerTransform.h"
#include "drivers/AudioDriver.h"
#include "drivers/DriverEntity.h"
#include "drivers/MediaManager.h"
#include "drivers/VideoDriver.h"
#include "engine/Debug.h"
#include "engine/Mesh.h"
#include "library/ContentHelper.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"
#include "stamp/StampModeController.h"
#include "ui/EZLerp.h"

namespace arstage {

namespace {
// The cast goes across from the driver interface to Component. A null driver, or one that is no
// Component, gives null, so callers have to test the result.
GameObject* ObjectOf(IDriver* d) {
  auto* c = dynamic_cast<Component*>(d);
  return c ? c->gameObject() : nullptr;
}
}  // namespace

// Interactive items come before the campaign. One item plays at once and two or more open the
// chooser. Without items, a non-empty campaign closes the marker and leads to the stamp rally,
// except on a screen opened as StampReward. In the cases left over the tap does nothing.
void MarkerController::ContentClick(const std::string& code, Vector2 markerSize,
                                    const std::optional<std::vector<std::shared_ptr<ContentData>>>& items,
                                    bool isInteractive, const std::optional<std::string>& campaign) {
  if (isInteractive && items && !items->empty()) {
    if (items->size() == 1)
      PlayInteractive(code, markerSize, *items, 0);
    else
      ShowInteractiveMenu(code, markerSize, *items);
    return;
  }
  if (campaign && !campaign->empty() && ParameterType_ != ParameterType::StampReward) {
    // The copy keeps the campaign code valid for the scene parameters, whatever CloseMarker does
    // to the string that the reference points at.
    std::string c = *campaign;
    CloseMarker();
    if (GlobalManager::Instance)
      GlobalManager::Instance->LoadSceneWithParameters(GlobalManager::SCENE_STAMP_RALLY, true, true,
                                                       MakeParameters({c}));
  }
}

// The shown content is only put aside while the chooser is open. It comes back when the chooser is
// closed without a choice or when the screen has none, and PlayInteractive replaces it when an
// item is picked.
void MarkerController::ShowInteractiveMenu(const std::string& code, Vector2 markerSize,
                                           const std::vector<std::shared_ptr<ContentData>>& interactiveData) {
  HideContentemporary();
  std::vector<std::string> names;
  // A null or nameless item still gets an entry, an empty one, so that position i in the chooser
  // stays position i in interactiveData.
  for (const auto& item : interactiveData) names.push_back(item ? item->ContentName.value_or("") : "");
  MediaManager* menu = MediaManager::Instance;
  if (!menu) {
    Debug::LogError("No chooser on this screen: the content is shown again");
    ShowContenttemporary();
    return;
  }
  // The chooser may answer after this controller has gone. The weak pointer then no longer locks
  // and the callback leaves before it touches a member. The code and the items are captured by
  // value because the parameters are references.
  std::weak_ptr<bool> alive = alive_;
  menu->Show(names, [this, alive, code, markerSize, interactiveData](int i) {
    if (!alive.lock()) return;
    IsPause_ = false;
    // A negative index means that the chooser was closed without a choice.
    if (i >= 0) {
      PlayInteractive(code, markerSize, interactiveData, i);
    } else {
      Debug::Log("Content Show when close button interactive");
      ShowContenttemporary();
    }
  });
}

// Hides the content without giving up the lock. InstanceDriver_ remembers the object that
// ShowContenttemporary has to bring back, so the two methods work as a pair. The buttons and the
// stamp UI go away even when no driver is locked.
void MarkerController::HideContentemporary() {
  if (m_BtnBack) m_BtnBack->gameObject()->SetActive(false);
  SetCaptureButton(false);
  if (m_StampController) m_StampController->CloseStampUI();
  IDriver* d = Locked();
  if (!d) return;
  if (m_MarkerTransform) m_MarkerTransform->SetContentVisible(false);
  // For drivers whose whole object can be switched off. Video and audio are treated separately
  // below because their playback has to be paused and resumed.
  auto hideObject = [this, d](const char* log) {
    Debug::Log(log);
    InstanceDriver_ = ObjectOf(d);
    if (InstanceDriver_) InstanceDriver_->SetActive(false);
  };
  if (d == m_ModelDriver)
    hideObject("model interactive");
  else if (d == m_ObjDriver)
    hideObject("obj interactive");
  else if (d == m_ImageDriver)
    hideObject("image interactive");
  else if (d == m_TextDriver)
    hideObject("text interactive");
  else if (d == m_UrlDriver)
    hideObject("url interactive");
  else if (d == m_VideoDriver) {
    // The video's object stays active. Its front and back renderers are switched off and the
    // player is paused, so that ShowContenttemporary can carry on with Play.
    Debug::Log("vdo interactive");
    auto* video = dynamic_cast<VideoDriver*>(d);
    if (video) {
      if (auto* r = video->GetComponent<Renderer>()) r->set_enabled(false);
      if (video->m_BackSide)
        if (auto* r = video->m_BackSide->GetComponent<Renderer>()) r->set_enabled(false);
      if (video->Player) video->Player->Pause();
    }
    InstanceDriver_ = ObjectOf(d);
  } else if (d == m_AudioDriver) {
    Debug::Log("audio interactive");
    auto* audio = dynamic_cast<AudioDriver*>(d);
    if (audio) {
      // The audio source's own object is preferred, since ShowContenttemporary looks for the
      // AudioSourceComponent on InstanceDriver_. A driver without a source falls back to its own
      // object.
      InstanceDriver_ = audio->m_AudioSource ? audio->m_AudioSource->gameObject() : audio->gameObject();
      if (audio->m_AudioSource) audio->m_AudioSource->Pause();
      if (GameObject* visual = audio->VisualElement()) visual->SetActive(false);
    } else {
      InstanceDriver_ = ObjectOf(d);
    }
  }
}

// Reverses HideContentemporary. It finds the kind of content by the components on InstanceDriver_,
// not by comparing drivers, and for kinds without playback switching the object on is enough.
void MarkerController::ShowContenttemporary() {
  if (InstanceDriver_) InstanceDriver_->SetActive(true);
  SetCaptureButton(true);
  if (m_BtnBack) m_BtnBack->gameObject()->SetActive(true);
  if (m_MarkerTransform) {
    UpdateDisplay(!m_MarkerTransform->IsFullscreen);
    m_MarkerTransform->SetContentVisible(true);
  }
  if (!InstanceDriver_) return;
  if (auto* video = InstanceDriver_->GetComponent<VideoDriver>()) {
    if (video->Player) {
      video->Player->Play();
      if (auto* r = video->GetComponent<Renderer>()) r->set_enabled(true);
      if (video->m_BackSide)
        if (auto* r = video->m_BackSide->GetComponent<Renderer>()) r->set_enabled(true);
    }
  }
  if (auto* source = InstanceDriver_->GetComponent<AudioSourceComponent>()) {
    source->gameObject()->SetActive(true);
    // UnPause matches the Pause made while hiding, so the sound goes on from where it stopped.
    source->UnPause();
    if (auto* audio = InstanceDriver_->GetComponent<AudioDriver>())
      if (GameObject* visual = audio->VisualElement()) visual->SetActive(true);
  }
}

// Swaps the current content for one item on the same marker. The order matters: the old content is
// closed, the item is locked under the same code, and then Show uses the driver which that lock
// selected.
void MarkerController::PlayInteractive(const std::string& code, Vector2 markerSize,
                                       const std::vector<std::shared_ptr<ContentData>>& interactiveData, int index) {
  // The item shows on the same marker: the view keeps naming it.
  const std::optional<std::string> image = m_MarkerTransform ? m_MarkerTransform->ShownImageName : std::nullopt;
  // The image name is read before this call and written back after it, because
  // MarkerTransform::Unlock clears ShownImageName.
  CloseContent();
  if (m_MarkerTransform) m_MarkerTransform->ShownImageName = image;
  if (m_BtnBack) m_BtnBack->gameObject()->SetActive(true);
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->ShowLoading(false);
  // The negative test stands before the cast, which would turn -1 into a huge unsigned number.
  // With three items, 0 to 2 pass. A null entry is refused too, because selected is dereferenced
  // below.
  if (index < 0 || static_cast<size_t>(index) >= interactiveData.size() || !interactiveData[index]) {
    Debug::LogError("PlayInteractive code: " + code + ": no item " + std::to_string(index));
    return;
  }
  std::shared_ptr<ContentData> selected = interactiveData[index];
  Lock(code, selected, MarkerType::MARKER, std::nullopt);
  const int32_t client = ClientOf(code);
  Debug::Log("PlayInteractive code: " + code + " \tselectedMedia.content_name: " + selected->ContentName.value_or(""));
  Debug::Log("Code: " + code + " Contentcode: " + selected->ContentCode.value_or("") +
             " Serverdata : " + std::to_string(client));
  // The play is logged before the lock is tested, so an item whose type has no driver on this
  // screen is still reported.
  if (AnalyticsSender::Instance)
    AnalyticsSender::Instance->Logging(MarkerType::MARKER, code, selected->ContentCode.value_or(""), std::string(),
                                       client, ContentHelper::ParseDate(Request::ServerDateTime()),
                                       AnalyticsEventType::EventPlayInteractive);
  CurrentMutijumpContent_ = selected;
  if (!IsLockOnMarker()) return;  // no driver of the item's type on this screen

  std::optional<std::string> path;
  // The link's type and format are passed on as absent when there is no link. An item without
  // Content leaves the path unset and the entity gets an empty one.
  if (selected->Content) {
    const auto& f = *selected->Content;
    path = Request::GetPath(selected->ContentCode, f.Link ? f.Link->Type : std::nullopt,
                            f.Link ? f.Link->Format : std::nullopt, f.Extension);
  }
  DriverEntity entity(code, selected->ContentName.value_or(""), markerSize, selected, path.value_or(""), true, true,
                      false, false);
  std::weak_ptr<bool> alive = alive_;
  // The empty click handler ends the chain: a tap on an interactive item opens nothing further.
  // The last argument is null because the play has already been logged above.
  m_MarkerTransform->Show(
      entity,
      [this, alive, selected] {
        if (alive.lock()) OnShown(selected, std::nullopt);
      },
      [] {},
      [this, alive](const std::string& message) {
        if (alive.lock()) OnPlayError(message);
      },
      nullptr);
}

// Reports on a screen opened without parameters and for a code the server data knows. A non-empty
// campaign makes it a stamp scan that carries the campaign code; otherwise it is a marker
// detection with an empty campaign.
void MarkerController::PlayReport(const std::string& code, const std::shared_ptr<ContentData>& content,
                                  const std::optional<std::string>& campaign) {
  if (ParameterType_ != ParameterType::None || !ServerInfo(code) || !AnalyticsSender::Instance) return;
  const bool stamp = campaign && !campaign->empty();
  AnalyticsSender::Instance->Logging(
      MarkerType::MARKER, code, content ? content->ContentCode : std::nullopt, stamp ? *campaign : std::string(),
      ClientOf(code), ContentHelper::ParseDate(Request::ServerDateTime()),
      stamp ? AnalyticsEventType::EventStampScanned : AnalyticsEventType::EventMarkerDetected);
}

void MarkerController::SetCaptureButton(bool isEnable) {
  if (!m_BtnCapture) return;
  IDriver* d = Locked();
  // Links, audio and text offer no capture. With nothing locked the kind does not object and
  // isEnable alone decides; with isEnable false the button is hidden for every kind.
  bool kind = !d || (d != m_UrlDriver && d != m_AudioDriver && d != m_TextDriver);
  m_BtnCapture->gameObject()->SetActive(isEnable && kind);
}

// The marker stays open under the message and is closed from the message's callback, which is
// guarded by alive_ in case the controller has gone by then.
void MarkerController::OnPlayError(const std::string& errorMessage) {
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  Debug::LogWarning("Error Message is.... : " + errorMessage);
  SetCaptureButton(false);
  std::weak_ptr<bool> alive = alive_;
  if (PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/FILE_FORMAT"), [this, alive] {
      if (alive.lock()) CloseMarker();
    });
}

// The loading display is taken away for every failed request, but a message is shown for CONTENT
// requests alone. Other formats end here without a word to the user.
void MarkerController::OnLoadError(const RequestDataPtr& data, WebExceptionStatus type,
                                   const std::string& /*message*/) {
  if (PopupScreenManager::Instance) PopupScreenManager::Instance->HideLoading();
  if (!data || data->Format != FormatType::CONTENT) return;
  std::string text;
  // The detailed message needs the server data for the marker's name. While there is none, the
  // failure is put down to the connection, whatever the type says.
  if (ServerData_) {
    const char* term = "ERROR/UNKNOWN";
    switch (type) {
      case WebExceptionStatus::ConnectFailure:
      case WebExceptionStatus::SendFailure:
        term = "ERROR/INTERNET_CONNECTION";
        break;
      case WebExceptionStatus::ReceiveFailure:
        term = "ERROR/FILE_NOT_FOUND";
        break;
      case WebExceptionStatus::Timeout:
        term = "ERROR/TIME_OUT";
        break;
      default:
        break;
    }
    // A Timeout, for instance, gives the translated time-out text, the break and the marker's
    // name. A code the server data does not know leaves the name empty.
    auto info = ServerInfo(data->Code);
    // The overlay drops line feeds and turns backslash-n into one: the break between the
    // term and the marker's name is written the way the overlay keeps it.
    text = LocalizationManager::GetTranslation(term) + "\\n" + (info ? info->Name.value_or("") : std::string());
  } else {
    text = LocalizationManager::GetTranslation("ERROR/INTERNET_CONNECTION");
  }
  // The callback keeps its own copy of the code, so the request data need not outlive this call.
  const std::string code = data->Code;
  std::weak_ptr<bool> alive = alive_;
  if (PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowMessage(text, [this, alive, code] {
      if (alive.lock()) CheckClose(code);
    });
}

void MarkerController::ToggleQuickLaunchCanvas(bool enable) {
  if (m_QuickLaunchCanvas) m_QuickLaunchCanvas->gameObject()->SetActive(enable);
}

// Fades the warning in from alpha 0 to 1. The canvas is made interactable here at the end of the
// fade, not while it is still partly transparent.
void MarkerController::ShowQuickLaunchWarning() {
  CanvasGroup* group = m_QuickLaunchWarningCanvas;
  if (!group) return;
  // Sets alpha as well, so the end state is the same whether the fade ran or EZLerp was missing
  // and this was called directly.
  auto finish = [group] {
    group->alpha = 1;
    group->interactable = true;
    group->blocksRaycasts = true;
  };
  if (!EZLerp::Instance) {
    finish();
    return;
  }
  // The group is held as a plain pointer, so the controller's own lifetime mark decides whether it
  // may still be used.
  std::weak_ptr<bool> alive = alive_;
  EZLerp::Instance->Lerp(
      Easing::Type::Linear,
      [group, alive](float a) {
        if (alive.lock()) group->alpha = a;
      },
      0.0f, 1.0f, 0.5f, 0.0f,
      [alive, finish] {
        if (alive.lock()) finish();
      });
}

// On OK the preference is switched off before the marker scene is loaded again, so the new scene
// starts with it already off. The callback uses no member, which is why it needs no alive_ guard.
void MarkerController::ShowNormalLaunchPopup() {
  if (!PopupScreenManager::Instance) return;
  PopupScreenManager::Instance->ShowOKCancel(LocalizationManager::GetTranslation("QUICK_LAUNCH/ASK_NORMAL_LAUNCH"), [] {
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
    Request::InitUpdateDate();
    if (GlobalManager::Instance)
      GlobalManager::Instance->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false, true, true);
  });
}

}  // namespace arstage
