#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/services/TrackerService.h"

namespace arstage {

class Engine;

struct AppConfig {
  std::string dataDir;             // private data directory (preferences, caches, history)
  std::string cacheDir;            // temporary cache directory
  std::string assetsDir;           // localisation tables, demo content
  bool openUrlsOnDesktop = false;  // hand opened addresses and shared files to xdg-open
  // The photo gallery's folder (an album is a folder in it); empty: the user's pictures
  // directory.
  std::string picturesDir;
  bool startFlow = true;         // the first scene runs the start-up flow
  bool realReachability = true;  // off: the controllable network state (tests)
  bool soundDevice = true;       // off: sound goes to the silent sink (tests)
  bool headless = false;         // no window, even when a display is there
  // Camera source specs for the vision tracker (a video file, a folder of images,
  // /dev/videoN, synthetic:...). Empty: the controllable tracker, driven by scripts.
  std::vector<std::string> cameras;
  // A folder of pictures plays at this many pictures a second (0: one per player frame); a
  // video file plays at its own timestamps either way.
  double cameraFps = 0;
};

// The vision tracker's scale: engine units per metre of a marker's printed size.
extern const float kMarkerUnitsPerMetre;
// The source tree's assets folder, as built in.
std::string DefaultAssetsDir();
// Installs the real platform services into the engine: file-backed preferences, the
// term tables, app facts of this build. Screens are registered too.
void InstallPlatformServices(Engine& engine, const AppConfig& config);

// What differs between the desktop and the browser (AppSetupDesktop.cpp, AppSetupWeb.cpp):
// the address opener, the network state, the share sheet, the web view and the URL parser.
void InstallHostServices(Engine& engine, const AppConfig& config);
// The tracker on the camera sources of config.cameras.
std::shared_ptr<TrackerService> MakeCameraTracker(Engine& engine, const AppConfig& config,
                                                  const TrackerSettings& tracker);

}  // namespace arstage
