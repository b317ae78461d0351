// The engine's scene drawn offscreen through the GL renderer: a picture surface, a chroma-key
// video frame, a textured model and a panel, checked by the pixels read back.
#include <gtest/gtest.h>

#include "../DriverTestSupport.h"
#include "drivers/render/SceneRenderer.h"

using namespace arstage;
using namespace arstage::test;

// Mesa's driver keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libLLVM\nleak:dri\nleak:libglapi\n";
}

namespace {

struct Px {
  int r, g, b;
};

class SceneRenderTest : public DriverFixture {
 protected:
  static constexpr int kSize = 64;
  void SetUp() override {
    DriverFixture::SetUp();
    Screen::SetResolution(kSize, kSize);
    // The content lies on a marker 5 units ahead that faces the camera.
    anchor->transform()->localPosition = {0, 0, 5};
    anchor->transform()->localRotation = Quaternion::Euler(-90, 0, 0);
    GameObject* r = GameObject::Create("Scene Renderer");
    renderer = r->AddComponent<SceneRenderer>();
    renderer->m_ContentRoot = anchor->transform();
    renderer->m_Width = renderer->m_Height = kSize;
    auto backdrop = std::make_shared<Texture2D>();
    backdrop->width = backdrop->height = 4;
    backdrop->pixels.assign(4 * 4 * 4, 0);
    for (int i = 0; i < 16; ++i) backdrop->pixels[i * 4 + 2] = 120, backdrop->pixels[i * 4 + 3] = 255;
    renderer->m_Background = backdrop;
    std::string error;
    if (!renderer->RenderFrame(&error)) GTEST_SKIP() << error;
  }
  void Render() {
    pixels.clear();
    std::string error;
    ASSERT_TRUE(renderer->RenderFrame(&error)) << error;
    ASSERT_TRUE(renderer->ReadPixels(pixels));
  }
  // (x, y) from the top left of the frame.
  Px At(int x, int y) const {
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static void Near(Px got, Px want, int tol = 30) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
  }
  SceneRenderer* renderer = nullptr;
  std::vector<uint8_t> pixels;
  const Px navy{0, 0, 120};
};

TEST_F(SceneRenderTest, APictureSurfaceOverTheCameraPicture) {
  TempDir dir("render-image");
  ASSERT_TRUE(
      WritePng(dir.File("rb.png"), 64, 32, [](int x, int) { return x < 32 ? Rgba(255, 0, 0) : Rgba(0, 0, 255); }));
  Outcome o;
  rig.image->Show(Entity(Content("image", 0.5f), dir.File("rb.png"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  ASSERT_EQ(o.loaded, 1);
  Render();
  ASSERT_EQ(renderer->LastDrawList().surfaces.size(), 1u);
  // 3.2 x 1.6 units at 5 units: the middle 55% of the width, 28% of the height.
  Near(At(22, 32), {255, 0, 0});
  Near(At(42, 32), {0, 0, 255});
  Near(At(2, 2), navy);
  Near(At(32, 10), navy);

  // The same frame as an engine texture, in the same row order.
  Texture2D shot;
  ASSERT_TRUE(RenderSceneToTexture(shot));
  ASSERT_EQ(shot.width, kSize);
  const uint8_t* p = &shot.pixels[(static_cast<size_t>(32) * kSize + 22) * 4];
  Near({p[0], p[1], p[2]}, {255, 0, 0});
  // Hidden: only the camera picture.
  rig.image->Hide();
  Render();
  Near(At(22, 32), navy);
}

TEST_F(SceneRenderTest, AChromaKeyFrameShowsTheCameraThroughItsKeyColour) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir("render-video");
  ASSERT_TRUE(
      MakeWithFfmpeg(dir.File("key.mp4"),
                     "-f lavfi -i \"color=c=0x00FF00:s=64x48:r=10:d=3,drawbox=x=16:y=12:w=32:h=24:c=red:t=fill\" "
                     "-c:v libx264 -preset ultrafast -pix_fmt yuv420p"));
  auto data = Content("video", 0.5f);
  data->VideoSpecification = std::make_shared<SpecificVideo>();
  data->VideoSpecification->VideoType = "3";
  data->VideoSpecification->Mask = std::make_shared<Mask>();
  data->VideoSpecification->Mask->Color = std::make_shared<Matrix>(Matrix{0, 255, 0});
  data->VideoSpecification->Mask->Treshold = 0.4f;
  Outcome o;
  rig.video->Show(Entity(data, dir.File("key.mp4"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  ASSERT_EQ(o.loaded, 1);
  ASSERT_TRUE(RunUntil([&] { return rig.video->Player->texture() && rig.video->GetComponent<Renderer>()->enabled(); }));
  Render();
  // Both faces are listed; the back face looks away and the renderer culls it.
  ASSERT_EQ(renderer->LastDrawList().surfaces.size(), 2u);
  Near(At(32, 32), {255, 0, 0}, 40);
  // Inside the surface, outside the red box: keyed out to the camera picture.
  Near(At(45, 32), navy, 40);
  Near(At(32, 21), navy, 40);
  Near(At(2, 2), navy);
}

TEST_F(SceneRenderTest, ATexturedModelAndAPanel) {
  TempDir dir("render-model");
  std::string error;
  ASSERT_TRUE(WriteBoxScene(dir.File("box.glb"), {1, 1, 1}, "default", true, &error)) << error;
  anchor->transform()->localRotation = Quaternion::Identity();
  anchor->transform()->localPosition = {0, -0.3f, 4};
  Outcome o;
  rig.model->Show(Entity(Content("model", 0.002f), dir.File("box.glb"), {0, 0}), o.Loaded(), o.Error());
  ASSERT_TRUE(Settle(o));
  Render();
  // Set up but not yet shown: nothing drawn.
  EXPECT_TRUE(renderer->LastDrawList().meshes.empty());
  Near(At(32, 30), navy);
  engine.RunFor(0.35);
  rig.model->Unpin();
  Render();
  ASSERT_EQ(renderer->LastDrawList().meshes.size(), 1u);
  Px centre = At(32, 30);
  EXPECT_TRUE(centre.r > 60 || centre.g > 60) << centre.r << "," << centre.g << "," << centre.b;

  // The text panel: a screen rectangle at its group's alpha.
  TempDir text("render-text");
  text.Write("t.txt", std::string("hello"));
  Screen::SetResolution(kSize, kSize);
  rig.model->Hide();
  GameObject* canvasAnchor = GameObject::Create("Panels");
  DriverRig panels = BuildDriverRig(canvasAnchor->transform());
  renderer->m_ContentRoot = nullptr;
  Outcome t;
  panels.text->Show(Entity(Content("text"), text.File("t.txt")), t.Loaded(), t.Error());
  engine.RunFor(1.5);
  Render();
  EXPECT_FALSE(renderer->LastDrawList().panels.empty());
  // The scroll view covers the middle of the frame in white.
  Near(At(32, 32), {230, 230, 230}, 40);
}

}  // namespace
