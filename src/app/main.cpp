// The arstage player: runs the engine loop on the real clock from the first scene, draws
// its view every frame and, when given a script, plays it and exits with its result.
//
// Output: the developer log goes to stdout (at or above --log-level, unless --quiet);
// stderr carries only the outcome: "script passed", or one line saying why the run
// failed. Exit status 0 when the script passes or the run ends normally (a camera source
// that ends ends the run), 1 when the script fails or a settings file or camera source
// cannot be used, 2 for a bad command line, 3 when the view cannot be drawn or written.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppSetup.h"
#include "app/PlayerOptions.h"
#include "app/PlayerView.h"
#include "app/ScriptRunner.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "engine/services/LinkReceiver.h"
#include "platform/link/LinkBridge.h"
#include "platform/vision/CameraProbe.h"
#include "platform/vision/VisionTracker.h"
#include "platform/window/AppWindow.h"
#include "server/client/BuildSettings.h"

using namespace arstage;

namespace {

constexpr int kScriptFailed = kPlayerScriptFailed;
constexpr int kBadInput = kPlayerBadInput;
constexpr int kNoView = kPlayerNoView;

int Fail(int status, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "arstage: %s\n", why.c_str());
  return status;
}

int Run(int argc, char** argv) {
  PlayerOptions o;
  const PlayerOptionsResult parsed = ParsePlayerOptions(argc, argv, o);
  if (!parsed.run) {
    std::fputs(parsed.message.c_str(), parsed.toStderr ? stderr : stdout);
    return parsed.status;
  }
  std::string& script = o.script;
  std::string &dataDir = o.dataDir, &cacheDir = o.cacheDir, &picturesDir = o.picturesDir;
  const std::string &captureDir = o.captureDir, &record = o.record;
  const std::vector<std::string>& cameras = o.cameras;
  const std::string& openLink = o.openLink;
  const bool headless = o.headless;
  int viewW = o.viewWidth, viewH = o.viewHeight;

  // Everything the run depends on is checked before it starts.
  const char* env = std::getenv("ARSTAGE_SETTINGS");
  const std::string settingsPath = env && *env ? env : BuildSettings::BuiltInPath();
  BuildSettings settings;
  std::string why;
  if (!BuildSettings::LoadFile(settingsPath, settings, &why)) return Fail(kBadInput, why);
  for (const std::string& camera : cameras) {
    CameraProbe probe;
    if (!ProbeCameraSource(camera, probe, &why)) return Fail(kBadInput, why);
    if (viewW == 0) viewW = probe.width, viewH = probe.height;
  }
  if (viewW == 0) viewW = 540, viewH = 960;  // half the screen the UI is laid out for

  // Local files are addressed as "file://" + an absolute path: folders given relative to
  // where the player was started are made absolute here.
  auto absolute = [](std::string& dir) {
    std::error_code ec;
    if (!dir.empty()) dir = std::filesystem::absolute(dir, ec).lexically_normal().string();
  };
  absolute(dataDir);
  absolute(cacheDir);
  absolute(picturesDir);
  // A link for a player already running on this data folder is handed to it.
  if (!openLink.empty() && !dataDir.empty() && LinkBridge::Send(dataDir, openLink, &why)) {
    std::fprintf(stderr, "link handed to the running player\n");
    return 0;
  }

  Debug::SetEcho(false);
  const int threshold = LogThreshold(o.logLevel);
  if (!o.quiet)
    Debug::SetSink([threshold](const LogLine& line) {
      if (static_cast<int>(line.level) < threshold) return;
      std::string text = Debug::Format(line);
      std::fprintf(stdout, "%s\n", text.c_str());
    });
  BuildSettings::Set(settings);

  EngineOptions options;
  options.virtualClock = o.virtualClock;
  options.persistentDataPath = dataDir;
  options.temporaryCachePath = cacheDir.empty() ? (dataDir.empty() ? "" : dataDir + "/../cache") : cacheDir;
  Engine engine(options);
  AppConfig config;
  config.dataDir = engine.persistentDataPath();
  config.cacheDir = engine.temporaryCachePath();
  config.assetsDir = o.assetsDir;
  config.openUrlsOnDesktop = o.openUrls;
  config.picturesDir = picturesDir;
  config.cameras = cameras;
  config.cameraFps = o.cameraFps;
  config.headless = headless;
  InstallPlatformServices(engine, config);

  PlayerView playerView(engine);
  PlayerViewOptions viewOptions;
  viewOptions.width = viewW;
  viewOptions.height = viewH;
  viewOptions.captureDir = captureDir;
  viewOptions.captureEvery = o.captureEvery;
  viewOptions.recordPath = record;
  viewOptions.framesPerSecond = engine.targetFrameRate();
  if (!playerView.Start(viewOptions, &why)) {
    // Asked-for outputs must be written; without them the view is only a nicety.
    if (!captureDir.empty() || !record.empty()) return Fail(kNoView, why);
    Debug::LogWarning("View: not drawn: " + why);
  }

  // The phone's screen is the view: the UI is laid out for its size and proportions.
  Screen::SetResolution(viewW, viewH);

  // With a display (and not --headless), the view is shown in a window at the phone's
  // proportions every frame, and the window's mouse, touch and keys are the phone's.
  std::unique_ptr<AppWindow> window;
  std::vector<uint8_t> shown;
  if (!headless && AppWindow::DisplayAvailable()) {
    WindowOptions windowOptions;
    windowOptions.viewWidth = viewW;
    windowOptions.viewHeight = viewH;
    window = AppWindow::Open(windowOptions, &why);
    if (window)
      Debug::Log("Window: " + window->Describe());
    else
      Debug::LogWarning("Window: none: " + why);
  }
  if (window) {
    engine.onPreUpdate().Add([&] {
      window->PumpEvents(engine.input(), Screen::width(), Screen::height());
      if (auto turn = window->TakeTurn()) {
        // The simulated device turns: the screen and the view swap their sides.
        int w = playerView.Height(), h = playerView.Width();
        std::string error;
        if (playerView.Resize(w, h, &error)) {
          Screen::SetResolution(w, h);
          engine.input().SetDeviceOrientation(*turn);
          window->SetViewSize(w, h);
        } else {
          Debug::LogWarning("Window: the view cannot turn: " + error);
        }
      }
    });
    // After the view is drawn (the view hooked in first).
    engine.onRender().Add([&] {
      if (playerView.ReadPixels(shown)) window->Present(shown.data(), playerView.Width(), playerView.Height());
    });
  }
  auto windowClosed = [&window] { return window && window->closeRequested(); };

  if (!SceneManager::LoadSceneImmediate("00.preload"))
    return Fail(kScriptFailed, "the first scene could not be loaded");
  LinkBridge links;
  if (!links.Listen(engine, engine.persistentDataPath(), &why)) Debug::LogWarning("Links from outside are off: " + why);
  if (!openLink.empty()) LinkReceiver::Of(engine.services()).Deliver(openLink);

  // A camera source that has no more pictures ends the run, after its last picture is
  // shown (and captured).
  auto tracker = std::dynamic_pointer_cast<VisionTracker>(engine.services().Get<TrackerService>());
  auto cameraEnded = [tracker] { return tracker && tracker->SourceEnded(); };
  auto finish = [&](int status, const std::string& outcome) {
    std::string error;
    if (!playerView.Finish(&error) && status == 0) return Fail(kNoView, error);
    if (status == 0 && !playerView.Error().empty()) return Fail(kNoView, playerView.Error());
    std::fflush(stdout);
    if (!outcome.empty()) std::fprintf(stderr, "%s\n", outcome.c_str());
    return status;
  };

  if (!script.empty()) {
    ScriptRunner runner(engine);
    if (tracker || window) runner.StopWhen([&] { return cameraEnded() || windowClosed(); });
    if (!runner.RunFile(script)) return finish(kScriptFailed, "script failed: " + runner.error());
    if (runner.stopped()) return finish(0, windowClosed() ? "window closed" : "camera source ended");
    return finish(0, "script passed");
  }
  double end = o.maxSeconds > 0 ? engine.clock().Now() + o.maxSeconds : -1;
  while ((end < 0 || engine.clock().Now() < end) && !cameraEnded() && !windowClosed()) engine.Tick();
  return finish(0, cameraEnded() ? "camera source ended" : "");
}

}  // namespace

int main(int argc, char** argv) {
  // Library failures that slip past the checks end here as one line, never an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(kScriptFailed, e.what());
  } catch (...) {
    return Fail(kScriptFailed, "unexpected failure");
  }
}
