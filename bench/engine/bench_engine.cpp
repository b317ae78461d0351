// Frame cost of the engine: 1,000 active components with an Update and 1,000 routines
// waiting on timers. The goal is under 1% of a 60 fps frame (0.17 ms) per frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Time.h"

using namespace arstage;

namespace {
class Spinner : public Component {
 public:
  float angle = 0;
  void Update() override { angle += Time::deltaTime() * 90.0f; }
};

class Waiter : public Component {
 public:
  int wakes = 0;
  Routine Loop(float period) {
    while (true) {
      co_await WaitForSeconds(period);
      ++wakes;
    }
  }
  void Start() override { StartRoutine(Loop(1.0f + static_cast<float>(gameObject()->layer % 97) * 0.01f)); }
  bool WantsUpdate() const override { return false; }
};
}  // namespace

static void BM_Frame_1000Components_1000Routines(benchmark::State& state) {
  Engine engine;
  SceneManager::Register("bench", 1, [](Scene&) {});
  SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("bench"));
  GameObject* root = GameObject::Create("Root");
  for (int i = 0; i < 1000; ++i) {
    GameObject* g = GameObject::Create("Obj", root->transform());
    g->layer = i;
    g->AddComponent<Spinner>();
    g->AddComponent<Waiter>();
  }
  engine.RunFrames(2);
  auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) engine.Tick();
  double perFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() /
                    static_cast<double>(state.iterations());
  // Share of a 16.7 ms frame (goal: under 1%).
  state.counters["percent_of_frame"] = perFrame / (1.0 / 60.0) * 100.0;
}
BENCHMARK(BM_Frame_1000Components_1000Routines)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
