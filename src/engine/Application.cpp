/*
 * Forwards static calls to the engine that is current at the moment of the call, so each of them
 * needs a live engine.
 */
#include "engine/Application.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {
namespace {
AppFacts& Facts() { return Engine::Current()->services().app; }
}  // namespace

// The strings come back as references into the engine's own data, so copy one that must outlive
// the engine.
const std::string& Application::version() { return Facts().version; }
bool Application::isDebugBuild() { return Facts().isDebugBuild; }
bool Application::isEditor() { return Facts().isEditor; }
const std::string& Application::persistentDataPath() { return Engine::Current()->persistentDataPath(); }
const std::string& Application::temporaryCachePath() { return Engine::Current()->temporaryCachePath(); }
const std::string& Application::systemLanguage() { return Facts().systemLanguage; }
const std::string& Application::deviceUniqueIdentifier() { return Facts().deviceUniqueIdentifier; }
const std::string& Application::platform() { return Facts().platform; }
void Application::set_targetFrameRate(int fps) { Engine::Current()->set_targetFrameRate(fps); }
int Application::targetFrameRate() { return Engine::Current()->targetFrameRate(); }
void Application::OpenURL(const std::string& url) {
  // The log line passes through Debug's masking; the opener gets the address unmasked.
  Debug::Log("Open URL: " + url);
  Engine::Current()->services().urlOpener->Open(url);
}
std::string Application::LoadTextResource(const std::string& name) {
  auto& r = Facts().textResources;
  auto it = r.find(name);
  // A missing name and an empty resource both give an empty string, and a lookup adds no entry.
  return it == r.end() ? std::string() : it->second;
}
}  // namespace arstage
