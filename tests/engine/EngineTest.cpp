/*
 * Runs a small engine frame by frame and checks what components, scenes, routines, events, touches
 * and transforms have done by the end of a frame. The fixture loads an empty active scene, a test
 * builds objects in it, then advances time with Tick, RunFrames, RunFor or RunUntil and compares
 * logs and counters. Lifecycle calls travel from Recorder through the shared g_calls pointer into
 * the fixture's vector, so SetUp has to run before a Recorder is added. Runner keeps its own log
 * instead, stamped with frame numbers to show when a routine resumed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/OutsideWork.h"
#include "engine/Time.h"
#include "engine/UI.h"

using namespace arstage;

namespace {
std::vector<std::string>* g_calls = nullptr;

class Recorder : public Component {
 public:
  std::string tagName = "r";
  void Awake() override { g_calls->push_back(tagName + ".Awake"); }
  void OnEnable() override { g_calls->push_back(tagName + ".OnEnable"); }
  void Start() override { g_calls->push_back(tagName + ".Start"); }
  // The counter rises before the hook runs, so a hook that reads it sees the current frame already
  // counted. LateUpdate does the same.
  void Update() override {
    ++updates;
    if (onUpdate) onUpdate();
  }
  void LateUpdate() override {
    ++lates;
    if (onLate) onLate();
  }
  std::function<void()> onLate;
  void OnDisable() override { g_calls->push_back(tagName + ".OnDisable"); }
  void OnDestroy() override { g_calls->push_back(tagName + ".OnDestroy"); }
  int updates = 0, lates = 0;
  std::function<void()> onUpdate;
};

class EngineTest : public ::testing::Test {
 protected:
  // GoogleTest constructs the fixture's members first, so the engine already exists when the scene
  // is loaded here.
  void SetUp() override {
    g_calls = &calls;
    // The log is static and outlives a single test; clearing it keeps a later Contains check from
    // matching an older message.
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
  }
  // Declared before engine and therefore destroyed after it, so g_calls still points to a live
  // vector while the engine's destructor runs.
  std::vector<std::string> calls;
  Engine engine;
};
}  // namespace

TEST_F(EngineTest, LifecycleOrderAndDeferredDestroy) {
  auto* go = GameObject::Create("A");
  auto* r = go->AddComponent<Recorder>();
  // On an active object both calls happen inside AddComponent; Start waits for the first Tick.
  EXPECT_EQ(calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  engine.Tick();
  EXPECT_EQ(calls.back(), "r.Start");
  EXPECT_EQ(r->updates, 1);
  EXPECT_EQ(r->lates, 1);
  go->SetActive(false);
  EXPECT_EQ(calls.back(), "r.OnDisable");
  engine.Tick();
  EXPECT_EQ(r->updates, 1);
  go->SetActive(true);
  EXPECT_EQ(calls.back(), "r.OnEnable");
  int latesSeen = 0;
  r->onUpdate = [&] {
    Destroy(go);
    // Reads 1 here, from the first Tick. LateUpdate later in this frame raises lates to 2 and
    // onLate stores that, so a final 2 shows that it ran after Destroy.
    latesSeen = r->lates;
    r->onUpdate = [&] {};
  };
  r->onLate = [&] { latesSeen = r->lates; };
  engine.Tick();
  // Destroy waits for the end of the frame: LateUpdate still ran.
  EXPECT_EQ(latesSeen, 2);
  EXPECT_EQ(calls[calls.size() - 2], "r.OnDisable");
  EXPECT_EQ(calls.back(), "r.OnDestroy");
  EXPECT_EQ(GameObject::Find("A"), nullptr);
}

TEST_F(EngineTest, InactiveParentDelaysAwakeAndChildFollowsHierarchy) {
  auto* parent = GameObject::Create("P");
  parent->SetActive(false);
  auto* child = GameObject::Create("C", parent->transform());
  auto* r = child->AddComponent<Recorder>();
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(child->activeInHierarchy());
  // Activating the parent delivers the held-back Awake and OnEnable at once, without a Tick.
  parent->SetActive(true);
  EXPECT_EQ(calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
  r->set_enabled(false);
  EXPECT_EQ(calls.back(), "r.OnDisable");
  engine.Tick();
  EXPECT_EQ(r->updates, 0);  // never started while disabled
}

TEST_F(EngineTest, ObjectsAddedAndRemovedDuringUpdateDoNotBreakIteration) {
  auto* a = GameObject::Create("A")->AddComponent<Recorder>();
  auto* b = GameObject::Create("B")->AddComponent<Recorder>();
  Recorder* spawned = nullptr;
  a->onUpdate = [&] {
    if (!spawned) spawned = GameObject::Create("S")->AddComponent<Recorder>();
    b->gameObject()->SetActive(false);
  };
  engine.Tick();
  // Zero needs two things: a is updated before b, and b's active state is looked at when its turn
  // comes, not when the pass begins.
  EXPECT_EQ(b->updates, 0);
  EXPECT_EQ(spawned->updates, 0);  // starts next frame
  engine.Tick();
  EXPECT_EQ(spawned->updates, 1);
}

TEST_F(EngineTest, ScenesLoadAndUnloadOnLaterFrames) {
  int built = 0;
  SceneManager::Register("second", 2, [&](Scene&) {
    ++built;
    // The name is set after AddComponent returns, yet the log later says "s.Awake". Had Awake run
    // inside AddComponent, it would have logged the default "r".
    GameObject::Create("InSecond")->AddComponent<Recorder>()->tagName = "s";
  });
  std::vector<std::string> unloaded;
  SceneManager::sceneUnloaded().Add([&](const Scene& s) { unloaded.push_back(s.name()); });
  int activeChanges = 0;
  SceneManager::activeSceneChanged().Add([&](const Scene*, const Scene*) { ++activeChanges; });
  // The call just queues the load: the builder has not run when it returns, which leaves time to
  // attach OnCompleted before the next Tick.
  auto op = SceneManager::LoadSceneAsync("second");
  EXPECT_FALSE(op.isDone());
  EXPECT_EQ(built, 0);
  bool completed = false;
  op.OnCompleted([&] { completed = true; });
  engine.Tick();
  EXPECT_TRUE(completed);
  // Awake ran after the builder, once the scene was whole.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "s.Awake");
  EXPECT_EQ(calls[1], "s.OnEnable");
  Scene* second = SceneManager::GetSceneByName("second");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(SceneManager::SetActiveScene(second));
  EXPECT_EQ(activeChanges, 1);
  auto* kept = GameObject::Create("Kept");
  DontDestroyOnLoad(kept);
  SceneManager::UnloadSceneAsync("second");
  engine.Tick();
  EXPECT_EQ(unloaded, (std::vector<std::string>{"second"}));
  EXPECT_EQ(calls.back(), "s.OnDestroy");
  EXPECT_EQ(SceneManager::GetActiveScene()->name(), "main");
  EXPECT_NE(GameObject::Find("Kept"), nullptr);
  // An unknown scene is an error in the log, not a crash.
  SceneManager::LoadSceneAsync("nope");
  engine.Tick();
  EXPECT_TRUE(Debug::Contains("nope", LogLevel::Error));
}

namespace {
class Runner : public Component {
 public:
  std::vector<std::string> log;
  Routine Child(int n) {
    log.push_back("child" + std::to_string(n));
    co_await NextFrame();
    log.push_back("child-done" + std::to_string(n));
  }
  // Finishes without suspending. The co_return is what makes this body a coroutine.
  Routine Immediate() {
    log.push_back("imm");
    co_return;
  }
  Routine Main() {
    log.push_back("start@" + std::to_string(Time::frameCount()));
    co_await NextFrame();
    log.push_back("next@" + std::to_string(Time::frameCount()));
    co_await WaitForSeconds(0.5f);
    log.push_back("half@" + std::to_string(Time::frameCount()));
    co_await Child(1);
    co_await Immediate();
    log.push_back("after-children@" + std::to_string(Time::frameCount()));
    co_await EndOfFrame();
    log.push_back("eof");
  }
  // Counts before it waits, so the start itself already counts one.
  Routine Forever() {
    while (true) {
      ++ticks;
      co_await NextFrame();
    }
  }
  // Each level waits for the one below and then adds one, so Deep(2000) counts depths 2000 down to
  // 0, which is 2001. Nothing here waits for a frame, so the whole chain is done when StartRoutine
  // returns.
  Routine Deep(int depth) {
    if (depth > 0) co_await Deep(depth - 1);
    ++leaves;
  }
  int ticks = 0, leaves = 0;
};
}  // namespace

TEST_F(EngineTest, RoutinesWaitAndNest) {
  auto* r = GameObject::Create("R")->AddComponent<Runner>();
  r->StartRoutine(r->Main());
  EXPECT_EQ(r->log, (std::vector<std::string>{"start@0"}));
  engine.RunFrames(1);
  EXPECT_EQ(r->log.back(), "next@1");
  // At 60 frames a second this is 27 frames, short of the 30 that the half-second wait takes. The
  // next call allows 0.2 s more, enough to pass it.
  engine.RunFor(0.45);
  EXPECT_EQ(r->log.back(), "next@1");
  // Stops in the frame where the child starts, before its NextFrame is over. The "half" entry
  // carries the same frame number, as awaiting a child runs it at once; one more Tick then brings
  // the remaining four entries.
  ASSERT_TRUE(engine.RunUntil([&] { return r->log.back() == "child1"; }, 0.2));
  long childFrame = Time::frameCount();
  engine.Tick();
  EXPECT_EQ(r->log[2], "half@" + std::to_string(childFrame));
  ASSERT_EQ(r->log.size(), 8u);
  EXPECT_EQ(r->log[4], "child-done1");
  EXPECT_EQ(r->log[5], "imm");
  EXPECT_EQ(r->log.back(), "eof");
  // Chains that finish at once do not grow the stack.
  r->StartRoutine(r->Deep(2000));
  EXPECT_EQ(r->leaves, 2001);
}

TEST_F(EngineTest, RoutinesStopWithTheirComponent) {
  auto* r = GameObject::Create("R")->AddComponent<Runner>();
  r->StartRoutine(r->Forever());
  engine.RunFrames(3);
  // One from the start plus one for each of three frames. Switching the object off ends the
  // routine for good, so the count stays at 4 after it is switched on again.
  EXPECT_EQ(r->ticks, 4);
  r->gameObject()->SetActive(false);
  r->gameObject()->SetActive(true);
  engine.RunFrames(3);
  EXPECT_EQ(r->ticks, 4);
  r->StartRoutine(r->Forever());
  Destroy(r->gameObject());
  engine.RunFrames(2);  // no use after free (sanitizers check)
  // Starting on an inactive component is refused with a warning.
  auto* off = GameObject::Create("Off");
  off->SetActive(false);
  auto* r2 = off->AddComponent<Runner>();
  EXPECT_EQ(r2->StartRoutine(r2->Forever()), 0u);
}

TEST_F(EngineTest, InvokeAndWaitUntilAndRealTime) {
  auto* r = GameObject::Create("R")->AddComponent<Runner>();
  int fired = 0;
  // Due at 1.0 s: the checks at 0.9 s and 1.1 s leave room on both sides, so frame rounding cannot
  // decide the result.
  r->Invoke([&] { ++fired; }, 1.0f);
  engine.RunFor(0.9);
  EXPECT_EQ(fired, 0);
  engine.RunFor(0.2);
  EXPECT_EQ(fired, 1);
  bool flag = false, resumed = false;
  // A lambda coroutine reads its captures through the closure object, not from its own frame, so
  // the closure needs a name that outlives the routine; a temporary would be gone at the first
  // resume.
  auto wait = [&]() -> Routine {
    co_await WaitUntil([&] { return flag; });
    resumed = true;
  };
  r->StartRoutine(wait());
  engine.RunFrames(5);
  EXPECT_FALSE(resumed);
  flag = true;
  engine.Tick();
  EXPECT_TRUE(resumed);
  // Scaled waits stop with time scale 0, real-time waits do not.
  Time::set_timeScale(0);
  bool scaled = false, real = false;
  auto s = [&]() -> Routine {
    co_await WaitForSeconds(0.1f);
    scaled = true;
  };
  auto rt = [&]() -> Routine {
    co_await WaitForSecondsRealtime(0.1f);
    real = true;
  };
  r->StartRoutine(s());
  r->StartRoutine(rt());
  // About 0.33 s at 60 frames a second, well over the 0.1 s both routines ask for.
  engine.RunFrames(20);
  EXPECT_FALSE(scaled);
  EXPECT_TRUE(real);
}

// Work out on another thread holds player time to real time: a wait of five player
// seconds still sees an answer that takes a real second (unpaced, the five seconds pass
// in 300 quick frames, well under that second). Once nothing is out, player time runs
// free again: a long wait for nothing costs frames, not real seconds.
TEST_F(EngineTest, WorkOutOnAnotherThreadHoldsPlayerTimeToRealTime) {
  std::atomic<bool> answered{false};
  // Begin() is evaluated in the capture, on the test's thread, so the work counts as out before
  // RunUntil takes its first frame. The pointer keeps the token non-const inside the lambda's
  // const call operator.
  std::thread worker([&, out = std::make_shared<OutsideWork::Token>(OutsideWork::Begin())] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Set before the release: the other way round, player time could run free and use up the five
    // seconds before the answer is visible.
    answered = true;
    out->Release();
  });
  EXPECT_TRUE(engine.RunUntil([&] { return answered.load(); }, 5)) << "player time ran ahead of the work";
  // RunUntil may return between the store and the release, so InFlight is read after the join.
  worker.join();
  EXPECT_EQ(OutsideWork::InFlight(), 0);
  const long frames = Time::frameCount();
  EXPECT_FALSE(engine.RunUntil([] { return false; }, 20));
  // 20 seconds at 60 frames each make 1200; one frame is allowed for rounding.
  EXPECT_GE(Time::frameCount() - frames, 20 * 60 - 1);
}

TEST_F(EngineTest, EventsToleratChangesWhileRaised) {
  Event<int> ev;
  int sum = 0;
  HandlerId second = 0;
  // Captures second by reference because its id is assigned below, after this handler is added.
  // The first raise adds 1 and removes the other handler before its turn, so 100 is never added.
  // Later raises remove the same id again, which must do nothing.
  ev.Add([&](int v) {
    sum += v;
    ev.Remove(second);
  });
  second = ev.Add([&](int v) { sum += 100 * v; });
  ev.Raise(1);
  EXPECT_EQ(sum, 1);
  {
    // Lives for this block: the raise inside adds 1 and 10 to reach 12, the one after it adds 1 to
    // reach 13.
    Subscription s(ev, [&](int v) { sum += 10 * v; });
    ev.Raise(1);
    EXPECT_EQ(sum, 12);
  }
  ev.Raise(1);
  EXPECT_EQ(sum, 13);
}

TEST_F(EngineTest, HandlersAddedOrDroppedWhileRaisedWaitForTheNextRaise) {
  Event<> ev;
  std::vector<std::string> raised;
  // Both start empty and are declared ahead of first, whose handler captures them. The event comes
  // before them, so it outlives the subscriptions at the end of the test.
  Subscription late;
  Subscription victim;
  Subscription first(ev, [&] {
    raised.push_back("first");
    // Added during the raise: runs from the next raise on.
    if (!late.active()) late = Subscription(ev, [&] { raised.push_back("late"); });
    // Dropped during the raise, before its turn: not called, even from the snapshot.
    victim.Reset();
  });
  victim = Subscription(ev, [&] { raised.push_back("victim"); });
  ev.Raise();
  EXPECT_EQ(raised, (std::vector<std::string>{"first"}));
  ev.Raise();
  EXPECT_EQ(raised, (std::vector<std::string>{"first", "first", "late"}));
  // A handler that ends its own subscription (and the event with it) while it runs.
  auto owned = std::make_unique<Event<>>();
  int selfCalls = 0;
  Subscription self;
  // The raise has to keep the handler's captures alive past self.Reset(), because owned.reset()
  // still reads one, and must not touch the event once the handler returns.
  self = Subscription(*owned, [&] {
    ++selfCalls;
    self.Reset();
    owned.reset();
  });
  owned->Raise();
  EXPECT_EQ(selfCalls, 1);
  EXPECT_EQ(owned, nullptr);
  self.Reset();  // the event is gone: nothing to remove, no fault
}

TEST_F(EngineTest, TapsReachTheTopmostTargetOnlyWhileDispatcherIsOn) {
  auto* es = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  auto* canvas = GameObject::Create("Canvas");
  canvas->AddComponent<Canvas>();
  auto* btnObj = GameObject::Create("OK", canvas->transform());
  // Spans x 100 to 300 and y 100 to 200, so the taps at 150, 150 land inside.
  btnObj->AddComponent<Image>()->rect = {100, 100, 200, 100};
  auto* btn = btnObj->AddComponent<Button>();
  int clicks = 0;
  btn->onClick.Add([&] { ++clicks; });
  engine.input().Tap({150, 150});
  engine.Tick();
  EXPECT_EQ(clicks, 1);
  // A full-screen blocker drawn later catches the tap.
  auto* blocker = GameObject::Create("Blocker", canvas->transform());
  blocker->AddComponent<Image>();
  engine.input().Tap({150, 150});
  engine.Tick();
  EXPECT_EQ(clicks, 1);
  // With the blocker out of the way, the next missed click can be put down to the disabled
  // dispatcher alone.
  blocker->SetActive(false);
  es->set_enabled(false);
  engine.input().Tap({150, 150});
  engine.Tick();
  EXPECT_EQ(clicks, 1);
  es->set_enabled(true);
  auto* group = canvas->AddComponent<CanvasGroup>();
  group->interactable = false;
  engine.input().Tap({150, 150});
  engine.Tick();
  EXPECT_EQ(clicks, 1);
  group->interactable = true;
  engine.input().Tap({150, 150});
  engine.Tick();
  // The first tap and this one. The three in between are lost, not saved up for when input is
  // allowed again.
  EXPECT_EQ(clicks, 2);
}

TEST_F(EngineTest, BackKeyIsHeldAcrossFrames) {
  // Takes effect at the next Tick. GetKeyDown is true for that frame alone, while GetKey holds
  // until a Tick follows the release.
  engine.input().PressBack();
  engine.Tick();
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
  engine.Tick();
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  engine.input().ReleaseBack();
  engine.Tick();
  EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
}

TEST_F(EngineTest, TransformWorldValuesAndReparenting) {
  auto* p = GameObject::Create("P");
  p->transform()->localPosition = {1, 0, 0};
  p->transform()->localScale = {2, 2, 2};
  p->transform()->localRotation = Quaternion::Euler(0, 90, 0);
  auto* c = GameObject::Create("C", p->transform());
  c->transform()->localPosition = {0, 0, 1};
  // Scale, then turn, then move: (0, 0, 1) doubles to (0, 0, 2), the quarter turn about y makes it
  // (2, 0, 0), and the parent's position brings it to (3, 0, 0).
  Vector3 w = c->transform()->position();
  EXPECT_NEAR(w.x, 3, 1e-4);
  EXPECT_NEAR(w.z, 0, 1e-4);
  EXPECT_NEAR(c->transform()->lossyScale().x, 2, 1e-6);
  // With true the world pose is kept, so the parent's factor of 2 moves into the child's own
  // localScale, which was 1.
  c->transform()->SetParent(nullptr, true);
  EXPECT_NEAR(c->transform()->position().x, 3, 1e-4);
  EXPECT_NEAR(c->transform()->localScale.x, 2, 1e-5);
  EXPECT_EQ(GameObject::Find("C"), c);
}
