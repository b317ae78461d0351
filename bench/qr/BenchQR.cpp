// The QR scanner's costs against ZXing-cpp itself, on the same pixels in the same run.
//
//   BM_ZXingReadBarcodes       anchor: ZXing's ReadBarcodes on the 200 x 200 block (RGBX),
//                              QR only, try-harder and rotation, as an application would
//   BM_GrabAndDecode           the scanner's path: the block read out of the tracker's
//                              640 x 480 camera texture (controllable tracker), a fresh
//                              pixel array, the decoder service (goal: at most 1.1x anchor)
//   BM_GrabAndDecodeVision     the same from the vision tracker's camera picture (BGR)
//   BM_GrabBlock*              the block read alone: from the controllable tracker's
//                              texture, the vision tracker's picture, a 1280 x 960 camera
//   BM_*NoCode                 a block without a code: the scanner then also tries the
//                              inverted block, which the anchor does not
//   BM_MainThreadGrabFrame     the main thread's part of the one frame in a scan cycle that
//                              grabs: the scanner component's grab and hand-off to its worker
//                              (goal: under 0.2 ms); the other frames of the cycle test a flag
//   BM_MainThreadGrabFrameScaled  the same with a 1280 x 960 camera picture
//   BM_MainThreadIdleFrame     an engine frame while a scan waits or runs (scanner enabled)
//   BM_EngineFrame             anchor of the idle frame: the same engine frame, scanner off
#include <benchmark/benchmark.h>

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "ar/tracker/ARCameraTracker.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "platform/qr/QRImageWriter.h"
#include "platform/qr/ZXingQRDecoder.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/vision/Synthetic.h"
#include "platform/vision/VisionTracker.h"
#include "qr/QRCodeManager.h"
#include "support/GoalRow.h"

using namespace arstage;

namespace {

const char* kPayload = "https://localhost:8443/cms/qr/?id=MrnIGReezYhuVtpDCUkzsQ==";

// A camera picture (BGR) of clutter with the code, `side` pixels, in the middle.
cv::Mat CameraPicture(bool withCode, int width = 640, int height = 480) {
  cv::Mat frame = vision::MakeBackground(5, width, height);
  if (!withCode) return frame;
  QRImageOptions o;
  o.modulePixels = 4;
  auto img = MakeQRImage(kPayload, o);
  cv::Mat gray(img->height, img->width, CV_8UC1, img->gray.data()), code, scaled;
  cv::cvtColor(gray, code, cv::COLOR_GRAY2BGR);
  const int side = 170 * width / 640;
  cv::resize(code, scaled, cv::Size(side, side), 0, 0, cv::INTER_AREA);
  scaled.copyTo(frame(cv::Rect((width - side) / 2, (height - side) / 2, side, side)));
  return frame;
}

CameraTexture Texture(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  CameraTexture t;
  t.width = rgba.cols;
  t.height = rgba.rows;
  t.rgba.assign(rgba.datastart, rgba.dataend);
  return t;
}

struct Setup {
  std::shared_ptr<ControllableTracker> tracker = std::make_shared<ControllableTracker>();
  std::shared_ptr<IQRReader> reader;
  std::vector<uint8_t> blockTopDown;  // the anchor's pixels (RGBX)
  explicit Setup(bool withCode, int width = 640, int height = 480) {
    tracker->Start();
    tracker->SetCameraTexture(Texture(CameraPicture(withCode, width, height)));
    QRReaderOptions o;
    o.autoRotate = true;
    o.tryInverted = true;
    reader = ZXingQRDecoderService().CreateReader(o);
    std::vector<uint8_t> bottomUp;
    tracker->ReadCameraBlock(CameraBlockSpec{}, bottomUp);
    blockTopDown.resize(bottomUp.size());
    const size_t row = 200 * 4;
    for (int y = 0; y < 200; ++y) std::memcpy(&blockTopDown[y * row], &bottomUp[(199 - y) * row], row);
  }
};

ZXing::DecodeHints AnchorHints() {
  ZXing::DecodeHints h;
  h.setFormats(ZXing::BarcodeFormat::QRCode);
  h.setTryHarder(true);
  h.setTryRotate(true);
  return h;
}

void RawZXing(benchmark::State& state, bool withCode) {
  Setup s(withCode);
  const auto hints = AnchorHints();
  size_t found = 0;
  for (auto _ : state) {
    auto results =
        ZXing::ReadBarcodes(ZXing::ImageView(s.blockTopDown.data(), 200, 200, ZXing::ImageFormat::RGBX), hints);
    found += results.size();
    benchmark::DoNotOptimize(results);
  }
  if (withCode && found != static_cast<size_t>(state.iterations()))
    state.SkipWithError("the anchor did not read the code");
}

void GrabAndDecode(benchmark::State& state, const TrackerService& tracker, IQRReader& reader, bool withCode) {
  std::vector<uint8_t> tex;
  size_t found = 0;
  for (auto _ : state) {
    tracker.ReadCameraBlock(CameraBlockSpec{}, tex);
    const auto* first = reinterpret_cast<const Color32*>(tex.data());
    auto pixels = std::make_shared<const std::vector<Color32>>(first, first + 200 * 200);
    QRDecodeResult r = reader.Decode(*pixels, 200, 200, RowOrder::BottomUp);
    found += r.found && r.text == kPayload;
    benchmark::DoNotOptimize(r);
  }
  if (withCode && found != static_cast<size_t>(state.iterations()))
    state.SkipWithError("the scanner did not read the code");
}

void BM_ZXingReadBarcodes(benchmark::State& state) { RawZXing(state, true); }
void BM_ZXingReadBarcodesNoCode(benchmark::State& state) { RawZXing(state, false); }

void BM_GrabAndDecode(benchmark::State& state) {
  Setup s(true);
  GrabAndDecode(state, *s.tracker, *s.reader, true);
}
void BM_GrabAndDecodeNoCode(benchmark::State& state) {
  Setup s(false);
  GrabAndDecode(state, *s.tracker, *s.reader, false);
}
void GrabBlock(benchmark::State& state, const TrackerService& tracker) {
  std::vector<uint8_t> tex;
  for (auto _ : state) {
    tracker.ReadCameraBlock(CameraBlockSpec{}, tex);
    const auto* first = reinterpret_cast<const Color32*>(tex.data());
    auto pixels = std::make_shared<const std::vector<Color32>>(first, first + 200 * 200);
    benchmark::DoNotOptimize(pixels);
  }
}
void BM_GrabBlock(benchmark::State& state) {
  Setup s(true);
  GrabBlock(state, *s.tracker);
}
void BM_GrabBlockScaled(benchmark::State& state) {
  Setup s(true, 1280, 960);
  GrabBlock(state, *s.tracker);
}
void BM_GrabBlockVision(benchmark::State& state) {
  VisionTracker vision;
  cv::Mat bgr = CameraPicture(true);
  vision.ProcessFrame(bgr.data, bgr.cols, bgr.rows, bgr.step);
  GrabBlock(state, vision);
}
void BM_GrabAndDecodeVision(benchmark::State& state) {
  Setup s(true);
  VisionTracker vision;
  cv::Mat bgr = CameraPicture(true);
  vision.Start();
  vision.ProcessFrame(bgr.data, bgr.cols, bgr.rows, bgr.step);
  GrabAndDecode(state, vision, *s.reader, true);
}

// An engine with the preload scene's camera object: tracker camera, tracker component and
// the scanner on it, the controllable tracker showing the code.
struct ScannerApp {
  Engine engine;
  std::shared_ptr<ControllableTracker> tracker = std::make_shared<ControllableTracker>();
  QRCodeManager* manager = nullptr;
  explicit ScannerApp(bool scanning, int width = 640, int height = 480) {
    engine.services().Set<TrackerService>(tracker);
    engine.services().Set<IQRDecoderService>(std::make_shared<ZXingQRDecoderService>());
    tracker->SetCameraTexture(Texture(CameraPicture(true, width, height)));
    SceneManager::Register("bench", 0, [this, scanning](Scene&) {
      GameObject* cam = GameObject::Create("ARCamera");
      cam->AddComponent<Camera>();
      cam->AddComponent<ARCameraTracker>();
      manager = cam->AddComponent<QRCodeManager>();
      manager->set_enabled(scanning);
    });
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("bench"));
    engine.Tick();
    engine.Tick();
  }
};

void BM_MainThreadGrabFrame(benchmark::State& state) {
  ScannerApp app(true);
  for (auto _ : state) {
    // The worker takes the newest block; a decode still running just finishes.
    if (!app.manager->GrabAndDecode()) state.SkipWithError("nothing to grab");
  }
}

void BM_MainThreadGrabFrameScaled(benchmark::State& state) {
  ScannerApp app(true, 1280, 960);
  for (auto _ : state)
    if (!app.manager->GrabAndDecode()) state.SkipWithError("nothing to grab");
}

void BM_MainThreadIdleFrame(benchmark::State& state) {
  ScannerApp app(true);
  app.manager->StopWork();  // a scan is in flight: every frame only tests the flag
  app.manager->set_enabled(true);
  for (auto _ : state) app.engine.Tick();
}

void BM_EngineFrame(benchmark::State& state) {
  ScannerApp app(false);
  for (auto _ : state) app.engine.Tick();
}

BENCHMARK(BM_ZXingReadBarcodes)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GrabAndDecode)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GrabAndDecodeVision)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GrabBlock)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GrabBlockVision)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GrabBlockScaled)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_ZXingReadBarcodesNoCode)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_GrabAndDecodeNoCode)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_MainThreadGrabFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_MainThreadGrabFrameScaled)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_MainThreadIdleFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Keeps each benchmark's best time per iteration so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;  // microseconds
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const double t = r.GetAdjustedRealTime();
      auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Get(const std::string& name) const {
    auto it = times.find(name);
    return it == times.end() ? 0 : it->second;
  }
};

// The figures with goals, each against its anchor in interleaved rounds (medians), so a
// busy machine slows both sides alike.
template <typename F>
double MicrosPerCall(F&& f, int calls) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / calls;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void GoalRows() {
  Setup s(true);
  const auto hints = AnchorHints();
  std::vector<uint8_t> tex;
  auto anchor = [&] {
    auto r = ZXing::ReadBarcodes(ZXing::ImageView(s.blockTopDown.data(), 200, 200, ZXing::ImageFormat::RGBX), hints);
    benchmark::DoNotOptimize(r);
  };
  auto ours = [&] {
    s.tracker->ReadCameraBlock(CameraBlockSpec{}, tex);
    const auto* first = reinterpret_cast<const Color32*>(tex.data());
    auto pixels = std::make_shared<const std::vector<Color32>>(first, first + 200 * 200);
    QRDecodeResult r = s.reader->Decode(*pixels, 200, 200, RowOrder::BottomUp);
    benchmark::DoNotOptimize(r);
  };
  ScannerApp app(true);
  auto grabFrame = [&] { app.manager->GrabAndDecode(); };
  std::vector<double> a, o, g;
  for (int round = 0; round < 15; ++round) {
    a.push_back(MicrosPerCall(anchor, 100));
    o.push_back(MicrosPerCall(ours, 100));
    g.push_back(MicrosPerCall(grabFrame, 100));
  }
  const double ma = Median(a), mo = Median(o), mg = Median(g);
  bench::GoalRow("QR scan: grab of the 200x200 block from the 640x480 camera texture + decode",
                 bench::Fmt("%.1f us", mo), bench::Fmt("ZXing ReadBarcodes on the same pixels %.1f us", ma), mo / ma,
                 "at most 1.1x", mo / ma <= 1.1);
  bench::GoalRow("QR scan: main thread's work in a frame while scanning (the grab frame: grab + hand-off)",
                 bench::Fmt("%.1f us", mg), bench::Fmt("the decode it hands off (ZXing) %.1f us", ma), mg / ma,
                 "under 0.2 ms", mg < 200);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    const double x = reporter.Get(a), y = reporter.Get(b);
    return y > 0 ? x / y : 0.0;
  };
  if (reporter.Get("BM_ZXingReadBarcodes") > 0) {
    std::printf(
        "best of 5, per block: ZXing ReadBarcodes %.1f us; grab + decode %.1f us (%.3fx); "
        "from the vision tracker %.3fx\n",
        reporter.Get("BM_ZXingReadBarcodes"), reporter.Get("BM_GrabAndDecode"),
        ratio("BM_GrabAndDecode", "BM_ZXingReadBarcodes"), ratio("BM_GrabAndDecodeVision", "BM_ZXingReadBarcodes"));
    std::printf(
        "the grab alone: %.1f us from the texture, %.1f us from the vision tracker, %.1f us from a 1280x960 "
        "camera (%.3fx, %.3fx, %.3fx the anchor decode)\n",
        reporter.Get("BM_GrabBlock"), reporter.Get("BM_GrabBlockVision"), reporter.Get("BM_GrabBlockScaled"),
        ratio("BM_GrabBlock", "BM_ZXingReadBarcodes"), ratio("BM_GrabBlockVision", "BM_ZXingReadBarcodes"),
        ratio("BM_GrabBlockScaled", "BM_ZXingReadBarcodes"));
    std::printf("block without a code: ZXing %.1f us, grab + decode with the inverted trial %.1f us (%.2fx)\n",
                reporter.Get("BM_ZXingReadBarcodesNoCode"), reporter.Get("BM_GrabAndDecodeNoCode"),
                ratio("BM_GrabAndDecodeNoCode", "BM_ZXingReadBarcodesNoCode"));
    std::printf(
        "main thread while scanning: grab frame %.1f us, %.1f us from a 1280x960 camera; other frames %.2f us "
        "(%.3fx an engine frame without the scanner)\n",
        reporter.Get("BM_MainThreadGrabFrame"), reporter.Get("BM_MainThreadGrabFrameScaled"),
        reporter.Get("BM_MainThreadIdleFrame"), ratio("BM_MainThreadIdleFrame", "BM_EngineFrame"));
  }
  GoalRows();
  benchmark::Shutdown();
  return 0;
}
