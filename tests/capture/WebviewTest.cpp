// The web-view screen as a user meets it on the desktop: the page opens in the browser,
// the screen logs what the page reports, and the page's script messages go on as deep
// links.
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "capture/WebviewController.h"
#include "engine/PlayerPrefExtension.h"
#include "engine/PlayerPrefs.h"
#include "engine/WebViewObject.h"
#include "engine/services/LinkReceiver.h"
#include "platform/desktop/DesktopWebView.h"
#include "platform/link/LinkBridge.h"
#include "qr/EncryptionAES128.h"
#include "shell/LoadingIndicators.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "support/AppFixture.h"
#include "support/Lookup.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Runs the real screens and replaces the browser with a recording opener, so the tests can see
// which addresses would have been opened.
class WebviewTest : public AppFixture {
 protected:
  void SetUp() override {
    // Set before the base SetUp runs, so that the choice is already in place while the base
    // prepares the app.
    placeholderScreens = false;
    AppFixture::SetUp();
  }
  // Goes through the settings screen first, which is the screen that Back returns to in the tests
  // below. It can be called again within one test, as the error cases do.
  void Open(const std::string& url) {
    gm->LoadScene(GlobalManager::SCENE_SETTING, false, true, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
    gm->OpenWebview(url);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_WEBVIEW));
    Settle(1.5);  // past the loading sheet
  }
  static std::vector<int> ClientIds() { return PlayerPrefExtension::GetIntArray(PlayerPrefSetting::CLIENT_ID_LIST); }
  // Returns the recorder's own list, not a copy, so a test can clear it between cases.
  std::vector<std::string>& Opened() {
    return std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener)->opened;
  }
};

TEST_F(WebviewTest, ThePageOpensInTheBrowserOverTheScreensPageArea) {
  Open("https://example.org/quick-launch?lang=en");
  // The address is also stored in the preferences under WEBVIEW_URL.
  EXPECT_EQ(PlayerPrefs::GetString(PlayerPrefSetting::WEBVIEW_URL, ""), "https://example.org/quick-launch?lang=en");
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_EQ(Opened()[0], "https://example.org/quick-launch?lang=en");
  EXPECT_TRUE(Debug::Contains("CallOnLoaded[https://example.org/quick-launch?lang=en]", LogLevel::Log));
  auto* controller = FindObjectOfType<WebviewController>();
  ASSERT_NE(controller, nullptr);
  WebViewObject* view = controller->WebView_;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->transform()->parent(), controller->transform());
  EXPECT_TRUE(view->Visible());
  // The margins leave the page the display rectangle.
  const Rect r = controller->m_RectDisplay->ScreenRect();
  // The margins are ordered left, top, right, bottom. The rectangle's y counts up from the bottom
  // of the screen, so the top margin is what remains above it: on a screen 1920 high, a rectangle
  // at y 0 with height 1760 leaves 160 at the top and 0 at the bottom.
  EXPECT_EQ(view->margins[0], static_cast<int>(r.x));
  EXPECT_EQ(view->margins[1], static_cast<int>(Screen::height() - r.y - r.height));
  EXPECT_EQ(view->margins[2], static_cast<int>(Screen::width() - r.x - r.width));
  EXPECT_EQ(view->margins[3], static_cast<int>(r.y));
  EXPECT_GT(view->margins[1], 0);  // below the top bar
}

// Covers an empty address and one whose scheme is neither http nor https. Both must end in an
// error line, with nothing opened and no popup.
TEST_F(WebviewTest, APageErrorIsOnlyLogged) {
  struct Case {
    std::string url, error;
  };
  for (const Case& c :
       {Case{"", "CallOnError[no address to load]"},
        Case{"file:///etc/passwd", "CallOnError[only http and https pages open in the browser: file:///etc/passwd]"}}) {
    // The log and the opened list carry over between rounds, so they are cleared to keep the first
    // case from deciding the second.
    Debug::Clear();
    Opened().clear();
    Open(c.url);
    EXPECT_TRUE(Debug::Contains(c.error, LogLevel::Error)) << c.url;
    EXPECT_FALSE(Debug::Contains("CallOnLoaded["));
    EXPECT_TRUE(Opened().empty());
    EXPECT_FALSE(popups->IsShown());
    // The page area stays as it is.
    EXPECT_TRUE(FindObjectOfType<WebviewController>()->m_RectDisplay->gameObject()->activeInHierarchy());
  }
}

TEST_F(WebviewTest, APageMessageWithClientIdsTurnsQuickLaunchOnAndAnyOtherChangesNothing) {
  // Starts from a stored false, so a true at the end must come from the link.
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  Open("https://example.org/page");
  // Plain text goes down the same path as a link: it is logged as a page message and passed on as
  // a deep link, but leaves the client list empty.
  ASSERT_TRUE(DesktopWebView::DeliverScriptMessage("hello from the page"));
  EXPECT_TRUE(Debug::Contains("CallFromJS[hello from the page]"));
  EXPECT_TRUE(Debug::Contains("OnDeeplink : hello from the page"));
  EXPECT_TRUE(ClientIds().empty());
  // The default is the opposite of the expected value, so a missing preference would fail here.
  // The check for true further down uses false for the same reason.
  EXPECT_FALSE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, true));

  // The client ids travel encrypted and separated by a bar, so "12|345" must come back as the two
  // numbers 12 and 345.
  const std::string link = "app.arstage.player://quicklaunch?clients=" + *EncryptionAES128::EncryptAES128String("12|345");
  ASSERT_TRUE(DesktopWebView::DeliverScriptMessage(link));
  EXPECT_TRUE(Debug::Contains("CallFromJS[" + link + "]"));
  EXPECT_EQ(ClientIds(), (std::vector<int>{12, 345}));
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false));
  Settle(0.5);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_WEBVIEW) << "only the choice screen moves on";
}

// On the desktop the page's messages come over the link bridge: while the web view is up,
// what arrives there is the page's message; once it is gone, an ordinary link.
TEST_F(WebviewTest, TheLinkBridgeHandsItsTextToTheShownPage) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("arstage-webview-" + std::to_string(getpid()));
  // Process ids are reused, so a folder left by an earlier run is cleared first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  LinkBridge bridge;
  ASSERT_TRUE(bridge.Listen(*engine, dir.string()));
  // Sends from a second thread while this one goes on running engine frames for up to five
  // seconds, and returns what Send reported.
  auto send = [&](const std::string& text) {
    bool done = false, ok = false;
    std::thread sender([&] {
      ok = LinkBridge::Send(dir.string(), text);
      done = true;
    });
    engine->RunUntil([&] { return done; }, 5);
    // The join has to come before the return: the thread writes to locals of this lambda, and
    // destroying a std::thread that is still joinable ends the program.
    sender.join();
    return ok;
  };
  Open("https://example.org/page");
  const std::string link = "app.arstage.player://quicklaunch?clients=" + *EncryptionAES128::EncryptAES128String("8");
  ASSERT_TRUE(send(link));
  engine->Tick();
  EXPECT_TRUE(Debug::Contains("CallFromJS[" + link + "]"));
  EXPECT_EQ(ClientIds(), (std::vector<int>{8}));

  ASSERT_TRUE(Tap("Canvas/SafeArea/TopBar/BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  // A different id from the first link, so the final list shows that the second link was handled:
  // 9 is added after 8, and 8 stays.
  const std::string other = "app.arstage.player://quicklaunch?clients=" + *EncryptionAES128::EncryptAES128String("9");
  ASSERT_TRUE(send(other));
  engine->Tick();
  // The two checks belong together: the text must reach the deep link handler without passing
  // through the page that has gone.
  EXPECT_FALSE(Debug::Contains("CallFromJS[" + other + "]"));
  EXPECT_TRUE(Debug::Contains("OnDeeplink : " + other));
  EXPECT_EQ(ClientIds(), (std::vector<int>{8, 9}));
  // The bridge is closed before the folder it listens in is removed.
  bridge.Close();
  fs::remove_all(dir);
}

// Repeats the steps of Open without its settling time, because that wait would run past the
// loading sheet this test looks at.
TEST_F(WebviewTest, ThePageAreaShowsALoadingSheetForASecondThenTheNote) {
  gm->LoadScene(GlobalManager::SCENE_SETTING, false, true, false);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  gm->OpenWebview("https://example.org/page");
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_WEBVIEW));
  GameObject* area = GameObject::Find("Canvas/SafeArea/RectDisplay");
  ASSERT_NE(area, nullptr);
  GameObject* sheet = GameObject::Find("Canvas/SafeArea/RectDisplay/LoadingBackground");
  ASSERT_NE(sheet, nullptr);
  GameObject* note = FoundBelow(area->transform(), "Note").gameObject();
  EXPECT_FALSE(note->activeSelf());
  Text* text = FoundBelow(sheet->transform(), "LoadingText").gameObject()->GetComponent<Text>();
  Image* fill = FoundBelow(sheet->transform(), "LoadingBar/Fill").gameObject()->GetComponent<Image>();
  ASSERT_NE(text, nullptr);
  ASSERT_NE(fill, nullptr);
  // The text counts dots every half second while the bar fills.
  EXPECT_EQ(text->text, "Opening the page");
  // Remembered as a starting point, because the check is that the bar grows and not that it
  // reaches a given level.
  const float before = fill->fillAmount;
  EXPECT_LT(before, 1);
  // Slightly more than the half second between dots, so the first dot is seen before a second one
  // can follow.
  ASSERT_TRUE(engine->RunUntil([&] { return text->text != "Opening the page"; }, 0.6));
  EXPECT_EQ(text->text, "Opening the page.");
  EXPECT_GT(fill->fillAmount, before);
  EXPECT_FALSE(note->activeSelf());
  // The note and the sheet swap places: once the note is active, the sheet must no longer be
  // found.
  ASSERT_TRUE(engine->RunUntil([&] { return note->activeSelf(); }, 2));
  EXPECT_EQ(GameObject::Find("Canvas/SafeArea/RectDisplay/LoadingBackground"), nullptr);
  EXPECT_EQ(FindObjectOfType<LoadingCanvas>(true), nullptr) << "it goes with its sheet";
}

TEST_F(WebviewTest, BackLeavesThePageAndItsMessagesWithTheScreen) {
  Open("https://example.org/page");
  ASSERT_TRUE(Tap("Canvas/SafeArea/TopBar/BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  EXPECT_EQ(FindObjectOfType<WebViewObject>(true), nullptr);
  // Delivery reports false once the page has gone, so a late message is refused and leaves no line
  // in the log.
  EXPECT_FALSE(DesktopWebView::DeliverScriptMessage("too late"));
  EXPECT_FALSE(Debug::Contains("CallFromJS[too late]"));
}

}  // namespace
