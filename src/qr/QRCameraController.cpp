/*
 * Turns a decoded text into one action on the camera screen and pauses scanning until that action
 * is over. A text enters at OnQRScanFinished, where it is dropped, held in pending_ or sorted by
 * CheckQRType; a result other than None sets IsLock_ and stops the scanner. Questions and messages
 * carry the callback from Unlock, so the pause lasts until the user closes the last of them. For
 * the app's own codes it ends through EnableQR, called by the session's lock event or by OnEnable.
 * Callbacks that may come late test a weak pointer to the game object first.
 */
#include "qr/QRCameraController.h"

#include <utility>

#include "ar/markerdb/ProgressCanvas.h"
#include "ar/tracker/ARCameraTracker.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "qr/EncryptionAES128.h"
#include "qr/QRCodeManager.h"
#include "server/ContentEntity.h"
#include "server/MarkerEntity.h"
#include "server/ServerVocabulary.h"
#include "server/client/APIString.h"
#include "server/client/Request.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
// The search resumes behind the inserted text, so a replacement that itself holds the pattern is
// not expanded again: "Open {0}?" with "a{0}b" matches at 5, goes on at 10 and gives "Open
// a{0}b?". The pattern must not be empty, since an empty one matches at every position and the
// loop would not end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}
}  // namespace

void QRCameraController::Awake() {
  if (m_MarkerController) {
    lockSource_ = m_MarkerController;
    lockSub_ = m_MarkerController->IsLock().Add([this](bool locked) {
      if (locked)
        DisableQR();
      else
        EnableQR();
    });
    // A code in view when scanning starts is read before the session's list is in: it is
    // routed as soon as the session can look it up.
    if (Event<>* ready = m_MarkerController->Ready())
      readySub_ = ready->Add([this] {
        // The text is moved out of pending_ before it is routed: routing can reach DisableQR,
        // which resets pending_ while the reference passed here is still in use.
        if (auto text = std::exchange(pending_, std::nullopt)) OnQRScanFinished(*text);
      });
  }
}

void QRCameraController::OnDestroy() {
  // The handlers are taken off the session they were added to, even if m_MarkerController has been
  // pointed elsewhere since Awake.
  if (lockSource_) {
    lockSource_->IsLock().Remove(lockSub_);
    if (Event<>* ready = lockSource_->Ready()) ready->Remove(readySub_);
  }
  lockSource_ = nullptr;
}

void QRCameraController::OnEnable() { EnableQR(); }
void QRCameraController::OnDisable() { DisableQR(); }

bool QRCameraController::QRPreference() const {
  return PlayerPrefExtension::GetBool(PlayerPrefSetting::QRCODE_ENABLE, true);
}

void QRCameraController::EnableQR() {
  // Cleared before the preference is looked at, and without the setter: an app code hands out no
  // Unlock callback, so this is where its pause ends.
  IsLock_ = false;
  if (!QRPreference()) return;
  if (m_QRFrame) m_QRFrame->SetActive(true);
  QRCodeManager* manager = QRCodeManager::Instance;
  if (!manager) return;
  manager->set_enabled(true);
  // Calls can follow each other with no DisableQR between them; the comparison keeps one handler
  // per manager, so a text is not routed twice.
  if (scanSource_ != manager) {
    if (scanSource_) scanSource_->OnQRScanFinished.Remove(scanSub_);
    scanSub_ = manager->OnQRScanFinished.Add([this](const std::string& text) { OnQRScanFinished(text); });
    scanSource_ = manager;
  }
  // StopWork leaves the scanning flag set, which makes the manager skip every frame. StartWork
  // clears it and lets the next scan grab without the usual wait.
  manager->StartWork();
}

void QRCameraController::DisableQR() {
  // A text still waiting for the session is forgotten, so it cannot open something after scanning
  // was stopped.
  pending_.reset();
  if (!QRPreference()) return;
  if (m_QRFrame) m_QRFrame->SetActive(false);
  QRCodeManager* manager = QRCodeManager::Instance;
  // A source that is no longer the current instance is dropped without being touched. Removing the
  // handler matters because a decode already on the worker still raises its result after StopWork.
  // A second call in a row, as when the screen closes during a pause, finds no source and removes
  // nothing.
  if (scanSource_ && scanSource_ == manager) scanSource_->OnQRScanFinished.Remove(scanSub_);
  scanSource_ = nullptr;
  scanSub_ = 0;
  if (!manager) return;
  manager->set_enabled(false);
  manager->StopWork();
}

void QRCameraController::set_IsLockOnQRCode(bool value) {
  // Without this return, each text that leads to nothing would restart the scanner and reset the
  // tracker, as OnQRScanFinished passes false for it.
  if (value == IsLock_) return;
  IsLock_ = value;
  if (value) {
    Debug::Log("Pause QR");
    DisableQR();
  } else {
    EnableQR();
    if (m_MarkerController) m_MarkerController->ResetTracker();
  }
}

// The returned callback may be run by a message that outlives this screen. The weak pointer is
// tested first because destroyed() already reads this object.
std::function<void()> QRCameraController::Unlock() {
  std::weak_ptr<GameObject> self = gameObject()->weak();
  return [this, self] {
    if (!self.expired() && !destroyed()) set_IsLockOnQRCode(false);
  };
}

void QRCameraController::OnQRScanFinished(const std::string& result) {
  // A marker that is held, or a paused tracker, wins over a code: the text is dropped, not kept
  // for later.
  if (m_MarkerController && (m_MarkerController->IsLockOnMarker() || m_MarkerController->IsTrackerPause())) return;
  if (IsLock_) return;
  if (m_MarkerController && !m_MarkerController->IsReady()) {
    pending_ = result;
    return;
  }
  // CheckQRType puts up its question before the lock is set here; the lock then keeps later texts
  // out until the question is answered.
  set_IsLockOnQRCode(CheckQRType(result) != QRType::None);
}

bool QRCameraController::CanAsk() const {
  return PopupScreenManager::Instance && !PopupScreenManager::Instance->IsShown();
}

std::optional<std::map<std::string, std::string>> QRCameraController::GetQueries(const std::string& parametersString) {
  return ParseQueries(parametersString);
}

std::optional<std::string> QRCameraController::GetDecryptedCode(const std::string& str) {
  auto text = EncryptionAES128::DecryptAES128String(str);
  return text ? CodeOfText(*text) : std::nullopt;
}

QRType QRCameraController::CheckQRType(const std::string& result) {
  const QRBases bases{APIString::QR(), APIString::QR_PREVIEW_MARKER(), APIString::QR_PREVEW_MARKERLESS()};
  const QRRoute route =
      RoutePayload(result, bases, EncryptionAES128::Keys(), Engine::Current()->services().Get<IUrlParser>().get());
  switch (route.kind) {
    case QRRoute::Kind::None:
      return QRType::None;
    case QRRoute::Kind::App:
      // When the session takes no marker for the code the result is None, so scanning goes on and
      // the code can be tried again.
      return m_MarkerController && m_MarkerController->OnQRCodeDetected(route.code) ? QRType::Media : QRType::None;
    case QRRoute::Kind::MarkerPreview:
    case QRRoute::Kind::MarkerlessPreview: {
      const bool marker = route.kind == QRRoute::Kind::MarkerPreview;
      const std::string type = marker ? MarkerType::MARKER : MarkerType::MARKERLESS;
      // Tested before the question, so a code that Request already contains for this type neither
      // interrupts the user nor pauses scanning.
      if (Request::IsContain(route.code, type)) return QRType::None;
      // A question that could not be shown would leave scanning paused for good: the
      // code is met again once the message on screen is answered.
      if (!CanAsk()) return QRType::None;
      CheckPreview(route.code, type);
      return marker ? QRType::Marker : QRType::Markerless;
    }
    case QRRoute::Kind::WebLink: {
      if (!CanAsk()) return QRType::None;
      // The address shown is the one opened, whole, and only after the user's OK.
      const std::string url = route.url;
      const std::string text = ReplaceAll(LocalizationManager::GetTranslation("POPUP/EXTERNAL_BROWSER"), "{0}", url);
      // Both answers release the pause; OK does so before the address is opened. The address is
      // captured by value because the route is gone by then.
      auto unlock = Unlock();
      PopupScreenManager::Instance->ShowOKCancel(
          text,
          [unlock, url] {
            unlock();
            Application::OpenURL(url);
          },
          unlock);
      return QRType::URL;
    }
  }
  return QRType::None;
}

// Only Cancel unlocks at once. After OK the pause lasts through the request and any load, until
// the message that reports the outcome is closed.
void QRCameraController::CheckPreview(const std::string& code, const std::string& type) {
  if (!PopupScreenManager::Instance) return;
  const bool marker = type == MarkerType::MARKER;
  std::weak_ptr<GameObject> self = gameObject()->weak();
  PopupScreenManager::Instance->ShowOKCancel(
      LocalizationManager::GetTranslation(marker ? "POPUP/PREVIEW_MARKER" : "POPUP/PREVIEW_MARKERLESS"),
      [this, self, code, type] {
        if (self.expired()) return;
        // The object may go away between the question and the reply, so each callback tests it
        // anew.
        Request::GetPreviewMarker(
            code, type,
            [this, self, code, type](const std::shared_ptr<ContentEntity>& reply) {
              if (!self.expired()) OnAddPreview(reply, type, code);
            },
            [this, self](WebExceptionStatus e, const std::string& message) {
              if (!self.expired()) OnError(e, message);
            });
      },
      Unlock());
}

void QRCameraController::ShowCompletion(const std::string& type) {
  if (!PopupScreenManager::Instance) return;
  PopupScreenManager::Instance->ShowMessage(
      LocalizationManager::GetTranslation(type == MarkerType::MARKER ? "POPUP/PREVIEW_MARKER_COMPLETE"
                                                                     : "POPUP/PREVIEW_MARKERLESS_COMPLETE"),
      Unlock(), true);
}

void QRCameraController::OnAddPreview(const std::shared_ptr<ContentEntity>& markerData, const std::string& type,
                                      const std::string& code) {
  if (!markerData) {
    Debug::LogError("[QR Camera] : Error marker data not found");
    if (PopupScreenManager::Instance)
      PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/UNKNOWN"), Unlock());
    return;
  }
  auto markers = std::dynamic_pointer_cast<MarkerEntity>(markerData);
  // Only a marker reply that lists this code has a set to load; for anything else the preview is
  // complete with the reply itself.
  if (type != MarkerType::MARKER || !markers || !markers->MarkerCodes.Contains(code)) {
    ShowCompletion(type);
    return;
  }
  // One load, for the client the list records for this code, and one completion
  // message, however many clients the reply lists.
  const int32_t clientId = markers->GetClient(code);
  RequestEventArgsPtr events;
  // A load can fail by throwing, by returning null or through its Error event; all three end in
  // OnErrorData, whose message carries the unlock.
  try {
    events = Request::LoadMarker(clientId, false);
  } catch (const std::exception& e) {
    OnErrorData(nullptr, WebExceptionStatus::UnknownError, e.what());
    return;
  }
  if (!events) {
    OnErrorData(nullptr, WebExceptionStatus::UnknownError, "");
    return;
  }
  std::weak_ptr<GameObject> self = gameObject()->weak();
  // Finished is not yet success: the bytes still go through the progress canvas's routine, and the
  // completion message waits for its callback to find the set in the tracker.
  events->Finished.Add([this, self, type](const RequestDataPtr& data) {
    if (self.expired()) return;
    if (!m_ProgressCanvas || !data) {
      OnErrorData(data, WebExceptionStatus::UnknownError, "no marker loader on this screen");
      return;
    }
    m_ProgressCanvas->StartRoutine(m_ProgressCanvas->LoadLocalBytes(data, [this, self, data, type](int64_t length) {
      if (self.expired()) return;
      auto tracker = ARCameraTracker::Service();
      // A set that was not read or that the tracker refused is no marker added.
      if (length <= 0 || !tracker || !tracker->HasTrackableSet(data->Code)) {
        OnErrorData(data, WebExceptionStatus::UnknownError, "the preview marker set could not be added");
        return;
      }
      ShowCompletion(type);
    }));
  });
  events->Error.Add([this, self](const RequestDataPtr& data, WebExceptionStatus e, const std::string& message) {
    if (!self.expired()) OnErrorData(data, e, message);
  });
}

void QRCameraController::OnError(WebExceptionStatus, const std::string& message) {
  // The detailed message goes to the log alone; the user sees the same translated text for every
  // failure.
  Debug::LogError("[QR Camera] : Error " + message);
  if (PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/BAD_REQUEST"), Unlock());
}

void QRCameraController::OnErrorData(const RequestDataPtr&, WebExceptionStatus e, const std::string& message) {
  OnError(e, message);
}

}  // namespace arstage
