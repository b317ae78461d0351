// Button looks, the highlight animator, the safe-area guide and the spinner, driven by
// touches as a user would.
#include <gtest/gtest.h>

#include <string>

#include <filesystem>
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Resources.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "engine/UIBuilder.h"
#include "ui/ActivatedScript.h"
#include "ui/AnimatorController.h"
#include "ui/ButtonEffect.h"
#include "ui/HighlightButton.h"
#include "ui/SafeAreaChecker.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::FoundBelow;

namespace {

// Builds small scenes, feeds touches to the engine's input and reads back colours, animator states
// and click counts. The fixture owns the engine and keeps pointers to the canvas and to the button
// and text made last. Each step has the same order: change the input or a component, call Tick,
// then check, since the change takes effect during the tick. The first tick after a component is
// added also starts it, so whatever its start depends on must be set before that tick.
class ButtonEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empties the log so that a later Debug::Contains can match only what this test logged.
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    canvas = ui::MakeCanvas("Canvas", 0);
  }
  // A button with a text, its effect in the given mode, started.
  ButtonEffect* MakeEffectButton(ButtonEffect::COLOR_SET mode, Color imageColor = Color::White()) {
    button = ui::MakeButton(canvas->transform(), "Button", Rect{100, 100, 300, 100}, "OK");
    // Starts from None so a test can see that the effect itself switches the button to ColorTint.
    button->transition = Selectable::Transition::None;
    button->GetComponent<Image>()->color = imageColor;
    text = FoundBelow(button->transform(), "Text").gameObject()->GetComponent<Text>();
    // Must be set before the tick below: the effect keeps this colour in TempColorText_ and puts
    // it back when the finger leaves.
    text->color = textColor;
    auto* effect = button->gameObject()->AddComponent<ButtonEffect>();
    // The mode goes in between AddComponent and the first tick, because the button's colours are
    // set up from it in that tick.
    effect->m_BGMode = mode;
    engine.Tick();  // Start
    return effect;
  }
  Engine engine;
  GameObject* canvas = nullptr;
  // This and text are replaced by each MakeEffectButton call. Once a test destroys the button,
  // neither may be used until the next call.
  Button* button = nullptr;
  Text* text = nullptr;
  const Color textColor = Color::FromBytes(20, 20, 20);
  // The first point is the middle of the rectangle the tests use: 100 + 300 / 2 = 250 and 100 +
  // 100 / 2 = 150. The second lies well outside it.
  const Vector2 on{250, 150}, off{700, 900};
};

}  // namespace

TEST_F(ButtonEffectTest, TextBlackTurnsTheTextRedWhilePressedAndBackWhenTheFingerLeaves) {
  auto* effect = MakeEffectButton(ButtonEffect::COLOR_SET::TextBlack);
  // A reference, so the checks read the button's live colours.
  const ColorBlock& c = button->colors;
  EXPECT_EQ(button->transition, Selectable::Transition::ColorTint);
  EXPECT_EQ(c.pressedColor, Color::FromBytes(230, 31, 25));
  EXPECT_EQ(c.normalColor, Color::White());
  EXPECT_EQ(c.highlightedColor, c.normalColor);
  EXPECT_EQ(c.disabledColor, Color::White());
  EXPECT_FLOAT_EQ(c.fadeDuration, 0.09f);
  EXPECT_EQ(effect->TempColorText_, textColor);

  int clicks = 0;
  button->onClick.Add([&] { ++clicks; });
  engine.input().TouchDown(0, on);
  engine.Tick();
  EXPECT_EQ(text->color, effect->ColorRed);
  engine.input().TouchMove(0, off);
  engine.Tick();
  EXPECT_EQ(text->color, textColor);
  engine.input().TouchUp(0, off);
  engine.Tick();
  // The touch began on the button but ended off it, so it is no click.
  EXPECT_EQ(clicks, 0);

  // Lifting the finger on the button clicks it and leaves the pressed text colour.
  engine.input().Tap(on);
  // One tick handles the whole tap, both the press and the release.
  engine.Tick();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(text->color, effect->ColorRed);
}

TEST_F(ButtonEffectTest, TextRedPressesToRedBlack) {
  auto* effect = MakeEffectButton(ButtonEffect::COLOR_SET::TextRed);
  // The press shows in two places: the button's colour block tints the background, while the
  // effect sets the text colour, checked below.
  EXPECT_EQ(button->colors.pressedColor, Color::FromBytes(235, 235, 235));
  engine.input().TouchDown(0, on);
  engine.Tick();
  EXPECT_EQ(text->color, Color::FromBytes(182, 29, 35));
  engine.input().TouchMove(0, off);
  engine.Tick();
  EXPECT_EQ(text->color, textColor);
  (void)effect;
}

TEST_F(ButtonEffectTest, EachModeSetsItsPressedAndNormalColours) {
  // Three different channels, so white or a swapped channel cannot pass for this colour.
  const Color image{0.2f, 0.4f, 0.6f, 1};
  // The image colour with alpha 0. BgAlpha and BgAlphaBack use it as the normal colour, so their
  // background is invisible until pressed.
  const Color clearImage{0.2f, 0.4f, 0.6f, 0};
  using M = ButtonEffect::COLOR_SET;
  struct Case {
    M mode;
    Color pressed, normal;
  } cases[] = {
      {M::BgWhite, Color::FromBytes(235, 235, 235), Color::White()},
      {M::BgAlpha, Color::FromBytes(221, 221, 221), clearImage},
      {M::BgAlphaBack, Color::FromBytes(62, 62, 62), clearImage},
      {M::ImageToRed, Color::FromBytes(230, 31, 25), Color::White()},
      {M::ImageToBlack, Color::FromBytes(50, 50, 50), Color::White()},
  };
  for (const auto& c : cases) {
    auto* effect = MakeEffectButton(c.mode, image);
    std::string what = "mode " + std::to_string(static_cast<int>(c.mode));
    EXPECT_EQ(button->colors.pressedColor, c.pressed) << what;
    EXPECT_EQ(button->colors.normalColor, c.normal) << what;
    EXPECT_EQ(button->colors.highlightedColor, c.normal) << what;
    EXPECT_EQ(button->colors.disabledColor, Color::White()) << what;  // the normal colour before
    // These modes do not touch the text, and the effect holds no pointer to it.
    EXPECT_EQ(effect->Text_, nullptr) << what;
    // No text mode: the press leaves the text alone.
    engine.input().TouchDown(0, on);
    engine.Tick();
    EXPECT_EQ(text->color, textColor) << what;
    // Lifts finger 0 so that the next round can press with it again.
    engine.input().TouchUp(0, on);
    engine.Tick();
    // Every round puts its button at the same place; one left over would lie under the next
    // round's touch.
    DestroyImmediate(button->gameObject());
  }
}

TEST_F(ButtonEffectTest, HighlightButtonHoldsUpDownWhileTheFingerIsOnIt) {
  auto* img = ui::MakeImage(canvas->transform(), "Highlight", Rect{100, 100, 300, 100});
  auto* hb = img->gameObject()->AddComponent<HighlightButton>();
  int clicks = 0;
  hb->onClick.Add([&] { ++clicks; });
  engine.Tick();
  ASSERT_NE(hb->animator(), nullptr);
  // No animator was added here, so the button must have put one on its own object.
  EXPECT_EQ(hb->animator(), img->gameObject()->GetComponent<Animator>());
  EXPECT_EQ(hb->animator()->currentState(), "Normal");
  // The path is a lookup key, so its spelling must stay exactly as it is; the error message
  // checked in the resource test contains it too.
  EXPECT_STREQ(HighlightButton::CONTROLLER, "Buttons/HightlightButtonController");

  engine.input().TouchDown(0, on);
  engine.Tick();
  EXPECT_TRUE(hb->animator()->GetBool("UpDown"));
  EXPECT_EQ(hb->animator()->currentState(), "Pressed");
  engine.input().TouchUp(0, on);
  engine.Tick();
  EXPECT_FALSE(hb->animator()->GetBool("UpDown"));
  EXPECT_EQ(hb->animator()->currentState(), "Normal");
  EXPECT_EQ(clicks, 1);  // still an ordinary button

  engine.input().TouchDown(0, on);
  engine.Tick();
  engine.input().TouchMove(0, off);
  engine.Tick();
  // UpDown falls as soon as the finger slides off, before it is lifted, and the later lift adds no
  // click.
  EXPECT_FALSE(hb->animator()->GetBool("UpDown"));
  engine.input().TouchUp(0, off);
  engine.Tick();
  EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonEffectTest, AnExistingAnimatorIsReused) {
  auto* img = ui::MakeImage(canvas->transform(), "Highlight", Rect{100, 100, 300, 100});
  // Added before the HighlightButton, so it is already there when the button starts and looks for
  // one.
  auto* own = img->gameObject()->AddComponent<Animator>();
  auto* hb = img->gameObject()->AddComponent<HighlightButton>();
  engine.Tick();
  EXPECT_EQ(hb->animator(), own);
  EXPECT_EQ(img->gameObject()->GetComponents<Animator>().size(), 1u);
}

TEST_F(ButtonEffectTest, HighlightControllerComesFromItsResource) {
  auto controller = AnimatorController::Load(HighlightButton::CONTROLLER);
  // Stops the test on failure, since the lines below dereference the result.
  ASSERT_TRUE(controller) << controller.error().message();
  EXPECT_EQ((*controller)->defaultState(), "Normal");
  ASSERT_NE((*controller)->FindState("Pressed"), nullptr);
  // A scale below 1 means the button shrinks while pressed.
  EXPECT_LT((*controller)->FindState("Pressed")->scale, 1.0f);

  // Without the resource the button says why and is still an ordinary button.
  const auto empty = std::filesystem::temp_directory_path() / "arstage-no-resources";
  std::filesystem::create_directories(empty);
  // The root must change before the tick below, because the button loads its controller when it
  // starts.
  Resources::SetRoot(empty.string());
  auto* img = ui::MakeImage(canvas->transform(), "Highlight", Rect{100, 100, 300, 100});
  auto* hb = img->gameObject()->AddComponent<HighlightButton>();
  int clicks = 0;
  hb->onClick.Add([&] { ++clicks; });
  engine.Tick();
  // Set again before any check: the root is static and would otherwise still point at the empty
  // folder in later tests.
  Resources::SetRoot("");
  EXPECT_TRUE(Debug::Contains("animator controller Buttons/HightlightButtonController not found", LogLevel::Error));
  engine.input().TouchDown(0, on);
  engine.Tick();
  engine.input().TouchUp(0, on);
  engine.Tick();
  EXPECT_EQ(clicks, 1);

  // All four are well-formed JSON with unusable content: an array at the root, an empty state
  // list, a default state B that is not among the states, and a transition whose "is" value is the
  // number 1. Each must come back as a Decode error.
  for (const char* bad :
       {"[]", "{\"states\": []}", "{\"states\": [{\"name\": \"A\"}], \"defaultState\": \"B\"}",
        "{\"states\": [{\"name\": \"A\"}], \"transitions\": [{\"when\": \"X\", \"is\": 1, \"to\": \"A\"}]}"}) {
    auto parsed = AnimatorController::Parse(bad, "test");
    EXPECT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error().kind(), Error::Kind::Decode) << bad;
  }
}

TEST_F(ButtonEffectTest, SafeAreaGuideShowsOnlyInDebugBuilds) {
  for (bool debug : {true, false}) {
    engine.services().app.isDebugBuild = debug;
    auto* checker = GameObject::Create("SafeArea", canvas->transform());
    auto* line = GameObject::Create("SafeLine", checker->transform());
    // Starts hidden, so in the debug round the line can become active only if the checker switches
    // it on. In the other round the checker switches its own object off.
    line->SetActive(false);
    checker->AddComponent<SafeAreaChecker>()->SafeLine = line;
    engine.Tick();
    EXPECT_EQ(line->activeSelf(), debug) << "debug " << debug;
    EXPECT_EQ(checker->activeSelf(), debug) << "debug " << debug;
    DestroyImmediate(checker);
  }
}

TEST_F(ButtonEffectTest, SpinnerTurnsOneDegreePerFrame) {
  auto* spinner = GameObject::Create("Spinner");
  spinner->AddComponent<ActivatedScript>();
  engine.RunFrames(30);
  // 30 frames at one degree each give 30 degrees about the y axis; the tolerance allows for float
  // rounding.
  EXPECT_NEAR(spinner->transform()->localEulerAngles().y, 30, 1e-3f);
  EXPECT_NEAR(spinner->transform()->localEulerAngles().x, 0, 1e-3f);
}
