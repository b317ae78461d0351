#include "app/ScriptRunner.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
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

bool ScriptRunner::Fail(const std::string& why) {
  error_ = why;
  Debug::LogError("[script] " + why);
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
  const nlohmann::json& steps = script.is_object() && script.contains("steps") ? script["steps"] : script;
  if (!steps.is_array()) return Fail("script must be an array of steps");
  stopped_ = false;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (ShouldStop()) break;
    if (!Step(steps[i], i)) return stopped_;
  }
  Debug::Log(stopped_ ? "[script] ended with the run" : "[script] done");
  return true;
}

bool ScriptRunner::ShouldStop() {
  if (!stopped_ && stop_ && stop_()) stopped_ = true;
  return stopped_;
}

bool ScriptRunner::Step(const nlohmann::json& s, size_t index) {
  if (!s.is_object()) return Fail("step " + std::to_string(index) + " is not an object");
  double timeout = s.value("timeout", 10.0);
  std::string where = "step " + std::to_string(index) + " " + s.dump();
  Debug::Log("[script] " + where);
  auto waitFor = [&](const std::function<bool()>& pred, const std::string& what) {
    if (engine_.RunUntil([&] { return pred() || ShouldStop(); }, timeout) && !stopped_) return true;
    if (stopped_) return false;
    return Fail(where + ": timed out waiting for " + what);
  };
  try {
    if (s.contains("wait")) {
      if (stop_)
        engine_.RunUntil([&] { return ShouldStop(); }, s["wait"].get<double>());
      else
        engine_.RunFor(s["wait"].get<double>());
    } else if (s.contains("frames")) {
      int n = s["frames"].get<int>();
      for (int i = 0; i < n && !ShouldStop(); ++i) engine_.Tick();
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
        if (!engine_.RunUntil([&] { return present() || settledWithout(); }, timeout) || !present()) {
          Debug::Log("[script] " + target + " is not shown; going on");
          return true;
        }
      } else if (!waitFor(present, target)) {
        return false;
      }
      engine_.input().Tap(CenterOf(g));
      engine_.Tick();
    } else if (s.contains("back")) {
      std::string how = s["back"].get<std::string>();
      if (how == "press" || how == "tap") engine_.input().PressBack();
      if (how == "tap") engine_.Tick();
      if (how == "release" || how == "tap") engine_.input().ReleaseBack();
      engine_.Tick();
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
      if (!waitFor(ready, "a shown message with button " + std::to_string(which))) return false;
      engine_.input().Tap(CenterOf(button->gameObject()));
      engine_.Tick();
    } else if (s.contains("answer_dialog")) {
      auto rec = std::dynamic_pointer_cast<RecordingNativeDialog>(engine_.services().nativeDialog);
      if (!rec) return Fail(where + ": the native dialog cannot be answered by a script");
      if (!waitFor([&] { return rec->open; }, "a native dialog")) return false;
      rec->Answer(s["answer_dialog"].get<std::string>());
      engine_.Tick();
    } else if (s.contains("goto")) {
      if (!GlobalManager::Instance) return Fail(where + ": no scene router");
      // The router drops a change asked for while another is under way: wait for it.
      if (!waitFor([] { return !GlobalManager::Instance->IsLoading(); }, "the screen change under way to end"))
        return false;
      bool plain = s.value("camera", std::string("plain")) != "tracker";
      GlobalManager::Instance->LoadScene(s["goto"].get<std::string>(), s.value("push", true), plain);
      engine_.Tick();
    } else if (s.contains("expect_scene")) {
      std::string name = s["expect_scene"].get<std::string>();
      if (!waitFor(
              [&] {
                auto* gm = GlobalManager::Instance;
                return gm && gm->GetCurrentScene() == name && !gm->IsLoading();
              },
              "screen " + name))
        return false;
    } else if (s.contains("expect_shown")) {
      const std::string content = s["expect_shown"].get<std::string>();
      auto shown = [&] {
        for (const ShownContent& e : ShownContents::All())
          if (e.content == content) return true;
        return false;
      };
      if (!waitFor(shown, "content " + content + " shown")) return false;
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
      if (!waitFor(logged, count > 1 ? std::to_string(count) + " log lines \"" + text + "\""
                                     : "log line \"" + text + "\""))
        return false;
      // When it was seen, so that a run's captures can be set against the log.
      std::string when = "[script] seen at frame " + std::to_string(Time::frameCount());
      CameraTexture picture;
      if (auto tracker = engine_.services().Get<TrackerService>();
          tracker && tracker->GetCameraTexture(picture) && picture.sourceFrame >= 0)
        when += ", camera picture " + std::to_string(picture.sourceFrame);
      Debug::Log(when);
    } else {
      return Fail(where + ": unknown step");
    }
  } catch (const std::exception& e) {
    return Fail(where + ": " + e.what());
  }
  return true;
}

}  // namespace arstage
