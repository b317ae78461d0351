/*
 * Checks the easing curves as plain functions, then drives tweens through a live engine and looks
 * at what they leave behind. A Lerp call only queues a tween; it advances as the test runs engine
 * time, so the checks after RunFor or RunFrames read a known moment. Results arrive through a
 * setter lambda that records values or through the transform being written. Counting the
 * completion callbacks tells a finished tween from one still running or dropped.
 */
#include "ui/EZLerp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/SceneManager.h"
#include "ui/Easing.h"

using namespace arstage;

namespace {

class EZLerpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied first, so that a warning looked for later can only come from the test itself.
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    lerp = GameObject::Create("EZLerp")->AddComponent<EZLerp>();
  }
  Engine engine;
  // Not owned here: destroying its GameObject, as the last test does, leaves this pointer
  // dangling.
  EZLerp* lerp = nullptr;
};

}  // namespace

TEST(EasingTest, EveryCurveRunsFromZeroToOne) {
  for (int i = 0; i < Easing::TypeCount; ++i) {
    auto type = static_cast<Easing::Type>(i);
    EXPECT_NEAR(Easing::GetEasingFunction(type, 0), 0, 1e-5f) << "type " << i;
    EXPECT_NEAR(Easing::GetEasingFunction(type, 1), 1, 1e-5f) << "type " << i;
  }
  // The in-out curves are point-symmetric about the middle.
  for (int i : {2, 5, 8, 11, 14, 17, 20, 24, 27, 30}) {
    // The list holds raw enum values, so reordering the curves means updating it. Symmetry means
    // f(t) + f(1 - t) = 1: the quadratic in-out gives 0.125 at 0.25 and 0.875 at 0.75.
    auto type = static_cast<Easing::Type>(i);
    EXPECT_NEAR(Easing::GetEasingFunction(type, 0.5f), 0.5f, 1e-5f) << "type " << i;
    for (float t : {0.1f, 0.2f, 0.35f})
      EXPECT_NEAR(Easing::GetEasingFunction(type, t) + Easing::GetEasingFunction(type, 1 - t), 1, 1e-5f)
          << "type " << i << " t " << t;
  }
  // A value that names no curve falls back to linear: t comes back unchanged.
  EXPECT_EQ(Easing::GetEasingFunction(static_cast<Easing::Type>(99), 0.3f), 0.3f);
}

TEST(EasingTest, CurvesHaveThePennerShapes) {
  using T = Easing::Type;
  // At 0.5 an ease-in and its ease-out add up to 1, since out(t) = 1 - in(1 - t): quad gives 0.25
  // and 0.75. Back and elastic leave the range 0 to 1 on purpose, so clamping the result would
  // fail here.
  struct Case {
    T type;
    float t, expected;
  } cases[] = {
      {T::Linear, 0.3f, 0.3f},
      {T::EaseInQuad, 0.5f, 0.25f},
      {T::EaseOutQuad, 0.5f, 0.75f},
      {T::EaseInOutQuad, 0.25f, 0.125f},
      {T::EaseInCubic, 0.5f, 0.125f},
      {T::EaseOutCubic, 0.5f, 0.875f},
      {T::EaseInQuart, 0.5f, 0.0625f},
      {T::EaseOutQuart, 0.5f, 0.9375f},
      {T::EaseInQuint, 0.5f, 0.03125f},
      {T::EaseOutQuint, 0.5f, 0.96875f},
      {T::EaseInSine, 0.5f, 0.2928932f},
      {T::EaseOutSine, 0.5f, 0.7071068f},
      {T::EaseInExpo, 0.5f, 0.03125f},
      {T::EaseOutExpo, 0.5f, 0.96875f},
      {T::EaseInCirc, 0.5f, 0.1339746f},
      {T::EaseOutCirc, 0.5f, 0.8660254f},
      {T::EaseInBounce, 0.5f, 0.234375f},
      {T::EaseOutBounce, 0.5f, 0.765625f},
      {T::EaseInBack, 0.5f, -0.0876975f},
      {T::EaseOutBack, 0.5f, 1.0876975f},
      {T::EaseInElastic, 0.5f, -0.015625f},
      {T::EaseOutElastic, 0.5f, 1.015625f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(Easing::GetEasingFunction(c.type, c.t), c.expected, 1e-5f)
        << "type " << static_cast<int>(c.type) << " t " << c.t;
}

TEST_F(EZLerpTest, LinearColourTweenEndsExactlyOnTheEndValueThenCallsBack) {
  EXPECT_EQ(EZLerp::Instance, lerp);
  std::vector<Color> seen;
  int callbacks = 0;
  // How many values had arrived when the callback ran. If it still equals seen.size() later, no
  // value followed the callback.
  size_t seenAtCallback = 0;
  lerp->Lerp(
      Easing::Type::Linear, [&](Color c) { seen.push_back(c); }, Color::White(), Color::Clear(), 0.5f, 0,
      [&] {
        ++callbacks;
        seenAtCallback = seen.size();
      });
  EXPECT_TRUE(seen.empty());  // the tween starts on the next frame
  engine.RunFor(0.25);
  ASSERT_FALSE(seen.empty());
  // Halfway through 0.5 s alpha is near 0.5. One frame moves it by 1/30, about 0.033, so the
  // tolerance forgives a slip of one frame but not of two.
  EXPECT_NEAR(seen.back().a, 0.5f, 0.05f);
  EXPECT_EQ(callbacks, 0);
  engine.RunFor(0.5);
  ASSERT_EQ(callbacks, 1);
  EXPECT_EQ(seen.back(), Color::Clear());  // exactly, not nearly
  EXPECT_EQ(seenAtCallback, seen.size());  // the end value came before the callback
  // 0.5 s at 60 frames per second is 30 steps; the upper bound leaves room for an extra call at
  // either end.
  EXPECT_GE(seen.size(), 30u);
  EXPECT_LE(seen.size(), 32u);
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i].a, seen[i - 1].a);
  // Time past the end must bring neither a second callback nor another value.
  engine.RunFor(0.5);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(seenAtCallback, seen.size());
}

TEST_F(EZLerpTest, ADelayedTweenChangesNothingDuringItsDelay) {
  auto* box = GameObject::Create("Box");
  int callbacks = 0;
  lerp->Lerp(TransformType::Position, Easing::Type::Linear, box->transform(), Vector3{0, 0, 0}, Vector3{10, 0, 0}, 0.5f,
             true, 1.0f, [&] { ++callbacks; });
  engine.RunFrames(59);  // 0.983 s at 60 frames per second
  EXPECT_EQ(box->transform()->localPosition, (Vector3{0, 0, 0}));
  engine.RunFrames(4);  // the delay ends on the 60th or 61st frame, as float time adds up
  // At most about 0.05 s of the 0.5 s tween has run by now, so x is near 1: started, but far from
  // done.
  EXPECT_GT(box->transform()->localPosition.x, 0);
  EXPECT_LT(box->transform()->localPosition.x, 10);
  EXPECT_EQ(callbacks, 0);
  engine.RunFor(0.6);
  EXPECT_EQ(box->transform()->localPosition, (Vector3{10, 0, 0}));
  EXPECT_EQ(callbacks, 1);
}

TEST_F(EZLerpTest, TransformTweensWriteTheirTargetAndNumberTweensFeedTheirCallback) {
  auto* parent = GameObject::Create("Parent");
  parent->transform()->localPosition = {5, 0, 0};
  auto* box = GameObject::Create("Box", parent->transform());
  box->transform()->localPosition = {0, 0, 7};
  // The false after the duration selects world space. With the parent at x = 5, the world end (6,
  // 2, 0) is local (1, 2, 0), and the old local z of 7 is overwritten.
  lerp->Lerp(TransformType::Position, Easing::Type::EaseOutCubic, box->transform(), Vector3{5, 0, 0}, Vector3{6, 2, 0},
             0.3f, false, 0, nullptr);
  auto* spinner = GameObject::Create("Spinner");
  lerp->Lerp(TransformType::Rotation, Easing::Type::EaseInOutSine, spinner->transform(), Vector3{0, 0, 0},
             Vector3{0, 90, 0}, 0.3f, true, 0, nullptr);
  auto* badge = GameObject::Create("Badge");
  // This curve overshoots 2 on the way, so the exact check below also shows that it settles on the
  // end value.
  lerp->Lerp(TransformType::Scale, Easing::Type::EaseOutBack, badge->transform(), Vector3{0, 0, 0}, Vector3{2, 2, 2},
             0.3f, true, 0, nullptr);
  auto* label = GameObject::Create("Label");
  label->transform()->localPosition = {0, 0, 3};
  lerp->Lerp(TransformType::Position, Easing::Type::Linear, label->transform(), Vector2{0, 0}, Vector2{4, 8}, 0.3f,
             true, 0, nullptr);
  auto* still = GameObject::Create("Still");
  int noneDone = 0;
  // With None nothing is written to the transform, yet the tween still runs its time and calls
  // back.
  lerp->Lerp(TransformType::None, Easing::Type::Linear, still->transform(), Vector3{0, 0, 0}, Vector3{9, 9, 9}, 0.3f,
             true, 0, [&] { ++noneDone; });
  std::vector<float> numbers;
  int numberDone = 0;
  lerp->Lerp(
      Easing::Type::Linear, [&](float v) { numbers.push_back(v); }, 0.0f, 1.0f, 0.5f, 0, [&] { ++numberDone; });

  // Longer than the longest tween (0.5 s), so all of them, running side by side on one EZLerp, are
  // finished.
  engine.RunFor(1);
  EXPECT_EQ(box->transform()->position(), (Vector3{6, 2, 0}));  // world position
  EXPECT_EQ(box->transform()->localPosition, (Vector3{1, 2, 0}));
  EXPECT_NEAR(spinner->transform()->localEulerAngles().y, 90, 1e-3f);
  EXPECT_EQ(badge->transform()->localScale, (Vector3{2, 2, 2}));
  EXPECT_EQ(label->transform()->localPosition, (Vector3{4, 8, 3}));  // z left as it was
  EXPECT_EQ(still->transform()->localPosition, (Vector3{0, 0, 0}));
  EXPECT_EQ(noneDone, 1);
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), 1.0f);
  EXPECT_EQ(numberDone, 1);
}

TEST_F(EZLerpTest, ATweenOfADestroyedObjectStopsWithoutItsCallback) {
  auto* box = GameObject::Create("Box");
  int callbacks = 0;
  lerp->Lerp(TransformType::Scale, Easing::Type::Linear, box->transform(), Vector3{1, 1, 1}, Vector3{3, 3, 3}, 0.5f,
             true, 0, [&] { ++callbacks; });
  engine.RunFor(0.2);
  Destroy(box);
  // Takes the total to 0.8 s, past the 0.5 s at which the callback would have come.
  engine.RunFor(0.6);
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(Debug::Contains("EZLerp: the tweened object is gone", LogLevel::Warning));
  // Tweens die with the EZLerp object.
  int late = 0;
  lerp->Lerp(
      Easing::Type::Linear, [&](float) { ++late; }, 0.0f, 1.0f, 0.5f, 0, nullptr);
  engine.RunFor(0.1);
  // Values may already have arrived, so the check is that the count stops growing, not that it is
  // zero.
  int before = late;
  DestroyImmediate(lerp->gameObject());
  EXPECT_EQ(EZLerp::Instance, nullptr);
  engine.RunFor(0.5);
  EXPECT_EQ(late, before);
}
