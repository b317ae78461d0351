// The arstage player: runs the engine loop on the real clock from the first scene, draws
// its view every frame and, when given a script, plays it and exits with its result.
//
// Output: the developer log goes to stdout (at or above --log-level, unless --quiet);
// stderr carries only the outcome: "script passed", or one line saying why the run
// failed. Exit status 0 when the script passes or the run ends normally (a camera source
// that ends ends the run), 1 when the script fails or a settings file or camera source
// cannot be used, 2 for a bad command line, 3 when the view cannot be drawn or written.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "app/AppSetup.h"
#include "app/PlayerView.h"
#include "app/ScriptRunner.h"
#include "app/Version.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "engine/services/LinkReceiver.h"
#include "platform/link/LinkBridge.h"
#include "platform/render/GlContext.h"
#include "platform/vision/CameraProbe.h"
#include "platform/vision/VisionTracker.h"
#include "platform/window/AppWindow.h"
#include "server/client/BuildSettings.h"

using namespace arstage;

namespace {

constexpr int kScriptFailed = 1;
constexpr int kBadInput = 1;
constexpr int kBadCommandLine = 2;
constexpr int kNoView = 3;

int Fail(int status, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "arstage: %s\n", why.c_str());
  return status;
}

bool ParseSize(const std::string& text, int& w, int& h) {
  int a = 0, b = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 16 || b < 16 || a > 8192 || b > 8192) return false;
  w = a;
  h = b;
  return true;
}

// The developer log's threshold: "debug" shows every line, "info" the plain log lines and
// up, then warnings and errors only.
int Threshold(const std::string& level) {
  if (level == "debug") return -1000;
  if (level == "warning") return static_cast<int>(LogLevel::Warning);
  if (level == "error") return static_cast<int>(LogLevel::Error);
  return static_cast<int>(LogLevel::Log);
}

// A count of seconds: a finite decimal number above 0 (not -1, nan, inf or 1e400, which
// would leave the run without an end).
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(begin, &end);
      if (text.empty() || end != begin + text.size() || errno == ERANGE || !std::isfinite(v) || v <= 0)
        return text + " is not a number of seconds above 0";
      return std::string();
    },
    "SECONDS");

int Run(int argc, char** argv) {
  CLI::App cli{"ARStage Player"};
  cli.set_version_flag("--version", VersionLine("arstage"), "print the version and exit");
  std::string script, dataDir, cacheDir, assetsDir, picturesDir, captureDir, record, view, logLevel = "info";
  double maxSeconds = 0;
  int captureEvery = 0;
  double cameraFps = 0;
  bool virtualClock = false, quiet = false, openUrls = false, headless = false;
  std::vector<std::string> cameras;
  std::string openLink;
  // A later option overrides an earlier one (scripts pass their defaults first).
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  cli.add_option("--script", script, "JSON script of steps to play");
  cli.add_option("--data-dir", dataDir, "private data directory (kept between runs)");
  cli.add_option("--cache-dir", cacheDir, "temporary cache directory");
  cli.add_option("--assets", assetsDir, "assets folder (localisation tables, demo content)");
  cli.add_option("--max-seconds", maxSeconds, "stop after this many seconds when no script is given")->check(kSeconds);
  cli.add_flag("--virtual-clock", virtualClock, "run frames as fast as possible on a virtual clock");
  cli.add_flag("--quiet", quiet, "do not print the developer log");
  cli.add_option("--log-level", logLevel, "the developer log's threshold: debug, info (default), warning or error")
      ->check(CLI::IsMember({"debug", "info", "warning", "error"}));
  cli.add_flag("--open-urls", openUrls, "open addresses and shared pictures with the desktop's opener");
  cli.add_option("--pictures-dir", picturesDir, "the photo gallery's folder (default: your pictures directory)");
  cli.add_option("--camera", cameras,
                 "camera source for the vision tracker (video file, image folder, /dev/videoN, synthetic:...); "
                 "repeatable")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cli.add_option("--camera-fps", cameraFps,
                 "play a folder of pictures at N pictures a second, as a camera delivers them (default: one "
                 "picture per player frame); a video file plays at its own timestamps")
      ->check(CLI::Range(0.1, 1000.0));
  cli.add_option("--capture-dir", captureDir,
                 "write PNG captures of the view and captures.jsonl here (screen changes, contents first shown, "
                 "user captures)");
  cli.add_option("--capture-every", captureEvery, "also capture every K-th frame while a camera screen is open")
      ->check(CLI::PositiveNumber);
  cli.add_option("--record", record, "record the view as a video (FILE.mp4)");
  cli.add_option("--view", view, "the view's size WxH (default: the camera picture's size)");
  cli.add_flag("--headless", headless, "no window, even when a display is there");
  cli.add_option("--open-link", openLink,
                 "hand a link (a deep link) to the player running on --data-dir, or start one with it");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0.
    return cli.exit(e) == 0 ? 0 : kBadCommandLine;
  }

  int viewW = 0, viewH = 0;
  if (!view.empty() && !ParseSize(view, viewW, viewH))
    return Fail(kBadCommandLine, "--view " + view + " is not WxH (16 to 8192 pixels each way)");
  if (captureEvery > 0 && captureDir.empty()) return Fail(kBadCommandLine, "--capture-every needs --capture-dir");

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
  // This run draws: the GL driver loads meanwhile the settings, fonts and services are set up.
  GlContext::PrepareOffscreen();

  Debug::SetEcho(false);
  const int threshold = Threshold(logLevel);
  if (!quiet)
    Debug::SetSink([threshold](const LogLine& line) {
      if (static_cast<int>(line.level) < threshold) return;
      std::string text = Debug::Format(line);
      std::fprintf(stdout, "%s\n", text.c_str());
    });
  BuildSettings::Set(settings);

  EngineOptions options;
  options.virtualClock = virtualClock;
  options.persistentDataPath = dataDir;
  options.temporaryCachePath = cacheDir.empty() ? (dataDir.empty() ? "" : dataDir + "/../cache") : cacheDir;
  Engine engine(options);
  AppConfig config;
  config.dataDir = engine.persistentDataPath();
  config.cacheDir = engine.temporaryCachePath();
  config.assetsDir = assetsDir;
  config.openUrlsOnDesktop = openUrls;
  config.picturesDir = picturesDir;
  config.cameras = cameras;
  config.cameraFps = cameraFps;
  config.headless = headless;
  InstallPlatformServices(engine, config);

  PlayerView playerView(engine);
  PlayerViewOptions viewOptions;
  viewOptions.width = viewW;
  viewOptions.height = viewH;
  viewOptions.captureDir = captureDir;
  viewOptions.captureEvery = captureEvery;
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
  double end = maxSeconds > 0 ? engine.clock().Now() + maxSeconds : -1;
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
