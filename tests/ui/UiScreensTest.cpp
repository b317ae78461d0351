// Screens as a user sees them: each built screen drawn offscreen at phone proportions,
// checked by its pixels, and left as a PNG beside the build for a look.
#include <gtest/gtest.h>

#include "engine/UIDraw.h"
#include "support/AppFixture.h"
#include "ui/UiFrame.h"

namespace arstage::test {
namespace {

class ScreensTest : public AppFixture {
 protected:
  void SetUp() override {
    placeholderScreens = false;
    AppFixture::SetUp();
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
  for (const char* scene : {GlobalManager::SCENE_SPLASH, GlobalManager::SCENE_DEVELOPMENT, GlobalManager::SCENE_TUTORIAL,
                            GlobalManager::SCENE_SETTING, GlobalManager::SCENE_DEVICE_SETTINGS,
                            GlobalManager::SCENE_NOTICE}) {
    Show(scene);
    Frame f = Shot(scene);
    // Something besides the background: text and controls.
    EXPECT_GT(f.CountDiffering({0, 0, 540, 960}, f.At(5, 480), 24), 2000) << scene;
  }
}

TEST_F(ScreensTest, Popups) {
  Show(GlobalManager::SCENE_SETTING);
  popups->ShowOKCancel("Delete this content from your history?", [] {}, [] {});
  Settle(1.0);
  Shot("popup-two-buttons");
  popups->ForceHide();
  Settle(1.0);
  popups->ShowLoading(true);
  Settle(0.5);
  Shot("loading");
}

}  // namespace
}  // namespace arstage::test
