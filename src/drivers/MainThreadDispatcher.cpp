/*
 * Passes actions to the engine's main-thread queue; the dispatcher itself lives in the engine's
 * services, so a new engine gets its own.
 */
#include "drivers/MainThreadDispatcher.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

MainThreadDispatcher::MainThreadDispatcher(Engine& engine) : queue_(engine.MainQueue()) {}

bool MainThreadDispatcher::Exists() { return Engine::Current() != nullptr; }

MainThreadDispatcher& MainThreadDispatcher::Instance() {
  Engine* engine = Engine::Current();
  if (!engine) throw std::runtime_error("No engine to dispatch to the main thread");
  auto& services = engine->services();
  if (auto existing = services.Get<MainThreadDispatcher>()) return *existing;
  auto created = std::make_shared<MainThreadDispatcher>(*engine);
  services.Set<MainThreadDispatcher>(created);
  return *created;
}

void MainThreadDispatcher::Enqueue(std::function<void()> action) {
  // A refused post becomes an exception, so the caller learns that the action will not run instead
  // of waiting for it.
  if (!queue_->Post(std::move(action))) throw std::runtime_error("The main thread has shut down");
}

}  // namespace arstage
