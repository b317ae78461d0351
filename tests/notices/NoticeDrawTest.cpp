// The notice screen as it is drawn: the tabs, rows of previews on the notices tab, and the
// dialog over a darkened screen.
#include <nlohmann/json.hpp>

#include "notices/NoticeScrollingManager.h"
#include "support/ServerFixture.h"
#include "ui/UiFrame.h"
#include "support/Lookup.h"

using namespace arstage;
using namespace arstage::test;

namespace {

// Renders the notice screen offscreen and compares pixels between two frames. SetUp puts three
// notices into the server's manifest before the screen is opened; the test then waits for their
// rows, captures the notices tab, opens the first row's dialog and captures again. The first frame
// is kept, because the dialog frame is judged against it.
class NoticeDrawTest : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (HasFatalFailure()) return;
    Screen::SetResolution(540, 960);
    std::string error;
    // Without a GL context the skip returns here, so the manifest stays as it was and the test
    // body does not run.
    if (!frames.Init(540, 960, &error)) GTEST_SKIP() << "no offscreen GL here: " << error;
    const auto path = server->dir / "manifest.json";
    auto manifest = nlohmann::json::parse(arstage::testing::ReadFile(path));
    manifest["Notices"] = {
        {{"Code", "N1"}, {"Message", "Welcome to ARStage &amp; enjoy the demo.\nScan a marker to begin."}},
        {{"Code", "N2"}, {"Message", "Collect three stamps to get the demo reward."}},
        {{"Code", "N3"}, {"Message", std::string(90, 'x')}}};
    arstage::testing::WriteFile(path, manifest.dump());
    ASSERT_TRUE(Server().Reload(&error)) << error;
  }
  Frame Shot(const std::string& name) {
    Frame f;
    EXPECT_TRUE(frames.Render(f));
    f.WritePng(ShotPath(name));
    return f;
  }
  UiFrameRenderer frames;
};

TEST_F(NoticeDrawTest, TheNoticesTabShowsItsRowsAndADialogOverTheDarkenedScreen) {
  gm->LoadScene(GlobalManager::SCENE_NOTICE, true, true, false);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_NOTICE));
  auto* list = &Found<NoticeScrollingManager>("Canvas/NoticeList");
  ASSERT_TRUE(engine->RunUntil([&] { return list->ItemList_.size() == 3; }, 10));
  ASSERT_TRUE(Tap("Canvas/SafeArea/Tabs/NoticeButton"));
  Settle(1);
  Frame tab = Shot("09.notice-notices");
  // The first row's preview has ink where the row is.
  Rect row = Found<Graphic>("Canvas/SafeArea/NoticePanel/Scroll/Content/0").ScreenRect();
  // The pixel 2 in from the row's left edge, at half height, serves as background; more than 200
  // pixels must differ from it by the threshold of 60.
  EXPECT_GT(tab.CountDiffering(row, tab.At(static_cast<int>(row.x + 2), static_cast<int>(row.y + row.height / 2)), 60),
            200);
  ASSERT_TRUE(Tap("Canvas/SafeArea/NoticePanel/Scroll/Content/0"));
  Settle(1);
  Frame dialog = Shot("09.notice-dialog");
  // Outside the dialog's card everything is darker.
  EXPECT_LT(dialog.At(10, 10).Luma() + 20, tab.At(10, 10).Luma());
}

}  // namespace
