/*
 * Settles the environment flag on first use: unless SetProductionMode has set it already, the
 * first read derives it from the build type and keeps it.
 */
#include "server/client/DevelopmentManager.h"

#include <optional>

#include "engine/Application.h"

namespace arstage {
namespace {
std::optional<bool> g_production;
}

bool DevelopmentManager::DevModeEnabled() { return Application::isDebugBuild(); }

bool DevelopmentManager::ProductionEnvironment() {
  if (!g_production) g_production = !DevModeEnabled();
  return *g_production;
}

void DevelopmentManager::SetProductionMode(bool production) { g_production = production; }
void DevelopmentManager::Reset() { g_production.reset(); }

}  // namespace arstage
