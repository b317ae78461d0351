#pragma once
// The heart of the marker camera screen. It listens to the tracker's marker events, turns
// a recognised image into a marker code (through the server list, or offline through the
// history), picks the one content to show, records the pick in the history, locks the
// session on that marker with the driver for the content's type, has the file fetched,
// and hands it to the placement (MarkerTransform). The content's FullScreen and
// StayVisible flags and whether the marker is tracked decide whether it stays on the
// marker, goes full screen or is closed. Content can also be opened without scanning:
// from the history, a stamp-rally campaign or reward (screen parameters), or a QR code.
//
// One marker at a time: while one is locked, other markers are ignored. Closing pauses
// the tracker for 1.5 seconds before scanning goes on.
//
// Around shown content (MarkerControllerInteractive.cpp): the tap (interactive follow-up
// items, or on to the stamp rally), the play reports, the capture button's rules, the
// error messages and the quick-launch notices.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/IDriver.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/UI.h"
#include "engine/services/TrackerService.h"
#include "engine/services/WebExceptionStatus.h"
#include "server/client/RequestData.h"
#include "shell/ParameterType.h"

namespace arstage {

class ARCameraTracker;
class ContentEntity;
class MarkerEntity;
class MarkerTransform;
class StampModeController;
struct ContentData;
struct MainInfoData;

// What the session needs of the screen's QR scanner: it starts scanning again when a
// session closes (when the scanner component is enabled). The scanner implements it.
class IQRCodeWork {
 public:
  virtual ~IQRCodeWork() = default;
  virtual void StartWork() = 0;
};

class MarkerController : public Component {
 public:
  static constexpr float NORMAL_LAUNCH_TRIGGER_TIME_ = 15.0f;
  static constexpr float CLOSE_PAUSE_SECONDS = 1.5f;

  // Scene-supplied.
  IDriver* m_VideoDriver = nullptr;
  IDriver* m_ModelDriver = nullptr;
  IDriver* m_ObjDriver = nullptr;
  IDriver* m_AudioDriver = nullptr;
  IDriver* m_ImageDriver = nullptr;
  IDriver* m_TextDriver = nullptr;
  IDriver* m_UrlDriver = nullptr;
  GameObject* m_CanvasScan = nullptr;    // the scan animation layer, shown while nothing is locked
  GameObject* m_CanvasMenu = nullptr;    // the menu layer, shown while nothing is locked
  GameObject* m_CanvasMarker = nullptr;  // controls of shown content, shown while locked
  Button* m_BtnBack = nullptr;
  Button* m_BtnCapture = nullptr;
  CanvasGroup* m_QuickLaunchCanvas = nullptr;
  CanvasGroup* m_QuickLaunchWarningCanvas = nullptr;
  std::vector<Button*> m_BtnNormalLaunchPopups;
  MarkerTransform* m_MarkerTransform = nullptr;
  StampModeController* m_StampController = nullptr;

  // Events (each holds a do-nothing handler from creation).
  Event<const std::string&, const std::string&, float> ProgressChanged{
      [](const std::string&, const std::string&, float) {}};
  Event<> ContentClosed{[] {}};
  Event<> ShowInteractive{[] {}};
  Event<bool> IsLock{[](bool) {}};

  // ---- for other components (the QR scanner, the hint layer) ----
  bool IsLockOnMarker() const;
  bool IsTrackerPause() const { return IsPause_; }
  // Opens the marker of a QR code, always full screen; true when the detection was taken.
  bool OnQRCodeDetected(const std::string& code);
  void ResetTracker();
  void PauseTracker();
  void OnCloseButton();

  // ---- the session ----
  void Initialized(bool isUpdate, const std::shared_ptr<ContentEntity>& data);
  void OnFound(const Trackable& trackable);
  void OnUpdate(const Trackable& trackable);
  void OnLost(const Trackable& trackable);
  bool OnMarkerDetected(const std::string& code, bool isLocal, bool isTracked);
  void Lock(const std::string& code, const std::shared_ptr<ContentData>& contentData, const std::string& markerType,
            const std::optional<std::string>& campaign);
  void UpdateDisplay(bool isTracked);
  std::shared_ptr<ContentData> GetContentData(const std::string& code, int32_t contentId);
  std::optional<std::vector<std::shared_ptr<ContentData>>> GetInteractiveData(const std::string& code);
  void OnFinished(const RequestDataPtr& data, const std::optional<std::string>& campaign);
  void CloseMarker();
  void CheckClose(const std::string& code);

  // ---- around shown content ----
  void ShowInteractiveMenu(const std::string& code, Vector2 markerSize,
                           const std::vector<std::shared_ptr<ContentData>>& interactiveData);
  void PlayInteractive(const std::string& code, Vector2 markerSize,
                       const std::vector<std::shared_ptr<ContentData>>& interactiveData, int index);
  void HideContentemporary();
  void ShowContenttemporary();
  void OnPlayError(const std::string& errorMessage);
  void OnLoadError(const RequestDataPtr& data, WebExceptionStatus type, const std::string& message);
  void SetCaptureButton(bool isEnable);
  void ToggleQuickLaunchCanvas(bool enable);
  void ShowQuickLaunchWarning();
  void ShowNormalLaunchPopup();

  // State, for tests and the screen.
  const std::shared_ptr<MarkerEntity>& ServerData() const { return ServerData_; }
  ParameterType GetParameterType() const { return ParameterType_; }
  const std::optional<std::string>& ParameterCode() const { return ParameterCode_; }
  const std::optional<std::string>& ParameterCampaign() const { return ParameterCampaign_; }
  int32_t ParameterFrame() const { return ParameterFrame_; }
  bool ParameterBackToStampScene() const { return ParameterBackToStampScene_; }
  bool ForceLockScreen() const { return ForceLockScreen_; }
  const RequestEventArgsPtr& ContentRequest() const { return ContentRequest_; }
  const std::shared_ptr<ContentData>& CurrentMutijumpContent() const { return CurrentMutijumpContent_; }
  GameObject* InstanceDriver() const { return InstanceDriver_; }
  bool IsInitialized() const { return initialized_; }

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void LockMarkerFromHistoryOrStamp();
  std::optional<std::string> GetCodeFromImage(const std::string& name) const;
  std::shared_ptr<ContentData> ChooseLocalContent(const std::string& code, const std::optional<std::string>& campaign);
  std::shared_ptr<ContentData> ChooseServerContent(const std::string& code, const std::optional<std::string>& campaign);
  void CloseContent();
  void AfterShown(const std::shared_ptr<ContentData>& content, const std::optional<std::string>& campaign,
                  bool isInteractive);
  void OnShown(const std::shared_ptr<ContentData>& content, const std::optional<std::string>& campaign);
  void ContentClick(const std::string& code, Vector2 markerSize,
                    const std::optional<std::vector<std::shared_ptr<ContentData>>>& items, bool isInteractive,
                    const std::optional<std::string>& campaign);
  void PlayReport(const std::string& code, const std::shared_ptr<ContentData>& content,
                  const std::optional<std::string>& campaign);
  void StoreReturnFromCapture();
  bool IsDriver(IDriver* d) const;
  IDriver* Locked() const;
  std::shared_ptr<MainInfoData> ServerInfo(const std::string& code) const;
  int32_t ClientOf(const std::string& code) const;

  std::shared_ptr<MarkerEntity> ServerData_;
  ARCameraTracker* Tracker_ = nullptr;
  GameObject* InstanceDriver_ = nullptr;
  ParameterType ParameterType_ = ParameterType::None;
  bool ParameterBackToStampScene_ = false;
  std::optional<std::string> ParameterCode_;
  std::optional<std::string> ParameterCampaign_;
  int32_t ParameterFrame_ = 0;
  bool ForceLockScreen_ = false;
  bool IsPause_ = false;
  RequestEventArgsPtr ContentRequest_;
  std::shared_ptr<ContentData> CurrentMutijumpContent_;
  std::shared_ptr<ContentData> requestedContent_;  // the content of the running fetch

  bool initialized_ = false;
  // The image of the found event being handled (the shown marker's name in the view).
  std::optional<std::string> foundImage_;
  // The newest QR code read before the list was in; opened once it is.
  std::optional<std::string> pendingQRCode_;
  SubscriptionBag trackerEvents_;
  SubscriptionBag quickLaunch_;
  HandlerId captureHandler_ = 0;
  // Callbacks of requests and popups may come after the screen is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace arstage
