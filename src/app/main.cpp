// The arstage player: runs the engine loop on the real clock from the first scene and,
// when given a script, plays it and exits with its result.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "app/AppSetup.h"
#include "app/ScriptRunner.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/services/LinkReceiver.h"
#include "platform/link/LinkBridge.h"

using namespace arstage;

int main(int argc, char** argv) {
  CLI::App cli{"ARStage Player"};
  std::string script, dataDir, cacheDir, assetsDir;
  double maxSeconds = 0;
  bool virtualClock = false, quiet = false, openUrls = false;
  std::vector<std::string> cameras;
  std::string openLink;
  cli.add_option("--script", script, "JSON script of steps to play");
  cli.add_option("--data-dir", dataDir, "private data directory (kept between runs)");
  cli.add_option("--cache-dir", cacheDir, "temporary cache directory");
  cli.add_option("--assets", assetsDir, "assets folder (localisation tables, demo content)");
  cli.add_option("--max-seconds", maxSeconds, "stop after this many seconds when no script is given");
  cli.add_flag("--virtual-clock", virtualClock, "run frames as fast as possible on a virtual clock");
  cli.add_flag("--quiet", quiet, "do not print the developer log");
  cli.add_flag("--open-urls", openUrls, "open addresses with the desktop's opener");
  cli.add_option("--camera", cameras, "camera source for the vision tracker (video file, image folder, /dev/videoN, synthetic:...); repeatable");
  cli.add_option("--open-link", openLink,
                 "hand a link (a deep link) to the player running on --data-dir, or start one with it");
  CLI11_PARSE(cli, argc, argv);
  if (!openLink.empty() && !dataDir.empty()) {
    std::string why;
    if (LinkBridge::Send(dataDir, openLink, &why)) {
      std::fprintf(stderr, "link handed to the running player\n");
      return 0;
    }
  }

  Debug::SetEcho(!quiet);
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
  config.cameras = cameras;
  InstallPlatformServices(engine, config);
  if (!SceneManager::LoadSceneImmediate("00.preload")) {
    std::fprintf(stderr, "the first scene could not be loaded\n");
    return 1;
  }

  LinkBridge links;
  std::string linkError;
  if (!links.Listen(engine, engine.persistentDataPath(), &linkError)) Debug::LogWarning("Links from outside are off: " + linkError);
  if (!openLink.empty()) LinkReceiver::Of(engine.services()).Deliver(openLink);

  if (!script.empty()) {
    ScriptRunner runner(engine);
    bool ok = runner.RunFile(script);
    std::fprintf(stderr, ok ? "script passed\n" : "script failed: %s\n", runner.error().c_str());
    return ok ? 0 : 1;
  }
  double end = maxSeconds > 0 ? engine.clock().Now() + maxSeconds : -1;
  while (end < 0 || engine.clock().Now() < end) engine.Tick();
  return 0;
}
