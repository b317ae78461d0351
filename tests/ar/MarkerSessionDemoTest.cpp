// The demo content of the run command: every demo marker, scanned, shows its content.
#include "MarkerSessionFixture.h"

using namespace arstage;
using namespace arstage::test;

namespace {

class MarkerSessionDemoTest : public MarkerSessionFixture {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg() || !arstage::test::Run("qrencode --version"))
      GTEST_SKIP() << "ffmpeg or qrencode is not installed";
    static fs::path demo;
    static bool made = false;
    if (!made) {
      made = true;
      demo = arstage::testing::TempDir("marker-session-demo");
      std::string cmd = "'" + std::string(ARSTAGE_SOURCE_DIR) + "/tools/server/make-demo-content' '" + demo.string() +
                        "' '" + ARSTAGE_MARKERSET_TOOL + "'";
      if (!arstage::test::Run(cmd)) ADD_FAILURE() << cmd;
    }
    contentDir = demo;
    MarkerSessionFixture::SetUp();
  }
};

TEST_F(MarkerSessionDemoTest, EveryDemoMarkerShowsItsContent) {
  ASSERT_NE(OpenCamera(nullptr, 60), nullptr);
  struct Row {
    const char* image;
    const char* content;
  };
  const Row rows[] = {{"m_video", "C_VIDEO"}, {"m_model", "C_MODEL"}, {"m_obj", "C_OBJ"},   {"m_audio", "C_AUDIO"},
                      {"m_image", "C_IMAGE"}, {"m_text", "C_TEXT"},   {"m2_multi", nullptr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.image);
    Show(r.image);
    if (r.content) {
      ASSERT_TRUE(WaitShown(r.content, 30));
    } else {
      // Two contents drawn by chance: one of them.
      ASSERT_TRUE(engine->RunUntil([&] { return Shown("C2_A") || Shown("C2_B"); }, 30));
    }
    EXPECT_FALSE(PopupShown()) << PopupText();
    // Pictures and videos have a size on the marker (a content without a scale has none).
    if (placement->LockedDriver == controller->m_VideoDriver || placement->LockedDriver == controller->m_ImageDriver) {
      engine->RunFor(0.5);
      EXPECT_GT(dynamic_cast<Component*>(placement->LockedDriver)->transform()->localScale.x, 0);
    }
    ASSERT_TRUE(Tap("Canvas/CanvasMarker/BtnBack"));
    Lose(r.image);
    engine->RunFor(2);
  }

  // The link is handed to the browser once the user agrees.
  Show("m_link");
  ASSERT_TRUE(engine->RunUntil([&] { return popups->m_TwoButtonPopupLayout->Group()->alpha >= 1 && InputOn(); }, 10));
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button0"));
  ASSERT_TRUE(WaitUnlocked());
  auto opener = std::dynamic_pointer_cast<RecordingUrlOpener>(engine->services().urlOpener);
  ASSERT_TRUE(opener && !opener->opened.empty());
  EXPECT_EQ(opener->opened.back(), "https://example.org/arstage");
}

}  // namespace
