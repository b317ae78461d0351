/*
 * Drives the app's screen changes through the running engine and checks the back stack, the
 * parameters, the cameras, the fade and the back key. A load call only starts a change: the fade,
 * unload and load take many frames, and ReachScreen waits until the named screen is there. Checks
 * placed straight after a call or a single Tick therefore look at the middle of a change, and
 * those after ReachScreen at its result. With push, the screen being left goes on the history, and
 * LoadPreviousScene or the back key takes it off again. Each test loads the splash screen first to
 * have a known start.
 */
#include <any>

#include "engine/Camera.h"
#include "support/AppFixture.h"

using namespace arstage;
using arstage::test::AppFixture;

class GlobalManagerTest : public AppFixture {
 protected:
  // Loads a screen and runs the engine until it is reached, so the next step never meets a change
  // still in progress. A failed ASSERT leaves only this helper: the calling test records the
  // failure and continues. Passing false for plain selects the tracker camera instead of the
  // background camera.
  void Go(const std::string& name, bool push, bool plain = true) {
    gm->LoadScene(name, push, plain);
    ASSERT_TRUE(ReachScreen(name)) << name;
  }
};

TEST_F(GlobalManagerTest, FirstSceneRecordsNothingAndBackDoesNothing) {
  // Push is true here, yet the history stays empty because there is no earlier screen to return
  // to.
  Go(GlobalManager::SCENE_SPLASH, true);
  EXPECT_TRUE(gm->SceneHistories().empty());
  // Preload stays loaded under the screen.
  EXPECT_NE(SceneManager::GetSceneByName("00.preload"), nullptr);
  // Time passes both with the key down and after its release, so a change started by either would
  // show in the current scene.
  engine->input().PressBack();
  Settle(0.5);
  engine->input().ReleaseBack();
  Settle(0.5);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_SPLASH);
}

TEST_F(GlobalManagerTest, BackStackPushPopAndForwardToTop) {
  // Neither load pushes, so settings becomes the bottom screen with an empty history under it.
  Go(GlobalManager::SCENE_SPLASH, false);
  Go(GlobalManager::SCENE_SETTING, false);
  EXPECT_TRUE(gm->SceneHistories().empty());
  Go(GlobalManager::SCENE_DEVICE_SETTINGS, true);
  EXPECT_EQ(StackNames(), (std::vector<std::string>{"10.setting"}));
  // The device-settings back button loads settings without push: the top entry goes.
  Go(GlobalManager::SCENE_SETTING, false);
  EXPECT_TRUE(gm->SceneHistories().empty());
  // The active screen again with push records nothing.
  Go(GlobalManager::SCENE_SETTING, true);
  EXPECT_TRUE(gm->SceneHistories().empty());
  // The list runs from oldest to newest and holds the screens left, not the one shown: going to
  // languages records 10.setting, going on to the web view records 12.localization.
  Go(GlobalManager::SCENE_LANGUAGES, true);
  Go(GlobalManager::SCENE_WEBVIEW, true);
  EXPECT_EQ(StackNames(), (std::vector<std::string>{"10.setting", "12.localization"}));
  gm->LoadPreviousScene();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_LANGUAGES));
  EXPECT_EQ(StackNames(), (std::vector<std::string>{"10.setting"}));
  // The device back key walks the stack; with it empty, the key does nothing.
  engine->input().PressBack();
  // One frame with the key down is enough to start the step back; the rest of the change runs
  // inside ReachScreen.
  engine->Tick();
  engine->input().ReleaseBack();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  EXPECT_TRUE(gm->SceneHistories().empty());
}

TEST_F(GlobalManagerTest, ParametersComeBackOnReturnAndSetParametersReplacesThem) {
  Go(GlobalManager::SCENE_SPLASH, false);
  // The array mixes types, a string and an int, so a reader has to cast each element to the type
  // that was put in.
  auto params = MakeParameters({std::string("campaign-7"), 3});
  gm->LoadSceneWithParameters(GlobalManager::SCENE_STAMP_RALLY, false, true, params);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_STAMP_RALLY));
  Go(GlobalManager::SCENE_MARKER_CAM, true, false);
  // This replaces the array while the marker camera is current. The stamp rally's own entry was
  // recorded when that screen was left, so going back must bring "campaign-7" and not "changed".
  gm->Parameters = MakeParameters({std::string("changed")});
  gm->LoadPreviousScene();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_STAMP_RALLY));
  ASSERT_TRUE(gm->Parameters);
  EXPECT_EQ(std::any_cast<std::string>(gm->Parameters->at(0)), "campaign-7");
  EXPECT_NE(gm->Parameters.get(), params.get());  // a shallow copy, not the caller's array

  // Called while the stamp rally is the current screen, so the new array is what the push to
  // settings records and what the return restores.
  gm->SetParameters(MakeParameters({std::string("updated")}));
  Go(GlobalManager::SCENE_SETTING, true);
  gm->LoadPreviousScene();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_STAMP_RALLY));
  EXPECT_EQ(std::any_cast<std::string>(gm->Parameters->at(0)), "updated");
}

TEST_F(GlobalManagerTest, ChangeDuringFadeIsDroppedButWrapperStepsStillHappen) {
  Go(GlobalManager::SCENE_SPLASH, false);
  auto* tracker = FindObjectOfType<TrackerCameraBehaviour>(true);
  ASSERT_NE(tracker, nullptr);
  gm->LoadScene(GlobalManager::SCENE_SETTING, true, true);
  // One frame puts the first change under way, so the next request arrives while the loading flag
  // is set.
  engine->Tick();
  EXPECT_TRUE(gm->IsLoading());
  gm->LoadSceneWithParameters(GlobalManager::SCENE_MARKER_CAM, true, false, MakeParameters({1}));
  // Dropped, but the camera switch and the parameters took effect.
  EXPECT_TRUE(tracker->enabled());
  EXPECT_TRUE(tracker->GetComponent<Camera>()->enabled());
  EXPECT_FALSE(gm->m_BackgroundCamera->enabled());
  ASSERT_TRUE(gm->Parameters);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  // The extra second would let a postponed request start; staying on settings shows that it was
  // dropped and not queued.
  Settle(1);
  EXPECT_EQ(gm->GetCurrentScene(), GlobalManager::SCENE_SETTING);
  // _resetParameter clears at once even when the change is dropped.
  gm->LoadScene(GlobalManager::SCENE_NOTICE, true, true);
  // The two checks below run with no frame in between, so the clearing has to happen inside this
  // call.
  gm->LoadScene(GlobalManager::SCENE_SHARE, true, true, true, true);
  EXPECT_EQ(gm->Parameters, nullptr);
  EXPECT_EQ(gm->LastParameters(), nullptr);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_NOTICE));
  // The marker camera request had switched the tracker on although its screen never came. The
  // later calls ask for the plain camera, which switches it back.
  EXPECT_TRUE(gm->m_BackgroundCamera->enabled());
  EXPECT_FALSE(tracker->enabled());
}

TEST_F(GlobalManagerTest, FadesBlockInputAndTakeAboutAThirdOfASecond) {
  Go(GlobalManager::SCENE_SPLASH, false);
  gm->LoadScene(GlobalManager::SCENE_SETTING, true);
  engine->Tick();
  EXPECT_TRUE(gm->m_Blocker->gameObject()->activeSelf());
  // A raycast that hits something proves that touches are caught during the fade, not just that
  // the blocker object is active.
  EXPECT_NE(EventSystem::RaycastTop({540, 960}), nullptr);
  int frames = 0;
  // The cap ends the loop if a change never finishes; 200 frames then fail the upper bound below
  // instead of hanging the run.
  while (gm->IsLoading() && frames < 200) {
    engine->Tick();
    ++frames;
  }
  // Cover ~20 frames + unload + load + uncover ~20 frames at 60 fps.
  EXPECT_GT(frames, 30);
  // Two fades of about 20 frames give 40, and a few more for unload and load stay below 60. The
  // Tick before the loop is not counted.
  EXPECT_LT(frames, 60);
  EXPECT_FALSE(gm->m_Blocker->gameObject()->activeSelf());
  EXPECT_LE(gm->m_CanvasGroup->alpha, 0);
}

TEST_F(GlobalManagerTest, BackWhilePopupShownHidesItAndChangesScreenInTheSameFrame) {
  Go(GlobalManager::SCENE_SPLASH, false);
  Go(GlobalManager::SCENE_SETTING, false);
  Go(GlobalManager::SCENE_LANGUAGES, true);
  Go(GlobalManager::SCENE_DEVICE_SETTINGS, true);
  int closes = 0, hides = 0;
  // The hooks count how often the back handler runs, which the screen name alone could not show.
  gm->CloseMenuHook = [&] { ++closes; };
  gm->HideChooserHook = [&] { ++hides; };
  bool ran = false;
  popups->ShowMessage("Hello", [&] { ran = true; });
  Settle(0.5);
  ASSERT_TRUE(popups->IsShown());
  engine->input().PressBack();
  engine->Tick();
  EXPECT_TRUE(gm->IsLoading());  // the change started in the frame of the key
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(hides, 1);
  // Held: the handler keeps running, the loading flag refuses a second change.
  engine->Tick();
  EXPECT_EQ(closes, 2);
  engine->input().ReleaseBack();
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_LANGUAGES));
  // The history held settings and languages. Two frames saw the key, yet only languages was taken
  // off, because the second run met the loading flag.
  EXPECT_EQ(StackNames(), (std::vector<std::string>{"10.setting"}));
  EXPECT_FALSE(popups->IsShown());
  EXPECT_FALSE(ran);  // the back key hides; it does not answer the message
  EXPECT_FALSE(popups->m_OneButtonPopupLayout->gameObject()->activeSelf());
}

TEST_F(GlobalManagerTest, UnknownSceneIsRefusedAndTheAppStaysUsable) {
  Go(GlobalManager::SCENE_SPLASH, false);
  gm->LoadScene("99.nowhere", true);
  // The refusal comes before the loading flag is set. A flag left on would block later changes,
  // which the last load in this test would reveal.
  EXPECT_FALSE(gm->IsLoading());
  EXPECT_TRUE(Debug::Contains("99.nowhere", LogLevel::Error));
  Go(GlobalManager::SCENE_SETTING, true);
}

TEST_F(GlobalManagerTest, FadeRunsBothCallbacksWithoutTouchingTheLoadingFlag) {
  Go(GlobalManager::SCENE_SPLASH, false);
  std::vector<std::string> order;
  // The alpha is read inside the callback, at the moment the screen counts as covered. A true
  // comparison prints as 1, hence "covered:1" in the expected order.
  gm->Fade([&] { order.push_back("covered:" + std::to_string(gm->m_CanvasGroup->alpha >= 0.99f)); },
           [&] { order.push_back("uncovered"); });
  EXPECT_FALSE(gm->IsLoading());
  Settle(1);
  EXPECT_EQ(order, (std::vector<std::string>{"covered:1", "uncovered"}));
}

TEST_F(GlobalManagerTest, OpenWebviewStoresTheAddressAndPushes) {
  Go(GlobalManager::SCENE_SPLASH, false);
  Go(GlobalManager::SCENE_SETTING, false);
  gm->OpenWebview("https://example.org/page");
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_WEBVIEW));
  EXPECT_EQ(PlayerPrefs::GetString("WEBVIEW_URL"), "https://example.org/page");
  EXPECT_EQ(StackNames(), (std::vector<std::string>{"10.setting"}));
  // The newest entry is settings, which was loaded with the plain camera, so the return knows
  // which camera to use.
  EXPECT_TRUE(gm->SceneHistories().back().IsDefaultCamera);
}
