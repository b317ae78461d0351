// Finger gestures from injected touches, the model gesture, the generic touch control,
// the hint animation and the content layer's fade.
#include <gtest/gtest.h>

#include "ar/MarkerCanvas.h"
#include "ar/MarkerTransform.h"
#include "ar/TouchContentCanvas.h"
#include "ar/TouchControl.h"
#include "ar/TwistGasture.h"
#include "engine/Engine.h"
#include "engine/Gestures.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "support/RecordingDriver.h"
#include "ui/ActivatedScript.h"

using namespace arstage;

namespace {

class GesturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<Engine>();
    SceneManager::Register("test", 1, [](Scene&) {});
    ASSERT_NE(SceneManager::LoadSceneImmediate("test"), nullptr);
  }
  void TearDown() override { engine.reset(); }
  InputState& in() { return engine->input(); }
  std::unique_ptr<Engine> engine;
};

TEST_F(GesturesTest, FingerMovementEveryFrameAndPinchChanges) {
  std::vector<Vector2> moves;
  std::vector<float> pinches;
  Gestures& g = engine->gestures();
  g.FingerDown.Add([&](const Touch& t) { moves.push_back(t.deltaPosition); });
  g.Pinch.Add([&](float d) { pinches.push_back(d); });

  in().TouchDown(0, {100, 100});
  engine->Tick();
  in().TouchMove(0, {130, 90});
  engine->Tick();
  engine->Tick();  // resting finger: still down, no movement
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[1], (Vector2{30, -10}));
  EXPECT_EQ(moves[2], (Vector2{0, 0}));
  EXPECT_EQ(g.FingerMovement(), (Vector2{0, 0}));
  EXPECT_TRUE(pinches.empty());

  // A second finger: the first frame only takes the distance.
  in().TouchDown(1, {130, 190});
  engine->Tick();
  EXPECT_TRUE(g.IsPinching());
  EXPECT_FLOAT_EQ(g.PinchDistance(), 100);
  EXPECT_TRUE(pinches.empty());
  in().TouchMove(1, {130, 250});
  engine->Tick();
  ASSERT_EQ(pinches.size(), 1u);
  EXPECT_FLOAT_EQ(pinches[0], 60);
  in().TouchMove(0, {130, 170});
  engine->Tick();
  ASSERT_EQ(pinches.size(), 2u);
  EXPECT_FLOAT_EQ(pinches[1], -80);

  // Lifting: no longer down, no pinch.
  moves.clear();
  in().TouchUp(1, {130, 250});
  in().TouchUp(0, {130, 170});
  engine->Tick();
  EXPECT_EQ(g.FingerCount(), 0);
  EXPECT_FALSE(g.IsPinching());
  EXPECT_TRUE(moves.empty());
}

TEST_F(GesturesTest, TwistTurnsByTheFingerInTheDeviceOrientationAndScalesBetweenHalfAndOneAndAHalf) {
  GameObject* pivot = GameObject::Create("Rotate Parent");
  auto* twist = pivot->AddComponent<TwistGasture>();
  engine->Tick();

  struct Row {
    DeviceOrientation o;
    Vector2 move;
    float turn;
  };
  const Row rows[] = {
      {DeviceOrientation::Portrait, {10, 40}, -5},        {DeviceOrientation::PortraitUpsideDown, {10, 40}, 5},
      {DeviceOrientation::LandscapeLeft, {10, 40}, 20},  // the finger's vertical movement
      {DeviceOrientation::LandscapeRight, {10, 40}, -20}, {DeviceOrientation::FaceUp, {10, 40}, 0},
  };
  for (const Row& r : rows) {
    pivot->transform()->localRotation = Quaternion::Identity();
    twist->SetIsTouch(false);
    twist->SetOrientation(r.o);
    in().TouchDown(0, {500, 500});
    engine->Tick();
    in().TouchMove(0, Vector2{500, 500} + r.move);
    engine->Tick();
    in().TouchUp(0, Vector2{500, 500} + r.move);
    engine->Tick();
    EXPECT_TRUE(twist->IsTouch());
    Quaternion want = Quaternion::Euler(0, r.turn, 0);
    EXPECT_NEAR(std::fabs(Quaternion::Dot(pivot->transform()->localRotation, want)), 1, 1e-5) << int(r.o);
  }

  // Pinches: 0.001 per pixel, clamped at 1.5 and 0.5.
  struct Pinch {
    float start, delta, result;
  };
  const Pinch pinches[] = {
      {1.0f, 100, 1.1f}, {1.49f, 500, 1.5f}, {1.0f, -100, 0.9f}, {0.6f, -300, 0.5f}, {1.5f, 0, 1.5f}};
  for (const Pinch& p : pinches) {
    pivot->transform()->localScale = {p.start, p.start, p.start};
    twist->OnPinch(p.delta);
    EXPECT_FLOAT_EQ(pivot->transform()->localScale.x, p.result) << p.start << " " << p.delta;
    EXPECT_FLOAT_EQ(pivot->transform()->localScale.z, p.result);
  }

  // Through the service: a spread of two fingers scales up, and stops at exactly 1.5.
  pivot->transform()->localScale = {1.49f, 1.49f, 1.49f};
  in().TouchDown(0, {100, 100});
  in().TouchDown(1, {200, 100});
  engine->Tick();
  in().TouchMove(1, {900, 100});
  engine->Tick();
  EXPECT_FLOAT_EQ(pivot->transform()->localScale.x, 1.5f);

  // Disabled: it no longer listens.
  twist->set_enabled(false);
  in().TouchMove(1, {300, 100});
  engine->Tick();
  EXPECT_FLOAT_EQ(pivot->transform()->localScale.x, 1.5f);
}

TEST_F(GesturesTest, TouchControlDragsPinchesAndTogglesOnATap) {
  GameObject* g = GameObject::Create("Toy");
  g->AddComponent<ActivatedScript>();
  auto* control = g->AddComponent<TouchControl>();
  engine->Tick();
  ASSERT_NE(control->activate, nullptr);
  EXPECT_FALSE(control->activate->enabled());

  // A tap over frames: down, up where it began.
  in().TouchDown(0, {300, 300});
  engine->Tick();
  EXPECT_EQ(control->startPos, (Vector2{300, 300}));
  in().TouchUp(0, {301, 300});
  engine->Tick();
  EXPECT_TRUE(control->activate->enabled());

  // A drag turns the object about x by the vertical and about y by the horizontal movement
  // (with the spinner off, which would turn it too).
  control->activate->set_enabled(false);
  g->transform()->localRotation = Quaternion::Identity();
  in().TouchDown(0, {300, 300});
  engine->Tick();
  in().TouchMove(0, {305, 302});
  engine->Tick();
  Quaternion want = Quaternion::Euler(-2 * control->moveSpeed, -5 * control->moveSpeed, 0);
  EXPECT_NEAR(std::fabs(Quaternion::Dot(g->transform()->rotation(), want)), 1, 1e-5);
  in().TouchUp(0, {305, 302});
  engine->Tick();
  // Not a tap: it ended far from where it began.
  EXPECT_FALSE(control->activate->enabled());

  // A pinch: spread by 4 pixels scales by 4 x zoomSpeed.
  g->transform()->localScale = {1, 1, 1};
  in().TouchDown(0, {100, 100});
  in().TouchDown(1, {110, 100});
  engine->Tick();
  in().TouchMove(1, {114, 100});
  engine->Tick();
  EXPECT_FLOAT_EQ(g->transform()->localScale.x, 1 + 4 * control->zoomSpeed);
}

TEST_F(GesturesTest, HintRestsFiveSecondsPulsesThreeAndHoldsTen) {
  GameObject* g = GameObject::Create("Hint");
  Image* image = g->AddComponent<Image>();
  auto* hint = g->AddComponent<TouchContentCanvas>();
  hint->m_ShowOnAwake = true;
  g->SetActive(false);
  g->SetActive(true);
  engine->Tick();
  EXPECT_FLOAT_EQ(image->color.a, 1);
  EXPECT_FLOAT_EQ(g->transform()->localScale.x, 1.5f);

  auto at = [&](double t) { engine->RunUntil([&] { return Time::time() >= t; }, t + 1); };
  double t0 = Time::time();
  at(t0 + 4.9);
  EXPECT_FALSE(hint->IsPulsing());
  EXPECT_FLOAT_EQ(image->color.a, 1);
  at(t0 + 5.6);
  EXPECT_TRUE(hint->IsPulsing());
  // Alpha rising from 0 towards 0.5 while the hint shrinks by as much.
  EXPECT_GT(image->color.a, 0.2f);
  EXPECT_LT(image->color.a, 0.5f);
  EXPECT_NEAR(g->transform()->localScale.x, 1.5f - image->color.a, 1e-5);
  at(t0 + 7.9);
  EXPECT_TRUE(hint->IsPulsing());
  at(t0 + 8.2);
  EXPECT_FALSE(hint->IsPulsing());
  EXPECT_FLOAT_EQ(image->color.a, 1);
  EXPECT_FLOAT_EQ(g->transform()->localScale.x, 1.5f);
  at(t0 + 17.9);
  EXPECT_FALSE(hint->IsPulsing());
  at(t0 + 18.3);
  EXPECT_TRUE(hint->IsPulsing());

  // Disabled: the animation stops where it is; enabled again it starts from rest.
  g->SetActive(false);
  at(t0 + 30);
  EXPECT_FALSE(hint->IsPulsing());
  hint->m_ShowOnAwake = false;
  g->SetActive(true);
  EXPECT_FLOAT_EQ(image->color.a, 0);
}

TEST_F(GesturesTest, ContentLayerFadesWithTheLock) {
  GameObject* root = GameObject::Create("ContentRoot");
  auto* placement = root->AddComponent<MarkerTransform>();
  auto* driver = root->AddComponent<RecordingDriver>();
  GameObject* layer = GameObject::Create("ContentLayer");
  auto* group = layer->AddComponent<CanvasGroup>();
  group->alpha = 0;
  auto* fade = layer->AddComponent<MarkerCanvas>();
  fade->m_MarkerTransform = placement;
  engine->RunFrames(3);
  EXPECT_EQ(group->alpha, 0);
  EXPECT_FALSE(fade->m_FadeProgess);

  placement->Lock(driver, "M1", "marker_condition", 1, std::nullopt);
  engine->Tick();
  engine->Tick();
  EXPECT_TRUE(fade->m_FadeProgess);
  EXPECT_GT(group->alpha, 0);
  EXPECT_LT(group->alpha, 1);
  // Three per second of frame time: in within a third of a second.
  engine->RunFor(0.4);
  EXPECT_EQ(group->alpha, 1);
  EXPECT_FALSE(fade->m_FadeProgess);

  placement->Unlock();
  engine->RunFor(0.4);
  EXPECT_EQ(group->alpha, 0);
}

}  // namespace
