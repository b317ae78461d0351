// The desktop window: where the view sits in it, desktop input turned into touches and
// keys, and (on a private Xvfb display) real SDL events through a real window.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "platform/window/AppWindow.h"
#include "support/XvfbDisplay.h"

using namespace arstage;

namespace {

TEST(LetterboxTest, TheViewKeepsItsProportionsInAnyWindow) {
  struct Case {
    int ww, wh, vw, vh;
    Letterbox want;
  } cases[] = {
      {540, 960, 540, 960, {0, 0, 540, 960}},      // exact
      {1000, 960, 540, 960, {230, 0, 540, 960}},   // wider: bars left and right
      {540, 1200, 540, 960, {0, 120, 540, 960}},   // taller: bars above and below
      {960, 540, 960, 540, {0, 0, 960, 540}},      // landscape
      {270, 480, 1080, 1920, {0, 0, 270, 480}},    // scaled down
  };
  for (auto& c : cases) {
    Letterbox b = Letterbox::Fit(c.ww, c.wh, c.vw, c.vh);
    EXPECT_NEAR(b.x, c.want.x, 0.01f);
    EXPECT_NEAR(b.y, c.want.y, 0.01f);
    EXPECT_NEAR(b.width, c.want.width, 0.01f);
    EXPECT_NEAR(b.height, c.want.height, 0.01f);
  }
  Letterbox b = Letterbox::Fit(1000, 960, 540, 960);
  Vector2 p;
  // The window's top-left of the view is the screen's top-left (origin bottom-left).
  ASSERT_TRUE(b.ToScreen(230, 0, 1080, 1920, p));
  EXPECT_NEAR(p.x, 0, 0.01f);
  EXPECT_NEAR(p.y, 1920, 0.01f);
  ASSERT_TRUE(b.ToScreen(230 + 270, 480, 1080, 1920, p));
  EXPECT_NEAR(p.x, 540, 0.01f);
  EXPECT_NEAR(p.y, 960, 0.01f);
  EXPECT_FALSE(b.ToScreen(100, 480, 1080, 1920, p));  // in the bar
  Vector2 w = b.ToWindow({540, 960}, 1080, 1920);
  EXPECT_NEAR(w.x, 500, 0.01f);
  EXPECT_NEAR(w.y, 480, 0.01f);
}

class EmulatorTest : public ::testing::Test {
 protected:
  Engine engine;
  TouchEmulator touch{engine.input()};
  void SetUp() override { touch.SetScreen(1080, 1920); }
  const Touch* Finger(int id) {
    for (auto& t : engine.input().touches())
      if (t.fingerId == id) return &t;
    return nullptr;
  }
};

TEST_F(EmulatorTest, TheMouseIsOneFinger) {
  touch.MouseDown({100, 200}, false);
  engine.Tick();
  ASSERT_NE(Finger(0), nullptr);
  EXPECT_EQ(Finger(0)->phase, TouchPhase::Began);
  touch.MouseMove({150, 260}, false);
  engine.Tick();
  EXPECT_EQ(Finger(0)->phase, TouchPhase::Moved);
  EXPECT_EQ(Finger(0)->deltaPosition, (Vector2{50, 60}));
  EXPECT_EQ(engine.input().touches().size(), 1u);
  touch.MouseUp({150, 260});
  engine.Tick();
  EXPECT_EQ(Finger(0)->phase, TouchPhase::Ended);
  engine.Tick();
  EXPECT_TRUE(engine.input().touches().empty());
  // Moving without a button down is no touch.
  touch.MouseMove({10, 10}, false);
  engine.Tick();
  EXPECT_TRUE(engine.input().touches().empty());
}

TEST_F(EmulatorTest, CtrlAddsAMirroredSecondFingerForPinches) {
  touch.MouseDown({440, 860}, true);
  engine.Tick();
  ASSERT_NE(Finger(1), nullptr);
  // Mirrored about the centre (540, 960).
  EXPECT_EQ(Finger(1)->position, (Vector2{640, 1060}));
  auto distance = [&] { return (Finger(0)->position - Finger(1)->position).Magnitude(); };
  float before = distance();
  touch.MouseMove({340, 760}, true);
  engine.RunFrames(2);  // one move per finger per frame
  EXPECT_GT(distance(), before * 1.9f);  // the fingers spread: a pinch outwards
  // Ctrl let go during the drag: the second finger lifts, the first stays.
  touch.MouseMove({350, 770}, false);
  engine.RunFrames(2);
  EXPECT_EQ(Finger(1)->phase, TouchPhase::Ended);
  EXPECT_NE(Finger(0)->phase, TouchPhase::Ended);
}

TEST_F(EmulatorTest, TheWheelPinchesAboutThePointerThenLifts) {
  touch.Wheel({540, 960}, 1, 10.0);
  engine.RunFrames(3);
  ASSERT_NE(Finger(2), nullptr);
  ASSERT_NE(Finger(3), nullptr);
  float d1 = (Finger(2)->position - Finger(3)->position).Magnitude();
  touch.Wheel({540, 960}, 2, 10.1);
  engine.RunFrames(3);
  float d2 = (Finger(2)->position - Finger(3)->position).Magnitude();
  EXPECT_NEAR(d2 / d1, 1.21f, 0.01f);  // two steps of a tenth
  EXPECT_NEAR((Finger(2)->position.x + Finger(3)->position.x) / 2, 540, 0.01f);
  touch.Idle(10.2);  // still moving
  engine.Tick();
  EXPECT_NE(Finger(2)->phase, TouchPhase::Ended);
  touch.Idle(10.5);
  engine.Tick();
  EXPECT_EQ(Finger(2)->phase, TouchPhase::Ended);
  EXPECT_EQ(Finger(3)->phase, TouchPhase::Ended);
}

TEST_F(EmulatorTest, TouchScreenFingersGetTheirOwnIds) {
  touch.TouchDown(77001, {100, 100});
  touch.TouchDown(77002, {300, 100});
  engine.Tick();
  ASSERT_NE(Finger(10), nullptr);
  ASSERT_NE(Finger(11), nullptr);
  touch.TouchUp(77001, {100, 100});
  engine.Tick();
  touch.TouchDown(77003, {500, 100});  // takes the freed id
  engine.RunFrames(2);
  EXPECT_EQ(Finger(10)->position, (Vector2{500, 100}));
}

// Real SDL events through a real window on a private display.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display.Ready()) GTEST_SKIP() << "skipped: " << display.why();
    WindowOptions o;
    o.viewWidth = 540;
    o.viewHeight = 960;
    o.windowHeight = 960;
    std::string error;
    window = AppWindow::Open(o, &error);
    if (!window) GTEST_SKIP() << "skipped: no window: " << error;
  }
  void Push(SDL_Event e) {
    e.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&e);
  }
  void Click(float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window->WindowId();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    Push(e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    Push(e);
  }
  void Key(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window->WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    Push(e);
  }
  arstage::test::XvfbDisplay display;
  Engine engine;
  std::unique_ptr<AppWindow> window;
};

TEST_F(WindowTest, EventsBecomeTouchesAndKeys) {
  std::vector<uint8_t> frame(540 * 960 * 4, 200);
  window->Present(frame.data(), 540, 960);
  Letterbox box = window->CurrentLetterbox();
  EXPECT_GT(box.width, 0);
  // A click in the window's middle is a tap at the screen's middle.
  Click(box.x + box.width / 2, box.y + box.height / 2);
  window->PumpEvents(engine.input(), 1080, 1920);
  std::vector<PointerEvent> seen;
  engine.Tick();
  for (auto& e : engine.input().frameEvents()) seen.push_back(e);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, PointerEvent::Down);
  EXPECT_EQ(seen[1].kind, PointerEvent::Up);
  EXPECT_NEAR(seen[0].position.x, 540, 2);
  EXPECT_NEAR(seen[0].position.y, 960, 2);
  // Escape is the back key.
  Key(SDLK_ESCAPE, true);
  window->PumpEvents(engine.input(), 1080, 1920);
  engine.Tick();
  EXPECT_TRUE(engine.input().GetKeyDown(KeyCode::Escape));
  Key(SDLK_ESCAPE, false);
  window->PumpEvents(engine.input(), 1080, 1920);
  engine.Tick();
  EXPECT_TRUE(engine.input().GetKeyUp(KeyCode::Escape));
  // R turns the device, once per press.
  Key(SDLK_r, true);
  window->PumpEvents(engine.input(), 1080, 1920);
  EXPECT_EQ(window->TakeTurn(), DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(window->TakeTurn(), std::nullopt);
  window->SetViewSize(960, 540);
  window->Present(frame.data(), 960, 540);
  Letterbox turned = window->CurrentLetterbox();
  EXPECT_GT(turned.width, turned.height);
}

}  // namespace
