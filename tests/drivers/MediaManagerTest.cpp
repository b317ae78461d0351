// The follow-up chooser inside the app: labels, fades, the close button and the back key.
#include <gtest/gtest.h>

#include "drivers/DriverRig.h"
#include "engine/UIBuilder.h"
#include "support/AppFixture.h"

using namespace arstage;

namespace {

TEST(MediaManagerLabelTest, LongNamesAreCutAtTwentyUnits) {
  struct Case {
    std::string name, label;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst.."},  // 25 characters
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},         // exactly 20
      {"", ""},
      // Twenty-one Japanese characters: each one unit.
      {"あいうえおかきくけこさしすせそたちつてとな", "あいうえおかきくけこさしすせそたちつてと.."},
      // A character outside the basic plane takes two units: 19 + 2 is past 20.
      {"abcdefghijklmnopqrs\xF0\x9F\x98\x80", "abcdefghijklmnopqrs.."},
      {"abcdefghijklmnopqr\xF0\x9F\x98\x80", "abcdefghijklmnopqr\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(MediaManager::Label(c.name), c.label) << c.name;
}

class MediaManagerTest : public arstage::test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    // App-wide, like the other overlays, so it outlives the screens.
    manager = BuildMediaManager(ui::MakeCanvas("Media Canvas", 50)->transform());
    engine->Tick();
    ASSERT_EQ(MediaManager::Instance, manager);
    action = [this](int i) { answers.push_back(i); };
  }
  std::string LabelOf(size_t i) const {
    Button* b = manager->m_Dialog->GetButton(static_cast<int>(i));
    Text* t = b ? b->GetComponentInChildren<Text>(true) : nullptr;
    return t ? t->text : "";
  }
  MediaManager* manager = nullptr;
  std::vector<int> answers;
  std::function<void(int)> action;
};

TEST_F(MediaManagerTest, ShowsOneEntryPerNameAndAnswersTheChoiceAfterItsFade) {
  manager->Show({"Making of the poster campaign", "Trailer"}, action);
  ASSERT_TRUE(manager->IsShown());
  ASSERT_EQ(manager->Entries().size(), 2u);
  EXPECT_EQ(LabelOf(0), "Making of the poster..");
  EXPECT_EQ(LabelOf(1), "Trailer");
  EXPECT_TRUE(manager->m_Dialog->gameObject()->activeSelf());
  // Buttons wait for the appear fade.
  EXPECT_FALSE(manager->m_Dialog->GetButton(0)->enabled());
  engine->RunFor(0.5);
  EXPECT_FLOAT_EQ(manager->m_Dialog->Group()->alpha, 1);
  EXPECT_TRUE(manager->m_Dialog->GetButton(0)->enabled());
  // A second Show while open does nothing.
  int second = 0;
  manager->Show({"Other"}, [&](int) { ++second; });
  EXPECT_EQ(manager->Entries().size(), 2u);

  manager->m_Dialog->GetButton(1)->onClick.Raise();
  EXPECT_TRUE(answers.empty());  // the disappear fade first
  engine->RunFor(0.5);
  ASSERT_EQ(answers, std::vector<int>{1});
  EXPECT_FALSE(manager->IsShown());
  EXPECT_FALSE(manager->m_Dialog->gameObject()->activeSelf());
  engine->Tick();
  EXPECT_TRUE(manager->Entries().empty());
  EXPECT_EQ(manager->m_Parent->childCount(), 0u);
  EXPECT_EQ(second, 0);
  // Input is back.
  EXPECT_TRUE(EventSystem::current()->enabled());
}

TEST_F(MediaManagerTest, TheCloseButtonAnswersMinusOneThenCloses) {
  manager->Show({"A", "B"}, action);
  engine->RunFor(0.5);
  manager->m_BtnClose->onClick.Raise();
  ASSERT_EQ(answers, std::vector<int>{-1});
  EXPECT_FALSE(manager->IsShown());
  // Its listener went with the showing.
  manager->m_BtnClose->onClick.Raise();
  EXPECT_EQ(answers.size(), 1u);
  // Open again afterwards: a fresh showing.
  manager->Show({"C"}, action);
  EXPECT_TRUE(manager->IsShown());
  engine->Tick();
  EXPECT_EQ(manager->Entries().size(), 1u);
}

TEST_F(MediaManagerTest, TheBackKeyClosesWithoutAnAnswer) {
  // The back key acts only with a screen to go back to.
  gm->LoadScene(GlobalManager::SCENE_SPLASH, false);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SPLASH));
  gm->LoadScene(GlobalManager::SCENE_MARKER_CAM, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_MARKER_CAM));
  ASSERT_FALSE(gm->SceneHistories().empty());
  manager->Show({"A", "B"}, action);
  // Even in the middle of the appear fade.
  engine->RunFor(0.1);
  engine->input().PressBack();
  engine->Tick();
  engine->input().ReleaseBack();
  engine->RunFor(1.5);
  EXPECT_FALSE(manager->IsShown());
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(manager->m_Dialog->gameObject()->activeSelf());
  EXPECT_TRUE(EventSystem::current()->enabled());
}

}  // namespace
