// The player in a browser's page: the same app as the desktop program (main.cpp), on the
// page's canvas and its animation frames. Its command line, files and environment come
// from the runner's hook when a runner drives the page (platform/web/WebPage.h), and its
// data and cache folders are kept in the browser's IndexedDB, so a reload finds them.
//
// Output as on the desktop: the developer log on stdout (the page's console), the outcome
// on stderr and, with a runner, to the hook's exit with the desktop program's status.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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
#include "platform/web/WebPage.h"
#include "server/client/BuildSettings.h"

using namespace arstage;

namespace {

// What the page is built with (the page's data file, see src/app/CMakeLists.txt).
constexpr const char* kAssetsDir = "/app/assets";
constexpr const char* kSettingsFile = "/app/config/build-settings.json";
// The view's pixels per CSS pixel at most: a phone's display at 3 would make a view of
// 1170x2532 for a 390x844 page, nine times the pixels to draw and read back for little to
// see; twice the CSS size is as sharp as the screens' art is.
constexpr double kMaxPixelRatio = 2.0;
constexpr int kMaxSide = 4096;

struct WebPlayer {
  PlayerOptions options;
  bool hooked = false;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<PlayerView> view;
  std::unique_ptr<ScriptRunner> runner;
  double end = -1;  // --max-seconds
  bool fixedView = false;
  bool ended = false;
};

WebPlayer* g_player = nullptr;

// The run's end: the outcome line on stderr, and to the runner.
void End(int status, const std::string& line) {
  std::fflush(stdout);
  if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
  webpage::StopFrameLoop();
  if (g_player) g_player->ended = true;
  webpage::HookExit(status, line);
}

int Fail(int status, const std::string& why) {
  End(status, "arstage: " + why);
  return status;
}

// The view's size for the canvas as the page lays it out.
void ViewSizeForCanvas(int& w, int& h) {
  const webpage::CanvasBox box = webpage::Canvas();
  const double ratio = std::min(box.pixelRatio > 0 ? box.pixelRatio : 1.0, kMaxPixelRatio);
  w = std::clamp(static_cast<int>(std::lround(box.width * ratio)), 16, kMaxSide);
  h = std::clamp(static_cast<int>(std::lround(box.height * ratio)), 16, kMaxSide);
}

void Finish(int status, const std::string& outcome) {
  WebPlayer& p = *g_player;
  std::string error;
  if (!p.view->Finish(&error) && status == 0) return (void)Fail(kPlayerNoView, error);
  if (status == 0 && !p.view->Error().empty()) return (void)Fail(kPlayerNoView, p.view->Error());
  End(status, outcome);
}

void Frame() {
  WebPlayer& p = *g_player;
  if (p.ended) return;
  try {
    // The page was resized or turned: the screen follows the canvas (unless --view fixed it).
    if (!p.fixedView) {
      int w = 0, h = 0;
      ViewSizeForCanvas(w, h);
      if (w != p.view->Width() || h != p.view->Height()) {
        std::string why;
        if (p.view->Resize(w, h, &why)) {
          webpage::SetCanvasPixels(w, h);
          Screen::SetResolution(w, h);
          p.engine->input().SetDeviceOrientation(w > h ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait);
        }
      }
    }
    if (p.runner) {
      if (p.runner->Resume()) {
        p.engine->Tick();
        return;
      }
      const bool passed = p.runner->passed();
      const std::string error = p.runner->error();
      p.runner.reset();
      if (!passed) return Finish(kPlayerScriptFailed, "script failed: " + error);
      return Finish(0, "script passed");
    }
    if (p.end >= 0 && p.engine->clock().Now() >= p.end) return Finish(0, "");
    p.engine->Tick();
  } catch (const std::exception& e) {
    Fail(kPlayerScriptFailed, e.what());
  }
}

// The runner's files and environment, before anything reads them.
bool ApplyHook(const webpage::RunHook& hook, std::string* why) {
  for (const auto& [path, text] : hook.files) {
    std::error_code ec;
    const std::filesystem::path file(path);
    if (!file.is_absolute()) {
      *why = "the runner's file " + path + " is not an absolute path";
      return false;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) {
      *why = "cannot write the runner's file " + path;
      return false;
    }
  }
  for (const auto& [name, value] : hook.env) setenv(name.c_str(), value.c_str(), 1);
  return true;
}

// Without a runner the page is the player of whoever opened it: its server is the one
// that served the page.
void ServeFromPageOrigin(BuildSettings& settings, const std::string& origin) {
  for (EnvironmentAddresses* env : {&settings.production, &settings.development}) {
    env->apiBase = origin + "/";
    env->cmsBase = origin + "/cms/";
    env->siteBase = origin + "/site/";
  }
}

std::string PageOrigin() {
  const char* origin = std::getenv("ARSTAGE_PAGE_ORIGIN");
  return origin ? origin : "";
}

int Start() {
  const webpage::RunHook hook = webpage::ReadRunHook();
  std::string why;
  if (!ApplyHook(hook, &why)) return Fail(kPlayerBadInput, why);

  std::vector<std::string> args{"arstage"};
  args.insert(args.end(), hook.args.begin(), hook.args.end());
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  g_player = new WebPlayer();
  WebPlayer& p = *g_player;
  p.hooked = hook.present;
  PlayerOptions& o = p.options;
  const PlayerOptionsResult parsed = ParsePlayerOptions(static_cast<int>(argv.size()), argv.data(), o);
  if (!parsed.run) {
    std::string message = parsed.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (!parsed.toStderr) std::fputs(parsed.message.c_str(), stdout);
    End(parsed.status, parsed.toStderr ? message : "");
    return parsed.status;
  }
  if (!o.record.empty()) return Fail(kPlayerNoView, "--record: video recording is not available in the browser");

  const char* env = std::getenv("ARSTAGE_SETTINGS");
  const std::string settingsPath = env && *env ? env : kSettingsFile;
  BuildSettings settings;
  if (!BuildSettings::LoadFile(settingsPath, settings, &why)) return Fail(kPlayerBadInput, why);
  if (!p.hooked && !PageOrigin().empty()) ServeFromPageOrigin(settings, PageOrigin());

  const std::string root = webpage::PersistentRoot();
  if (o.dataDir.empty()) o.dataDir = root + "/data";
  if (o.cacheDir.empty()) o.cacheDir = root + "/cache";
  if (o.assetsDir.empty()) o.assetsDir = kAssetsDir;
  int viewW = o.viewWidth, viewH = o.viewHeight;
  p.fixedView = viewW > 0;
  if (!p.fixedView) ViewSizeForCanvas(viewW, viewH);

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
  options.pacedByCaller = true;
  options.persistentDataPath = o.dataDir;
  options.temporaryCachePath = o.cacheDir;
  p.engine = std::make_unique<Engine>(options);
  Engine& engine = *p.engine;
  AppConfig config;
  config.dataDir = engine.persistentDataPath();
  config.cacheDir = engine.temporaryCachePath();
  config.assetsDir = o.assetsDir;
  config.picturesDir = o.picturesDir.empty() ? o.dataDir + "/Pictures" : o.picturesDir;
  config.cameras = o.cameras;
  config.cameraFps = o.cameraFps;
  config.headless = true;
  InstallPlatformServices(engine, config);

  p.view = std::make_unique<PlayerView>(engine);
  PlayerViewOptions viewOptions;
  viewOptions.width = viewW;
  viewOptions.height = viewH;
  viewOptions.captureDir = o.captureDir;
  viewOptions.captureEvery = o.captureEvery;
  viewOptions.framesPerSecond = engine.targetFrameRate();
  viewOptions.present = true;
  if (!p.view->Start(viewOptions, &why)) return Fail(kPlayerNoView, why);
  if (p.hooked && !o.captureDir.empty())
    p.view->OnCaptureWritten([](const std::string& name, const std::string& path, const std::string& line) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      webpage::HookWriteFile(name, bytes.data(), bytes.size());
      webpage::HookAppendText("captures.jsonl", line);
    });
  webpage::SetCanvasPixels(viewW, viewH);
  Screen::SetResolution(viewW, viewH);
  webpage::AttachInput(engine.input(), [](int& w, int& h) {
    w = Screen::width();
    h = Screen::height();
  });
  // Written back to IndexedDB a second after the last change at the latest, and when the
  // page is hidden or left.
  webpage::StartPersistence(1.0);

  if (!SceneManager::LoadSceneImmediate("00.preload"))
    return Fail(kPlayerScriptFailed, "the first scene could not be loaded");

  if (!o.script.empty()) {
    p.runner = std::make_unique<ScriptRunner>(engine);
    p.runner->SetPacing(false);
    if (hook.touch) {
      // The runner touches the page itself: the tap arrives through the page's touch events.
      ScriptRunner::Tapper tapper;
      tapper.tap = [](Vector2 point) {
        const webpage::CanvasBox box = webpage::Canvas();
        const double x = box.left + point.x / Screen::width() * box.width;
        const double y = box.top + (1.0 - point.y / Screen::height()) * box.height;
        webpage::HookTouch(x, y);
      };
      tapper.ended = [] { return webpage::TouchesEnded(); };
      p.runner->SetTapper(std::move(tapper));
    }
    if (!p.runner->StartFile(o.script)) return Fail(kPlayerScriptFailed, "script failed: " + p.runner->error());
  } else if (o.maxSeconds > 0) {
    p.end = engine.clock().Now() + o.maxSeconds;
  }
  webpage::RunFrameLoop(Frame);
  return 0;
}

}  // namespace

int main() {
  // Library failures that slip past the checks end here as one line, never an abort.
  try {
    return Start();
  } catch (const std::exception& e) {
    return Fail(kPlayerScriptFailed, e.what());
  } catch (...) {
    return Fail(kPlayerScriptFailed, "unexpected failure");
  }
}
