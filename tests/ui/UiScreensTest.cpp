// Screens as a user sees them: each built screen drawn offscreen at phone proportions,
// checked by its pixels, and left as a PNG beside the build for a look.
#include <gtest/gtest.h>

#include "engine/PlayerPrefs.h"
#include "engine/UIDraw.h"
#include "support/AppFixture.h"
#include "ui/UiFrame.h"
#include "support/Lookup.h"

namespace arstage::test {
namespace {

constexpr const char* kQrSwitch = "Canvas/SafeArea/List/Content/ToggleQRCode/Switch";

class ScreensTest : public AppFixture {
 protected:
  void SetUp() override {
    placeholderScreens = false;
    AppFixture::SetUp();
    // A phone of half the reference size: screen pixels are the frame's.
    Screen::SetResolution(540, 960);
    std::string error;
    if (!frames.Init(540, 960, &error)) GTEST_SKIP() << "no offscreen GL here: " << error;
  }
  void Show(const std::string& scene) {
    gm->LoadScene(scene, false, true, false);
    ASSERT_TRUE(ReachScreen(scene));
    Settle(1.0);
  }
  Frame Shot(const std::string& name) {
    Frame f;
    EXPECT_TRUE(frames.Render(f));
    f.WritePng(ShotPath(name));
    return f;
  }
  UiFrameRenderer frames;
};

TEST_F(ScreensTest, EveryScreenDraws) {
  for (const char* scene :
       {GlobalManager::SCENE_SPLASH, GlobalManager::SCENE_DEVELOPMENT, GlobalManager::SCENE_TUTORIAL,
        GlobalManager::SCENE_SETTING, GlobalManager::SCENE_DEVICE_SETTINGS, GlobalManager::SCENE_NOTICE,
        GlobalManager::SCENE_REGISTER, GlobalManager::SCENE_QUICK_LAUNCH, GlobalManager::SCENE_LANGUAGES,
        GlobalManager::SCENE_QUICK_LAUNCH_SETTINGS}) {
    Show(scene);
    Frame f = Shot(scene);
    // Something besides the background: text and controls.
    EXPECT_GT(f.CountDiffering({0, 0, 540, 960}, f.At(5, 480), 24), 2000) << scene;
  }
}

TEST_F(ScreensTest, APopupDarkensWhatIsBelow) {
  Show(GlobalManager::SCENE_SETTING);
  Frame before = Shot("settings-before-popup");
  popups->ShowOKCancel(
      "Delete this content from your history?", [] {}, [] {});
  Settle(1.0);
  Frame after = Shot("popup-two-buttons");
  Rect panel = Found<Graphic>("PopupCanvas/TwoButtonPopup/Panel").ScreenRect();
  // Away from the dialog everything is darker, by the scrim's share.
  for (Vector2 p : {Vector2{20, 20}, Vector2{270, 900}, Vector2{500, 300}}) {
    ASSERT_FALSE(panel.Contains(p));
    int b = before.At(static_cast<int>(p.x), static_cast<int>(p.y)).Luma();
    int a = after.At(static_cast<int>(p.x), static_cast<int>(p.y)).Luma();
    EXPECT_NEAR(a, b * (1 - 115 / 255.0) + 14 * (115 / 255.0), 6) << p.x << "," << p.y;
  }
  // The dialog itself is bright, with its buttons inside it.
  EXPECT_GT(after.At(static_cast<int>(panel.x + 10), static_cast<int>(panel.y + panel.height / 2)).Luma(), 245);
  for (const char* b : {"PopupCanvas/TwoButtonPopup/Button0", "PopupCanvas/TwoButtonPopup/Button1"}) {
    Rect r = Found<Graphic>(b).ScreenRect();
    EXPECT_GE(r.x, panel.x);
    EXPECT_LE(r.x + r.width, panel.x + panel.width);
    EXPECT_GE(r.y, panel.y);
  }
  // The dialog's buttons still work: a tap closes it and the dimming goes.
  bool cancelled = false;
  popups->ForceHide();
  Settle(1.0);
  popups->ShowOKCancel(
      "Delete?", [] {}, [&] { cancelled = true; });
  Settle(1.0);
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button1"));
  Settle(1.0);
  EXPECT_TRUE(cancelled);
  Frame closed = Shot("popup-closed");
  EXPECT_NEAR(closed.At(270, 900).Luma(), before.At(270, 900).Luma(), 2);
}

TEST_F(ScreensTest, TheScreenChangesWhenASwitchFlips) {
  Show(GlobalManager::SCENE_DEVICE_SETTINGS);
  Frame on = Shot("device-settings-qr-on");
  GameObject* sw = GameObject::Find(kQrSwitch);
  ASSERT_NE(sw, nullptr);
  Rect r = sw->GetComponent<Graphic>()->ScreenRect();
  ASSERT_TRUE(Tap(kQrSwitch));
  Settle(0.5);
  Frame off = Shot("device-settings-qr-off");
  EXPECT_FALSE(PlayerPrefs::GetInt("QRCODE_ENABLE_2", 1) != 0);
  // The track goes from the accent to grey and the knob slides left.
  Rgba trackOn = on.Mean({r.x + r.width * 0.3f, r.y + r.height * 0.45f, 4, 4});
  Rgba trackOff = off.Mean({r.x + r.width * 0.7f, r.y + r.height * 0.45f, 4, 4});
  EXPECT_GT(trackOn.b - trackOn.r, 120);
  EXPECT_LT(std::abs(trackOff.b - trackOff.r), 30);
  Rgba knobOnSide = off.Mean({r.x + r.width * 0.25f, r.y + r.height * 0.45f, 4, 4});
  EXPECT_GT(knobOnSide.Luma(), 245);
  // Elsewhere the screen is the same.
  Rect elsewhere{0, 0, 540, r.y - 40};
  EXPECT_EQ(on.CountDiffering(elsewhere, {}, 256), 0);
  int diff = 0;
  for (int y = 0; y < static_cast<int>(r.y) - 40; ++y)
    for (int x = 0; x < 540; ++x) {
      Rgba a = on.At(x, y), b = off.At(x, y);
      diff += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_EQ(diff, 0);
}

TEST_F(ScreensTest, LoadingIndicator) {
  Show(GlobalManager::SCENE_SETTING);
  popups->ShowLoading(true);
  Settle(0.5);
  Frame f = Shot("loading");
  Rect card = Found<Graphic>("PopupCanvas/LoadingPopup/Card").ScreenRect();
  int ink = 0;
  for (int y = static_cast<int>(card.y); y < static_cast<int>(card.y + card.height); ++y)
    for (int x = static_cast<int>(card.x); x < static_cast<int>(card.x + card.width); ++x) {
      Rgba c = f.At(x, y);
      ink += c.b - c.r > 60;  // the accent dots on the white card
    }
  EXPECT_GT(ink, 150);
}

}  // namespace
}  // namespace arstage::test

namespace arstage::test {
namespace {

TEST_F(ScreensTest, TheCameraScreenLeavesThePictureClear) {
  gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, false, false, false);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  Settle(0.5);
  Shot("marker-camera-loading");
  // Past the loading sheet: the scanning layer over the (here black) camera picture.
  Found("ProgressCanvas").SetActive(false);
  Settle(0.2);
  Frame f = Shot("marker-camera-scanning");
  Rect frame = Found<Graphic>("Canvas/CanvasScan/ScanFrame").ScreenRect();
  // Inside the frame the picture shows untouched; its outline is bright.
  Rgba inside = f.At(static_cast<int>(frame.x + frame.width / 2), static_cast<int>(frame.y + frame.height / 2));
  EXPECT_LT(inside.Luma(), 4);
  Rgba edge = f.At(static_cast<int>(frame.x + frame.width / 2), static_cast<int>(frame.y + 1));
  EXPECT_GT(edge.Luma(), 150);
}

}  // namespace
}  // namespace arstage::test

namespace arstage::test {
namespace {

// The device turned: the screen keeps its reference area, wider, and still fills the view.
TEST_F(ScreensTest, SettingsTurnedToLandscape) {
  Screen::SetResolution(960, 540);
  UiFrameRenderer wide;
  std::string error;
  ASSERT_TRUE(wide.Init(960, 540, &error)) << error;
  Show(GlobalManager::SCENE_SETTING);
  Frame f;
  ASSERT_TRUE(wide.Render(f));
  f.WritePng(ShotPath("settings-landscape"));
  Rect bar = Found<RectTransform>("Canvas/SafeArea/TopBar").ScreenRect();
  EXPECT_NEAR(bar.width, 960, 0.5f);
  EXPECT_NEAR(bar.y + bar.height, 540, 0.5f);
  // The back button stays in the top-left corner, a touch target of the same size.
  Rect back = Found<Graphic>("Canvas/SafeArea/TopBar/BackButton").ScreenRect();
  EXPECT_LT(back.x, 40);
  EXPECT_NEAR(back.width, 132 * 540.0f / 1920.0f, 0.5f);
}

}  // namespace
}  // namespace arstage::test

namespace arstage::test {
namespace {

// The year picker: the chosen row sits in its band, its neighbours above and below, and
// nothing of the list spills past its own rectangle.
TEST_F(ScreensTest, ThePickerShowsTheChosenRowInItsBand) {
  Show(GlobalManager::SCENE_REGISTER);
  ASSERT_TRUE(Tap("Canvas/SafeArea/RegisterLayout/AgeButton"));
  Settle(1.5);
  Frame f = Shot("register-year-picker");
  GameObject* band = GameObject::Find("Canvas/SafeArea/AgePicker/Panel/Highlight");
  GameObject* list = GameObject::Find("Canvas/SafeArea/AgePicker/Panel/List");
  ASSERT_NE(band, nullptr);
  ASSERT_NE(list, nullptr);
  Rect b = band->GetComponent<Graphic>()->ScreenRect();
  Rect l = list->GetComponent<Graphic>()->ScreenRect();
  auto inkIn = [&](Rect r) {
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) n += f.At(x, y).Luma() < 120;
    return n;
  };
  // The band is white with the chosen row's text on it.
  EXPECT_GT(f.At(static_cast<int>(b.x + 8), static_cast<int>(b.y + b.height / 2)).Luma(), 245);
  EXPECT_GT(inkIn(b), 100);
  // The first row (unspecified) is chosen: nothing above it; the next rows below it,
  // fainter the farther they are.
  auto darkest = [&](Rect r) {
    int m = 255;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) m = std::min(m, f.At(x, y).Luma());
    return m;
  };
  const float row = b.height;
  Rect above{l.x, b.y + b.height + 1, l.width, l.y + l.height - (b.y + b.height) - 1};
  Rect next{l.x, b.y - row, l.width, row - 1};
  Rect second{l.x, b.y - 2 * row, l.width, row - 1};
  EXPECT_GT(darkest(above), 240);
  EXPECT_LT(darkest(b), darkest(next));
  EXPECT_LT(darkest(next), darkest(second));
  EXPECT_LT(darkest(second), 200) << "two rows away is still shown";
  // Between the list and the top bar: no row.
  Rect bar = Found<RectTransform>("Canvas/SafeArea/AgePicker/Panel/TopBar").ScreenRect();
  Rect gap{l.x, l.y + l.height + 2, l.width, bar.y - (l.y + l.height) - 4};
  ASSERT_GT(gap.height, 10);
  EXPECT_EQ(inkIn(gap), 0);
}

}  // namespace
}  // namespace arstage::test

namespace arstage::test {
namespace {

// The menu bar over the settings: the screen below dimmed, the bar bright, and the entry
// of the screen shown drawn in the accent while the others are grey.
TEST_F(ScreensTest, TheMenuBarMarksTheScreenShown) {
  Show(GlobalManager::SCENE_SETTING);
  ASSERT_TRUE(Tap("Canvas/SafeArea/TopBar/MenuButton"));
  Settle(1.0);
  Frame f = Shot("menu-bar-over-settings");
  auto accentIn = [&](const char* entry) {
    Rect r =
        Found<RectTransform>(std::string("MenuCanvas/MenuLayout/") + entry).ScreenRect();
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
        Rgba c = f.At(x, y);
        n += c.b - c.r > 120;
      }
    return n;
  };
  EXPECT_GT(accentIn("SettingButton"), 40);
  for (const char* other : {"PhotoButton", "StampButton", "MarkerlessButton", "NoticeButton"})
    EXPECT_EQ(accentIn(other), 0) << other;
  Rect bar = Found<Graphic>("MenuCanvas/MenuLayout/Bar").ScreenRect();
  EXPECT_GT(f.At(4, static_cast<int>(std::max(0.0f, bar.y + bar.height) - 20)).Luma(), 245);
  EXPECT_LT(f.At(270, 700).Luma(), 200) << "the screen below is dimmed";
}

// A finger held on a button changes how that button looks and nothing outside it; when
// the finger slides off, the button looks as before.
TEST_F(ScreensTest, APressedButtonChangesOnlyItsOwnPixels) {
  struct Case {
    const char* scene;
    const char* button;
  } cases[] = {
      {GlobalManager::SCENE_SETTING, "Canvas/SafeArea/List/Content/DeviceSetting"},       // a list row
      {GlobalManager::SCENE_QUICK_LAUNCH, "Canvas/SafeArea/Main/NextButton"},             // a filled button
      {GlobalManager::SCENE_LANGUAGES, "Canvas/SafeArea/BackButton"},                     // an outlined one
      {GlobalManager::SCENE_DEVICE_SETTINGS, "Canvas/SafeArea/TopBar/BackButton"},        // an icon on the page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    Show(c.scene);
    GameObject* g = GameObject::Find(c.button);
    ASSERT_NE(g, nullptr);
    Canvas::ForceUpdateCanvases();
    const Rect r = g->GetComponent<Graphic>()->ScreenRect();
    const Vector2 centre{r.x + r.width / 2, r.y + r.height / 2};
    Frame before = Shot(std::string(c.scene) + "-released");
    engine->input().TouchDown(0, centre);
    Settle(0.3);
    Frame pressed = Shot(std::string(c.scene) + "-pressed");
    int inside = 0, outside = 0;
    for (int y = 0; y < 960; ++y)
      for (int x = 0; x < 540; ++x) {
        const Rgba a = before.At(x, y), b = pressed.At(x, y);
        if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 6) continue;
        // A pixel of the button's edge may round either way.
        const bool in = x >= r.x - 1 && x <= r.x + r.width + 1 && y >= r.y - 1 && y <= r.y + r.height + 1;
        ++(in ? inside : outside);
      }
    EXPECT_GT(inside, 200) << "the button looks pressed";
    EXPECT_EQ(outside, 0) << "nothing else changes";
    // Sliding off lets it go without a click: it looks as before.
    engine->input().TouchMove(0, {5, 5});
    engine->Tick();
    engine->input().TouchUp(0, {5, 5});
    Settle(0.3);
    EXPECT_EQ(gm->GetCurrentScene(), c.scene);
    EXPECT_FALSE(g->GetComponent<Button>()->IsPressed());
    // (A list row's slide drags its list along, so only a button outside a list is
    // compared by its pixels.)
    if (!g->GetComponentInParent<ScrollRect>()) {
      Frame after = Shot(std::string(c.scene) + "-let-go");
      int changed = 0;
      for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
          const Rgba a = before.At(x, y), b = after.At(x, y);
          if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6) ++changed;
        }
      EXPECT_EQ(changed, 0) << "it looks as before";
    }
  }
}

}  // namespace
}  // namespace arstage::test
