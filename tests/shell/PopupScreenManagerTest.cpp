/*
 * Runs the popups, the loading overlay, the native dialog and the animated indicators against
 * engine time. Showing a popup sets its text at once and then fades it in; buttons react only when
 * that is done, and a tap first hides the popup and then runs its action. That is why the tests
 * settle before a tap and again before they check its effect. Taps find their button by its path
 * in the object tree.
 */
#include "shell/LoadingIndicators.h"
#include "shell/NativePopup.h"
#include "support/AppFixture.h"

using namespace arstage;
using arstage::test::AppFixture;

class PopupTest : public AppFixture {
 protected:
  // The base set-up has to come first because it provides the manager used on the next line. The
  // splash screen is reached before a test starts, so no screen change is running when its popup
  // opens.
  void SetUp() override {
    AppFixture::SetUp();
    gm->LoadScene(GlobalManager::SCENE_SPLASH, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SPLASH));
  }
  Text* Description(PopupScreenLayout* l) { return l->m_Description; }
  std::string Caption(PopupScreenLayout* l, int i) { return l->GetButton(i)->GetComponentInChildren<Text>(true)->text; }
  std::string OnePath() { return "PopupCanvas/OneButtonPopup/Button0"; }
};

// The order matters: turning backslash-n into a line feed first would let the removal step delete
// it again. The third case loses its real line feed and gains one from the typed pair. In the
// fourth, two backslashes and an n leave one backslash before the line feed, so a backslash does
// not escape another. A lone one at the end stays.
TEST(PopupTextTest, PreparationRemovesLineFeedsThenTurnsBackslashNIntoOne) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a\\nb", "a\nb"}, {"a\nb", "ab"}, {"a\n\\nb", "a\nb"}, {"\\\\n", "\\\n"}, {"end\\", "end\\"}, {"", ""}};
  for (auto& c : cases) EXPECT_EQ(PopupScreenManager::PrepareText(c.in), c.out) << c.in;
}

TEST_F(PopupTest, SecondMessageIsDroppedUnlessIgnoreFlag) {
  int first = 0, second = 0, third = 0;
  popups->ShowMessage("first", [&] { ++first; });
  popups->ShowMessage("second", [&] { ++second; });
  EXPECT_EQ(Description(popups->m_OneButtonPopupLayout)->text, "first");
  // Long enough for the alpha to leave 0 but short of the full fade-in, so a restart can be seen
  // as a drop.
  Settle(0.1);
  auto* group = popups->m_OneButtonPopupLayout->Group();
  float alphaBefore = group->alpha;
  EXPECT_GT(alphaBefore, 0);
  popups->ShowMessage(
      "third", [&] { ++third; }, true);
  EXPECT_EQ(Description(popups->m_OneButtonPopupLayout)->text, "third");
  EXPECT_LT(group->alpha, alphaBefore);  // the show starts again from alpha 0
  Settle(0.6);
  ASSERT_TRUE(Tap(OnePath()));
  Settle(0.6);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(first, 0);  // the replaced showing's action is gone with it
  EXPECT_FALSE(popups->IsShown());
}

TEST_F(PopupTest, ButtonsReactOnlyOnceShownAndOnlyOnce) {
  int clicks = 0;
  popups->ShowOneOption(
      "msg", [&] { ++clicks; }, std::string("Go"));
  EXPECT_EQ(Caption(popups->m_OneButtonPopupLayout, 0), "Go");
  engine->Tick();
  // Tap succeeds because the button is found, but the click must have no effect while the popup is
  // still appearing.
  ASSERT_TRUE(Tap(OnePath()));  // during the show routine: nothing
  Settle(0.6);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(popups->IsShown());
  ASSERT_TRUE(Tap(OnePath()));
  // No frame passes between the two taps, so the first one must already have closed the popup to
  // further clicks for the count to stay at 1.
  ASSERT_TRUE(Tap(OnePath()));
  Settle(0.6);
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(popups->m_OneButtonPopupLayout->gameObject()->activeSelf());
}

TEST_F(PopupTest, EmptyCaptionKeepsTheDefaultTerm) {
  // A custom caption is shown first so that the label no longer holds the default. The empty
  // caption afterwards must then write the default term back and not leave "Custom". The null
  // action also shows that a button needs none.
  popups->ShowOneOption("msg", nullptr, std::string("Custom"));
  Settle(0.6);
  ASSERT_TRUE(Tap(OnePath()));
  Settle(0.6);
  popups->ShowOneOption("msg", nullptr, std::string(""));
  EXPECT_EQ(Caption(popups->m_OneButtonPopupLayout, 0), LocalizationManager::GetTranslation("POPUP/OK"));
}

TEST_F(PopupTest, TwoButtonsRunTheirOwnActionAfterHiding) {
  std::string ran;
  // Both actions append to one string, so running the wrong one, or both, would change the final
  // text.
  popups->ShowOKCancel(
      "sure?", [&] { ran += "ok"; }, [&] { ran += "cancel"; });
  Settle(0.6);
  ASSERT_TRUE(Tap("PopupCanvas/TwoButtonPopup/Button1"));
  EXPECT_EQ(ran, "");  // runs once the popup is hidden
  Settle(0.6);
  EXPECT_EQ(ran, "cancel");
}

TEST_F(PopupTest, LongMessageScrollsToTopAndCanKeepItsTextAsIs) {
  auto* scroll = popups->m_LongTextPopupLayout->m_Scroll;
  // Moving the scroll away from the top first makes the later value of 1, the top, proof that
  // showing the message reset it.
  scroll->set_verticalNormalizedPosition(0.2f);
  // With the last argument true the backslash and n stay two characters instead of becoming a line
  // feed.
  popups->ShowLongMessage("line1\\nline2", nullptr, std::nullopt, false, true);
  EXPECT_EQ(Description(popups->m_LongTextPopupLayout)->text, "line1\\nline2");
  EXPECT_EQ(scroll->verticalNormalizedPosition(), 1);
}

TEST_F(PopupTest, ForceHideWhenNothingShownCompletesAtOnce) {
  // No frame runs before the checks, so hiding completes inside the call. The event system must be
  // on afterwards, or later taps would reach nothing.
  popups->ForceHide();
  EXPECT_FALSE(popups->IsShown());
  EXPECT_FALSE(popups->m_OneButtonPopupLayout->gameObject()->activeSelf());
  EXPECT_TRUE(EventSystem::current()->enabled());
}

TEST_F(PopupTest, ScreenChangeRemovesTheLoadingIndicator) {
  // False lets touches pass through the overlay. The screen change must hide it and also turn
  // blocking on again, so this choice does not carry over to a later showing.
  popups->ShowLoading(false);
  EXPECT_TRUE(popups->IsLoadingShown());
  EXPECT_FALSE(popups->m_LoadingPopupLayout->blocksRaycasts);
  gm->LoadScene(GlobalManager::SCENE_SETTING, true);
  ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  EXPECT_FALSE(popups->IsLoadingShown());
  EXPECT_TRUE(popups->m_LoadingPopupLayout->blocksRaycasts);
}

TEST_F(PopupTest, NativeDialogIsRecordedAndAnsweredByName) {
  std::string pressed;
  NativePopup::Builder()
      ->SetTitle("Saved")
      ->SetMessage("m")
      ->OnClick([&](const std::string& b) { pressed = b; })
      ->Show();
  // The dialog service in this fixture records requests, and Answer plays the user's press by
  // button name.
  auto rec = std::dynamic_pointer_cast<RecordingNativeDialog>(engine->services().nativeDialog);
  ASSERT_EQ(rec->shown.size(), 1u);
  EXPECT_EQ(rec->shown[0].negative, "Cancel");  // no caption given: a cancel button
  EXPECT_TRUE(rec->Answer("Cancel"));
  EXPECT_EQ(pressed, "Cancel");
  // The instance pointer is cleared with the answer, while the object itself is gone only after
  // the next frame.
  EXPECT_EQ(NativePopup::Instance, nullptr);
  engine->Tick();
  EXPECT_EQ(GameObject::Find("NativePopup"), nullptr);

  // In the editor, Show logs a warning and does not reach the service, so the recorder still holds
  // one dialog.
  engine->services().app.isEditor = true;
  NativePopup::Builder()->SetPositiveButton("Close")->Show();
  EXPECT_TRUE(Debug::Contains("NativePopup run on Android/iOS", LogLevel::Warning));
  EXPECT_EQ(rec->shown.size(), 1u);

  EXPECT_EQ(NativePopup::JsonListToString(std::vector<std::string>{"a", "b"}), "[\"a\",\"b\"]");
  EXPECT_EQ(NativePopup::JsonListToString(std::nullopt), "[]");
}

TEST_F(PopupTest, IndicatorsAnimate) {
  GameObject* root = GameObject::Create("Indicators");
  GameObject* textObj = GameObject::Create("Dots", root->transform());
  auto* text = textObj->AddComponent<Text>();
  text->text = "Loading";
  textObj->AddComponent<LoadingText>();
  engine->Tick();
  EXPECT_EQ(text->text, "Loading");
  // The text changes every half second. Starting a quarter second in puts each sample midway
  // between two changes, where a frame of drift cannot alter the result.
  engine->RunFor(0.25);  // sample between steps
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    engine->RunFor(0.5);
    seen.push_back(text->text);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading.", "Loading..", "Loading...", "Loading"}));

  GameObject* spin = GameObject::Create("Spin", root->transform());
  auto* rot = spin->AddComponent<UIRotator>();
  engine->RunFor(0.31);
  // Two steps give -90, which reads as 270 because the angles are reported from 0 up to 360.
  EXPECT_NEAR(spin->transform()->localEulerAngles().z, 270, 0.01);  // two steps of -45
  rot->ToogleRotate(false);
  // Stopping also puts the object upright again. The angle between the rotations is compared, so
  // it does not matter whether upright reads as 0 or 360.
  EXPECT_NEAR(Quaternion::Angle(spin->transform()->localRotation, Quaternion::Identity()), 0, 0.01);

  GameObject* bg = GameObject::Create("Bg", root->transform());
  GameObject* real = GameObject::Create("Real", root->transform());
  // Starts hidden so that its being active at the end can only come from the loading canvas.
  real->SetActive(false);
  GameObject* barObj = GameObject::Create("Bar", root->transform());
  auto* bar = barObj->AddComponent<LoadingBar>();
  bar->m_FilledImageBar = barObj->AddComponent<Image>();
  GameObject* lcObj = GameObject::Create("LoadingCanvas", root->transform());
  auto* lc = lcObj->AddComponent<LoadingCanvas>();
  lc->m_LoadingBar = bar;
  lc->m_BackgroundUI = bg;
  lc->m_CurrentCanvas = real;
  engine->RunFor(0.5);
  // The bar is half full after half a second, so it takes about one second; the tolerance covers
  // whole frames. At 1.1 seconds the real canvas is on, and the background and the loading canvas
  // can no longer be found.
  EXPECT_NEAR(bar->m_FilledImageBar->fillAmount, 0.5, 0.05);
  engine->RunFor(0.6);
  EXPECT_TRUE(real->activeSelf());
  EXPECT_EQ(GameObject::Find("Indicators/Bg"), nullptr);
  EXPECT_EQ(GameObject::Find("Indicators/LoadingCanvas"), nullptr);
}
