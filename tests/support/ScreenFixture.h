#pragma once
// A whole app on a virtual clock against the reference server on loopback, serving a
// content folder the test writes (manifest and real media files), with every screen of
// its own. Scenario tests open screens and drive them as a user would.
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/UIBuilder.h"
#include "refserver/TestServer.h"
#include "server/ContentEntity.h"
#include "server/client/Request.h"
#include "support/ServerFixture.h"

namespace arstage::test {

namespace fs = std::filesystem;

inline bool RunQuiet(const std::string& cmd) { return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0; }
inline bool HaveFfmpegTool() {
  static const bool have = RunQuiet("ffmpeg -hide_banner -version");
  return have;
}

// A picture of one colour.
inline void WritePng(const fs::path& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < px.size(); i += 3) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), w, h, 3, px.data(), w * 3);
}

// A marker picture: random blocks a tracker finds features in.
inline void WriteMarkerPicture(const fs::path& path, unsigned seed) {
  const int w = 160, h = 120;
  unsigned state = seed * 2654435761u + 1;
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; y += 8)
    for (int x = 0; x < w; x += 8) {
      state = state * 1664525u + 1013904223u;
      const unsigned char v = static_cast<unsigned char>(state >> 24);
      for (int dy = 0; dy < 8; ++dy)
        for (int dx = 0; dx < 8; ++dx)
          for (int c = 0; c < 3; ++c)
            px[(static_cast<size_t>(y + dy) * w + (x + dx)) * 3 + c] = static_cast<unsigned char>(v + c * 40);
    }
  fs::create_directories(path.parent_path());
  stbi_write_png(path.string().c_str(), w, h, 3, px.data(), w * 3);
}

// Compiles marker pictures into a marker set with the project's compiler.
inline bool CompileMarkerSet(const std::string& tool, const fs::path& out, const std::vector<fs::path>& pictures) {
  fs::create_directories(out.parent_path());
  std::string cmd = "'" + tool + "' --out '" + out.string() + "'";
  for (const auto& p : pictures) cmd += " '" + p.string() + "'";
  return RunQuiet(cmd);
}

class ScreenFixture : public AppFixture {
 protected:
  // The content folder to serve: written by the test before SetUp (manifest.json in it).
  virtual fs::path Content() = 0;

  void SetUp() override {
    refserver::ServerOptions o;
    o.ContentDir = Content();
    o.Tls = false;
    o.FixedServerTime = serverTime;
    server = std::make_unique<refserver::ContentServer>(o);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;
    BuildSettings::Set(SettingsFor(*server));
    DevelopmentManager::Reset();
    placeholderScreens = false;
    AppFixture::SetUp();
    Screen::SetResolution(1080, 1920);
  }
  void TearDown() override {
    AppFixture::TearDown();
    if (server) server->Stop();
  }

  // Asks for the list of a kind and waits for the answer.
  std::shared_ptr<ContentEntity> FetchList(const std::string& type) {
    bool done = false;
    std::shared_ptr<ContentEntity> list;
    Request::Get(
        type,
        [&](bool, const std::shared_ptr<ContentEntity>& l) {
          list = l;
          done = true;
        },
        [&](WebExceptionStatus, const std::string&) { done = true; });
    EXPECT_TRUE(engine->RunUntil([&] { return done; }, 20));
    return list;
  }
  // Fetches a content file into the cache and waits for it.
  bool FetchContent(const std::string& code, const std::shared_ptr<ContentData>& content) {
    return !CachedPath(code, content, 20).empty();
  }

  // Opens a screen (pushed, plain camera unless told) and waits until it is idle.
  bool Open(const std::string& scene, ParameterList parameters = nullptr, bool trackerCamera = false) {
    if (parameters)
      gm->LoadSceneWithParameters(scene, true, !trackerCamera, parameters);
    else
      gm->LoadScene(scene, true, !trackerCamera);
    return ReachScreen(scene, 10);
  }

  static bool InputOn() { return EventSystem::current() && EventSystem::current()->enabled(); }
  static bool Shown(PopupScreenLayout* l) { return l->gameObject()->activeSelf(); }
  // Shown, faded in, and its buttons take taps (they are switched on a frame after the fade).
  bool Settled(PopupScreenLayout* l) const {
    return Shown(l) && l->Group()->alpha >= 1 && InputOn() && !l->m_ButtonList.empty() && l->m_ButtonList[0]->enabled();
  }
  bool WaitFor(PopupScreenLayout* l, double timeout = 10) {
    return engine->RunUntil([&] { return Settled(l); }, timeout);
  }
  bool WaitGone(PopupScreenLayout* l, double timeout = 5) {
    return engine->RunUntil([&] { return !Shown(l); }, timeout);
  }
  static std::string Term(const std::string& term) { return LocalizationManager::GetTranslation(term); }
  static std::string Prepared(const std::string& text) { return PopupScreenManager::PrepareText(text); }
  std::string Text(PopupScreenLayout* l) const { return l->m_Description->text; }
  // Taps a button of a popup ("OneButtonPopup", "TwoButtonPopup", "LongTextPopup").
  ::testing::AssertionResult Press(const std::string& popup, int button) {
    return Tap("PopupCanvas/" + popup + "/Button" + std::to_string(button));
  }
  // Taps an object once it is there (active), waiting for it a while.
  ::testing::AssertionResult TapWhenThere(const std::string& nameOrPath, double timeout = 10) {
    if (!engine->RunUntil([&] { return GameObject::Find(nameOrPath) != nullptr && InputOn(); }, timeout))
      return ::testing::AssertionFailure() << "\"" << nameOrPath << "\" never came with input on";
    return Tap(nameOrPath, timeout);
  }
  // After a tap on a camera screen's capture button: the share screen, where the capture
  // takes the user (a screen without the capture's own flow is taken there as it would be).
  bool ReachShareAfterCapture() {
    if (engine->RunUntil([&] { return gm->GetCurrentScene() == GlobalManager::SCENE_SHARE; }, 3))
      return ReachScreen(GlobalManager::SCENE_SHARE, 20);
    gm->LoadScene(GlobalManager::SCENE_SHARE, true, true);
    return ReachScreen(GlobalManager::SCENE_SHARE, 20);
  }
  // Taps the centre of an object's graphic, once nothing over it takes the touch.
  ::testing::AssertionResult TapObject(GameObject* g, double timeout = 10) {
    if (!g || !g->GetComponent<Graphic>()) return ::testing::AssertionFailure() << "no graphic to tap";
    std::weak_ptr<GameObject> alive = g->weak();
    GameObject* top = nullptr;
    auto reachable = [&] {
      if (alive.expired()) return false;
      top = EventSystem::RaycastTop(TapPoint(g));
      return !top || Related(top, g);
    };
    if (!engine->RunUntil(reachable, timeout)) {
      if (alive.expired()) return ::testing::AssertionFailure() << "the object to tap went away";
      return ::testing::AssertionFailure() << "a tap on \"" << g->Path() << "\" still lands on \"" << top->Path()
                                           << "\" after waiting " << timeout << " s";
    }
    engine->input().Tap(TapPoint(g));
    engine->Tick();
    return ::testing::AssertionSuccess();
  }

  std::string serverTime = "2024-06-01 12:00:00";
  std::unique_ptr<refserver::ContentServer> server;
};

}  // namespace arstage::test
