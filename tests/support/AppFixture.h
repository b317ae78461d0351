#pragma once
// A whole app on a virtual clock: fresh data folders, the real term tables, every screen
// registered and the first scene loaded. Scenario tests drive it as a user would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppSetup.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/OutsideWork.h"
#include "engine/PlayerPrefs.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "scenes/Scenes.h"
#include "server/client/Request.h"
#include "shell/GlobalManager.h"
#include "shell/PopupScreenManager.h"

namespace arstage::test {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    engine = std::make_unique<Engine>();
    AppConfig config;
    config.dataDir = engine->persistentDataPath();
    config.cacheDir = engine->temporaryCachePath();
    config.startFlow = startFlow;
    config.realReachability = false;
    config.soundDevice = false;
    config.picturesDir = engine->persistentDataPath() + "/../Pictures";  // not the user's own
    InstallPlatformServices(*engine, config);
    if (placeholderScreens) {
      // Screens of their own would run their flows (timers, requests) under the test.
      const auto& names = SceneNames();
      for (size_t i = 1; i < names.size(); ++i) {
        std::string name = names[i];
        SceneManager::Register(name, static_cast<int>(i), [name](Scene&) { BuildPlaceholderScreen(name); });
      }
    }
    engine->services().app.isDebugBuild = false;
    ASSERT_NE(SceneManager::LoadSceneImmediate("00.preload"), nullptr);
    gm = GlobalManager::Instance;
    popups = PopupScreenManager::Instance;
    ASSERT_NE(gm, nullptr);
    ASSERT_NE(popups, nullptr);
  }
  void TearDown() override { engine.reset(); }

  // Waits until the router is idle on that screen.
  bool ReachScreen(const std::string& name, double timeout = 5) {
    return engine->RunUntil([&] { return gm->GetCurrentScene() == name && !gm->IsLoading(); }, timeout);
  }
  // Lets player time pass (fades, animations, the player's own delays). Not a wait for
  // anything on another thread or the server: that is RunUntil on the state needed.
  void Settle(double seconds = 1.0) { engine->RunFor(seconds); }
  // Waits until no work is out on other threads (every transfer answered and taken, every
  // pool job done): for tests that check what did not happen once the answers are in.
  bool AnswersIn(double timeout = 20) {
    return engine->RunUntil([] { return OutsideWork::InFlight() == 0; }, timeout);
  }
  // Taps the object's first graphic at its centre, then runs the frame that delivers it.
  // It waits (bounded, on player time) for what a user waits for before tapping: the
  // object there and active, and nothing over it that takes the touch (a loading shade
  // while an answer is awaited, a screen fade). A failure says which it was.
  ::testing::AssertionResult Tap(const std::string& nameOrPath, double timeout = 10) {
    GameObject* g = nullptr;
    GameObject* top = nullptr;
    Vector2 at{};
    auto reachable = [&] {
      g = GameObject::Find(nameOrPath);
      if (!g) return false;
      at = TapPoint(g);
      top = EventSystem::RaycastTop(at);
      return !top || Related(top, g);
    };
    if (!engine->RunUntil(reachable, timeout)) {
      if (!g) return ::testing::AssertionFailure() << "no active object at \"" << nameOrPath << "\" after waiting " << timeout << " s";
      return ::testing::AssertionFailure() << "a tap on \"" << nameOrPath << "\" still lands on \"" << top->Path()
                                           << "\" after waiting " << timeout << " s";
    }
    engine->input().Tap(at);
    engine->Tick();
    return ::testing::AssertionSuccess();
  }
  // Where the user sees the object: its first graphic's centre in the layout as drawn,
  // including rows built since the last frame.
  static Vector2 TapPoint(GameObject* g) {
    Graphic* gr = g->GetComponent<Graphic>();
    Canvas::ForceUpdateCanvases();
    Rect r = gr ? gr->ScreenRect() : Rect{};
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  // One is the other, or above or below it in the hierarchy (a tap on a label reaches its
  // button; a tap on a button may land on its label).
  static bool Related(const GameObject* a, const GameObject* b) {
    for (const Transform* t = a->transform(); t; t = t->parent())
      if (t->gameObject() == b) return true;
    for (const Transform* t = b->transform(); t; t = t->parent())
      if (t->gameObject() == a) return true;
    return false;
  }
  // Fetches a content file into the cache as the screens do; its path there, or "" when
  // the fetch failed or did not end in time.
  std::string CachedPath(const std::string& code, const std::shared_ptr<ContentData>& content, double timeout = 60) {
    auto request = Request::LoadContent(code, content, std::nullopt, false);
    if (!request) return "";
    std::string path;
    bool done = false;
    request->Finished.Add([&](const RequestDataPtr& d) {
      path = d->Path;
      done = true;
    });
    request->Error.Add([&](const RequestDataPtr&, WebExceptionStatus, const std::string&) { done = true; });
    engine->RunUntil([&] { return done; }, timeout);
    return path;
  }
  std::vector<std::string> StackNames() const {
    std::vector<std::string> out;
    for (auto& e : gm->SceneHistories()) out.push_back(e.SceneName);
    return out;
  }

  bool startFlow = false;          // set before SetUp to run the real start-up
  bool placeholderScreens = true;  // every screen but the first is an empty placeholder
  std::unique_ptr<Engine> engine;
  GlobalManager* gm = nullptr;
  PopupScreenManager* popups = nullptr;
};

}  // namespace arstage::test
