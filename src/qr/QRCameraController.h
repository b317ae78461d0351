#pragma once
// QR routing on the marker camera screen. It switches the app-wide scanner on and off
// with the screen, the "QRCODE_ENABLE_2" preference and the marker session's lock, and
// routes each decoded text: the app's own codes open their marker full screen, preview
// codes add preview content after a question, other web addresses are offered to the
// system's browser after a question. While one code is handled, scanning pauses.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/GameObject.h"
#include "engine/services/WebExceptionStatus.h"
#include "qr/QRMarkerSession.h"
#include "qr/QRPayload.h"
#include "server/client/RequestData.h"

namespace arstage {

class ContentEntity;
class ProgressCanvas;
class QRCodeManager;

class QRCameraController : public Component {
 public:
  QRMarkerSession* m_MarkerController = nullptr;
  GameObject* m_QRFrame = nullptr;             // drawn on the camera view while scanning is on
  ProgressCanvas* m_ProgressCanvas = nullptr;  // brings a preview's marker set into the tracker

  static constexpr const char* QR_ID_ = kQRIdKey;
  static constexpr const char* QR_TYPE_MARKER_ = "marker_condition";

  // A QR code is being handled. Setting it to its current value does nothing; true
  // logs "Pause QR" and stops scanning; false restarts scanning and resets the tracker.
  bool IsLockOnQRCode() const { return IsLock_; }
  void set_IsLockOnQRCode(bool value);

  // The scanner's result (main thread).
  void OnQRScanFinished(const std::string& result);
  QRType CheckQRType(const std::string& result);
  static std::optional<std::map<std::string, std::string>> GetQueries(const std::string& parametersString);
  static std::optional<std::string> GetDecryptedCode(const std::string& str);
  void CheckPreview(const std::string& code, const std::string& type);
  void OnAddPreview(const std::shared_ptr<ContentEntity>& markerData, const std::string& type, const std::string& code);
  void OnError(WebExceptionStatus e, const std::string& message);
  void OnErrorData(const RequestDataPtr& data, WebExceptionStatus e, const std::string& message);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  void EnableQR();
  void DisableQR();
  bool QRPreference() const;
  // A question can be asked now (no other message is up).
  bool CanAsk() const;
  void ShowCompletion(const std::string& type);
  std::function<void()> Unlock();

  bool IsLock_ = false;
  // The newest text read before the session was ready; routed once it is.
  std::optional<std::string> pending_;
  HandlerId readySub_ = 0;
  HandlerId lockSub_ = 0;
  QRMarkerSession* lockSource_ = nullptr;
  HandlerId scanSub_ = 0;
  QRCodeManager* scanSource_ = nullptr;
};

}  // namespace arstage
