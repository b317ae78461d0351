// The menu bar over the screens, and the home menu panel.
#include "onboarding/OnboardingFixture.h"
#include "shell/MainMenu.h"
#include "shell/MenuManager.h"
#include "support/AppFixture.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;
using arstage::test::FoundIncludingInactive;

namespace {
// The position in this array is the entry's number throughout the tests: the expected value of
// CheckScene() and the index into m_ActiveIconList follow the same order. Reordering the names
// breaks those checks, and the loops over the entries run to a fixed 5.
const char* kEntries[] = {"PhotoButton", "StampButton", "MarkerlessButton", "NoticeButton", "SettingButton"};
}

// Drives the menu bar along one path: Open brings up a screen, OpenMenu slides the bar in and
// waits, Tap(Entry(i)) chooses an entry, and ReachScreen waits for the screen it leads to. The
// history stack, parameters and camera flag in gm then show what the bar passed on. The waits
// matter, because a tap during the slide does nothing.
class MenuBarTest : public arstage::test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    menu = MenuManager::Instance;
    ASSERT_NE(menu, nullptr);
  }
  // Waits out a running load before asking for the next, and returns false if it does not end in
  // time. With push, the screen being left goes on the history stack, so the back key can return
  // to it. The value of plain is what LastCameraFlag() reports afterwards, false standing for the
  // tracker camera.
  bool Open(const std::string& scene, bool push = true, bool plain = true) {
    if (!engine->RunUntil([&] { return !gm->IsLoading(); }, 5)) return false;
    gm->LoadScene(scene, push, plain, true);
    return ReachScreen(scene);
  }
  // Both flags are needed: a closed bar at rest is ready too, and IsClose() still holds while the
  // bar slides in. Only ready and not closed means that the entries take taps.
  bool OpenMenu() {
    menu->OpenMenu();
    return engine->RunUntil([&] { return menu->IsReady() && !menu->IsClose(); }, 3);
  }
  std::string Entry(int i) { return std::string("MenuCanvas/MenuLayout/") + kEntries[i]; }
  // Returns the entry's number, -1 when none is highlighted and -2 when several are. With entries
  // 0 and 2 both active, found is 0 when i reaches 2, and -2 comes back, which matches no expected
  // entry. Inactive objects are looked up too, so a hidden bar can also be read.
  int Highlighted() {
    int found = -1;
    for (int i = 0; i < 5; ++i) {
      const std::string& sprite = FoundIncludingInactive<Image>(Entry(i)).sprite;
      // The length test comes first because size() - 6 would wrap around on a shorter name and
      // substr would throw. The comparison is case-sensitive, so an ending of "Inactive" does not
      // count.
      if (sprite.size() > 6 && sprite.substr(sprite.size() - 6) == "Active") {
        if (found >= 0) return -2;  // more than one
        found = i;
      }
    }
    return found;
  }
  void PressBack() {
    engine->input().PressBack();
    engine->Tick();
    engine->input().ReleaseBack();
    engine->Tick();
  }
  MenuManager* menu = nullptr;
};

// Screens without an entry of their own, such as the web view or the language choice, count as
// entry 0, the camera entry.
TEST_F(MenuBarTest, TheCurrentScreensEntryIsHighlighted) {
  struct Case {
    const char* scene;
    int entry;
  } cases[] = {
      {GlobalManager::SCENE_MARKER_CAM, 0},      {GlobalManager::SCENE_STAMP_RALLY, 1},
      {GlobalManager::SCENE_MARKERLESS_MENU, 2}, {GlobalManager::SCENE_NOTICE, 3},
      {GlobalManager::SCENE_SETTING, 4},         {GlobalManager::SCENE_REGISTER, 0},
      {GlobalManager::SCENE_WEBVIEW, 0},         {GlobalManager::SCENE_LANGUAGES, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    ASSERT_TRUE(Open(c.scene, false));
    EXPECT_EQ(menu->CheckScene(), c.entry);
    ASSERT_TRUE(OpenMenu());
    EXPECT_EQ(Highlighted(), c.entry);
    EXPECT_EQ(FoundIncludingInactive<Image>(Entry(c.entry)).sprite,
              menu->m_ActiveIconList[c.entry]);
    menu->CloseMenu();
    ASSERT_TRUE(engine->RunUntil([&] { return menu->IsReady() && menu->IsClose(); }, 3));
    EXPECT_EQ(menu->m_MenuAnimator->currentState(), "CloseMenu");
    EXPECT_EQ(GameObject::Find("MenuCanvas/MenuLayout"), nullptr) << "closed: the bar is hidden";
  }
}

// Each turn starts on the screen the turn before opened, so the taps form one chain, and previous
// names the screen that must be on top of the stack.
TEST_F(MenuBarTest, EntriesOpenTheirScreensWithTheirCameraAndNoParameters) {
  struct Case {
    int entry;
    const char* scene;
    bool plain;
    const char* resetKey;  // set to 0 on the way
  } cases[] = {
      {1, GlobalManager::SCENE_STAMP_RALLY, true, nullptr},
      {2, GlobalManager::SCENE_MARKERLESS_MENU, true, PlayerPrefSetting::MARKERLESS_SELECT},
      {3, GlobalManager::SCENE_NOTICE, true, PlayerPrefSetting::HISTORY_SELECT},
      {4, GlobalManager::SCENE_SETTING, true, nullptr},
      {0, GlobalManager::SCENE_MARKER_CAM, false, nullptr},
  };
  // With quick launch on and no clients stored, entry 0 would lead to the quick-launch choice
  // instead of SCENE_MARKER_CAM.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  ASSERT_TRUE(Open(GlobalManager::SCENE_WEBVIEW, false));
  std::string previous = GlobalManager::SCENE_WEBVIEW;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // The 7 makes the reset visible: the key must read 0 afterwards, and the fallback of -1 used
    // there keeps a deleted key from passing as 0.
    if (c.resetKey) PlayerPrefs::SetInt(c.resetKey, 7);
    gm->SetParameters(MakeParameters({std::string("shown with this")}));
    ASSERT_TRUE(OpenMenu());
    ASSERT_TRUE(Tap(Entry(c.entry)));
    // Checked before the new screen is reached: choosing an entry must drop both the current and
    // the last parameters, or the new screen would open with those meant for another one.
    EXPECT_EQ(gm->Parameters, nullptr);
    EXPECT_EQ(gm->LastParameters(), nullptr);
    ASSERT_TRUE(ReachScreen(c.scene));
    EXPECT_EQ(gm->LastCameraFlag(), c.plain);
    ASSERT_FALSE(gm->SceneHistories().empty());
    EXPECT_EQ(gm->SceneHistories().back().SceneName, previous);
    EXPECT_EQ(gm->SceneHistories().back().Parameters, nullptr);
    if (c.resetKey) {
      EXPECT_EQ(PlayerPrefs::GetInt(c.resetKey, -1), 0);
    }
    EXPECT_TRUE(engine->RunUntil([&] { return menu->IsReady() && menu->IsClose(); }, 3));
    previous = c.scene;
  }
}

// The camera entry is diverted to the choice when quick launch is on and the client list is empty.
// A stored client, here 8, or a switched-off flag leads straight to the camera.
TEST_F(MenuBarTest, TheCameraEntryLeadsToTheQuickLaunchChoiceWithoutClients) {
  struct Case {
    bool quickLaunch;
    std::vector<int> clients;
    const char* scene;
  } cases[] = {
      {true, {}, GlobalManager::SCENE_QUICK_LAUNCH},
      {true, {8}, GlobalManager::SCENE_MARKER_CAM},
      {false, {}, GlobalManager::SCENE_MARKER_CAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    // Wipes what the turn before stored. In the cases with quickLaunch true the flag is then
    // missing, which must count as on.
    PlayerPrefs::DeleteAll();
    if (!c.quickLaunch) PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
    PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, c.clients);
    ASSERT_TRUE(Open(GlobalManager::SCENE_NOTICE, false));
    ASSERT_TRUE(OpenMenu());
    ASSERT_TRUE(Tap(Entry(0)));
    ASSERT_TRUE(ReachScreen(c.scene));
    EXPECT_FALSE(gm->LastCameraFlag()) << "the tracker camera";
    EXPECT_EQ(StackNames(), (std::vector<std::string>{GlobalManager::SCENE_NOTICE}));
  }
}

TEST_F(MenuBarTest, EntriesAreIgnoredWhileTheBarSlidesIn) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_NOTICE, false));
  menu->OpenMenu();
  engine->RunFrames(3);
  ASSERT_FALSE(menu->IsReady());
  // A tap reaches nothing while the bar slides, and a call through the entry is refused.
  ASSERT_TRUE(Tap(Entry(4)));
  // Calls the entry's method directly, past the raycast, so the refusal has to come from the menu
  // itself. The two frames after it give a wrongly accepted load time to show in IsLoading().
  menu->GoToSetting();
  engine->RunFrames(2);
  EXPECT_FALSE(gm->IsLoading());
  // The back key leaves an opening bar opening...
  ASSERT_TRUE(engine->RunUntil([&] { return menu->IsReady(); }, 3));
  menu->CloseMenu();
  ASSERT_TRUE(engine->RunUntil([&] { return menu->IsReady() && menu->IsClose(); }, 3));
  ASSERT_TRUE(Open(GlobalManager::SCENE_STAMP_RALLY));
  menu->OpenMenu();
  engine->RunFrames(2);
  PressBack();
  // A bar that is sliding in reports closed and not ready, so this pair shows that the back key
  // has not cut the slide short.
  EXPECT_TRUE(menu->IsClose());
  EXPECT_FALSE(menu->IsReady());
  ASSERT_TRUE(engine->RunUntil([&] { return menu->IsReady(); }, 3));
  EXPECT_FALSE(menu->IsClose()) << "it finished opening";
  EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_NOTICE)) << "the back key still went back";
  // ...and closes an open one.
  ASSERT_TRUE(Open(GlobalManager::SCENE_STAMP_RALLY));
  ASSERT_TRUE(OpenMenu());
  PressBack();
  EXPECT_TRUE(engine->RunUntil([&] { return menu->IsReady() && menu->IsClose(); }, 3));
  EXPECT_EQ(menu->m_MenuAnimator->currentState(), "CloseMenu");
}

// The marker screen is opened with parameters here. Leaving it through the bar puts it on the
// stack without them, so the back key opens the plain marker screen and not the same history item
// again.
TEST_F(MenuBarTest, BackFromSettingsReturnsToAHistoryOpenedMarkerScreenWithoutItsParameters) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_NOTICE, false));
  ASSERT_TRUE(engine->RunUntil([&] { return !gm->IsLoading(); }, 5));
  gm->LoadSceneWithParameters(GlobalManager::SCENE_MARKER_CAM, true, false,
                              MakeParameters({std::string("M_HISTORY"), std::string("C_HISTORY")}));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  ASSERT_NE(gm->Parameters, nullptr);
  ASSERT_TRUE(OpenMenu());
  ASSERT_TRUE(Tap(Entry(4)));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  EXPECT_EQ(StackNames(), (std::vector<std::string>{GlobalManager::SCENE_NOTICE, GlobalManager::SCENE_MARKER_CAM}));
  PressBack();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  EXPECT_EQ(gm->Parameters, nullptr);
  // The camera flag comes back with the screen: settings were opened with true, and the marker
  // screen returns with false.
  EXPECT_FALSE(gm->LastCameraFlag());
}

TEST_F(MenuBarTest, TheHomeMenuOpensTheMainScreensAndAnimatesItsPanels) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_NOTICE, false));
  GameObject* panel = GameObject::Create("HomeMenu");
  GameObject* other = GameObject::Create("OtherPanel");
  GameObject* hidden = GameObject::Create("HiddenPanel");
  auto* otherAnimator = other->AddComponent<Animator>();
  auto* hiddenAnimator = hidden->AddComponent<Animator>();
  hidden->SetActive(false);
  panel->SetActive(false);
  // They stay while the buttons change screens.
  for (GameObject* g : {panel, other, hidden}) DontDestroyOnLoad(g);
  // The panel is inactive while the component is added and its fields are set, so the enabling at
  // SetActive(true) already finds m_MenuAnimator and m_ResetOnEnable and can put the animator into
  // "OnClose".
  auto* home = panel->AddComponent<MainMenu>();
  home->m_MenuAnimator = panel->AddComponent<Animator>();
  home->m_ListToHide = {otherAnimator, hiddenAnimator};
  home->m_ResetOnEnable = true;
  panel->SetActive(true);
  EXPECT_EQ(home->m_MenuAnimator->currentState(), "OnClose");
  home->ShowMenu();
  EXPECT_EQ(home->m_MenuAnimator->currentState(), "OpenMenu");
  // Panels in m_ListToHide get the same state as the menu's own animator: "OpenMenu" on ShowMenu()
  // and "CloseMenu" on HideMenu().
  EXPECT_EQ(otherAnimator->currentState(), "OpenMenu");
  EXPECT_EQ(hiddenAnimator->currentState(), "") << "inactive panels are left alone";
  home->HideMenu();
  EXPECT_EQ(otherAnimator->currentState(), "CloseMenu");

  struct Case {
    void (MainMenu::*button)();
    const char* scene;
    bool plain;
  } cases[] = {
      {&MainMenu::ScanButton, GlobalManager::SCENE_MARKER_CAM, false},
      {&MainMenu::MarkerlessButton, GlobalManager::SCENE_MARKERLESS_MENU, true},
      {&MainMenu::NoticeHistoryButton, GlobalManager::SCENE_NOTICE, true},
      {&MainMenu::SettingButon, GlobalManager::SCENE_SETTING, true},
      {&MainMenu::StampButton, GlobalManager::SCENE_STAMP_RALLY, true},
  };
  PlayerPrefs::SetInt(PlayerPrefSetting::HISTORY_SELECT, 3);
  PlayerPrefs::SetInt(PlayerPrefSetting::MARKERLESS_SELECT, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    ASSERT_TRUE(engine->RunUntil([&] { return !gm->IsLoading(); }, 5));
    (home->*c.button)();
    ASSERT_TRUE(ReachScreen(c.scene));
    EXPECT_EQ(gm->LastCameraFlag(), c.plain);
  }
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::HISTORY_SELECT, -1), 0);
  EXPECT_EQ(PlayerPrefs::GetInt(PlayerPrefSetting::MARKERLESS_SELECT, -1), 0);
}

// Uses OnboardingFixture for its Open, PressBack and TapWhenIdle, which waits for fades to end
// before it taps.
class MenuButtonTest : public arstage::test::OnboardingFixture {};

TEST_F(MenuButtonTest, TheSettingsMenuButtonOpensTheBar) {
  ASSERT_TRUE(Open(GlobalManager::SCENE_SETTING, false));
  ASSERT_TRUE(TapWhenIdle("Canvas/SafeArea/TopBar/MenuButton"));
  ASSERT_TRUE(
      engine->RunUntil([&] { return MenuManager::Instance->IsReady() && !MenuManager::Instance->IsClose(); }, 3));
  EXPECT_NE(GameObject::Find("MenuCanvas/MenuLayout"), nullptr);
  // A tap beside the bar closes it.
  ASSERT_TRUE(TapWhenIdle("MenuCanvas/MenuLayout/Shade"));
  EXPECT_TRUE(
      engine->RunUntil([&] { return MenuManager::Instance->IsClose() && MenuManager::Instance->IsReady(); }, 3));
}

// A person on the camera screen, with nothing but taps and the back key: the menu button
// opens the menu bar (the camera entry highlighted), each entry leads to its screen, where
// the same menu button shows that screen's entry highlighted, and the back key closes the
// bar and comes back to the camera. The home menu's dock leads to the same screens.
TEST_F(MenuButtonTest, FromTheCameraScreenEveryMainScreenIsReachedByTapsAndTheBackKeyComesBack) {
  MenuManager* menu = MenuManager::Instance;
  ASSERT_NE(menu, nullptr);
  auto highlighted = [&] {
    int found = -1;
    for (int i = 0; i < 5; ++i) {
      const std::string& sprite =
          GameObject::FindIncludingInactive(std::string("MenuCanvas/MenuLayout/") + kEntries[i])
              ->GetComponent<Image>()
              ->sprite;
      if (sprite.size() > 6 && sprite.substr(sprite.size() - 6) == "Active") found = found < 0 ? i : -2;
    }
    return found;
  };
  auto menuOpen = [&] { return engine->RunUntil([&] { return menu->IsReady() && !menu->IsClose(); }, 3); };
  // What a tap at the object's centre would reach is the object itself (the camera
  // screen's loading sheet lies over everything until the marker sets are in).
  auto reachable = [&](const std::string& name) {
    // Allows a long wait and polls: a missing object or a running load only means another try, so
    // false comes back only when the time is up.
    return engine->RunUntil(
        [&] {
          GameObject* g = GameObject::Find(name);
          if (!g || gm->IsLoading()) return false;
          // Brings the layout up to date first, as the rect read next decides where the ray goes.
          // With x 100 and width 40 the ray hits at 120, the centre.
          Canvas::ForceUpdateCanvases();
          Rect r = g->GetComponent<Graphic>()->ScreenRect();
          GameObject* top = EventSystem::RaycastTop({r.x + r.width / 2, r.y + r.height / 2});
          // A hit on a direct child counts as well, since an icon or label inside the button can
          // lie above it. Deeper descendants do not count.
          return top && (top == g || top->transform()->parent() == g->transform());
        },
        30);
  };
  auto backToCamera = [&] {
    // Opened without a push, so the stack starts empty, and each way out and back must leave it
    // empty again.
    ASSERT_TRUE(Open(GlobalManager::SCENE_MARKER_CAM, false, false));
    ASSERT_TRUE(reachable("MenuButton")) << "the camera screen's menu button is not there to tap";
  };

  struct Route {
    const char* entry;  // the menu bar's entry
    int index;
    const char* scene;
  } routes[] = {
      {"StampButton", 1, GlobalManager::SCENE_STAMP_RALLY},
      {"MarkerlessButton", 2, GlobalManager::SCENE_MARKERLESS_MENU},
      {"NoticeButton", 3, GlobalManager::SCENE_NOTICE},
      {"SettingButton", 4, GlobalManager::SCENE_SETTING},
  };
  backToCamera();
  for (const Route& r : routes) {
    SCOPED_TRACE(r.scene);
    ASSERT_TRUE(TapWhenIdle("MenuButton"));
    ASSERT_TRUE(menuOpen());
    EXPECT_EQ(highlighted(), 0) << "on the camera screen the camera entry is highlighted";
    ASSERT_TRUE(Tap(r.entry));
    ASSERT_TRUE(ReachScreen(r.scene));
    EXPECT_TRUE(engine->RunUntil([&] { return menu->IsReady() && menu->IsClose(); }, 3)) << "the bar closes";
    // The screen's own menu button, with its entry highlighted.
    ASSERT_TRUE(reachable("MenuButton")) << "no menu button to tap";
    ASSERT_TRUE(Tap("MenuButton"));
    ASSERT_TRUE(menuOpen());
    EXPECT_EQ(highlighted(), r.index);
    // Back: the bar closes and the camera screen comes back.
    PressBack();
    // The single key press must do two things: close the bar and go one screen back.
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
    EXPECT_TRUE(engine->RunUntil([&] { return menu->IsReady() && menu->IsClose(); }, 3));
    EXPECT_FALSE(gm->LastCameraFlag()) << "back on the tracker camera";
    ASSERT_TRUE(reachable("MenuButton"));
  }

  // The home menu: its dock comes up from under the screen's edge and the scan hint fades;
  // its buttons lead to the same screens.
  GameObject* dock = GameObject::Find("HomeMenuDock");
  ASSERT_NE(dock, nullptr);
  // The height at rest is kept as the reference: putting the dock away later has to return to
  // exactly this value.
  const float away = dock->GetComponent<RectTransform>()->anchoredPosition.y;
  EXPECT_LT(away, 0) << "put away under the screen's edge";
  ASSERT_TRUE(Tap("HomeMenuButton"));
  engine->RunFor(0.5);
  EXPECT_GT(dock->GetComponent<RectTransform>()->anchoredPosition.y, 0);
  EXPECT_EQ(Found<CanvasGroup>("ScanHintPlate").alpha, 0);
  ASSERT_TRUE(Tap("HomeMenuButton"));
  engine->RunFor(0.5);
  EXPECT_EQ(dock->GetComponent<RectTransform>()->anchoredPosition.y, away) << "put away again";
  EXPECT_EQ(Found<CanvasGroup>("ScanHintPlate").alpha, 1);
  // Left open when a marker's content hides the scanning layer, it is put away when the
  // layer comes back.
  ASSERT_TRUE(Tap("HomeMenuButton"));
  engine->RunFor(0.5);
  GameObject* layer = GameObject::Find("CanvasMenu");
  ASSERT_NE(layer, nullptr);
  layer->SetActive(false);
  layer->SetActive(true);
  // No frame has run since the layer came back, so the dock must be put away at once and not slide
  // down over time.
  EXPECT_EQ(dock->GetComponent<RectTransform>()->anchoredPosition.y, away);
  EXPECT_EQ(Found<CanvasGroup>("ScanHintPlate").alpha, 1);
  struct Home {
    const char* button;
    const char* scene;
  } homes[] = {
      {"HomeStampButton", GlobalManager::SCENE_STAMP_RALLY},
      {"HomeMarkerlessButton", GlobalManager::SCENE_MARKERLESS_MENU},
      {"HomeNoticeButton", GlobalManager::SCENE_NOTICE},
      {"HomeSettingButton", GlobalManager::SCENE_SETTING},
  };
  // One tap on HomeMenuButton opens the dock, because every turn begins on a camera screen with
  // the dock put away. A dock left up would be closed by that tap.
  for (const Home& h : homes) {
    SCOPED_TRACE(h.button);
    ASSERT_TRUE(TapWhenIdle("HomeMenuButton"));
    engine->RunFor(0.5);
    ASSERT_TRUE(Tap(h.button));
    ASSERT_TRUE(ReachScreen(h.scene));
    PressBack();
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
    ASSERT_TRUE(reachable("MenuButton"));
    EXPECT_LT(Found<RectTransform>("HomeMenuDock").anchoredPosition.y, 0)
        << "a new camera screen starts with the dock put away";
  }
  EXPECT_TRUE(gm->SceneHistories().empty()) << "every screen left was gone back from";
}
