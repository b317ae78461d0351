/*
 * Registers, loads, unloads and looks up scenes, with all state held in the current engine. The
 * async calls only queue work and return an operation sharing a state with it; when the engine
 * runs the entry, the scene changes first and the completion callbacks follow. The first entry of
 * the engine's scene list is the persistent scene, which lookup by name, counting and activation
 * leave out.
 */
#include "engine/SceneManager.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"

namespace arstage {

namespace {
Engine& Eng() { return *Engine::Current(); }
}  // namespace

std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> out;
  for (auto& r : roots_)
    if (!r->destroyed()) out.push_back(r.get());
  return out;
}

void AsyncOperation::OnCompleted(std::function<void()> fn) {
  if (!fn) return;
  // A callback added after completion runs at once, inside this call, so a late caller is not left
  // waiting.
  if (state_->done)
    fn();
  else
    state_->completed.push_back(std::move(fn));
}

void AsyncOperation::State::Complete() {
  done = true;
  // The list is moved out before it is run, and done is already set, so a callback may call
  // OnCompleted again without disturbing the loop.
  auto cbs = std::move(completed);
  completed.clear();
  for (auto& cb : cbs) cb();
}

void SceneManager::Register(const std::string& name, int buildIndex, SceneBuilder builder) {
  // Registering a name again replaces its earlier index and builder.
  Eng().sceneRegistry[name] = {buildIndex, std::move(builder)};
}

bool SceneManager::IsRegistered(const std::string& name) { return Eng().sceneRegistry.count(name) > 0; }

AsyncOperation SceneManager::LoadSceneAsync(const std::string& name) {
  auto state = std::make_shared<AsyncOperation::State>();
  // The name and state are captured by value because the entry outlives this call.
  Eng().pendingSceneOps.push_back([name, state] {
    Engine::Current()->LoadSceneNow(name);
    state->Complete();
  });
  return AsyncOperation(state);
}

AsyncOperation SceneManager::UnloadSceneAsync(const std::string& name) {
  auto state = std::make_shared<AsyncOperation::State>();
  Eng().pendingSceneOps.push_back([name, state] {
    Engine* e = Engine::Current();
    // Looked up when the entry runs, not when it is queued, so it sees the scenes loaded by then.
    if (Scene* s = GetSceneByName(name))
      e->UnloadSceneNow(s);
    else
      Debug::LogError("Scene to unload is not loaded: " + name);
    // Reached even if the scene was not found, so whoever waits on the operation carries on.
    state->Complete();
  });
  return AsyncOperation(state);
}

Scene* SceneManager::LoadSceneImmediate(const std::string& name) { return Eng().LoadSceneNow(name); }

Scene* SceneManager::GetActiveScene() { return Eng().activeScene; }

bool SceneManager::SetActiveScene(Scene* scene) {
  Engine& e = Eng();
  if (!scene || !scene->isLoaded() || scene == e.scenes.front().get()) return false;
  if (e.activeScene == scene) return true;
  Scene* old = e.activeScene;
  // Set before the event is raised, so handlers asking for the active scene get the new one.
  e.activeScene = scene;
  e.activeSceneChanged.Raise(old, scene);
  return true;
}

Scene* SceneManager::GetSceneByName(const std::string& name) {
  Engine& e = Eng();
  // Starts at 1 to pass over the persistent scene; among loaded scenes of the same name the
  // earliest in the list wins.
  for (size_t i = 1; i < e.scenes.size(); ++i)
    if (e.scenes[i]->name() == name && e.scenes[i]->isLoaded()) return e.scenes[i].get();
  return nullptr;
}

std::vector<Scene*> SceneManager::LoadedScenes() {
  std::vector<Scene*> out;
  // Includes the persistent scene, so the list is one longer than sceneCount.
  for (auto& s : Eng().scenes) out.push_back(s.get());
  return out;
}

int SceneManager::sceneCount() { return static_cast<int>(Eng().scenes.size()) - 1; }
Scene* SceneManager::PersistentScene() { return Eng().scenes.front().get(); }
Event<const Scene&>& SceneManager::sceneUnloaded() { return Eng().sceneUnloaded; }
Event<const Scene&>& SceneManager::sceneLoaded() { return Eng().sceneLoaded; }
Event<const Scene*, const Scene*>& SceneManager::activeSceneChanged() { return Eng().activeSceneChanged; }

void DontDestroyOnLoad(GameObject* obj) { SceneManager::MoveToPersistent(obj); }

void SceneManager::MoveToPersistent(GameObject* obj) {
  if (!obj) return;
  // Only roots are listed in a scene, so the whole tree that holds the object moves.
  GameObject* r = obj->transform()->root()->gameObject();
  Scene* from = r->scene_;
  Scene* to = PersistentScene();
  if (!from || from == to) return;
  for (auto it = from->roots_.begin(); it != from->roots_.end(); ++it)
    if (it->get() == r) {
      // A second owner keeps the object alive while it is in neither list. The erase invalidates
      // the iterator, hence the return straight after the move.
      auto keep = *it;
      from->roots_.erase(it);
      to->roots_.push_back(keep);
      r->scene_ = to;
      return;
    }
}

}  // namespace arstage
