#pragma once
// Scenes: a registry of builders by name and build index. Loads and unloads are
// asynchronous and complete on a later frame; scenes are always loaded additively
// (the first scene is loaded by the engine at launch and stays).
#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"
#include "engine/Routine.h"

namespace arstage {

class GameObject;

class Scene {
 public:
  const std::string& name() const { return name_; }
  int buildIndex() const { return buildIndex_; }
  bool isLoaded() const { return loaded_; }
  const std::vector<std::shared_ptr<GameObject>>& roots() const { return roots_; }
  std::vector<GameObject*> GetRootGameObjects() const;

 private:
  friend class SceneManager;
  friend class GameObject;
  friend class Transform;
  friend class Engine;
  std::string name_;
  int buildIndex_ = -1;
  bool loaded_ = false;
  std::vector<std::shared_ptr<GameObject>> roots_;
};

class AsyncOperation {
 public:
  bool isDone() const { return state_->done; }
  // Raised once, on the main thread, in the frame the operation completes.
  void OnCompleted(std::function<void()> fn);

  bool await_ready() const { return state_->done; }
  void await_suspend(std::coroutine_handle<> h) {
    auto s = state_;
    detail::SetWait(
        detail::WaitKind::Operation, 0, [s] { return s->done; }, h);
  }
  void await_resume() const noexcept {}

  struct State {
    bool done = false;
    std::vector<std::function<void()>> completed;
    void Complete();
  };
  explicit AsyncOperation(std::shared_ptr<State> s) : state_(std::move(s)) {}
  AsyncOperation() : state_(std::make_shared<State>()) {}

 private:
  std::shared_ptr<State> state_;
};

using SceneBuilder = std::function<void(Scene&)>;

// Static facade over the current engine's scene state.
class SceneManager {
 public:
  static void Register(const std::string& name, int buildIndex, SceneBuilder builder);
  static bool IsRegistered(const std::string& name);

  // Loads additively; the builder runs and the operation completes on a later frame.
  // An unknown name logs an error and completes without a scene.
  static AsyncOperation LoadSceneAsync(const std::string& name);
  static AsyncOperation UnloadSceneAsync(const std::string& name);
  // Loads at once (the launch scene and tests).
  static Scene* LoadSceneImmediate(const std::string& name);

  static Scene* GetActiveScene();
  static bool SetActiveScene(Scene* scene);
  static Scene* GetSceneByName(const std::string& name);
  static std::vector<Scene*> LoadedScenes();
  static int sceneCount();
  // The scene that survives every load: objects moved there with DontDestroyOnLoad.
  static Scene* PersistentScene();

  static Event<const Scene&>& sceneUnloaded();
  static Event<const Scene*, const Scene*>& activeSceneChanged();
  static Event<const Scene&>& sceneLoaded();
  static void MoveToPersistent(GameObject* obj);
};

void DontDestroyOnLoad(GameObject* obj);

}  // namespace arstage
