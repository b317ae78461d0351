#pragma once
// The QR scanner: an app-wide component on the camera that renders the camera view.
// After every frame that camera renders, unless a scan is waiting or running, it waits
// half a second (the first scan after StartWork does not wait, unless the last grab was
// less than half a second ago), grabs a 200 x 200 block from the middle of the tracker's camera
// picture scaled to 640 x 480, and hands it to its decoder worker. A decoded text comes
// back on the main thread through OnQRScanFinished.
//
// Threads: one worker thread, one decode at a time. It reads the grabbed pixels (a
// fresh array per grab, so nothing writes what it reads), keeps the text it decoded and
// clears the scanning flag when done; the event is raised through the engine's
// main-thread queue.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ar/MarkerController.h"
#include "engine/Event.h"
#include "engine/UI.h"
#include "engine/services/QRDecoder.h"
#include "shell/Singleton.h"

namespace arstage {

class ARCameraTracker;

// A closing marker session restarts scanning through IQRCodeWork.
class QRCodeManager : public Singleton<QRCodeManager>, public IQRCodeWork {
 public:
  QRCodeManager();
  ~QRCodeManager() override;

  static constexpr int W_ = 640, H_ = 480, BlockWidth_ = 200;

  // Raised on the main thread with each decoded text.
  Event<const std::string&> OnQRScanFinished;

  // The next rendered frame starts a scan, grabbing at once (see above).
  void StartWork() override;
  // No new scan starts; the pending wait-and-grab stops. A decode already running on
  // the worker still finishes (and its result is still raised).
  void StopWork();

  // State, for tests and benchmarks.
  bool IsScanning() const;
  std::string KeyTxt() const;
  int PosX() const { return PosX_; }
  int PosY() const { return PosY_; }
  // The pixels of the last grabbed block, rows from the bottom.
  static std::shared_ptr<const std::vector<Color32>> ColorBuffer();
  const Texture2D& Tex() const { return Tex_; }
  // Grabs the block now, as the wait-and-grab does after its wait, and hands it to the
  // worker; false when there is nothing to grab (no main camera, tracker or picture).
  bool GrabAndDecode();

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  bool WantsUpdate() const override { return false; }

 private:
  struct Shared;
  void OnPostRender();
  Routine WaitAndGrab(float seconds);
  void Grab();
  bool GrabBlock();
  void StartDecode();
  void StopWorker();

  static inline std::shared_ptr<const std::vector<Color32>> ColorBuffer_;
  std::shared_ptr<IQRReader> BarReader_;
  Texture2D Tex_;
  int PosX_ = 0, PosY_ = 0;
  static constexpr float kScanInterval = 0.5f;
  RoutineHandle Task_ = 0;
  bool ScanAtOnce_ = true;
  float LastGrab_ = -kScanInterval;
  ARCameraTracker* ARTracker_ = nullptr;

  std::shared_ptr<Shared> shared_;
  HandlerId renderSub_ = 0;
};

}  // namespace arstage
