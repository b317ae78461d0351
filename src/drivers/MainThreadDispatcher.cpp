#include "drivers/MainThreadDispatcher.h"

#include <stdexcept>

#include "engine/Engine.h"
#include "engine/Guard.h"
#include "engine/Services.h"

namespace arstage {

namespace {
constexpr const char* kServiceName = "main-thread-dispatcher";
}

MainThreadDispatcher::MainThreadDispatcher(Engine& engine) : engine_(&engine) {
  subscription_ = engine.onPreUpdate().Add([this] { RunQueued(); });
}

MainThreadDispatcher::~MainThreadDispatcher() {
  // The engine owns this dispatcher through its services and drops it while it is being
  // torn down; by then nothing raises its events any more.
}

bool MainThreadDispatcher::Exists() { return Engine::Current() != nullptr; }

MainThreadDispatcher& MainThreadDispatcher::Instance() {
  Engine* engine = Engine::Current();
  if (!engine) throw std::runtime_error("No engine to dispatch to the main thread");
  auto& services = engine->services();
  if (auto existing = services.Get<MainThreadDispatcher>(kServiceName)) return *existing;
  auto created = std::make_shared<MainThreadDispatcher>(*engine);
  services.extra[kServiceName] = created;
  return *created;
}

void MainThreadDispatcher::Enqueue(std::function<void()> action) {
  if (!queue_) throw std::runtime_error("The main-thread queue is gone");
  queue_->Enqueue(std::move(action));
}

void MainThreadDispatcher::RunQueued() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(queue_->mutex);
    actions.swap(queue_->actions);
  }
  for (auto& a : actions) Guarded("main-thread dispatcher", [&] { a(); });
}

}  // namespace arstage
