#include "app/AppSetup.h"

#include "engine/Resources.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/InstallPaths.h"
#include "engine/Services.h"
#include "platform/analytics/LocalAnalyticsClient.h"
#include "platform/localization/TableLocalization.h"
#include "platform/net/DesktopReachability.h"
#include "platform/push/LocalPushClient.h"
#include "drivers/AudioSourceComponent.h"
#include "engine/services/AudioOutput.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/vision/VisionTracker.h"
#include "ar/tracker/ARCameraTracker.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/crypto/OpenSslCipher.h"
#include "platform/qr/ZXingQRDecoder.h"
#include "platform/url/CurlUrlParser.h"
#include "platform/text/FontLibrary.h"
#include "scenes/Scenes.h"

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
  s.Set<IPushClient>(std::make_shared<LocalPushClient>());
  s.Set<AudioOutput>(config.soundDevice ? AudioOutput::CreateDefault() : AudioOutput::CreateSilent());
  s.Set<IQRDecoderService>(std::make_shared<ZXingQRDecoderService>());
  s.Set<ICipher>(std::make_shared<OpenSslCipher>());
  s.Set<IUrlParser>(std::make_shared<CurlUrlParser>());
  if (config.cameras.empty()) {
    s.Set<TrackerService>(std::make_shared<ControllableTracker>());
  } else {
    VisionTrackerConfig vc;
    vc.cameras = config.cameras;
    // A video file or a folder plays on through the session's stops and starts.
    vc.keepFilePosition = true;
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
