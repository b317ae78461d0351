/*
 * Builds the engine, runs its frames and takes it down again. Tick measures the time step, runs
 * work posted by other threads and queued scene operations, then drives components, routines and
 * delayed calls, and destroys scheduled objects last. User code may start, stop, add or destroy
 * things while these lists are being walked, so removals are mostly marked first and swept once
 * the walk is over. The routine helpers and the Time accessors find their engine through
 * g_current, which the constructor and Tick set. Apart from the main-thread queue and the worker
 * pool, the state has no lock and belongs to the thread that runs the frames.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/Debug.h"
#include "engine/GameObject.h"
#include "engine/Gestures.h"
#include "engine/Guard.h"
#include "engine/Input.h"
#include "engine/OutsideWork.h"
#include "engine/Services.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/WorkerPool.h"

namespace arstage {

namespace {
// Engines nest like a stack: the constructor saves the former value in previous_ and the
// destructor puts it back, so they must be destroyed in reverse order of creation.
Engine* g_current = nullptr;

// create_directory returns true only when this call made the folder, so a name already taken by
// another run leads to another try. The fallback path is returned without being created; the
// constructor's create_directories makes it.
std::string MakeTempRoot() {
  std::random_device rd;
  std::mt19937_64 gen(rd());
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto p = base / ("arstage-" + std::to_string(gen() % 100000000000ULL));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) return p.string();
  }
  return (base / "arstage-fallback").string();
}
}  // namespace

namespace detail {
// Not null only while ResumeTask is inside a coroutine, which is how an awaiter knows which task
// it belongs to.
RoutineTask* CurrentTask() { return g_current ? g_current->currentTask : nullptr; }
bool CurrentTaskStopped() {
  RoutineTask* t = CurrentTask();
  return t && t->stopped;
}

// Records on the running task what it waits for and which coroutine to resume. The unit of until
// depends on kind: scaled game time for ScaledTime, clock time for RealTime.
void SetWait(WaitKind kind, double until, std::function<bool()> cond, std::coroutine_handle<> leaf) {
  RoutineTask* t = CurrentTask();
  if (!t) {
    Debug::LogError("A routine waited outside the engine's routine runner");
    return;
  }
  t->wait = kind;
  t->until = until;
  t->condition = std::move(cond);
  t->leaf = leaf;
  // RunRoutines wants a later frame than this one. A routine started in Update of frame 10 that
  // waits for the next frame is passed over by frame 10's routine step and resumes in frame 11.
  t->suspendedFrame = g_current->timeState().frameCount;
}

// Rethrowing is the way to get at the message inside an exception_ptr; anything not derived from
// std::exception is logged as "unknown". Marking the task stopped makes ResumeTask destroy the
// whole coroutine once control is back there.
void ReportRoutineException(std::exception_ptr e) {
  std::string what = "unknown";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  Debug::LogError("Exception in routine: " + what);
  if (RoutineTask* t = CurrentTask()) t->stopped = true;
}
}  // namespace detail

// The deadline is in scaled time: at timeScale 0.5 a wait of 1 second takes about 2 real seconds,
// and at 0 it does not end until the scale is raised.
void WaitForSeconds::await_suspend(std::coroutine_handle<> h) {
  detail::SetWait(detail::WaitKind::ScaledTime, Time::time() + seconds, nullptr, h);
}
void WaitForSecondsRealtime::await_suspend(std::coroutine_handle<> h) {
  detail::SetWait(detail::WaitKind::RealTime, Time::realtimeSinceStartup() + seconds, nullptr, h);
}

Engine::Engine(EngineOptions options) : options_(std::move(options)) {
  previous_ = g_current;
  g_current = this;
  if (options_.virtualClock)
    clock_ = std::make_unique<VirtualClock>();
  else
    clock_ = std::make_unique<SteadyClock>();
  targetFrameRate_ = options_.targetFrameRate > 0 ? options_.targetFrameRate : 60;
  // Gives the first Tick a starting point, so its step covers the time since construction and not
  // since the clock's origin.
  time_.lastFrameClock = clock_->Now();
  services_ = std::make_unique<Services>();
  input_ = std::make_unique<InputState>();
  gestures_ = std::make_unique<Gestures>();
  ui_ = std::make_unique<UIEventSystemState>();

  persistentDataPath_ = options_.persistentDataPath;
  temporaryCachePath_ = options_.temporaryCachePath;
  // When only one path is given, just the other goes under the temporary root. The destructor
  // removes that root alone, so a folder named by the caller stays.
  if (persistentDataPath_.empty() || temporaryCachePath_.empty()) {
    ownedRoot_ = MakeTempRoot();
    ownsDataDirs_ = true;
    if (persistentDataPath_.empty()) persistentDataPath_ = ownedRoot_ + "/data";
    if (temporaryCachePath_.empty()) temporaryCachePath_ = ownedRoot_ + "/cache";
  }
  std::error_code ec;
  std::filesystem::create_directories(persistentDataPath_, ec);
  std::filesystem::create_directories(temporaryCachePath_, ec);

  // The persistent scene must take slot 0: UnloadSceneNow looks for the next active scene from
  // slot 1 on.
  auto persistent = std::make_unique<Scene>();
  persistent->name_ = "DontDestroyOnLoad";
  persistent->loaded_ = true;
  scenes.push_back(std::move(persistent));
}

// The order matters. Scenes go while tasks, invokes and services still exist, because OnDestroy
// handlers may use them; preferences are saved after those handlers have run and before the data
// folder is removed; g_current is restored last, so Time still works during the teardown.
Engine::~Engine() {
  mainQueue_->Close();
  // Jobs still queued run now and post into the closed queue; none outlives the engine
  // or the data folders removed below.
  if (workers_) workers_->Shutdown();
  // Tear down scenes last-loaded first, running OnDisable/OnDestroy as an app quit does.
  for (size_t i = scenes.size(); i-- > 0;) {
    auto roots = scenes[i]->roots_;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyObjectNow(it->get());
  }
  // Destroying a suspended coroutine runs the destructors of its locals, so this comes before the
  // scenes and services are freed.
  for (auto& t : tasks_)
    if (t->root) t->root.destroy();
  tasks_.clear();
  invokes_.clear();
  scenes.clear();
  services_->prefs->Save();
  if (ownsDataDirs_ && std::getenv("ARSTAGE_KEEP_DATA") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(ownedRoot_, ec);
  }
  g_current = previous_;
}

Engine* Engine::Current() { return g_current; }

WorkerPool& Engine::workers() {
  // Several threads may ask for the pool first at the same moment; call_once lets one build it
  // while the others wait. If nobody asks, workers_ stays null and the destructor skips the
  // shutdown.
  std::call_once(workersOnce_, [this] { workers_ = std::make_unique<WorkerPool>(); });
  return *workers_;
}

VirtualClock* Engine::virtualClock() { return dynamic_cast<VirtualClock*>(clock_.get()); }

bool MainThreadQueue::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  items_.push_back(std::move(fn));
  return true;
}

// Swapping the list out lets the caller run the work without holding the lock. Work that posts
// more work therefore does not deadlock, and the new items wait for the next frame.
std::vector<std::function<void()>> MainThreadQueue::Take() {
  std::lock_guard lock(mutex_);
  std::vector<std::function<void()>> out;
  out.swap(items_);
  return out;
}

void MainThreadQueue::Close() {
  // Declared outside the locked block so that the dropped functions are destroyed after the mutex
  // is released; a destructor of something they captured could call Post, which takes the same
  // mutex.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }
}

void Engine::Post(std::function<void()> fn) { mainQueue_->Post(std::move(fn)); }

void Engine::RegisterComponent(Component* c) { components_.push_back(c); }

// Empties the slot and leaves the list's length alone, since Tick may be walking it by index.
// CompactComponents closes the gaps at the end of the frame.
void Engine::UnregisterComponent(Component* c) {
  for (size_t i = components_.size(); i-- > 0;)
    if (components_[i] == c) {
      components_[i] = nullptr;
      componentsDirty_ = true;
      return;
    }
}

void Engine::CompactComponents() {
  if (!componentsDirty_) return;
  components_.erase(std::remove(components_.begin(), components_.end(), nullptr), components_.end());
  componentsDirty_ = false;
}

void Engine::ScheduleDestroy(GameObject* obj) {
  if (obj->destroyed()) return;
  obj->pendingDestroy_ = true;
  // Held weakly, so an object freed before the flush is simply skipped. A second entry for the
  // same object has no effect, because DestroyObjectNow returns at once when destroyed_ is set.
  destroyObjects_.push_back(obj->weak_from_this());
}

void Engine::ScheduleDestroy(Component* c) {
  if (c->pendingDestroy_ || c->destroyed_) return;
  c->pendingDestroy_ = true;
  destroyComponents_.push_back(c);
}

void Engine::DestroyObjectNow(GameObject* obj) {
  if (!obj || obj->destroyed_) return;
  // Holds the object until the function returns; removing it from its parent's or scene's list
  // below may drop the last other reference.
  auto keep = obj->shared_from_this();
  if (obj->activeInHierarchy()) {
    obj->activeSelf_ = false;
    obj->PropagateActive(false);
  }
  // Children first, then the object's own components.
  auto children = obj->transform_.children_;
  // Walks a copy, because each call erases the child from this object's children_.
  for (auto& c : children) DestroyObjectNow(c.get());
  obj->destroyed_ = true;
  for (auto& c : obj->components_) {
    // destroyed_ is set before OnDestroy runs, so a handler that destroys its own object again
    // does not get a second call. Components that never awoke get no OnDestroy.
    if (c->destroyed_) continue;
    c->destroyed_ = true;
    if (c->awoken_) Guarded(obj->name + ".OnDestroy", [&] { c->OnDestroy(); });
    UnregisterComponent(c.get());
    StopRoutinesOf(c.get());
    CancelInvokesOf(c.get());
  }
  if (Transform* p = obj->transform_.parent_) {
    auto& list = p->children_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& x) { return x.get() == obj; }), list.end());
  } else if (obj->scene_) {
    auto& list = obj->scene_->roots_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& x) { return x.get() == obj; }), list.end());
  }
  // Components go before the object's memory (keep) does, so their destructors still see it.
  obj->components_.clear();
}

void Engine::FlushDestroys() {
  // OnDestroy handlers may schedule further destroys. They land in the emptied member lists and
  // are handled by another pass, so both lists are empty when this returns.
  while (!destroyComponents_.empty() || !destroyObjects_.empty()) {
    auto comps = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (Component* c : comps) {
      GameObject* g = c->gameObject_;
      if (!g || c->destroyed_) continue;
      auto keepObj = g->shared_from_this();
      // Finds the owning pointer in the object's list and keeps it, so the component outlives its
      // own OnDestroy and the erase below. A component the object no longer lists is skipped.
      std::shared_ptr<Component> keep;
      for (auto& sp : g->components_)
        if (sp.get() == c) keep = sp;
      if (!keep) continue;
      c->RunDisable();
      c->destroyed_ = true;
      if (c->awoken_) Guarded(g->name + ".OnDestroy", [&] { c->OnDestroy(); });
      UnregisterComponent(c);
      StopRoutinesOf(c);
      CancelInvokesOf(c);
      auto& list = g->components_;
      list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    }
    auto objs = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& w : objs)
      if (auto o = w.lock()) DestroyObjectNow(o.get());
  }
}

Scene* Engine::LoadSceneNow(const std::string& name) {
  auto it = sceneRegistry.find(name);
  if (it == sceneRegistry.end()) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded because it is not registered");
    return nullptr;
  }
  auto scene = std::make_unique<Scene>();
  scene->name_ = name;
  scene->buildIndex_ = it->second.buildIndex;
  Scene* s = scene.get();
  scenes.push_back(std::move(scene));
  // Saved and restored so that a builder which loads another scene gets its own scene back as the
  // one being built.
  Scene* previousBuilding = buildingScene;
  buildingScene = s;
  Guarded("building scene " + name, [&] { it->second.builder(*s); });
  buildingScene = previousBuilding;
  s->loaded_ = true;
  // Fields are set: now the scene's objects wake up, in hierarchy order.
  auto roots = s->roots_;
  // Walks a copy of the roots, because objects that wake up may add or destroy roots.
  for (auto& r : roots)
    if (r->activeInHierarchy()) r->PropagateActive(true);
  // Only a load that finds no active scene makes its scene active; later loads leave the choice as
  // it is.
  if (!activeScene) {
    activeScene = s;
    activeSceneChanged.Raise(nullptr, s);
  }
  sceneLoaded.Raise(*s);
  return s;
}

void Engine::UnloadSceneNow(Scene* scene) {
  auto roots = scene->roots_;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) DestroyObjectNow(it->get());
  scene->loaded_ = false;
  // Keeps the scene alive until the function returns, since both events below still hand it to
  // their handlers.
  std::unique_ptr<Scene> owned;
  for (auto it = scenes.begin(); it != scenes.end(); ++it)
    if (it->get() == scene) {
      owned = std::move(*it);
      scenes.erase(it);
      break;
    }
  if (activeScene == scene) {
    // With [persistent, A, B] loaded, unloading A moves B to slot 1 and makes it active. With only
    // the persistent scene left, the active scene becomes null.
    Scene* next = scenes.size() > 1 ? scenes[1].get() : nullptr;
    activeScene = next;
    activeSceneChanged.Raise(scene, next);
  }
  sceneUnloaded.Raise(*scene);
}

// ---------- routines ----------

RoutineHandle Engine::StartRoutine(Component* owner, Routine r) {
  if (!owner || !owner->isActiveAndEnabled()) {
    Debug::LogWarning("Routine couldn't be started because " + (owner ? owner->gameObject()->name : std::string("?")) +
                      " is inactive");
    return 0;
  }
  // From here the task owns the coroutine frame, and the engine must destroy it.
  auto h = r.Release();
  if (!h) return 0;
  auto task = std::make_unique<detail::RoutineTask>();
  task->id = ++nextRoutine_;
  task->owner = owner;
  task->root = h;
  task->leaf = h;
  detail::RoutineTask* raw = task.get();
  tasks_.push_back(std::move(task));
  // Runs the routine at once up to its first wait, so it may already be finished when the handle
  // is returned. It may also start other routines and grow tasks_; raw stays valid because the
  // list holds pointers to the tasks.
  ResumeTask(*raw);
  return raw->id;
}

// Runs the task until it next suspends or ends. The previous current task is restored afterwards
// because one routine can start another from inside itself. A stop requested while the task was
// running is carried out here, as a coroutine cannot be destroyed while it executes.
void Engine::ResumeTask(detail::RoutineTask& t) {
  detail::RoutineTask* prev = currentTask;
  currentTask = &t;
  t.running = true;
  auto leaf = t.leaf;
  // Cleared first so that only a new wait, through SetWait, can set it again; RunRoutines passes
  // over a task without a leaf.
  t.leaf = nullptr;
  leaf.resume();
  t.running = false;
  currentTask = prev;
  if (t.root && (t.root.done() || t.stopped)) {
    t.root.destroy();
    t.root = nullptr;
    t.stopped = true;
  }
}

void Engine::StopRoutine(RoutineHandle id) {
  for (auto& t : tasks_)
    if (t->id == id && t->root) {
      t->stopped = true;
      if (!t->running) {
        t->root.destroy();
        t->root = nullptr;
      }
    }
}

void Engine::StopRoutinesOf(Component* owner) {
  for (size_t i = 0; i < tasks_.size(); ++i) {
    auto& t = tasks_[i];
    if (t->owner == owner && t->root) {
      t->stopped = true;
      if (!t->running) {
        auto root = t->root;
        // Cleared before the destroy, so a nested stop finds no root and cannot destroy the same
        // frame twice.
        t->root = nullptr;
        root.destroy();  // may run destructors that start or stop other routines
      }
    }
  }
}

// Runs twice per frame: after Update for ordinary waits, and after rendering for end-of-frame
// waits. The second pass does not compare frame numbers, so a routine that began such a wait
// earlier in this frame resumes in it. If it then waits for the end of frame again, its index has
// been passed and it resumes next frame.
void Engine::RunRoutines(bool endOfFrame) {
  const long frame = time_.frameCount;
  for (size_t i = 0; i < tasks_.size(); ++i) {
    detail::RoutineTask* t = tasks_[i].get();
    if (!t->root || t->stopped || t->running || !t->leaf) continue;
    bool ready = false;
    if (endOfFrame) {
      ready = t->wait == detail::WaitKind::EndOfFrame;
    } else if (frame > t->suspendedFrame) {
      switch (t->wait) {
        case detail::WaitKind::NextFrame:
          ready = true;
          break;
        case detail::WaitKind::ScaledTime:
          ready = time_.time >= t->until;
          break;
        case detail::WaitKind::RealTime:
          ready = clock_->Now() >= t->until;
          break;
        case detail::WaitKind::Condition:
        case detail::WaitKind::Operation: {
          bool ok = false;
          Guarded("routine wait condition", [&] { ok = t->condition && t->condition(); });
          ready = ok;
          break;
        }
        case detail::WaitKind::EndOfFrame:
          break;
      }
    }
    if (ready) ResumeTask(*t);
  }
  // Swept only after the loop, since erasing inside it would shift the indexes.
  tasks_.erase(std::remove_if(tasks_.begin(), tasks_.end(), [](auto& t) { return !t->root && !t->running; }),
               tasks_.end());
}

// ---------- delayed calls ----------

void Engine::AddInvoke(Component* owner, std::function<void()> fn, float delay, float repeat) {
  invokes_.push_back(std::make_unique<InvokeEntry>(InvokeEntry{owner, std::move(fn), time_.time + delay, repeat}));
}

void Engine::CancelInvokesOf(Component* owner) {
  // Only marks the entries, because a delayed call may cancel its owner's calls while RunInvokes
  // walks the list; the sweep there removes them.
  for (auto& e : invokes_)
    if (e->owner == owner) e->cancelled = true;
}

void Engine::RunInvokes() {
  for (size_t i = 0; i < invokes_.size(); ++i) {
    InvokeEntry* e = invokes_[i].get();
    if (e->cancelled || time_.time < e->at) continue;
    // The next time counts from when the call was due, not from now, so the rhythm does not drift.
    // Each entry runs at most once per frame: with repeat 0.125, due at 1.0 and time at 1.3, it
    // runs now and in the next two frames (due 1.125 and 1.25), then waits for 1.375.
    if (e->repeat > 0)
      e->at += e->repeat;
    else
      e->cancelled = true;
    auto fn = e->fn;  // the call may add invokes (reallocating the list)
    Guarded("delayed call", [&] { fn(); });
  }
  invokes_.erase(std::remove_if(invokes_.begin(), invokes_.end(), [](auto& e) { return e->cancelled; }),
                 invokes_.end());
}

// ---------- the frame ----------

void Engine::Tick() {
  Engine* prevCurrent = g_current;
  g_current = this;
  const double frameSeconds = 1.0 / targetFrameRate_;
  if (clock_->IsVirtual()) {
    clock_->AdvanceFrame(frameSeconds);
  } else if (!options_.pacedByCaller) {
    // At 60 frames per second, with the last frame at 10.000 and now at 10.004, this sleeps about
    // 12.7 ms. A frame that is already late does not sleep.
    double next = time_.lastFrameClock + frameSeconds;
    double now = clock_->Now();
    if (next > now) std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
  }
  double now = clock_->Now();
  float dt = static_cast<float>(now - time_.lastFrameClock);
  time_.lastFrameClock = now;
  // After a 2-second hang the default limit gives a step of 1/3 second. lastFrameClock already
  // holds the true time, so the rest is dropped and not made up in later frames; the unscaled time
  // is capped as well.
  dt = std::clamp(dt, 0.0f, time_.maximumDeltaTime);
  time_.unscaledDeltaTime = dt;
  time_.deltaTime = dt * time_.timeScale;
  time_.time += time_.deltaTime;
  time_.unscaledTime += dt;
  ++time_.frameCount;

  // Work posted from other threads.
  auto posted = mainQueue_->Take();
  for (auto& fn : posted) Guarded("main-thread action", [&] { fn(); });

  // Scene loads and unloads requested in earlier frames complete now.
  auto ops = std::move(pendingSceneOps);
  // Emptied before the operations run, so a load or unload requested by one of them waits for the
  // next frame.
  pendingSceneOps.clear();
  for (auto& op : ops) Guarded("scene operation", [&] { op(); });

  onPreUpdate_.Raise();
  input_->BeginFrame();
  Guarded("gestures", [&] { gestures_->Update(*input_); });
  DispatchUIInput(*this);

  // The count is fixed for all three component loops: a component registered during them gets
  // neither Start nor Update until the next frame. Slots emptied meanwhile read as null and are
  // skipped.
  const size_t n = components_.size();
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c && !c->started_ && c->isActiveAndEnabled()) {
      // Set before the call, so Start is not tried again if it throws.
      c->started_ = true;
      Guarded(c->gameObject()->name + ".Start", [&] { c->Start(); });
    }
  }
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->isActiveAndEnabled() && c->WantsUpdate()) {
      try {
        c->Update();
      } catch (const std::exception& e) {
        Debug::LogError("Exception in " + c->gameObject()->name + ".Update: " + e.what());
      }
    }
  }
  RunRoutines(false);
  RunInvokes();
  for (size_t i = 0; i < n && i < components_.size(); ++i) {
    Component* c = components_[i];
    if (c && c->started_ && c->isActiveAndEnabled() && c->WantsUpdate()) {
      try {
        c->LateUpdate();
      } catch (const std::exception& e) {
        Debug::LogError("Exception in " + c->gameObject()->name + ".LateUpdate: " + e.what());
      }
    }
  }
  onRender_.Raise();
  RunRoutines(true);
  // Comes after rendering, so an object scheduled for destruction during the frame still exists
  // until the frame has been drawn.
  FlushDestroys();
  input_->EndFrame();
  CompactComponents();
  g_current = prevCurrent ? prevCurrent : this;
}

void Engine::RunFrames(int n) {
  for (int i = 0; i < n; ++i) Tick();
}

void Engine::RunFor(double seconds) {
  // The small allowance absorbs rounding: sixty steps of 1/60 may add up to slightly less than
  // 1.0, which would otherwise cost an extra frame. At least one frame runs, even for 0 seconds.
  double end = clock_->Now() + seconds - 1e-9;
  do {
    Tick();
  } while (clock_->Now() < end);
}

bool Engine::RunUntil(const std::function<bool()>& pred, double timeoutSeconds) {
  using steady = std::chrono::steady_clock;
  const double end = clock_->Now() + timeoutSeconds;
  // While work is out on other threads, player time passes no faster than real time, or a
  // few times that for a camera's stream (see OutsideWork.h), so the timeout gives that
  // work that many real seconds. On a machine so loaded that frames themselves take
  // longer, player time falls behind real time; this bound keeps a wait that never comes
  // true from running on for ever.
  const auto realEnd = steady::now() + std::chrono::duration<double>(4 * timeoutSeconds + 30);
  const auto frame = std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1.0 / targetFrameRate_));
  auto lastFrame = steady::now();
  while (!pred()) {
    // Asks once more at the deadline, because another thread may have made the condition true
    // since the loop's test.
    if (clock_->Now() >= end || steady::now() > realEnd) return pred();
    // Only the virtual clock needs a pause here, as its frames take no real time of their own; on
    // the steady clock Tick does its own pacing.
    if (clock_->IsVirtual()) {
      if (OutsideWork::HeldToRealTime() > 0)
        std::this_thread::sleep_until(lastFrame + frame);
      else if (OutsideWork::InFlight() > 0)
        std::this_thread::sleep_until(lastFrame + frame / OutsideWork::kStreamSpeedUp);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // a moment for other threads
    }
    // Taken before Tick, so the time the frame itself uses counts towards its share and the next
    // sleep is shorter.
    lastFrame = steady::now();
    Tick();
  }
  return true;
}

// ---------- Time ----------

float Time::deltaTime() { return g_current->timeState().deltaTime; }
// These accessors need a current engine. The frame values change only in Tick, so every caller
// within one frame sees the same step.
float Time::unscaledDeltaTime() { return g_current->timeState().unscaledDeltaTime; }
float Time::time() { return g_current->timeState().time; }
float Time::unscaledTime() { return g_current->timeState().unscaledTime; }
// Reads the clock directly, so it is not limited by maximumDeltaTime and, on the steady clock,
// moves on within a frame.
double Time::realtimeSinceStartup() { return g_current->clock().Now(); }
float Time::timeScale() { return g_current->timeState().timeScale; }
// Negative scales become 0, so game time can stop but not run backwards. The new scale first
// affects the step of the next Tick.
void Time::set_timeScale(float s) { g_current->timeState().timeScale = std::max(0.0f, s); }
long Time::frameCount() { return g_current->timeState().frameCount; }
float Time::maximumDeltaTime() { return g_current->timeState().maximumDeltaTime; }

}  // namespace arstage
