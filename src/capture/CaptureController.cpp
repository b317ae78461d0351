/*
 * Carries a picture from the button press to the share scene. CaptureClick, or
 * CheckPhotoPermission on a grant, reaches DoCapture, which switches touches off and raises a flag
 * on the screenshot taker. The taker's event later brings the texture to ScreenShot, where the
 * storage permission is settled before the Save routine writes the temporary PNG and loads the
 * share scene. A failed shot, write or permission switches touches back on; after a successful
 * save that is left to OnDisable.
 */
#include "capture/CaptureController.h"

#include "capture/CameraScreenshotTaker.h"
#include "capture/CaptureFiles.h"
#include "capture/EZGallery.h"
#include "drivers/AudioSourceComponent.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "shell/GlobalManager.h"
#include "shell/PopupScreenManager.h"
#include "shell/startup/StartupFlow.h"

namespace arstage {

namespace {
const std::string& StoragePermission() {
  static const std::string name = PermissionName(Permission::ExternalStorageWrite);
  return name;
}
IPermissionService& Permissions() { return *Engine::Current()->services().permissions; }
}  // namespace

void CaptureController::OnEnable() {
  if (!m_CSST) m_CSST = FindObjectOfType<CameraScreenshotTaker>(true);
  if (m_CSST) {
    m_CSST->m_ContentRoot = m_ContentRoot;
    shot_ = Subscription(m_CSST->OnScreenshotTaken, [this](const std::shared_ptr<Texture2D>& t) { ScreenShot(t); });
    failed_ = Subscription(m_CSST->OnScreenshotFailed, [this](const std::string&) {
      // Nothing to save: the screen takes touches again.
      SetInput(true);
    });
  } else {
    Debug::LogError("Capture: no screenshot taker on the AR camera");
  }
  saved_ = Subscription(EZGallery::OnSaveFinished, [](const std::string& result) { Debug::Log("Save : " + result); });
}

void CaptureController::OnDisable() {
  // Cleared only while it is still this screen's root: another screen using the same taker may
  // have set its own since, and that one must stay.
  if (m_CSST && m_CSST->m_ContentRoot == m_ContentRoot) m_CSST->m_ContentRoot = nullptr;
  shot_.Reset();
  failed_.Reset();
  saved_.Reset();
  // The event system outlives this screen: what was switched off for the capture is on
  // again on the next one.
  SetInput(true);
  saving_ = false;
}

// inputOff_ records that this controller did the switching, so an event system that was already
// off before the capture is not turned on here. A second call with false finds the system disabled
// and keeps the flag.
void CaptureController::SetInput(bool on) {
  EventSystem* es = EventSystem::current();
  if (!on) {
    if (es && es->enabled()) {
      es->set_enabled(false);
      inputOff_ = true;
    }
    return;
  }
  if (inputOff_ && es) es->set_enabled(true);
  inputOff_ = false;
}

void CaptureController::CaptureClick() {
  if (AndroidPermissionHelper::GetIsDeniedForever(StoragePermission())) {
    ShowErrorMessage();
    return;
  }
  DoCapture();
}

void CaptureController::DoCapture() {
  if (!m_CSST) {
    Debug::LogError("Capture: no screenshot taker on the AR camera");
    return;
  }
  Debug::Log("Capture");
  SetInput(false);
  m_CSST->NeedScreenshot_ = true;
  if (m_Fade)
    if (auto* shutter = m_Fade->GetComponent<AudioSourceComponent>()) shutter->Play();
}

void CaptureController::ScreenShot(const std::shared_ptr<Texture2D>& texture) {
  PreviewScreenshot_ = texture;
  if (AndroidPermissionHelper::GetIsDeniedForever(StoragePermission())) {
    ShowErrorMessage();
    return;
  }
  if (Permissions().HasPermission(Permission::ExternalStorageWrite)) {
    StartSaving();
    return;
  }
  AndroidPermissionHelper::SetIsDeniedForever(StoragePermission(), false);
  // The answer may come after the object is destroyed or the screen is left. The weak reference is
  // tested first because isActiveAndEnabled already goes through this.
  std::weak_ptr<GameObject> self = gameObject()->weak();
  Permissions().Request(Permission::ExternalStorageWrite, [this, self](PermissionAnswer a) {
    if (self.expired() || !isActiveAndEnabled()) return;
    if (a == PermissionAnswer::Granted) return StartSaving();
    if (a == PermissionAnswer::DeniedForever) AndroidPermissionHelper::SetIsDeniedForever(StoragePermission(), true);
    ShowErrorMessage();
  });
}

void CaptureController::StartSaving() {
  // A second picture arriving while the first is being written or waits out SHARE_DELAY starts no
  // further routine.
  if (saving_) return;
  saving_ = true;
  StartRoutine(Save());
}

Routine CaptureController::Save() {
  co_await EndOfFrame{};
  const std::string path = CaptureFiles::TemporaryScreenshotPath();
  std::string error;
  // The null test comes first because WritePng takes a reference. A missing picture leaves error
  // empty, hence the fallback text in the log.
  if (!PreviewScreenshot_ || !CaptureFiles::WritePng(*PreviewScreenshot_, path, &error)) {
    Debug::LogError("Capture: the picture cannot be written to " + path + ": " +
                    (error.empty() ? "no picture" : error));
    saving_ = false;
    SetInput(true);
    co_return;
  }
  co_await WaitForSeconds(SHARE_DELAY);
  saving_ = false;
  if (GlobalManager::Instance)
    GlobalManager::Instance->LoadSceneWithParameters(GlobalManager::SCENE_SHARE, true, false, MakeParameters({}));
}

void CaptureController::ShowErrorMessage() {
  SetInput(true);
  if (PopupScreenManager::Instance)
    PopupScreenManager::Instance->ShowMessage(LocalizationManager::GetTranslation("ERROR/PHOTO_PERMISSION"));
}

// Only the exact text "true" counts as a grant; "True" is a refusal. A grant takes a new picture
// instead of saving an earlier one.
void CaptureController::CheckPhotoPermission(const std::string& permissionWasGranted) {
  if (permissionWasGranted == "true")
    DoCapture();
  else
    ShowErrorMessage();
}

}  // namespace arstage
