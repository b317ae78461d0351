// What the user sees of a session: the marker screen's content root drawn offscreen from
// the tracker camera over a grey camera picture, on the marker and full screen.
#include "MarkerSessionFixture.h"

#include "drivers/TransformHelper.h"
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

class MarkerSessionViewTest : public MarkerSessionFixture {
 protected:
  static constexpr int kW = 270, kH = 480;  // a quarter of the screen in each direction

  void Prepare() {
    GameObject* g = GameObject::Create("View");
    renderer = g->AddComponent<SceneRenderer>();
    renderer->m_ContentRoot = placement->transform();
    renderer->m_Camera = GameObject::FindIncludingInactive("ARCamera")->GetComponent<Camera>();
    renderer->m_Width = kW;
    renderer->m_Height = kH;
    auto grey = std::make_shared<Texture2D>();
    grey->width = grey->height = 4;
    grey->pixels.assign(4 * 4 * 4, 128);
    for (int i = 0; i < 16; ++i) grey->pixels[i * 4 + 3] = 255;
    renderer->m_Background = grey;
  }
  bool Render() {
    std::string error;
    if (!renderer->RenderFrame(&error)) {
      skip = error;
      return false;
    }
    if (!renderer->ReadPixels(pixels)) return false;
    if (const char* dir = std::getenv("ARSTAGE_VIEW_DIR")) {
      static int n = 0;
      std::string file = std::string(dir) + "/view-" + std::to_string(n++) + ".png";
      stbi_write_png(file.c_str(), kW, kH, 4, pixels.data(), kW * 4);
    }
    return true;
  }
  // (x, y) from the top left, in fractions of the frame.
  Px At(float fx, float fy) const {
    int x = static_cast<int>(fx * (kW - 1)), y = static_cast<int>(fy * (kH - 1));
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * kW + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static bool IsGrey(Px p) { return std::abs(p.r - 128) < 20 && std::abs(p.g - 128) < 20 && std::abs(p.b - 128) < 20; }
  static bool Is(Px p, int r, int g, int b) {
    return std::abs(p.r - r) < 50 && std::abs(p.g - g) < 50 && std::abs(p.b - b) < 50;
  }
  // The four quarters of the test picture around (cx, cy), dx and dy apart.
  void ExpectQuarters(float cx, float cy, float dx, float dy) {
    EXPECT_TRUE(Is(At(cx - dx, cy - dy), 230, 20, 20)) << "top left";
    EXPECT_TRUE(Is(At(cx + dx, cy - dy), 20, 230, 20)) << "top right";
    EXPECT_TRUE(Is(At(cx - dx, cy + dy), 20, 20, 230)) << "bottom left";
    EXPECT_TRUE(Is(At(cx + dx, cy + dy), 230, 230, 230)) << "bottom right";
  }
  // Settles the placement on the marker's pose.
  void Track(const std::string& image, Pose pose) {
    for (int i = 0; i < 60; ++i) {
      Tracker()->ReportUpdate(image, pose);
      engine->Tick();
    }
  }

  SceneRenderer* renderer = nullptr;
  std::vector<uint8_t> pixels;
  std::string skip;
};

TEST_F(MarkerSessionViewTest, ContentIsDrawnUprightOnTheMarkerAndFullScreenFillsTheView) {
  ASSERT_NE(OpenCamera(), nullptr);
  Prepare();
  if (!Render()) GTEST_SKIP() << skip;
  EXPECT_TRUE(IsGrey(At(0.5f, 0.5f)));  // nothing before a marker is found

  // A marker ahead, facing the camera, to the right: the picture lies on it upright, 4:3
  // like the marker, and the rest of the view is the camera picture.
  Pose pose = MarkerPose(100, 0, 900);  // within the camera's far plane
  Show("img_ff", pose);
  ASSERT_TRUE(WaitShown("C_FF"));
  Track("img_ff", pose);
  ASSERT_TRUE(Render());
  Camera* cam = renderer->m_Camera;
  Vector3 c = placement->transform()->position();
  Vector4 clip = cam->projectionMatrix() * Vector4{c.x, c.y, -c.z, 1};
  const float sx = (clip.x / clip.w + 1) * 0.5f, sy = 1 - (clip.y / clip.w + 1) * 0.5f;
  EXPECT_GT(sx, 0.55f);
  // 320 by 240 units at 900: about 55% of the view's width and 23% of its height.
  const float w = 320 / (900 * TransformHelper::GetFactor(cam->projectionMatrix()[0]));
  const float h = 240 / (900 * TransformHelper::GetFactor(cam->projectionMatrix()[5]));
  ExpectQuarters(sx, sy, w / 4, h / 4);
  EXPECT_TRUE(IsGrey(At(sx - w * 0.6f, sy)));
  EXPECT_TRUE(IsGrey(At(sx, sy + h * 0.6f)));
  EXPECT_TRUE(IsGrey(At(0.05f, 0.05f)));
  EXPECT_TRUE(IsGrey(At(0.05f, 0.95f)));

  // Lost: this content does not stay, so it is gone from the view.
  Lose("img_ff");
  ASSERT_TRUE(Render());
  EXPECT_TRUE(IsGrey(At(sx, sy)));
  engine->RunFor(2);

  // Full-screen content fills the view across its width, upright, whatever the marker's
  // pose; turned with the device, it still reads upright to the user.
  Show("img_sf", pose);
  ASSERT_TRUE(WaitShown("C_SF"));
  engine->RunFor(2);
  ASSERT_TRUE(Render());
  const float fh = 0.75f * Screen::width() / Screen::height();  // a 4:3 picture across the width
  ExpectQuarters(0.5f, 0.5f, 0.25f, fh / 4);
  EXPECT_TRUE(Is(At(0.02f, 0.5f - fh / 4), 230, 20, 20));
  EXPECT_TRUE(Is(At(0.98f, 0.5f + fh / 4), 230, 230, 230));
  EXPECT_TRUE(IsGrey(At(0.5f, 0.5f - fh * 0.6f)));

  engine->input().SetDeviceOrientation(DeviceOrientation::LandscapeLeft);
  engine->RunFor(2);
  ASSERT_TRUE(Render());
  // Held with its top to the left, the screen's right is the user's up: the picture's top
  // (red and green) is on the right, its left (red and blue) at the bottom.
  EXPECT_TRUE(Is(At(0.6f, 0.4f), 230, 20, 20)) << "top left";
  EXPECT_TRUE(Is(At(0.6f, 0.6f), 20, 230, 20)) << "top right";
  EXPECT_TRUE(Is(At(0.4f, 0.4f), 20, 20, 230)) << "bottom left";
  EXPECT_TRUE(Is(At(0.4f, 0.6f), 230, 230, 230)) << "bottom right";
  engine->input().SetDeviceOrientation(DeviceOrientation::Portrait);
}

}  // namespace
