#include "qr/QRCodeManager.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "ar/tracker/ARCameraTracker.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/OutsideWork.h"
#include "engine/Services.h"
#include "engine/Time.h"

namespace arstage {

// What the main thread and the decoder worker share. The worker holds it by shared
// pointer and posts results through the engine's queue, so neither outlives the other.
struct QRCodeManager::Shared {
  std::atomic<bool> IsScanning_{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::shared_ptr<const std::vector<Color32>> job;  // the block waiting for the worker
  OutsideWork::Token out;                           // from a job handed over to its outcome
  std::shared_ptr<IQRReader> reader;
  bool stop = false;
  std::string KeyTxt_;
  std::shared_ptr<MainThreadQueue> queue;
  QRCodeManager* owner = nullptr;  // read and cleared on the main thread only
  std::thread thread;

  void Run(std::weak_ptr<Shared> self) {
    for (;;) {
      std::shared_ptr<const std::vector<Color32>> pixels;
      std::shared_ptr<IQRReader> r;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stop || job; });
        if (stop) return;
        pixels = std::move(job);
        job.reset();
        r = reader;
      }
      QRDecodeResult result;
      if (r)
        result = r->Decode(*pixels, BlockWidth_, BlockWidth_, RowOrder::BottomUp);
      else
        result.error = "no barcode decoder";
      if (result.found) {
        {
          std::lock_guard lock(mutex);
          KeyTxt_ = result.text;
        }
        Debug::Log("[QR] Decoded: " + result.text);
        std::string text = result.text;
        queue->Post([self, text] {
          auto s = self.lock();
          if (s && s->owner) s->owner->OnQRScanFinished.Raise(text);
        });
      } else if (!result.error.empty()) {
        Debug::LogError("[QR] Error " + result.error);
      }
      IsScanning_ = false;
      std::lock_guard lock(mutex);
      if (!job) out.Release();
    }
  }
};

QRCodeManager::QRCodeManager() : OnQRScanFinished([](const std::string&) {}), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

QRCodeManager::~QRCodeManager() { StopWorker(); }

void QRCodeManager::StopWorker() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->owner = nullptr;
  }
  shared_->wake.notify_all();
  if (shared_->thread.joinable()) shared_->thread.join();
  std::lock_guard lock(shared_->mutex);
  shared_->out.Release();  // a block left undecoded is not coming back
}

void QRCodeManager::Start() {
  QRReaderOptions options;
  options.autoRotate = true;
  options.tryInverted = true;
  if (auto service = Engine::Current()->services().Get<IQRDecoderService>())
    BarReader_ = service->CreateReader(options);
  if (!BarReader_) Debug::LogError("[QR] Error no barcode decoder service");
  Tex_.width = BlockWidth_;
  Tex_.height = BlockWidth_;
  Tex_.name = "QRBlock";
  Tex_.pixels.assign(static_cast<size_t>(BlockWidth_) * BlockWidth_ * 4, 0);
  // Centres the block in the scaled picture: (640 - 200) / 2 = 220 across and (480 - 200) / 2 =
  // 140 up or down.
  PosX_ = (W_ - BlockWidth_) / 2;
  PosY_ = (H_ - BlockWidth_) / 2;
  ARTracker_ = FindObjectOfType<ARCameraTracker>(true);
  {
    // Reader and queue must be in place before the thread starts, because the worker later uses
    // the queue without taking the lock.
    std::lock_guard lock(shared_->mutex);
    shared_->reader = BarReader_;
    shared_->queue = Engine::Current()->MainQueue();
  }
  std::weak_ptr<Shared> weak = shared_;
  shared_->thread = std::thread([s = shared_.get(), weak] { s->Run(weak); });
}

void QRCodeManager::OnEnable() {
  renderSub_ = Engine::Current()->onRender().Add([this] { OnPostRender(); });
}

void QRCodeManager::OnDisable() {
  if (Engine* e = Engine::Current()) e->onRender().Remove(renderSub_);
  renderSub_ = 0;
  // The engine stops the routines of a disabled component; the handle goes with them.
  Task_ = 0;
}

void QRCodeManager::OnDestroy() { StopWorker(); }

void QRCodeManager::StartWork() {
  shared_->IsScanning_ = false;
  ScanAtOnce_ = true;
}

void QRCodeManager::StopWork() {
  // Stopping the routine during its wait means it never reaches its own clearing of the flag, so
  // the gate set below stays shut.
  if (Task_) StopRoutine(Task_);
  Task_ = 0;
  shared_->IsScanning_ = true;
}

bool QRCodeManager::IsScanning() const { return shared_->IsScanning_; }

std::string QRCodeManager::KeyTxt() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->KeyTxt_;
}

std::shared_ptr<const std::vector<Color32>> QRCodeManager::ColorBuffer() { return ColorBuffer_; }

void QRCodeManager::OnPostRender() {
  if (!isActiveAndEnabled() || !shared_->thread.joinable()) return;
  // Only frames that this object's camera renders count.
  if (Camera* cam = GetComponent<Camera>(); cam && !cam->isActiveAndEnabled()) return;
  if (shared_->IsScanning_) return;
  shared_->IsScanning_ = true;
  // Scanning that starts (the screen is ready, a session closed) takes the picture in view
  // now: a code held up before is read at once, not half a second later. Scans stay at
  // least half a second apart.
  float wait = kScanInterval;
  if (std::exchange(ScanAtOnce_, false)) wait = std::max(0.0f, kScanInterval - (Time::time() - LastGrab_));
  if (wait > 0)
    Task_ = StartRoutine(WaitAndGrab(wait));
  else
    Grab();
}

Routine QRCodeManager::WaitAndGrab(float seconds) {
  co_await WaitForSeconds(seconds);
  Task_ = 0;
  Grab();
}

void QRCodeManager::Grab() {
  LastGrab_ = Time::time();
  if (!GrabAndDecode()) shared_->IsScanning_ = false;
}

bool QRCodeManager::GrabAndDecode() {
  Camera* main = Camera::main();
  if (!main || !main->isActiveAndEnabled()) return false;
  if (!ARTracker_) ARTracker_ = FindObjectOfType<ARCameraTracker>(true);
  if (!ARTracker_ || !GrabBlock()) return false;
  StartDecode();
  return true;
}

bool QRCodeManager::GrabBlock() {
  auto tracker = ARCameraTracker::Service();
  if (!tracker) return false;
  CameraBlockSpec spec;
  spec.scaledWidth = W_;
  spec.scaledHeight = H_;
  spec.x = PosX_;
  spec.y = PosY_;
  spec.width = BlockWidth_;
  spec.height = BlockWidth_;
  if (!tracker->ReadCameraBlock(spec, Tex_.pixels)) return false;
  ++Tex_.version;
  static_assert(sizeof(Color32) == 4 && std::is_trivially_copyable_v<Color32>);
  // Reads 200 x 200 pixels of 4 bytes, 160,000 bytes, which is the size Start gave the buffer.
  const auto* first = reinterpret_cast<const Color32*>(Tex_.pixels.data());
  ColorBuffer_ =
      std::make_shared<const std::vector<Color32>>(first, first + static_cast<size_t>(BlockWidth_) * BlockWidth_);
  return true;
}

void QRCodeManager::StartDecode() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->job = ColorBuffer_;
    if (!shared_->out.Held()) shared_->out = OutsideWork::Begin(OutsideWork::Pace::Stream);
  }
  shared_->wake.notify_one();
}

}  // namespace arstage
