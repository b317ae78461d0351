// Taps on a flat content surface: a release over its collider runs the tap action unless a
// finger is on the UI.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "drivers/SurfaceDriver.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/SceneManager.h"
#include "engine/UI.h"
#include "engine/UIBuilder.h"

using namespace arstage;

namespace {

class TapSurface : public SurfaceDriver {
 public:
  void Show(const DriverEntity&, DriverLoadedCallback, DriverErrorCallback) override {}
  void Hide() override {}
};

class SurfaceTapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    Screen::SetResolution(1080, 1920);
    auto* cam = GameObject::Create("AR Camera");
    cam->tag = "MainCamera";
    cam->AddComponent<Camera>();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    // The content 5 units in front of the camera, a unit cube around the screen's centre.
    auto* surface = GameObject::Create("Surface");
    surface->transform()->localPosition = {0, 0, 5};
    surface->AddComponent<BoxCollider>();
    driver = surface->AddComponent<TapSurface>();
    driver->AddListener([this] { ++taps; });
    // A control panel with a button in the lower left corner, away from the content.
    auto* canvas = ui::MakeCanvas("Canvas", 0);
    button = ui::MakeButton(canvas->transform(), "Capture", Rect{0, 0, 200, 200}, "Capture");
    button->onClick.Add([this] { ++buttonClicks; });
  }
  Engine engine;
  TapSurface* driver = nullptr;
  Button* button = nullptr;
  int taps = 0, buttonClicks = 0;
  const Vector2 centre{540, 960};
  const Vector2 corner{100, 100};
  const Vector2 aside{540, 1700};
};

}  // namespace

TEST_F(SurfaceTapTest, ReleaseOverTheSurfaceRunsTheTapAction) {
  engine.input().Tap(centre);
  engine.Tick();
  EXPECT_EQ(taps, 1);
  // Press and release over empty space, or press on the surface and release beside it:
  // neither is a tap on the content.
  engine.input().Tap(aside);
  engine.Tick();
  engine.input().TouchDown(0, centre);
  engine.Tick();
  engine.input().TouchMove(0, aside);
  engine.Tick();
  engine.input().TouchUp(0, aside);
  engine.Tick();
  EXPECT_EQ(taps, 1);
}

TEST_F(SurfaceTapTest, AFingerOnTheUIBlocksTheTap) {
  // Another finger rests on the button while the content is tapped.
  engine.input().TouchDown(1, corner);
  engine.Tick();
  engine.input().Tap(centre, 0);
  engine.Tick();
  EXPECT_EQ(taps, 0);
  engine.input().TouchUp(1, corner);
  engine.Tick();
  EXPECT_EQ(buttonClicks, 1);  // the resting finger's own release still clicks the button
  engine.input().Tap(centre, 0);
  engine.Tick();
  EXPECT_EQ(taps, 1);  // with the finger gone, taps count again
}

TEST_F(SurfaceTapTest, UIOverTheSurfaceTakesTheTap) {
  // A panel covering the content: colliders still hear the release, the driver ignores it.
  auto* overlay = ui::MakeCanvas("Overlay", 10);
  auto* panel = ui::MakeImage(overlay->transform(), "Panel", Rect{340, 760, 400, 400});
  engine.input().Tap(centre);
  engine.Tick();
  EXPECT_EQ(taps, 0);
  panel->raycastTarget = false;  // a picture that lets touches through
  engine.input().Tap(centre);
  engine.Tick();
  EXPECT_EQ(taps, 1);
}

TEST_F(SurfaceTapTest, TapWithoutActionOrWithAReplacedAction) {
  int other = 0;
  driver->AddListener([&] { ++other; });
  engine.input().Tap(centre);
  engine.Tick();
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(other, 1);
  driver->AddListener(nullptr);
  engine.input().Tap(centre);
  engine.Tick();  // nothing to run, nothing breaks
  EXPECT_EQ(other, 1);
  EXPECT_FALSE(Debug::Contains("Exception"));
}
