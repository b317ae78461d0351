// The desktop's own services: the desktop's opener, its network state, share sheet and
// web view, libcurl's URL parser and the camera tracker.
#include <spawn.h>
#include <sys/wait.h>

#include "app/AppSetup.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "platform/desktop/DesktopShareSheet.h"
#include "platform/desktop/DesktopWebView.h"
#include "platform/net/DesktopReachability.h"
#include "platform/url/CurlUrlParser.h"
#include "platform/vision/VisionTracker.h"

extern char** environ;

namespace arstage {

namespace {
// Records every address and, when asked, opens it with the desktop's opener. The address
// is passed as one argument (no shell), so it cannot turn into a command.
class DesktopUrlOpener : public RecordingUrlOpener {
 public:
  explicit DesktopUrlOpener(bool launch) : launch_(launch) {}
  void Open(const std::string& url) override {
    RecordingUrlOpener::Open(url);
    if (!launch_) return;
    pid_t pid;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      Debug::LogWarning("No desktop opener for " + url);
  }

 private:
  bool launch_;
};
}  // namespace

void InstallHostServices(Engine& engine, const AppConfig& config) {
  auto& s = engine.services();
  s.urlOpener = std::make_shared<DesktopUrlOpener>(config.openUrlsOnDesktop);
  if (config.realReachability) s.reachability = std::make_shared<DesktopReachability>();
  s.Set<IShareSheet>(std::make_shared<DesktopShareSheet>(config.openUrlsOnDesktop));
  s.Set<IWebViewFactory>(std::make_shared<DesktopWebViewFactory>(engine));
  s.Set<IUrlParser>(std::make_shared<CurlUrlParser>());
}

std::shared_ptr<TrackerService> MakeCameraTracker(Engine& engine, const AppConfig& config,
                                                  const TrackerSettings& tracker) {
  VisionTrackerConfig vc;
  vc.settings = tracker;
  vc.cameras = config.cameras;
  // A video file or a folder plays on through the session's stops and starts.
  vc.keepFilePosition = true;
  // A recording plays at the rate it was taken, on the engine's clock (a virtual one too).
  vc.clock = [&clock = engine.clock()] { return clock.Now(); };
  vc.folderFps = config.cameraFps;
  // Content is fitted to a marker 320 units wide (a picture or video on a 640-pixel marker
  // is 320 units across): the default print, 100 mm wide, spans 320 units.
  vc.settings.unitsPerMetre = kMarkerUnitsPerMetre;
  return std::make_shared<VisionTracker>(vc);
}

}  // namespace arstage
