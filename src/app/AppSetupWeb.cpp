// The browser's own services (src/platform/web): its URL parser and online state; the
// services it does not have yet refuse cleanly (docs/web.md lists them).
#include "app/AppSetup.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "platform/tracker/ControllableTracker.h"
#include "platform/web/UnavailableServices.h"
#include "platform/web/WebReachability.h"
#include "platform/web/WebUrlParser.h"

namespace arstage {

void InstallHostServices(Engine& engine, const AppConfig& config) {
  auto& s = engine.services();
  s.urlOpener = std::make_shared<RecordingUrlOpener>();
  if (config.realReachability) s.reachability = std::make_shared<WebReachability>();
  s.Set<IShareSheet>(std::make_shared<UnavailableShareSheet>());
  s.Set<IWebViewFactory>(std::make_shared<UnavailableWebViewFactory>(engine));
  s.Set<IUrlParser>(std::make_shared<WebUrlParser>());
}

std::shared_ptr<TrackerService> MakeCameraTracker(Engine&, const AppConfig&, const TrackerSettings& tracker) {
  Debug::LogWarning("Camera: no camera in the browser yet; the tracker sees nothing");
  return std::make_shared<ControllableTracker>(tracker);
}

}  // namespace arstage
