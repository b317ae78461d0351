// The player's view: the tracker's camera picture drawn 1:1 behind the content, content
// placed where the tracker's intrinsics put it (also in a view of other proportions), the
// screens' UI images left to the UI layer, and added layers drawn last.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "drivers/DriverSupport.h"
#include "drivers/MediaBridge.h"
#include "drivers/render/ViewCompositor.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Mesh.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "engine/UIBuilder.h"
#include "platform/render/GlRenderer.h"
#include "platform/tracker/ControllableTracker.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;

// Mesa's allocations kept for the process are suppressed once for this binary
// (SceneRenderTest.cpp).

namespace {

constexpr int kW = 320, kH = 240;

class ViewCompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::Register("view", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("view"));
    Screen::SetResolution(1080, 1920);
    tracker = std::make_shared<ControllableTracker>();
    engine.services().Set<TrackerService>(tracker);
    tracker->Start();
    // A camera picture of known pixels: a diagonal ramp in red and green.
    CameraTexture picture;
    picture.width = kW;
    picture.height = kH;
    picture.frame = 7;
    picture.sourceFrame = 6;
    picture.rgba.resize(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * kW + x) * 4];
        p[0] = static_cast<uint8_t>(x * 255 / kW), p[1] = static_cast<uint8_t>(y * 255 / kH), p[2] = 40, p[3] = 255;
      }
    tracker->SetCameraTexture(picture);
    cameraPicture = picture.rgba;

    // The tracker camera, on as a camera screen has it, at the origin looking along +z.
    GameObject* cam = GameObject::Create("ARCamera");
    cam->AddComponent<Camera>();
    cam->AddComponent<TrackerCameraBehaviour>();
    // Content: a red square 0.2 wide, 1 ahead, 0.1 right and 0.05 up, facing the camera.
    GameObject* square = GameObject::Create("Content", cam->transform());
    square->transform()->localPosition = {0.1f, 0.05f, 1.0f};
    square->transform()->localRotation = Quaternion::Euler(-90, 0, 0);
    square->transform()->localScale = {0.2f, 1, 0.2f};
    auto material = std::make_shared<Material>(Shaders::IMAGE, "Red");
    DecodedPicture red;
    red.width = red.height = 2;
    red.rgba = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    material->mainTexture = MakeTexture(red);
    square->AddComponent<MeshRenderer>()->sharedMaterial = material;
    // A screen's own UI image: not content, left to the UI layer.
    GameObject* canvas = ui::MakeCanvas("Canvas", 0);
    ui::MakeImage(canvas->transform(), "Background", {});
  }

  bool Draw(int w, int h) {
    std::string error;
    if (!renderer) renderer = GlRenderer::CreateOffscreen(w, h, &error);
    if (!renderer) return false;
    if (renderer->Width() != w || renderer->Height() != h) renderer->Resize(w, h);
    compositor.Compose(w, h, list, frame);
    return renderer->Render(list) && renderer->ReadPixels(pixels);
  }
  const uint8_t* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * frame.width + x) * 4]; }
  bool IsRed(int x, int y) const {
    const uint8_t* p = At(x, y);
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  }

  Engine engine;
  std::shared_ptr<ControllableTracker> tracker;
  std::vector<uint8_t> cameraPicture;
  ViewCompositor compositor;
  std::unique_ptr<GlRenderer> renderer;
  DrawList list;
  ViewFrame frame;
  std::vector<uint8_t> pixels;
};

TEST_F(ViewCompositorTest, TheCameraPictureIsDrawnOneToOneWithTheContentWhereTheTrackerSeesIt) {
  if (!Draw(kW, kH)) GTEST_SKIP() << "no offscreen GL here";
  EXPECT_TRUE(frame.cameraScreen);
  EXPECT_TRUE(frame.cameraPicture);
  EXPECT_EQ(frame.cameraFrame, 6);
  EXPECT_TRUE(list.panels.empty()) << "the screen's UI image is the UI layer's";
  // 1:1: away from the content, every pixel is the camera picture's.
  for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}, {40, 200}, {300, 20}})
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(At(x, y)[c], cameraPicture[(static_cast<size_t>(y) * kW + x) * 4 + c]) << x << "," << y;
  // A 60 degree field over the picture's width: f = 160 / tan 30 = 277 pixels; the
  // square's centre at (160 + 0.1 f, 120 - 0.05 f), 0.1 f = 28 pixels each side of it.
  const double f = 160 / std::tan(30 * 3.14159265358979 / 180);
  const int cx = static_cast<int>(std::lround(159.5 + 0.1 * f)), cy = static_cast<int>(std::lround(119.5 - 0.05 * f));
  EXPECT_TRUE(IsRed(cx, cy));
  EXPECT_TRUE(IsRed(cx - 24, cy - 24));
  EXPECT_TRUE(IsRed(cx + 24, cy + 24));
  EXPECT_FALSE(IsRed(cx - 33, cy));
  EXPECT_FALSE(IsRed(cx + 33, cy));
  EXPECT_FALSE(IsRed(cx, cy - 33));
  EXPECT_FALSE(IsRed(cx, cy + 33));
}

TEST_F(ViewCompositorTest, AViewOfOtherProportionsShowsTheMiddleOfThePictureAndKeepsContentOnIt) {
  // 320x180 shows rows 30 to 209 of the 320x240 picture; the square moves up with them.
  if (!Draw(kW, 180)) GTEST_SKIP() << "no offscreen GL here";
  const double f = 160 / std::tan(30 * 3.14159265358979 / 180);
  const int cx = static_cast<int>(std::lround(159.5 + 0.1 * f)),
            cy = static_cast<int>(std::lround(119.5 - 0.05 * f)) - 30;
  EXPECT_TRUE(IsRed(cx, cy));
  EXPECT_FALSE(IsRed(cx + 33, cy));
  EXPECT_FALSE(IsRed(cx, cy + 33));
  EXPECT_NEAR(At(10, 0)[1], cameraPicture[(static_cast<size_t>(30) * kW + 10) * 4 + 1], 3);
}

TEST_F(ViewCompositorTest, AddedLayersDrawLastInTheirOrderAndCanBeRemoved) {
  std::vector<int> calls;
  auto later = compositor.AddLayer(ViewCompositor::kUiLayer + 10, [&](const ViewFrame&, DrawList& l) {
    calls.push_back(2);
    PanelItem p;
    p.rect = {0, 0, 16, 16};
    p.color = Color(0, 0, 1, 1);
    l.panels.push_back(p);
  });
  compositor.AddLayer(ViewCompositor::kUiLayer, [&](const ViewFrame& f, DrawList&) {
    calls.push_back(1);
    EXPECT_FLOAT_EQ(f.screenToViewX, static_cast<float>(kW) / 1080);
  });
  if (!Draw(kW, kH)) GTEST_SKIP() << "no offscreen GL here";
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_GT(At(4, 4)[2], 240);
  compositor.RemoveLayer(later);
  calls.clear();
  ASSERT_TRUE(Draw(kW, kH));
  EXPECT_EQ(calls, (std::vector<int>{1}));
  EXPECT_EQ(At(4, 4)[2], 40);
}

TEST_F(ViewCompositorTest, OffCameraScreensHaveNoCameraPicture) {
  Found<TrackerCameraBehaviour>("ARCamera").set_enabled(false);
  if (!Draw(kW, kH)) GTEST_SKIP() << "no offscreen GL here";
  EXPECT_FALSE(frame.cameraScreen);
  EXPECT_FALSE(frame.cameraPicture);
  EXPECT_EQ(frame.cameraFrame, -1);
}

}  // namespace
