// The development console of debug builds as a developer meets it at launch, against the
// reference server: the environment choice, the full data reset, the debug console, one
// finger at a time.
#include <fstream>

#include "engine/Caching.h"
#include "engine/Input.h"
#include "engine/PlayerPrefs.h"
#include "library/ContentManager.h"
#include "server/client/APIString.h"
#include "server/client/DevelopmentManager.h"
#include "server/client/Request.h"
#include "shell/DebugConsole.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "shell/startup/DevelopmentCanvas.h"
#include "support/ServerFixture.h"
#include "support/Lookup.h"

using namespace arstage;
using namespace arstage::test;

namespace {

namespace fs = std::filesystem;

// Walks a debug build from launch to its development console and checks what each tap does to
// stored state and to the screen that follows. SetUp marks the app as a debug build once the base
// fixture has built the engine, and the tests that need the console wait for it through OnConsole
// before touching anything. UsedDevice fills the preferences, the client id list and both cache
// folders, so that a reset has something to remove and a launch without one has something to keep.
// The last test swaps the engine for a release one and expects the console to be skipped.
class DevelopmentConsoleTest : public ServerFixture {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp so that the value is already in place while that runs.
    startFlow = true;
    ServerFixture::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the next lines could use an engine that was never made.
    if (HasFatalFailure()) return;
    engine->services().app.isDebugBuild = true;
    engine->services().app.version = "9.0.0";  // newer than the server asks for
  }
  // What a device that has been used for a while keeps.
  void UsedDevice() {
    PlayerPrefs::SetString(PlayerPrefSetting::IS_REGISTERED, "U0123");
    PlayerPrefExtension::SetBool(PlayerPrefSetting::TUTORIAL_SETTING, true);
    PlayerPrefExtension::SetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, false);
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
    Request::AddClientIdToList(1);
    std::ofstream(fs::path(engine->temporaryCachePath()) / "leftover.bin") << "cached";
    // The file two levels down makes the later is_empty check fail unless the reset removes whole
    // folder trees, not just loose files.
    fs::create_directories(fs::path(engine->temporaryCachePath()) / "folder" / "inner");
    std::ofstream(fs::path(engine->temporaryCachePath()) / "folder" / "inner" / "x") << "x";
    // An ofstream does not create missing folders; without this the bundle file would silently not
    // be written.
    fs::create_directories(Caching::CachePath());
    std::ofstream(fs::path(Caching::CachePath()) / "bundle.asset") << "asset";
  }
  bool OnConsole() { return ReachScreen(GlobalManager::SCENE_DEVELOPMENT, 5); }
};

TEST_F(DevelopmentConsoleTest, ClearingTheDataThenChoosingAnEnvironmentStartsLikeAFirstLaunch) {
  ASSERT_TRUE(OnConsole());
  UsedDevice();
  ASSERT_TRUE(Tap("ClearCacheButton"));
  EXPECT_FALSE(FoundIncludingInactive("ClearCacheButton").activeSelf());
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::IS_REGISTERED));
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::TUTORIAL_SETTING));
  EXPECT_TRUE(Request::ClientIdList().empty());
  // is_empty throws on a missing path, so this also needs the temporary folder itself to survive
  // the reset.
  EXPECT_TRUE(fs::is_empty(engine->temporaryCachePath()));
  // The asset cache may be gone or merely empty. The existence test comes first because is_empty
  // would throw on a missing folder.
  EXPECT_TRUE(!fs::exists(Caching::CachePath()) || fs::is_empty(Caching::CachePath()));

  ASSERT_TRUE(Tap("DevelopmentButton"));
  EXPECT_FALSE(DevelopmentManager::ProductionEnvironment());
  // The splash, then the tutorial: the first screen of a first launch.
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 20));
  EXPECT_EQ(PlayerPrefs::GetString(PlayerPrefSetting::IS_REGISTERED, ""), "");
  // With false as the default, a missing key and a stored false both pass, so the launch is free
  // to write the key again.
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::TUTORIAL_SETTING, false));
  EXPECT_TRUE(Request::ClientIdList().empty());
  // The stored list is read as well as the one Request returns, so ids left in only one of the two
  // would show.
  EXPECT_TRUE(PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST).empty());
}

TEST_F(DevelopmentConsoleTest, WithoutTheResetTheDeviceGoesOnWhereItWas) {
  ASSERT_TRUE(OnConsole());
  UsedDevice();
  ASSERT_TRUE(Tap("DevelopmentButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM, 20));
  EXPECT_TRUE(fs::exists(fs::path(Caching::CachePath()) / "bundle.asset"));
}

TEST_F(DevelopmentConsoleTest, TheProductionButtonSwitchesEveryAddressBeforeTheSplash) {
  BuildSettings s = BuildSettings::Current();
  s.production.apiBase = "https://127.0.0.1:9/";  // nothing listens: the version check is skipped
  // s is a copy, so the changed address counts only once it is set, and that happens before the
  // console is reached.
  BuildSettings::Set(s);
  ASSERT_TRUE(OnConsole());
  EXPECT_EQ(APIString::API_ROOT(), Server().BaseUrl() + "1.2.1/");
  ASSERT_TRUE(Tap("ProductionButton"));
  // Read straight after the tap, before any wait for the splash, so the switch has to be complete
  // by then.
  EXPECT_TRUE(DevelopmentManager::ProductionEnvironment());
  EXPECT_EQ(APIString::API_ROOT(), "https://127.0.0.1:9/1.2.1/");
  EXPECT_EQ(APIString::PUSH_DEFAULT_TOPIC(), "ARSTAGEPLAYER_PRODUCTION");
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SPLASH, 5));
  // The buttons were let go of with the choice.
  auto* console = FindObjectOfType<DevelopmentCanvas>(true);
  EXPECT_EQ(console, nullptr);
}

TEST_F(DevelopmentConsoleTest, TheDebugConsoleShowsTheLatestLogLinesOverEveryScreen) {
  ASSERT_TRUE(OnConsole());
  ASSERT_NE(DebugConsole::Instance, nullptr);
  EXPECT_TRUE(Debug::Contains("Debug console started"));
  EXPECT_FALSE(DebugConsole::Instance->IsOpen());
  ASSERT_TRUE(Tap("DebugConsole/DebugConsoleTab"));
  EXPECT_TRUE(DebugConsole::Instance->IsOpen());
  Debug::Log("a line for the console");
  // The panel gets one frame to take up the new line before its text is read.
  engine->Tick();
  EXPECT_NE(DebugConsole::Instance->m_Lines->text.find("a line for the console"), std::string::npos);
  // It stays with the next screen.
  ASSERT_TRUE(Tap("DebugConsole/DebugConsoleTab"));
  EXPECT_FALSE(DebugConsole::Instance->IsOpen());
  ASSERT_TRUE(Tap("DevelopmentButton"));
  // UsedDevice was not called here, so the launch leads to the tutorial and not to the marker
  // camera.
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_TUTORIAL, 20));
  ASSERT_NE(DebugConsole::Instance, nullptr);
  EXPECT_NE(GameObject::Find("DebugConsole/DebugConsoleTab"), nullptr);
}

TEST_F(DevelopmentConsoleTest, OneFingerAtATime) {
  ASSERT_TRUE(OnConsole());
  EXPECT_FALSE(Input::multiTouchEnabled());
  engine->input().TouchDown(0, {100, 100});
  engine->input().TouchDown(1, {600, 600});
  // Both presses arrive in the same frame, and only finger 0 may be counted.
  engine->Tick();
  EXPECT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
  // The second finger's lift is ignored too; the first goes on.
  engine->input().TouchMove(1, {650, 650});
  engine->input().TouchUp(1, {650, 650});
  engine->Tick();
  EXPECT_EQ(Input::touchCount(), 1);
  engine->input().TouchUp(0, {100, 100});
  engine->Tick();
  // The frame of the lift may still list the ended touch, so the count is read after a second one.
  engine->Tick();
  EXPECT_EQ(Input::touchCount(), 0);
  // Once the first is up, a new finger counts again.
  engine->input().TouchDown(1, {600, 600});
  engine->Tick();
  EXPECT_EQ(Input::touchCount(), 1);
}

TEST_F(DevelopmentConsoleTest, AReleaseBuildNeverShowsTheConsole) {
  // A new run of a release build.
  engine.reset();
  Debug::Clear();
  // make_unique runs before the assignment, so without the reset above two engines would exist at
  // once.
  engine = std::make_unique<Engine>();
  AppConfig config;
  config.dataDir = engine->persistentDataPath();
  config.cacheDir = engine->temporaryCachePath();
  config.realReachability = false;
  config.soundDevice = false;
  config.picturesDir = engine->persistentDataPath() + "/../Pictures";
  InstallPlatformServices(*engine, config);
  // Set after the services are installed and before the preload scene loads, so the launch already
  // sees a release build.
  engine->services().app.isDebugBuild = false;
  engine->services().app.version = "9.0.0";
  ASSERT_NE(SceneManager::LoadSceneImmediate("00.preload"), nullptr);
  // gm still pointed at the manager of the destroyed engine and must be fetched again before
  // ReachScreen.
  gm = GlobalManager::Instance;
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SPLASH, 5));
  // This holds for the new run alone because the log was cleared after the debug engine went away.
  EXPECT_FALSE(Debug::Contains("Screen shown: 00.2.development.console"));
  EXPECT_TRUE(Input::multiTouchEnabled());
}

}  // namespace
