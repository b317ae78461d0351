// The web-view screen as a user meets it on the desktop: the page opens in the browser,
// the screen logs what the page reports, and the page's script messages go on as deep
// links.
#include "capture/WebviewController.h"
#include "engine/PlayerPrefs.h"
#include "engine/WebViewObject.h"
#include "platform/desktop/DesktopWebView.h"
#include "shell/PlayerPrefExtension.h"
#include "shell/PlayerPrefSetting.h"
#include "support/AppFixture.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Records deep links in place of the app's own handling, so the tests can see what a page sent
// without being taken to another screen.
class WebviewTest : public AppFixture {
 protected:
  void SetUp() override {
    // Set before the base SetUp so that it already holds while the app is being started.
    placeholderScreens = false;
    AppFixture::SetUp();
    WebviewController::OnDeeplink = [this](const std::string& m) { deeplinks.push_back(m); };
  }
  void TearDown() override {
    // The handler is static and captures this fixture, so it must be cleared before the fixture is
    // destroyed.
    WebviewController::OnDeeplink = nullptr;
    AppFixture::TearDown();
  }
  void Open(const std::string& url) {
    // Going through the settings screen first gives Back a screen to return to, and makes each
    // call in a loop enter the web view anew.
    gm->LoadScene(GlobalManager::SCENE_SETTING, false, true, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
    gm->OpenWebview(url);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_WEBVIEW));
    Settle(0.5);
  }
  std::vector<std::string>& Opened() {
    // Returns the opener's own list, not a copy, so a test can clear it between cases.
    return std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener)->opened;
  }
  std::vector<std::string> deeplinks;
};

TEST_F(WebviewTest, ThePageOpensInTheBrowserOverTheScreensPageArea) {
  Open("https://example.org/quick-launch?lang=en");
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
  // Margins run left, top, right, bottom, while the rectangle's y is measured from the bottom of
  // the screen. On a 1080 x 1920 screen, a rectangle at (0, 100) sized 1080 x 1700 gives 0, 1920 -
  // 100 - 1700 = 120, 0 and 100.
  EXPECT_EQ(view->margins[0], static_cast<int>(r.x));
  EXPECT_EQ(view->margins[1], static_cast<int>(Screen::height() - r.y - r.height));
  EXPECT_EQ(view->margins[2], static_cast<int>(Screen::width() - r.x - r.width));
  EXPECT_EQ(view->margins[3], static_cast<int>(r.y));
  EXPECT_GT(view->margins[1], 0);  // below the top bar
}

TEST_F(WebviewTest, APageErrorIsOnlyLogged) {
  struct Case {
    std::string url, error;
  };
  for (const Case& c :
       {Case{"", "CallOnError[no address to load]"},
        Case{"file:///etc/passwd", "CallOnError[only http and https pages open in the browser: file:///etc/passwd]"}}) {
    // Log and opened pages are emptied for each case, otherwise the checks for absence could see
    // the previous one.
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

TEST_F(WebviewTest, AScriptMessageIsLoggedAndGoesOnAsADeepLink) {
  PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, false);
  Open("https://example.org/page");
  ASSERT_TRUE(DesktopWebView::DeliverScriptMessage("hello from the page"));
  EXPECT_TRUE(Debug::Contains("CallFromJS[hello from the page]"));
  ASSERT_EQ(deeplinks.size(), 1u);
  EXPECT_EQ(deeplinks[0], "hello from the page");
  // The fixture's handler only stores the message, so the screen stays where it is.
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_WEBVIEW);
}

TEST_F(WebviewTest, BackLeavesThePageAndItsMessagesWithTheScreen) {
  Open("https://example.org/page");
  ASSERT_TRUE(Tap("Canvas/SafeArea/TopBar/BackButton"));
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  // Passing true includes inactive objects, so a view that was merely hidden would still be found.
  EXPECT_EQ(FindObjectOfType<WebViewObject>(true), nullptr);
  // With the view gone nothing takes the message, and delivery reports false.
  EXPECT_FALSE(DesktopWebView::DeliverScriptMessage("too late"));
  EXPECT_FALSE(Debug::Contains("CallFromJS[too late]"));
}

}  // namespace
