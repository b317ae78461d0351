/*
 * Fills the engine's service registry at start-up, then registers the fonts and scenes. The data
 * and assets directories are settled first, because preferences, localization and the analytics
 * queue build their paths from them. AppConfig then decides between real and silent sound and
 * between the two kinds of tracker. Services are stored under their interface type, so users such
 * as AnalyticsSender ask for IAnalyticsClient and never name the concrete class.
 */
#include "app/AppSetup.h"

#include "engine/Resources.h"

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
#include "platform/localization/TableLocalization.h"
#include "platform/prefs/FilePreferenceStore.h"
#include "platform/push/ServerPushClient.h"
#include "platform/qr/ZXingQRDecoder.h"
#include "platform/text/FontLibrary.h"
#include "platform/tracker/ControllableTracker.h"
#include "scenes/Scenes.h"
#include "server/client/APIString.h"
#include "server/client/BuildSettings.h"
#include "server/client/RequestTransport.h"

namespace arstage {

std::string DefaultAssetsDir() { return install::Find("assets", ARSTAGE_ASSETS_DIR); }

const float kMarkerUnitsPerMetre = 3200.0f;

void InstallPlatformServices(Engine& engine, const AppConfig& config) {
  auto& s = engine.services();
  // An empty directory in the config means the default: the engine's persistent path for data,
  // DefaultAssetsDir for assets.
  std::string data = config.dataDir.empty() ? engine.persistentDataPath() : config.dataDir;
  std::string assets = config.assetsDir.empty() ? DefaultAssetsDir() : config.assetsDir;
  Resources::SetRoot((std::filesystem::path(assets) / "resources").string());
  s.prefs = std::make_shared<FilePreferenceStore>(data + "/prefs.json");
  s.localization = std::make_shared<TableLocalization>(std::filesystem::path(assets) / "localization",
                                                       std::filesystem::path(data) / "language.txt");
  InstallHostServices(engine, config);
  s.Set<IAnalyticsClient>(std::make_shared<LocalAnalyticsClient>(data + "/analytics-queue.jsonl"));
  // Push messages come from the content server's environment (the reference server's push
  // service on the desktop).
  ServerPushConfig push;
  // The API root and common fields are passed as functions, so they are worked out whenever the
  // client calls them. The certificate file and loopback setting below are read once, here.
  push.apiRoot = [] { return APIString::API_ROOT(); };
  push.commonFields = [] { return RequestTransport::CommonFields(); };
  push.http.ExtraCaFile = BuildSettings::Current().extraCaFile;
  push.http.AllowPlainHttpLoopback = BuildSettings::Current().plainHttpLoopback;
  push.http.LowSpeedSeconds = 0;  // a poll is silent while it waits, by design
  push.deviceId = s.app.deviceUniqueIdentifier;
  s.Set<IPushClient>(std::make_shared<ServerPushClient>(engine, push));
  s.Set<IGalleryPlugin>(std::make_shared<DesktopGallery>(engine, config.picturesDir));
  // An AudioOutput is registered either way, so code that plays sound needs no separate case for a
  // run without a device.
  s.Set<AudioOutput>(config.soundDevice ? AudioOutput::CreateDefault() : AudioOutput::CreateSilent());
  s.Set<IQRDecoderService>(std::make_shared<ZXingQRDecoderService>());
  s.Set<ICipher>(std::make_shared<OpenSslCipher>());
  // The marker limits come from the build settings and go to whichever tracker is chosen below, so
  // both kinds are given the same limits.
  TrackerSettings tracker;
  tracker.maxMarkerSets = static_cast<int>(BuildSettings::Current().markerLimits.maxMarkerSets);
  tracker.maxMarkers = static_cast<int>(BuildSettings::Current().markerLimits.maxMarkers);
  // An empty camera list selects ControllableTracker; one or more entries select the camera
  // tracker. Both are stored as TrackerService, so callers look them up the same way.
  if (config.cameras.empty())
    s.Set<TrackerService>(std::make_shared<ControllableTracker>(tracker));
  else
    s.Set<TrackerService>(MakeCameraTracker(engine, config, tracker));
  s.app.version = ARSTAGE_APP_VERSION;
#ifdef ARSTAGE_DEBUG_BUILD
  s.app.isDebugBuild = true;
#else
  s.app.isDebugBuild = false;
#endif
  s.app.textResources["commit"] = ARSTAGE_GIT_REVISION;
  InstallFontService();
  // Comes last, when the services set above are already in place for any scene that looks them up.
  RegisterAllScenes(config.startFlow);
}

}  // namespace arstage
