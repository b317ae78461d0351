#pragma once
// The frame loop. One engine is current at a time (tests make a fresh one each).
//
// One frame (Tick):
//   clock advance -> main-thread queue -> scene operations -> input -> Start -> Update
//   -> routines -> delayed calls -> LateUpdate -> render hook -> end-of-frame routines
//   -> deferred destroys
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Clock.h"
#include "engine/Event.h"
#include "engine/Routine.h"
#include "engine/SceneManager.h"

namespace arstage {

class Component;
class GameObject;
class Gestures;
class InputState;
class Services;
struct UIEventSystemState;
class WorkerPool;

namespace detail {
struct RoutineTask {
  RoutineHandle id = 0;
  Component* owner = nullptr;
  std::coroutine_handle<> root;
  std::coroutine_handle<> leaf;
  WaitKind wait = WaitKind::NextFrame;
  double until = 0;
  long suspendedFrame = 0;
  std::function<bool()> condition;
  bool stopped = false;
  bool running = false;
};
}  // namespace detail

// Work queued for the main thread. Worker threads hold it by shared pointer, so a worker
// that finishes after the engine is gone posts into a closed queue instead of freed memory.
class MainThreadQueue {
 public:
  // False when the engine has shut down (the work is dropped).
  bool Post(std::function<void()> fn);
  std::vector<std::function<void()>> Take();
  void Close();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> items_;
  bool closed_ = false;
};

struct EngineOptions {
  bool virtualClock = true;
  int targetFrameRate = 60;
  // On the steady clock, frames come when the caller runs them (the browser's animation
  // frames): Tick does not sleep to keep the frame rate.
  bool pacedByCaller = false;
  // Fresh folders per run; empty means a new folder under the system temp dir.
  std::string persistentDataPath;
  std::string temporaryCachePath;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine* Current();

  // Runs one frame. On the steady clock it first sleeps to keep the target frame rate
  // (unless the caller paces the frames).
  void Tick();
  void RunFrames(int n);
  // Runs frames until this much frame time has passed.
  void RunFor(double seconds);
  // Runs frames until pred() holds or timeout seconds of clock time have passed; returns pred().
  // Between frames it lets other threads work a moment, so real I/O can finish.
  bool RunUntil(const std::function<bool()>& pred, double timeoutSeconds);

  IClock& clock() { return *clock_; }
  VirtualClock* virtualClock();
  int targetFrameRate() const { return targetFrameRate_; }
  void set_targetFrameRate(int fps) { targetFrameRate_ = fps > 0 ? fps : 60; }

  // Thread-safe: queue work for the main thread (drained at the start of each frame).
  void Post(std::function<void()> fn);
  // What worker threads keep to post back safely.
  std::shared_ptr<MainThreadQueue> MainQueue() const { return mainQueue_; }
  // Called every frame after LateUpdate (the renderer hooks in here).
  Event<>& onRender() { return onRender_; }
  // Called every frame before Update: backends that poll (HTTP, trackers) hook in here.
  Event<>& onPreUpdate() { return onPreUpdate_; }

  Services& services() { return *services_; }
  // The player's worker pool (see WorkerPool.h), created on first use; drained when the
  // engine shuts down. Thread-safe.
  WorkerPool& workers();
  InputState& input() { return *input_; }
  // Finger gestures of this frame, read from the touches right after input is taken.
  Gestures& gestures() { return *gestures_; }
  UIEventSystemState& ui() { return *ui_; }

  // --- internals used by the engine's own classes ---
  struct TimeState {
    float deltaTime = 0, unscaledDeltaTime = 0, time = 0, unscaledTime = 0;
    float timeScale = 1, maximumDeltaTime = 1.0f / 3.0f;
    long frameCount = 0;
    double lastFrameClock = 0;
  };
  TimeState& timeState() { return time_; }

  struct SceneEntry {
    int buildIndex;
    SceneBuilder builder;
  };
  std::unordered_map<std::string, SceneEntry> sceneRegistry;
  std::vector<std::unique_ptr<Scene>> scenes;  // loaded, in load order; [0] persistent
  Scene* activeScene = nullptr;
  Scene* buildingScene = nullptr;
  Event<const Scene&> sceneUnloaded, sceneLoaded;
  Event<const Scene*, const Scene*> activeSceneChanged;
  std::vector<std::function<void()>> pendingSceneOps;  // run at the next frame's scene step
  Scene* LoadSceneNow(const std::string& name);
  void UnloadSceneNow(Scene* scene);

  void RegisterComponent(Component* c);
  void UnregisterComponent(Component* c);
  void ScheduleDestroy(GameObject* obj);
  void ScheduleDestroy(Component* c);
  void DestroyObjectNow(GameObject* obj);

  RoutineHandle StartRoutine(Component* owner, Routine r);
  void StopRoutine(RoutineHandle id);
  void StopRoutinesOf(Component* owner);
  detail::RoutineTask* currentTask = nullptr;

  void AddInvoke(Component* owner, std::function<void()> fn, float delay, float repeat);
  void CancelInvokesOf(Component* owner);

  const std::string& persistentDataPath() const { return persistentDataPath_; }
  const std::string& temporaryCachePath() const { return temporaryCachePath_; }

 private:
  void RunRoutines(bool endOfFrame);
  void ResumeTask(detail::RoutineTask& t);
  void RunInvokes();
  void FlushDestroys();
  void CompactComponents();

  EngineOptions options_;
  std::unique_ptr<IClock> clock_;
  int targetFrameRate_ = 60;
  TimeState time_;
  Engine* previous_ = nullptr;

  std::shared_ptr<MainThreadQueue> mainQueue_ = std::make_shared<MainThreadQueue>();
  Event<> onRender_, onPreUpdate_;

  std::vector<Component*> components_;
  bool componentsDirty_ = false;
  std::vector<std::weak_ptr<GameObject>> destroyObjects_;
  std::vector<Component*> destroyComponents_;

  std::vector<std::unique_ptr<detail::RoutineTask>> tasks_;
  RoutineHandle nextRoutine_ = 0;

  struct InvokeEntry {
    Component* owner;
    std::function<void()> fn;
    double at;
    float repeat;
    bool cancelled = false;
  };
  std::vector<std::unique_ptr<InvokeEntry>> invokes_;

  std::unique_ptr<Services> services_;
  std::once_flag workersOnce_;
  std::unique_ptr<WorkerPool> workers_;
  std::unique_ptr<InputState> input_;
  std::unique_ptr<Gestures> gestures_;
  std::unique_ptr<UIEventSystemState> ui_;
  std::string persistentDataPath_, temporaryCachePath_;
  bool ownsDataDirs_ = false;
  std::string ownedRoot_;
};

}  // namespace arstage
