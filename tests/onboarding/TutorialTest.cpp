// The tutorial as a user swipes through it.
#include "onboarding/OnboardingFixture.h"
#include "onboarding/TutorialCanvas.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;
using arstage::test::OnboardingFixture;

class TutorialTest : public OnboardingFixture {
 protected:
  void OpenTutorial() { ASSERT_TRUE(Open(GlobalManager::SCENE_TUTORIAL, false)); }
  TutorialCanvas* Tutorial() { return &Found<TutorialCanvas>("Canvas"); }
  void SwipeLeft() { Drag({900, 1100}, {200, 1100}); }
  void SwipeRight() { Drag({200, 1100}, {900, 1100}); }
  float Alpha(int page) {
    return Found<CanvasGroup>("Canvas/SafeArea/Pages/Page" + std::to_string(page)).alpha;
  }
  Color Indicator(int page) {
    return Found<Image>("Canvas/SafeArea/Indicator" + std::to_string(page)).color;
  }
};

TEST_F(TutorialTest, SwipesTurnPagesAndRestBetween) {
  OpenTutorial();
  // Longer than the 0.55-second pause, so the back swipe below is turned down because page 0 is
  // the first and not because it came too early.
  Settle(0.7);
  // A back swipe on the first page does nothing.
  SwipeRight();
  EXPECT_EQ(Tutorial()->Page_, 0);
  SwipeLeft();
  EXPECT_EQ(Tutorial()->Page_, 1);
  EXPECT_EQ(Found<Animator>("Canvas/SafeArea/Pages/Page0").currentState(),
            "TutorialOutLeft");
  EXPECT_EQ(Found<Animator>("Canvas/SafeArea/Pages/Page1").currentState(),
            "TutorialInRight");
  // Read with no Settle after the swipe: the page alphas have already switched, while the
  // indicators are given time to fade.
  EXPECT_EQ(Alpha(1), 1);
  EXPECT_EQ(Alpha(0), 0);
  // A second swipe within 0.55 seconds is ignored.
  Settle(0.3);
  SwipeLeft();
  EXPECT_EQ(Tutorial()->Page_, 1);
  // The indicators crossfade in half a second.
  Settle(0.6);
  // The 0.3 and 0.6 seconds add up to 0.9 since the accepted swipe, past both the fade and the
  // input pause, so the swipe back below counts.
  EXPECT_FLOAT_EQ(Indicator(1).a, 1);
  EXPECT_FLOAT_EQ(Indicator(0).a, 0);
  SwipeRight();
  EXPECT_EQ(Tutorial()->Page_, 0);
  EXPECT_EQ(Found<Animator>("Canvas/SafeArea/Pages/Page1").currentState(),
            "TutorialOutRight");
  EXPECT_EQ(Found<Animator>("Canvas/SafeArea/Pages/Page0").currentState(),
            "TutorialInLeft");
  // RestartTime pauses input again.
  Settle(0.7);
  // The 0.7 seconds have already ended the pause from the last swipe, so only this call can make
  // the next swipe be ignored.
  Tutorial()->RestartTime();
  engine->Tick();
  SwipeLeft();
  EXPECT_EQ(Tutorial()->Page_, 0);
  EXPECT_FALSE(PlayerPrefs::HasKey(PlayerPrefSetting::TUTORIAL_SETTING));
}

TEST_F(TutorialTest, TheEndRoutesByRegistrationAndQuickLaunch) {
  struct Case {
    const char* what;
    bool registered, showQuickLaunch;
    std::vector<int> clients;
    bool quickLaunchOn;
    const char* scene;
    bool plainCamera;
  } cases[] = {
      {"not registered", false, true, {}, true, GlobalManager::SCENE_REGISTER, true},
      {"registered, choice shown", true, true, {4}, true, GlobalManager::SCENE_QUICK_LAUNCH, false},
      {"registered, on without clients", true, false, {}, true, GlobalManager::SCENE_QUICK_LAUNCH, false},
      {"registered, on with clients", true, false, {4}, true, GlobalManager::SCENE_MARKER_CAM, false},
      {"registered, off", true, false, {}, false, GlobalManager::SCENE_MARKER_CAM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise the finished flag of the row before would satisfy the check after the taps.
    PlayerPrefs::DeleteAll();
    if (c.registered) PlayerPrefs::SetString(PlayerPrefSetting::IS_REGISTERED, "U1");
    PlayerPrefExtension::SetBool(PlayerPrefSetting::SHOW_QUICK_LAUNCH, c.showQuickLaunch);
    PlayerPrefExtension::SetBool(PlayerPrefSetting::QUICK_LAUNCH_ENABLE, c.quickLaunchOn);
    PlayerPrefExtension::SetIntArray(PlayerPrefSetting::CLIENT_ID_LIST, c.clients);
    OpenTutorial();
    for (int i = 0; i < 3; ++i) {
      Settle(0.7);
      ASSERT_TRUE(Tap("Canvas/SafeArea/NextButton"));  // the button does what a swipe does
    }
    EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::TUTORIAL_SETTING));
    ASSERT_TRUE(ReachScreen(c.scene));
    EXPECT_EQ(gm->LastCameraFlag(), c.plainCamera);
    // Leaving the tutorial adds no history entry.
    EXPECT_TRUE(gm->SceneHistories().empty());
  }
}

TEST_F(TutorialTest, WithASinglePageTheFirstSwipeEnds) {
  OpenTutorial();
  TutorialCanvas* t = Tutorial();
  // Page 0 is now also the last, so the first step forward ends the tutorial.
  t->m_TutorialList.resize(1);
  Settle(0.7);
  t->NextSwipeLeft();
  EXPECT_TRUE(PlayerPrefExtension::GetBool(PlayerPrefSetting::TUTORIAL_SETTING));
  EXPECT_TRUE(ReachScreen(GlobalManager::SCENE_REGISTER));
}
