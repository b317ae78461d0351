#include "drivers/TransformHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Mesh.h"
#include "engine/SceneManager.h"
#include "engine/UI.h"

using namespace arstage;

namespace {

class TransformHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    Screen::SetResolution(1080, 1920);
  }
  Engine engine;
};

void ExpectVec(Vector3 actual, Vector3 expected, float tol, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

}  // namespace

TEST(TransformHelperMath, FitScale2DKeepsAspectInsideMarkerAndPicksDivisor) {
  struct Case {
    Vector2 texture, marker;
    int width, height;
    float divisor;
  } cases[] = {
      // No marker: the picture's own size, truncated, and the fixed divisor.
      {{1920, 1080}, {0, 0}, 1920, 1080, 10},
      {{1920.9f, 1080.7f}, {0, 0}, 1920, 1080, 10},
      // Landscape picture on a 640 x 480 marker: full width, height by aspect.
      {{1920, 1080}, {640, 480}, 640, 360, 20},
      // Portrait picture: too tall by width, so full height and width by aspect.
      {{1080, 1920}, {640, 480}, 270, 480, 20},
      // The divisor branches meet at 320.
      {{100, 100}, {320, 200}, 200, 200, 10},
      {{100, 100}, {321, 100}, 100, 100, 321.0f / 32},
      {{500, 500}, {100, 1000}, 100, 100, 31.25f},
  };
  for (const auto& c : cases) {
    int w = -1, h = -1;
    float f = TransformHelper::FitScale2D(c.texture, c.marker, w, h);
    std::string what = "texture " + ToString(c.texture.x) + "x" + ToString(c.texture.y) + " marker " +
                       ToString(c.marker.x) + "x" + ToString(c.marker.y);
    EXPECT_EQ(w, c.width) << what;
    EXPECT_EQ(h, c.height) << what;
    EXPECT_FLOAT_EQ(f, c.divisor) << what;
  }
}

TEST(TransformHelperMath, FitScale2DWithAnEmptyPictureStaysDefined) {
  Debug::Clear();
  int w = -1, h = -1;
  // 0 / 0 on the way: the sizes stay small whole numbers instead of undefined casts.
  float f = TransformHelper::FitScale2D({0, 0}, {640, 480}, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 0);
  EXPECT_FLOAT_EQ(f, 20);
  EXPECT_TRUE(Debug::Contains("FitScale2D: the picture has no size", LogLevel::Warning));
  f = TransformHelper::FitScale2D({0, 300}, {640, 480}, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 480);
}

TEST(TransformHelperMath, GetFactorIsTheViewWidthAtDistanceOne) {
  for (float m : {0.25f, 0.5f, 1.0f, 1.7320508f, 2.5f, -3.0f, 10.0f}) {
    float expected = 2.0f / std::fabs(m);
    EXPECT_NEAR(TransformHelper::GetFactor(m), expected, expected * 1e-5f) << "m = " << m;
  }
}

TEST(TransformHelperMath, AxisConversionsFromServerCoordinates) {
  EXPECT_EQ(TransformHelper::DeformPosition(1, 2, 3), (Vector3{-1, -3, -2}));
  EXPECT_EQ(TransformHelper::DeformRotation(10, 20, 30), (Vector3{20, -30, -10}));
  EXPECT_EQ(TransformHelper::DeformModelRotation(10, 20, 30), (Vector3{10, -30, 20}));
}

TEST(TransformHelperMath, BoundScaleScalesSizeAndKeepsCentre) {
  Bounds b = TransformHelper::BoundScale(Bounds({1, 2, 3}, {2, 4, 6}), {0.5f, 2, -1});
  EXPECT_EQ(b.center, (Vector3{1, 2, 3}));
  EXPECT_EQ(b.size, (Vector3{1, 8, -6}));
}

TEST_F(TransformHelperTest, FitToSideComparesScreenHeightScaledContentWithScreenWidth) {
  // Screen 1080 x 1920: r = 1920 * w / h against 1080.
  struct Case {
    float w, h;
    int fitting;
    bool expected;
  } cases[] = {
      {192, 120, 2, true},                             // r = 3072 > 1080
      {192, 120, 1, false},   {60, 120, 2, false},     // r = 960 < 1080
      {60, 120, 1, true},     {67.5f, 120, 2, false},  // r = 1080 exactly: neither wider nor narrower
      {67.5f, 120, 1, false}, {192, 120, 0, true},     // any other value fits to the side
      {60, 120, 7, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TransformHelper::FitToSide(c.w, c.h, static_cast<FittingType>(c.fitting)), c.expected)
        << c.w << "x" << c.h << " fitting " << c.fitting;
}

TEST_F(TransformHelperTest, FullScreenPoseForEachDeviceOrientation) {
  // A video's reported values: base rotation (90, -90, 90), extent (h, 1, w) = (120, 1, 192),
  // a quarter turn adds (90, 0, 0), distance factor 10. Focal terms 2 and 4 give view widths
  // fa = 1 and fb = 0.5, so fw = 192 / 1 = 192 and fh = 120 / 0.5 = 240. The screen stays
  // 1080 x 1920 (the app's UI is upright; the device turns).
  const Vector3 rotation{90, -90, 90}, scale{120, 1, 192}, orientation{90, 0, 0};
  const float multiply = 10;
  const Vector3 at192{-26.3712f, 1.344f, 1920}, at240{-32.964f, 1.68f, 2400};  // d * 10 * (-0.013735, 0.0007, 1)
  struct Case {
    const char* name;
    float clockwise;
    int fitting;
    Vector3 position;
    // Where the rotation takes the local x, y and z axes (worked out by hand from
    // rotation + clockwise * orientation, applied z, then x, then y).
    Vector3 x, y, z;
    bool portrait;
  } cases[] = {
      // Portrait: r = 1920 * 192 / 120 = 3072 is wider than the screen.
      {"portrait fit-in", 0, 1, at192, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, true},
      {"portrait envelope", 0, 2, at240, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, true},
      {"portrait other", 0, 0, at240, {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}, true},
      // Upside down: Euler (270, -90, 90).
      {"upside down fit-in", 2, 1, at192, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, true},
      // Landscape left: Euler (0, -90, 90); r = 1920 * 120 / 192 = 1200 > 1080, and the
      // fitted width and height trade places.
      {"landscape left fit-in", -1, 1, at240, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, false},
      {"landscape left envelope", -1, 2, at192, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, false},
      // Landscape right: Euler (180, -90, 90).
      {"landscape right fit-in", 1, 1, at240, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, false},
      {"landscape right envelope", 1, 2, at192, {0, -1, 0}, {0, 0, -1}, {1, 0, 0}, false},
  };
  for (const auto& c : cases) {
    Debug::Clear();
    Vector3 position;
    Quaternion q;
    TransformHelper::SetFullScreenPosition(2, 4, c.clockwise, static_cast<FittingType>(c.fitting), rotation, scale,
                                           orientation, multiply, position, q);
    ExpectVec(position, c.position, 2e-3f, c.name);
    ExpectVec(q * Vector3{1, 0, 0}, c.x, 1e-5f, std::string(c.name) + " x axis");
    ExpectVec(q * Vector3{0, 1, 0}, c.y, 1e-5f, std::string(c.name) + " y axis");
    ExpectVec(q * Vector3{0, 0, 1}, c.z, 1e-5f, std::string(c.name) + " z axis");

    // The developer-log line, with the figures as the log writes floats.
    float fw = 192 / TransformHelper::GetFactor(2), fh = 120 / TransformHelper::GetFactor(4);
    float fitWidth = c.portrait ? fw : fh, fitHeight = c.portrait ? fh : fw;
    std::string line = std::string("Update screen\nIs Portrait : ") + (c.portrait ? "True" : "False") +
                       "\nfit _width : " + ToString(fitWidth) + "\nfit _height : " + ToString(fitHeight) +
                       "\nfw : " + ToString(fw) + "\nfh : " + ToString(fh);
    auto lines = Debug::Lines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].level, LogLevel::Warning);
    EXPECT_EQ(lines[0].text, line) << c.name;
  }
}

TEST_F(TransformHelperTest, FitScale3DWithoutMeshesGivesOneAndAUnitBox) {
  auto* model = GameObject::Create("Model");
  GameObject::Create("Empty child", model->transform());
  // A holder without a mesh counts as no mesh.
  GameObject::Create("Holder", model->transform())->AddComponent<MeshFilter>();
  Bounds b({9, 9, 9}, {9, 9, 9});
  EXPECT_FLOAT_EQ(TransformHelper::FitScale3D(model, b), 1);
  EXPECT_EQ(b.center, (Vector3{0, 0, 0}));
  EXPECT_EQ(b.size, (Vector3{1, 1, 1}));
}

TEST_F(TransformHelperTest, FitScale3DCombinesScaledMeshBoundsOfTheWholeModel) {
  auto* model = GameObject::Create("Model");
  model->transform()->localScale = {2, 2, 2};
  auto* body = GameObject::Create("Body", model->transform());
  body->AddComponent<MeshFilter>()->mesh = MakeBoxMesh({0, 0, 0}, {1, 1, 0.5f});
  // A skinned part, inactive (drivers fit models before they show them), off to the side.
  auto* arm = GameObject::Create("Arm", body->transform());
  arm->transform()->localScale = {1, 0.5f, 1};
  arm->AddComponent<SkinnedMeshRenderer>()->sharedMesh = MakeBoxMesh({1.5f, 0, 0}, {1, 2, 1});
  arm->SetActive(false);

  Bounds b;
  float k = TransformHelper::FitScale3D(model, b);
  // Body: centre 0, size (1, 1, 0.5) x world scale 2 = (2, 2, 1), from (-1, -1, -0.5) to (1, 1, 0.5).
  // Arm: centre (1.5, 0, 0) kept, size (1, 2, 1) x (2, 1, 2) = (2, 2, 2), from (0.5, -1, -1) to (2.5, 1, 1).
  ExpectVec(b.Min(), {-1, -1, -1}, 1e-6f, "min");
  ExpectVec(b.Max(), {2.5f, 1, 1}, 1e-6f, "max");
  EXPECT_FLOAT_EQ(k, 1 / 3.5f);
}

TEST_F(TransformHelperTest, FitScale3DOfAModelWithoutFootprintKeepsItsSize) {
  auto* model = GameObject::Create("Sheet");
  model->AddComponent<MeshFilter>()->mesh = MakeBoxMesh({0, 0, 0}, {0, 2, 0});
  Bounds b;
  EXPECT_FLOAT_EQ(TransformHelper::FitScale3D(model, b), 1);
  EXPECT_EQ(b.size, (Vector3{0, 2, 0}));
  EXPECT_TRUE(Debug::Contains("FitScale3D: Sheet has no footprint", LogLevel::Warning));
}
