#include "app/AppSetup.h"

#include "engine/Resources.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "ar/tracker/ARCameraTracker.h"
#include "drivers/AudioSourceComponent.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/InstallPaths.h"
#include "engine/Services.h"
#include "engine/services/AudioOutput.h"
#include "platform/analytics/LocalAnalyticsClient.h"
#include "platform/crypto/OpenSslCipher.h"
#include "platform/desktop/DesktopGallery.h"
#include "platform/desktop/DesktopShareSheet.h"
#include "platform/desktop/DesktopWebView.h"
#include "platform/localization/TableLocalization.h"
#include "platform/net/DesktopReachability.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/push/ServerPushClient.h"
#include "platform/qr/ZXingQRDecoder.h"
#include "platform/text/FontLibrary.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/url/CurlUrlParser.h"
#include "platform/vision/VisionTracker.h"
#include "scenes/Scenes.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/RequestTransport.h"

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

std::string DefaultAssetsDir() { return install::Find("assets", ARSTAGE_ASSETS_DIR); }

const float kMarkerUnitsPerMetre = 3200.0f;

void InstallPlatformServices(Engine& engine, const AppConfig& config) {
  auto& s = engine.services();
  std::string data = config.dataDir.empty() ? engine.persistentDataPath() : config.dataDir;
  std::string assets = config.assetsDir.empty() ? DefaultAssetsDir() : config.assetsDir;
  Resources::SetRoot((std::filesystem::path(assets) / "resources").string());
  s.prefs = std::make_shared<FilePreferenceStore>(data + "/prefs.json");
  s.localization = std::make_shared<TableLocalization>(std::filesystem::path(assets) / "localization",
                                                       std::filesystem::path(data) / "language.txt");
  s.urlOpener = std::make_shared<DesktopUrlOpener>(config.openUrlsOnDesktop);
  if (config.realReachability) s.reachability = std::make_shared<DesktopReachability>();
  s.Set<IAnalyticsClient>(std::make_shared<LocalAnalyticsClient>(data + "/analytics-queue.jsonl"));
  // Push messages come from the content server's environment (the reference server's push
  // service on the desktop).
  ServerPushConfig push;
  push.apiRoot = [] { return APIString::API_ROOT(); };
  push.commonFields = [] { return RequestTransport::CommonFields(); };
  push.http.ExtraCaFile = BuildSettings::Current().extraCaFile;
  push.http.AllowPlainHttpLoopback = BuildSettings::Current().plainHttpLoopback;
  push.http.LowSpeedSeconds = 0;  // a poll is silent while it waits, by design
  push.deviceId = s.app.deviceUniqueIdentifier;
  s.Set<IPushClient>(std::make_shared<ServerPushClient>(engine, push));
  s.Set<IGalleryPlugin>(std::make_shared<DesktopGallery>(engine, config.picturesDir));
  s.Set<IShareSheet>(std::make_shared<DesktopShareSheet>(config.openUrlsOnDesktop));
  s.Set<IWebViewFactory>(std::make_shared<DesktopWebViewFactory>(engine));
  s.Set<AudioOutput>(config.soundDevice ? AudioOutput::CreateDefault() : AudioOutput::CreateSilent());
  s.Set<IQRDecoderService>(std::make_shared<ZXingQRDecoderService>());
  s.Set<ICipher>(std::make_shared<OpenSslCipher>());
  s.Set<IUrlParser>(std::make_shared<CurlUrlParser>());
  TrackerSettings tracker;
  tracker.maxMarkerSets = static_cast<int>(BuildSettings::Current().markerLimits.maxMarkerSets);
  tracker.maxMarkers = static_cast<int>(BuildSettings::Current().markerLimits.maxMarkers);
  if (config.cameras.empty()) {
    s.Set<TrackerService>(std::make_shared<ControllableTracker>(tracker));
  } else {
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
    s.Set<TrackerService>(std::make_shared<VisionTracker>(vc));
  }
  s.app.version = ARSTAGE_APP_VERSION;
#ifdef ARSTAGE_DEBUG_BUILD
  s.app.isDebugBuild = true;
#else
  s.app.isDebugBuild = false;
#endif
  s.app.textResources["commit"] = ARSTAGE_GIT_REVISION;
  InstallFontService();
  RegisterAllScenes(config.startFlow);
}

}  // namespace arstage
