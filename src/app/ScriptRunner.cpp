#include "app/ScriptRunner.h"

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/OutsideWork.h"
#include "engine/Services.h"
#include "engine/ShownContent.h"
#include "engine/UI.h"
#include "engine/Time.h"
#include "engine/services/AtomicFile.h"
#include "engine/services/TrackerService.h"
#include "shell/GlobalManager.h"
#include "shell/NativePopup.h"
#include "shell/PopupScreenManager.h"

namespace arstage {

namespace {
Vector2 CenterOf(GameObject* g) {
  Graphic* gr = g->GetComponent<Graphic>();
  if (!gr) gr = g->GetComponentInChildren<Graphic>();
  Rect r =
      gr ? gr->ScreenRect() : Rect{0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
  return {r.x + r.width * 0.5f, r.y + r.height * 0.5f};
}
// Whether what a tap at the object's centre reaches is something else: not the object,
// nor a part of it, nor what it is part of. Nothing at all there is not a cover.
bool CoveredAtItsCentre(GameObject* g) {
  GameObject* top = EventSystem::RaycastTop(CenterOf(g));
  if (!top) return false;
  auto within = [](GameObject* inner, GameObject* outer) {
    for (Transform* t = inner->transform(); t; t = t->parent())
      if (t->gameObject() == outer) return true;
    return false;
  };
  return !within(top, g) && !within(g, top);
}
}  // namespace

// A generator of frames: each co_yield asks the caller to run one engine frame. A nested
// one is played through with ARSTAGE_PLAY.
class ScriptRunner::Frames {
 public:
  struct promise_type {
    std::exception_ptr error;
    Frames get_return_object() { return Frames(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(int) noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  explicit Frames(std::coroutine_handle<promise_type> h) : handle_(h) {}
  Frames(Frames&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)) {}
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;
  Frames& operator=(Frames&&) = delete;
  ~Frames() {
    if (handle_) handle_.destroy();
  }
  // Plays on to the next frame it needs: true when it needs one, false once it has ended.
  bool Next() {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    if (handle_.promise().error) std::rethrow_exception(std::exchange(handle_.promise().error, nullptr));
    return !handle_.done();
  }

 private:
  std::coroutine_handle<promise_type> handle_;
};

// Plays a nested generator inside a coroutine, one frame of the caller per frame it needs.
#define ARSTAGE_PLAY(frames) \
  for (auto play_frames_ = (frames); play_frames_.Next();) co_yield 0

ScriptRunner::ScriptRunner(Engine& engine) : engine_(engine) {}
ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::Fail(const std::string& why) {
  error_ = why;
  Debug::LogError("[script] " + why);
  return false;
}

bool ScriptRunner::StartFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return Fail("cannot read script " + path);
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return Fail("script is not JSON");
  return Start(j);
}

bool ScriptRunner::Start(const nlohmann::json& script) {
  const nlohmann::json& steps = script.is_object() && script.contains("steps") ? script["steps"] : script;
  if (!steps.is_array()) return Fail("script must be an array of steps");
  stopped_ = false;
  passed_ = false;
  play_ = std::make_unique<Frames>(Play(steps));
  return true;
}

bool ScriptRunner::Resume() {
  if (!play_) return false;
  try {
    if (play_->Next()) return true;
  } catch (const std::exception& e) {
    Fail(std::string("the script stopped: ") + e.what());
    passed_ = false;
  }
  play_.reset();
  return false;
}

bool ScriptRunner::RunFile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return Fail("cannot read script " + path);
  return RunText(text);
}

bool ScriptRunner::RunText(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return Fail("script is not JSON");
  return Run(j);
}

bool ScriptRunner::Run(const nlohmann::json& script) {
  if (!Start(script)) return false;
  while (Resume()) engine_.Tick();
  return passed_;
}

ScriptRunner::Frames ScriptRunner::Play(nlohmann::json steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (ShouldStop()) break;
    ARSTAGE_PLAY(Step(steps[i], i));
    if (!stepOk_) {
      passed_ = stopped_;
      co_return;
    }
  }
  Debug::Log(stopped_ ? "[script] ended with the run" : "[script] done");
  passed_ = true;
}

// As Engine::RunUntil, a frame at a time.
ScriptRunner::Frames ScriptRunner::Until(std::function<bool()> pred, double timeoutSeconds, bool& result) {
  using steady = std::chrono::steady_clock;
  IClock& clock = engine_.clock();
  const double end = clock.Now() + timeoutSeconds;
  // While work is out on other threads, player time passes no faster than real time, or a
  // few times that for a camera's stream (see OutsideWork.h), so the timeout gives that
  // work that many real seconds. On a machine so loaded that frames themselves take
  // longer, player time falls behind real time; this bound keeps a wait that never comes
  // true from running on for ever.
  const auto realEnd = steady::now() + std::chrono::duration<double>(4 * timeoutSeconds + 30);
  const auto frame =
      std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1.0 / engine_.targetFrameRate()));
  auto lastFrame = steady::now();
  while (!pred()) {
    if (clock.Now() >= end || steady::now() > realEnd) {
      result = pred();
      co_return;
    }
    if (pace_ && clock.IsVirtual()) {
      if (OutsideWork::HeldToRealTime() > 0)
        std::this_thread::sleep_until(lastFrame + frame);
      else if (OutsideWork::InFlight() > 0)
        std::this_thread::sleep_until(lastFrame + frame / OutsideWork::kStreamSpeedUp);
      else
        std::this_thread::sleep_for(std::chrono::microseconds(500));  // a moment for other threads
    }
    lastFrame = steady::now();
    co_yield 0;
  }
  result = true;
}

// A tap, then the frame that delivers it. A tap made by someone else (the page's runner)
// is waited for until its touch has ended.
ScriptRunner::Frames ScriptRunner::TapAt(Vector2 point, std::string where, double timeoutSeconds) {
  stepOk_ = true;
  if (tapper_.tap && tapper_.ended) {
    const uint64_t before = tapper_.ended();
    tapper_.tap(point);
    bool arrived = false;
    ARSTAGE_PLAY(Until([&] { return tapper_.ended() > before; }, timeoutSeconds, arrived));
    if (!arrived) {
      stepOk_ = false;
      Fail(where + ": the touch did not arrive");
      co_return;
    }
  } else {
    engine_.input().Tap(point);
  }
  co_yield 0;
}

bool ScriptRunner::ShouldStop() {
  // Once set, the flag holds for the rest of the run and stop_ is not called again.
  if (!stopped_ && stop_ && stop_()) stopped_ = true;
  return stopped_;
}

// Plays one step; stepOk_ says whether it passed.
ScriptRunner::Frames ScriptRunner::Step(const nlohmann::json& s, size_t index) {
  stepOk_ = false;
  if (!s.is_object()) {
    Fail("step " + std::to_string(index) + " is not an object");
    co_return;
  }
  double timeout = s.value("timeout", 10.0);
  std::string where = "step " + std::to_string(index) + " " + s.dump();
  Debug::Log("[script] " + where);
  // Waits for pred; a step that times out fails, one cut short by the run's end stops.
#define ARSTAGE_WAIT_FOR(pred, what)                                                     \
  do {                                                                                   \
    bool seen_ = false;                                                                  \
    ARSTAGE_PLAY(Until([&] { return (pred)() || ShouldStop(); }, timeout, seen_));       \
    if (!seen_ || stopped_) {                                                            \
      if (!stopped_) Fail(where + ": timed out waiting for " + (what));                 \
      co_return;                                                                         \
    }                                                                                    \
  } while (0)
  try {
    if (s.contains("wait")) {
      const double seconds = s["wait"].get<double>();
      if (stop_) {
        bool ignored = false;
        ARSTAGE_PLAY(Until([&] { return ShouldStop(); }, seconds, ignored));
      } else {
        const double end = engine_.clock().Now() + seconds - 1e-9;
        do {
          co_yield 0;
        } while (engine_.clock().Now() < end);
      }
    } else if (s.contains("frames")) {
      int n = s["frames"].get<int>();
      for (int i = 0; i < n && !ShouldStop(); ++i) co_yield 0;
    } else if (s.contains("note")) {
      Debug::Log(s["note"].get<std::string>());
    } else if (s.contains("tap")) {
      std::string target = s["tap"].get<std::string>();
      GameObject* g = nullptr;
      // A tap during a screen fade hits the fade's blocker, one on a button under a sheet
      // (a screen's loading sheet, a message) hits the sheet, and one while the menu or a
      // message slides takes nothing (the screen's input is off until it stops): wait for
      // the screen to settle, its input to be on and nothing else to lie over the target.
      // A script's own wait after opening the menu can end before the slide on a loaded
      // machine, where a frame may take longer than the wait.
      auto present = [&] {
        auto* gm = GlobalManager::Instance;
        if ((g = GameObject::Find(target)) == nullptr || (gm && gm->IsLoading())) return false;
        if (EventSystem* es = EventSystem::current(); es && !es->isActiveAndEnabled()) return false;
        return !CoveredAtItsCentre(g);
      };
      if (s.value("optional", false)) {
        // A button only some builds show (the development console of debug builds): it is
        // decided once a screen past the first has settled, with the button or without it,
        // so a slow start is waited for and a build without it does not wait the timeout.
        auto settledWithout = [&] {
          auto* gm = GlobalManager::Instance;
          if (!gm || gm->IsLoading() || GameObject::Find(target)) return false;
          const std::string scene = gm->GetCurrentScene();
          return !scene.empty() && scene != GlobalManager::SCENE_PRELOAD;
        };
        bool decided = false;
        ARSTAGE_PLAY(Until([&] { return present() || settledWithout(); }, timeout, decided));
        if (!decided || !present()) {
          Debug::Log("[script] " + target + " is not shown; going on");
          stepOk_ = true;
          co_return;
        }
      } else {
        ARSTAGE_WAIT_FOR(present, target);
      }
      ARSTAGE_PLAY(TapAt(CenterOf(g), where, timeout));
      co_return;
    } else if (s.contains("back")) {
      std::string how = s["back"].get<std::string>();
      if (how == "press" || how == "tap") engine_.input().PressBack();
      if (how == "tap") co_yield 0;
      if (how == "release" || how == "tap") engine_.input().ReleaseBack();
      co_yield 0;
    } else if (s.contains("answer_popup")) {
      int which = s["answer_popup"].get<int>();
      Button* button = nullptr;
      auto ready = [&] {
        auto* psm = PopupScreenManager::Instance;
        if (!psm) return false;
        for (auto* layout : {psm->m_OneButtonPopupLayout, psm->m_TwoButtonPopupLayout, psm->m_LongTextPopupLayout}) {
          if (!layout || !layout->gameObject()->activeInHierarchy()) continue;
          Button* b = layout->GetButton(which);
          if (b && b->IsInteractable() && EventSystem::current() && EventSystem::current()->isActiveAndEnabled()) {
            button = b;
            return true;
          }
        }
        return false;
      };
      ARSTAGE_WAIT_FOR(ready, "a shown message with button " + std::to_string(which));
      ARSTAGE_PLAY(TapAt(CenterOf(button->gameObject()), where, timeout));
      co_return;
    } else if (s.contains("answer_dialog")) {
      auto rec = std::dynamic_pointer_cast<RecordingNativeDialog>(engine_.services().nativeDialog);
      if (!rec) {
        Fail(where + ": the native dialog cannot be answered by a script");
        co_return;
      }
      ARSTAGE_WAIT_FOR([&] { return rec->open; }, "a native dialog");
      rec->Answer(s["answer_dialog"].get<std::string>());
      co_yield 0;
    } else if (s.contains("goto")) {
      if (!GlobalManager::Instance) {
        Fail(where + ": no scene router");
        co_return;
      }
      // The router drops a change asked for while another is under way: wait for it.
      ARSTAGE_WAIT_FOR([] { return !GlobalManager::Instance->IsLoading(); }, "the screen change under way to end");
      bool plain = s.value("camera", std::string("plain")) != "tracker";
      GlobalManager::Instance->LoadScene(s["goto"].get<std::string>(), s.value("push", true), plain);
      co_yield 0;
    } else if (s.contains("expect_scene")) {
      std::string name = s["expect_scene"].get<std::string>();
      ARSTAGE_WAIT_FOR(
          [&] {
            auto* gm = GlobalManager::Instance;
            return gm && gm->GetCurrentScene() == name && !gm->IsLoading();
          },
          "screen " + name);
    } else if (s.contains("expect_shown")) {
      const std::string content = s["expect_shown"].get<std::string>();
      auto shown = [&] {
        for (const ShownContent& e : ShownContents::All())
          if (e.content == content) return true;
        return false;
      };
      ARSTAGE_WAIT_FOR(shown, "content " + content + " shown");
    } else if (s.contains("expect_log")) {
      std::string text = s["expect_log"].get<std::string>();
      const int count = std::max(1, s.value("count", 1));
      // The runner's own lines name the text they wait for: they never count.
      auto logged = [&] {
        int seen = 0;
        for (const LogLine& l : Debug::Lines())
          if (l.text.rfind("[script] ", 0) != 0 && l.text.find(text) != std::string::npos && ++seen >= count)
            return true;
        return false;
      };
      ARSTAGE_WAIT_FOR(logged, count > 1 ? std::to_string(count) + " log lines \"" + text + "\""
                                         : "log line \"" + text + "\"");
      // When it was seen, so that a run's captures can be set against the log.
      std::string when = "[script] seen at frame " + std::to_string(Time::frameCount());
      CameraTexture picture;
      if (auto tracker = engine_.services().Get<TrackerService>();
          tracker && tracker->GetCameraTexture(picture) && picture.sourceFrame >= 0)
        when += ", camera picture " + std::to_string(picture.sourceFrame);
      Debug::Log(when);
    } else {
      Fail(where + ": unknown step");
      co_return;
    }
  } catch (const std::exception& e) {
    Fail(where + ": " + e.what());
    co_return;
  }
#undef ARSTAGE_WAIT_FOR
  stepOk_ = true;
}

}  // namespace arstage
