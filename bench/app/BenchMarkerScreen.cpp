// The main thread's cost of one frame on the marker screen while the demo video plays on
// a tracked marker: the whole player (vision tracker on a camera clip, the marker session,
// the video driver, the reference server's content on loopback) and the view drawn
// offscreen at the camera picture's size (640x480) through the GL renderer.
//
//   BM_MarkerScreenFrame   one engine frame: tracker poll and optical flow, the session,
//                          the video's new picture, the view composed and drawn
//   BM_CameraPictureOnly   the anchor: the camera picture alone uploaded and drawn 1:1
//
// Every frame measured carries a new picture of the video (the clock moves on by one
// video frame per frame); the count of those that did is printed and part of the goal.
// Goal: the frame under 4 ms of the 16.7 ms a 60 Hz frame has. The figure is the median of
// interleaved rounds of both, so the anchor is measured in the same conditions.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ContentServer.h"
#include "app/AppSetup.h"
#include "app/PlayerView.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/ShownContent.h"
#include "platform/render/GlRenderer.h"
#include "server/client/BuildSettings.h"
#include "shell/GlobalManager.h"
#include "support/GoalRow.h"

using namespace arstage;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 640, kH = 480;

struct Player {
  fs::path dir;
  std::unique_ptr<refserver::ContentServer> server;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<PlayerView> view;
  std::unique_ptr<GlRenderer> anchorRenderer;
  std::vector<uint8_t> picture = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 120);
  uint64_t pictureVersion = 0;
  std::string error;

  bool Fail(const std::string& why) {
    error = why;
    return false;
  }

  bool Build() {
    dir = fs::temp_directory_path() / ("arstage-bench-app-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path content = ARSTAGE_DEMO_CONTENT;
    if (!fs::exists(content / "manifest.json")) return Fail("no demo content in " + content.string());
    // The camera: the demo video marker held in view for a long while.
    const std::string clip = (dir / "clip.mp4").string();
    const std::string make = std::string("'") + ARSTAGE_DEMO_MEDIA + "' clip --out '" + clip +
                             "' --lead 30 --visible 4000 --gap 0 '" + (content / "markers/m_video.png").string() +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return Fail("the camera clip could not be made");

    refserver::ServerOptions options;
    options.ContentDir = content;
    options.Tls = false;
    options.CertDir = dir / "certs";
    server = std::make_unique<refserver::ContentServer>(options);
    if (!server->Start(&error)) return false;
    BuildSettings s;
    EnvironmentAddresses env{server->BaseUrl(), server->BaseUrl() + "cms/", server->BaseUrl() + "site/"};
    s.production = s.development = env;
    s.apiKey = "$2a$10$0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
    s.qrCipherKey = "arstage-dev-key!";
    s.qrCipherIv = "3141592653589793";
    s.plainHttpLoopback = true;
    BuildSettings::Set(s);

    EngineOptions eo;
    eo.virtualClock = true;  // frames back to back: the figure is the frame's own cost
    eo.persistentDataPath = (dir / "data").string();
    eo.temporaryCachePath = (dir / "cache").string();
    engine = std::make_unique<Engine>(eo);
    AppConfig config;
    config.dataDir = eo.persistentDataPath;
    config.cacheDir = eo.temporaryCachePath;
    config.startFlow = false;
    config.realReachability = false;
    config.soundDevice = false;
    config.cameras = {clip};
    InstallPlatformServices(*engine, config);
    view = std::make_unique<PlayerView>(*engine);
    PlayerViewOptions vo;
    vo.width = kW;
    vo.height = kH;
    if (!view->Start(vo, &error)) return false;
    if (!SceneManager::LoadSceneImmediate("00.preload")) return Fail("no first scene");
    GlobalManager::Instance->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false);
    auto playing = [] {
      for (const ShownContent& c : ShownContents::All())
        if (c.content == "C_VIDEO") return true;
      return false;
    };
    if (!engine->RunUntil(playing, 120)) return Fail("the video did not come up on the marker (no marker session?)");
    engine->RunFor(1.0);  // the video plays and the placement has settled
    // The video's own frame rate, from how often its picture changes at the engine's rate.
    int changes = 0;
    uint64_t last = VideoPictureVersion();
    const int ticks = 2 * engine->targetFrameRate();
    for (int i = 0; i < ticks; ++i) {
      engine->Tick();
      const uint64_t v = VideoPictureVersion();
      changes += v != last;
      last = v;
    }
    if (changes == 0) return Fail("the video shows no new pictures");
    videoFrameSeconds = std::max(1.0 / engine->targetFrameRate(), 2.0 / changes);
    lastVideoVersion = last;
    anchorRenderer = GlRenderer::CreateOffscreen(kW, kH, &error);
    return anchorRenderer != nullptr;
  }

  // The frame in full: GL's drawing of it finished too. The clock is moved on by one
  // video frame between frames (not timed), so that every frame measured carries a new
  // picture of the video to decode, upload and draw, as a frame on the device does when
  // the video's frame rate is the display's. Frames that did not are counted.
  void Frame() {
    if (auto* clock = engine->virtualClock()) clock->Skip(videoFrameSeconds - 1.0 / engine->targetFrameRate());
    engine->Tick();
    view->FinishDrawing();
    const uint64_t version = VideoPictureVersion();
    ++frames;
    if (version != 0 && version != lastVideoVersion) ++framesWithNewPicture;
    lastVideoVersion = version;
  }

  // The version of the video surface's picture in the last frame drawn (0: none shown).
  uint64_t VideoPictureVersion() const {
    uint64_t v = 0;
    for (const SurfaceItem& s : view->LastDrawList().surfaces) v = std::max(v, s.texture.version);
    return v;
  }
  uint64_t lastVideoVersion = 0;
  long frames = 0, framesWithNewPicture = 0;
  double videoFrameSeconds = 1.0 / 30;

  void PictureOnly() {
    DrawList list;
    list.background.id = 1;
    list.background.version = ++pictureVersion;  // a new camera picture every frame
    list.background.width = kW;
    list.background.height = kH;
    list.background.rgba = picture.data();
    anchorRenderer->Render(list);
    anchorRenderer->Finish();
  }

  ~Player() {
    view.reset();
    engine.reset();
    if (server) server->Stop();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Player* Shared() {
  static std::unique_ptr<Player> player = [] {
    auto p = std::make_unique<Player>();
    p->Build();
    return p;
  }();
  return player.get();
}

void BM_MarkerScreenFrame(benchmark::State& state) {
  Player* p = Shared();
  if (!p->error.empty()) return state.SkipWithError(p->error.c_str());
  const long frames0 = p->frames, fresh0 = p->framesWithNewPicture;
  for (auto _ : state) p->Frame();
  state.counters["shown"] = static_cast<double>(ShownContents::All().size());
  state.counters["new_video_picture"] =
      double(p->framesWithNewPicture - fresh0) / double(std::max(1L, p->frames - frames0));
}
BENCHMARK(BM_MarkerScreenFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_CameraPictureOnly(benchmark::State& state) {
  Player* p = Shared();
  if (!p->error.empty()) return state.SkipWithError(p->error.c_str());
  for (auto _ : state) p->PictureOnly();
}
BENCHMARK(BM_CameraPictureOnly)->Iterations(300)->Unit(benchmark::kMillisecond);

template <typename F>
double MedianMs(int n, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::nth_element(t.begin(), t.begin() + n / 2, t.end());
  return t[n / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  Player* p = Shared();
  bool met = false;
  if (p->error.empty()) {
    // Interleaved rounds: each figure the median over its frames of every round.
    std::vector<double> frame, anchor;
    const long frames0 = p->frames, fresh0 = p->framesWithNewPicture;
    for (int round = 0; round < 5; ++round) {
      frame.push_back(MedianMs(60, [&] { p->Frame(); }));
      anchor.push_back(MedianMs(60, [&] { p->PictureOnly(); }));
    }
    std::sort(frame.begin(), frame.end());
    std::sort(anchor.begin(), anchor.end());
    const double f = frame[2], a = anchor[2];
    const long frames = p->frames - frames0, fresh = p->framesWithNewPicture - fresh0;
    std::printf(
        "frames with a new video picture: %ld of %ld (video at %.0f pictures/s, the clock moved on by one "
        "picture per frame)\n",
        fresh, frames, 1.0 / p->videoFrameSeconds);
    // A figure of frames that mostly reused the last picture would leave out the decode
    // and upload it is meant to hold.
    const bool fair = fresh * 10 >= frames * 9;
    bench::GoalRow("marker screen frame, video on a tracked marker, new video picture each frame, drawn 640x480",
                   bench::Fmt("%.2f ms (%ld of %ld frames with a new picture)", f, fresh, frames),
                   bench::Fmt("camera picture drawn alone %.2f ms", a), a > 0 ? f / a : 0,
                   "under 4 ms of the 16.7 ms frame", f < 4.0 && fair);
    met = f < 4.0 && fair;
  } else {
    std::fprintf(stderr, "bench_app: %s\n", p->error.c_str());
  }
  benchmark::Shutdown();
  return met ? 0 : 1;
}
