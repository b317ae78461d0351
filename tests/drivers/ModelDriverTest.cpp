// The packed-scene model driver on real .glb files written by the model backend.
#include <gtest/gtest.h>

#include "DriverTestSupport.h"
#include "engine/Input.h"
#include "engine/Physics.h"

using namespace arstage;
using namespace arstage::test;

namespace {

class ModelDriverTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    driver = rig.model;
    std::string error;
    ASSERT_TRUE(WriteBoxScene(dir.File("tall.glb"), {1, 2, 0.5f}, "default", true, &error)) << error;
    ASSERT_TRUE(WriteBoxScene(dir.File("flat.glb"), {3, 1, 1}, "default", false, &error)) << error;
    ASSERT_TRUE(WriteBoxScene(dir.File("nodefault.glb"), {1, 1, 1}, "other", false, &error)) << error;
  }
  TempDir dir{"model"};
  ModelDriver* driver = nullptr;
};

// A stand-in for the gesture component a scene puts on the pivot.
class FakeGesture : public Component, public IModelGesture {
 public:
  void SetOrientation(DeviceOrientation o) override { orientation = o; }
  bool IsTouch() const override { return touched; }
  void SetIsTouch(bool t) override { touched = t; }
  DeviceOrientation orientation = DeviceOrientation::Unknown;
  bool touched = false;

 protected:
  bool WantsUpdate() const override { return false; }
};

TEST_F(ModelDriverTest, ATallModelIsFittedByItsHeight) {
  Outcome o;
  driver->Show(Entity(Content("model"), dir.File("tall.glb")), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  ASSERT_TRUE(o.errors.empty()) << o.errors.front();
  // Footprint 1 x 0.5: k = 1, s = 300; height 2 over footprint 1.
  ExpectVec(o.values.localRotation, {180, 0, 90});
  ExpectVec(o.values.localScale, {2, 1, 1});
  ExpectVec(o.values.orientation, {0, 0, -90});
  EXPECT_NEAR(o.values.multiply, 300 * 1 * 1.2f, 1e-3);
  ASSERT_NE(driver->m_Parent, nullptr);
  EXPECT_EQ(driver->m_Parent->name, "Rotate Parent");
  EXPECT_EQ(driver->m_Model->transform()->parent(), driver->m_Parent->transform());
  ExpectVec(driver->m_Model->transform()->localScale, {300, 300, 300});
  EXPECT_NE(driver->m_Model->GetComponent<Rigidbody>(), nullptr);
  EXPECT_NE(driver->m_Model->GetComponentInChildren<BoxCollider>(true), nullptr);
  auto* r = driver->m_Model->GetComponentInChildren<MeshRenderer>(true);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->sharedMaterial, nullptr);
  EXPECT_NE(r->sharedMaterial->mainTexture, nullptr);
  EXPECT_TRUE(Debug::Contains("Finish model in"));
  // Shown only 0.3 seconds after the setup.
  EXPECT_FALSE(driver->gameObject()->activeSelf());
  engine.RunFor(0.35);
  EXPECT_TRUE(driver->gameObject()->activeSelf());
  EXPECT_EQ(driver->LoadedArchiveCount(), 0u);
}

TEST_F(ModelDriverTest, AWideModelAndMarkerlessScale) {
  Outcome wide;
  driver->Show(Entity(Content("model"), dir.File("flat.glb")), wide.Loaded(), wide.Error());
  ASSERT_TRUE(Settle(wide));
  ExpectVec(wide.values.localScale, {1, 1, 1});
  // Footprint 3: k = 1/3, s = 100.
  EXPECT_NEAR(wide.values.multiply, 100 * 3 * 1.2f, 1e-2);
  driver->Hide();

  // Markerless at scale 0.01: the model is multiplied by 3, no marker fit.
  Outcome free;
  driver->Show(Entity(Content("model", 0.01f), dir.File("flat.glb"), {0, 0}), free.Loaded(), free.Error());
  ASSERT_TRUE(Settle(free));
  ExpectVec(driver->m_Model->transform()->localScale, {3, 3, 3});
  EXPECT_NEAR(free.values.multiply, 3 * 3 * 1.2f, 1e-3);
}

TEST_F(ModelDriverTest, HideRightAfterShowCallsNeitherCallback) {
  Outcome o;
  driver->Show(Entity(Content("model"), dir.File("tall.glb")), o.Loaded(), o.Error());
  driver->Hide();
  engine.RunFor(1);
  EXPECT_FALSE(o.Done());
  EXPECT_EQ(driver->m_Parent, nullptr);
  EXPECT_FALSE(driver->gameObject()->activeSelf());
  EXPECT_EQ(driver->LoadedArchiveCount(), 0u);
  // A second Show replacing the first: only the second reports.
  Outcome first, second;
  driver->Show(Entity(Content("model"), dir.File("tall.glb")), first.Loaded(), first.Error());
  driver->Show(Entity(Content("model"), dir.File("flat.glb")), second.Loaded(), second.Error());
  ASSERT_TRUE(Settle(second));
  engine.RunFor(0.5);
  EXPECT_FALSE(first.Done());
  ExpectVec(second.values.localScale, {1, 1, 1});
  EXPECT_EQ(driver->m_Parent->transform()->childCount(), 1u);
}

TEST_F(ModelDriverTest, ArchivesThatCannotBeShownReachTheErrorCallback) {
  dir.Write("junk.glb", std::string("glTF but not really"));
  for (std::string name : {"missing.glb", "junk.glb", "nodefault.glb"}) {
    SCOPED_TRACE(name);
    Debug::Clear();
    Outcome o;
    driver->Show(Entity(Content("model"), dir.File(name)), o.Loaded(), o.Error());
    ASSERT_TRUE(Settle(o));
    EXPECT_EQ(o.loaded, 0);
    ASSERT_EQ(o.errors.size(), 1u);
    EXPECT_TRUE(Debug::Contains(o.errors[0], LogLevel::Error));
    EXPECT_EQ(driver->LoadedArchiveCount(), 0u);
    driver->Hide();
  }
  // Past the limits the driver takes: refused, not loaded.
  driver->m_Limits.maxTriangles = 6;
  Outcome big;
  driver->Show(Entity(Content("model"), dir.File("tall.glb")), big.Loaded(), big.Error());
  ASSERT_TRUE(Settle(big));
  EXPECT_EQ(big.loaded, 0);
  EXPECT_EQ(big.errors.size(), 1u);
}

TEST_F(ModelDriverTest, PinnedModelsTurnUntilTouchedAndTurnAboutTheirCentre) {
  driver->m_OnPivotCreated = [](GameObject* pivot) { pivot->AddComponent<FakeGesture>(); };
  Outcome o;
  driver->Show(Entity(Content("model", 0.001f), dir.File("tall.glb"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  engine.RunFor(0.35);
  auto* gesture = driver->m_Parent->GetComponent<FakeGesture>();
  ASSERT_NE(gesture, nullptr);

  driver->Pin(DeviceOrientation::LandscapeLeft);
  EXPECT_EQ(gesture->orientation, DeviceOrientation::LandscapeLeft);
  // The model sits with its centre of mass on the pivot: the box is 0.6 tall, its centre 0.3 up.
  ExpectVec(driver->m_Model->transform()->localPosition, {0, -0.3f, 0}, 1e-3f);
  Quaternion before = driver->m_Parent->transform()->localRotation;
  engine.RunFor(1);
  float turned = Quaternion::Angle(before, driver->m_Parent->transform()->localRotation);
  EXPECT_NEAR(turned, 10, 0.5);
  // Touched: it stays still until unpinned.
  gesture->touched = true;
  before = driver->m_Parent->transform()->localRotation;
  engine.RunFor(1);
  EXPECT_NEAR(Quaternion::Angle(before, driver->m_Parent->transform()->localRotation), 0, 0.5);
  driver->Unpin();
  EXPECT_FALSE(gesture->touched);
  ExpectVec(driver->m_Model->transform()->localPosition, {0, 0, 0});
  // On the marker it does not turn.
  before = driver->m_Parent->transform()->localRotation;
  engine.RunFor(1);
  EXPECT_NEAR(Quaternion::Angle(before, driver->m_Parent->transform()->localRotation), 0, 0.5);
}

TEST_F(ModelDriverTest, ATapIsARayOfItsOwnAndTheUIComesFirst) {
  int taps = 0;
  driver->AddListener([&] { ++taps; });
  anchor->transform()->localPosition = {0, -0.15f, 3};
  Outcome o;
  driver->Show(Entity(Content("model", 0.001f), dir.File("tall.glb"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  engine.RunFor(0.35);
  driver->Unpin();
  engine.input().Tap({540, 960});
  engine.Tick();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(Debug::Contains("Result count is 0"));
  // Beside the model: nothing.
  engine.input().Tap({40, 1800});
  engine.Tick();
  EXPECT_EQ(taps, 1);
  // A UI element under the pointer takes it.
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Overlay", Rect{440, 860, 200, 200}, true);
  engine.input().Tap({540, 960});
  engine.Tick();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(Debug::Contains("Result count is 1"));
  // So does a button over the model: pressing it selects it.
  ui::MakeButton(canvas->transform(), "OverlayButton", Rect{440, 860, 200, 200}, "OK");
  engine.input().Tap({540, 960});
  engine.Tick();
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(Debug::Contains("FingerID 0 result is True"));
}

// A second finger resting on the UI holds a tap on the model back only while a UI element
// is selected. A press selects the selectable under it and deselects whatever else was
// selected, so a finger that pressed a button while the model was held keeps the release
// from counting, and a finger on a plain picture, or one that pressed a button before
// the model was pressed, does not.
TEST_F(ModelDriverTest, AFingerOnTheUIHoldsATapBackOnlyWhileAUIElementIsSelected) {
  const Vector2 model{540, 960}, picture{150, 150}, button{150, 450};
  struct Case {
    const char* name;
    Vector2 rest;     // where finger 1 rests
    bool restsFirst;  // down before the model is pressed, else while it is held
    bool selected;    // a UI element is selected at the release
    int taps;
  } cases[] = {
      {"a picture, then the model", picture, true, false, 1},
      {"the model, then a picture", picture, false, false, 1},
      {"the model, then a button", button, false, true, 0},
      {"a button, then the model (whose press deselects it)", button, true, false, 1},
  };
  anchor->transform()->localPosition = {0, -0.15f, 3};
  Outcome o;
  driver->Show(Entity(Content("model", 0.001f), dir.File("tall.glb"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  engine.RunFor(0.35);
  driver->Unpin();
  GameObject* canvas = ui::MakeCanvas("Canvas", 0);
  ui::MakeImage(canvas->transform(), "Picture", Rect{100, 100, 100, 100}, true);
  ui::MakeButton(canvas->transform(), "Button", Rect{100, 400, 100, 100}, "OK");
  int taps = 0;
  driver->AddListener([&] { ++taps; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taps = 0;
    if (c.restsFirst) {
      engine.input().TouchDown(1, c.rest);
      engine.Tick();
    }
    engine.input().TouchDown(0, model);
    engine.Tick();
    if (!c.restsFirst) {
      engine.input().TouchDown(1, c.rest);
      engine.Tick();
    }
    EXPECT_EQ(EventSystem::currentSelectedGameObject() != nullptr, c.selected);
    Debug::Clear();
    engine.input().TouchUp(0, model);
    engine.Tick();
    EXPECT_EQ(taps, c.taps);
    EXPECT_TRUE(Debug::Contains(std::string("FingerID 1 result is ") + (c.selected ? "True" : "False")));
    EXPECT_EQ(Debug::Contains("Result count is 0"), c.taps == 1);
    engine.input().TouchUp(1, c.rest);
    engine.Tick();
  }
}

}  // namespace
