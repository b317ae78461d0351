#pragma once
// The markerless camera screen's session: the content browser opens it with one item
// whose file is already cached; the controller locks that item, has its driver show it
// through the content root, and anchors it on the floor in front of the camera. A tap on
// the camera view (not on a control) re-anchors it where the camera now looks. Closing
// returns to the markerless menu.
//
// Screen parameters (written by the content browser), in order: content type (text),
// item code (text), the content (std::shared_ptr<ContentData>), the cached file's path
// (text), display name (text), whether the file was cached and unchanged (bool), video
// frame to start at (int64_t), kind of the item (text, "markerless_condition").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drivers/IDriver.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/UI.h"
#include "engine/services/TrackerService.h"
#include "shell/SceneData.h"

namespace arstage {

class ARCameraTracker;
class MarkerTransform;
struct ContentData;

class MarkerlessController : public Component {
 public:
  // Scene-supplied.
  IDriver* m_VideoDriver = nullptr;
  IDriver* m_ModelDriver = nullptr;
  IDriver* m_ObjDriver = nullptr;
  IDriver* m_AudioDriver = nullptr;
  IDriver* m_ImageDriver = nullptr;
  IDriver* m_TextDriver = nullptr;
  IDriver* m_UrlDriver = nullptr;
  GameObject* m_TouchText = nullptr;  // the hint that a tap places the content again
  Button* m_BtnCapture = nullptr;
  MarkerTransform* m_MarkerTransform = nullptr;

  // Bound to the close button too.
  void OnClose();
  void ResetObjectPosition();
  void StartDriver(const std::string& contentType, const std::string& code, const std::string& name,
                   const std::shared_ptr<ContentData>& data, const std::string& path, bool isLocal, int32_t frame,
                   const std::string& markerType);

  const std::string& LockCode() const { return LockCode_; }
  // Re-anchorings so far (the first placement included).
  int Anchorings() const { return anchorings_; }
  void SetCaptureButton(bool isEnable);

 protected:
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void OnUpdate(const Trackable& trackable);
  void StoreReturnFromCapture();
  IDriver* Locked() const;

  ARCameraTracker* ArTracker_ = nullptr;
  std::string LockCode_;
  ParameterList parameters_;
  Subscription anchorUpdates_;
  HandlerId captureHandler_ = 0;
  int anchorings_ = 0;
  bool anchorPending_ = false;
  bool multiTouch_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace arstage
