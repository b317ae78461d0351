#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/render/GlRenderer.h"

using namespace arstage;

// Mesa's driver keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libLLVM\nleak:dri\nleak:libglapi\n";
}

namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// A picture made of solid blocks, for textures with known pixels.
struct Picture {
  int w, h;
  std::vector<uint8_t> px;
  TextureView view;
  Picture(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, 255) {
    view.id = NewRenderResourceId();
    view.version = 1;
  }
  void Fill(int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      }
  }
  const TextureView& View() {
    view.width = w, view.height = h, view.rgba = px.data();
    return view;
  }
};

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255}, kNavy{0, 0, 120, 255}, kYellow{255, 255, 0, 255};

class RendererTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  void SetUp() override {
    std::string error;
    renderer_ = GlRenderer::CreateOffscreen(kSize, kSize, &error);
    if (!renderer_) GTEST_SKIP() << "no offscreen GL here: " << error;
    list_.projection = Matrix4x4::Perspective(60, 1, 0.1f, 100);
    list_.view = DrawList::ViewFromCamera({0, 0, 0}, Quaternion::Identity());
    camera_.Fill(0, 0, 4, 4, kNavy);
    list_.background = camera_.View();
  }

  // A surface straight ahead at distance 5 covering the middle half of the frame:
  // the plane is turned so its +y faces the camera and its top (+z) points up.
  static Matrix4x4 FacingSurface(float x = 0, float z = 5, float size = 5 * std::tan(30 * kDeg2Rad)) {
    Quaternion q = Quaternion::AngleAxis(-90, Vector3::Right());
    return Matrix4x4::TRS({x, 0, z}, q, {size, 1, size});
  }

  Rgba At(int x, int y) {
    if (pixels_.empty()) renderer_->ReadPixels(pixels_);
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  void Render() {
    pixels_.clear();
    ASSERT_TRUE(renderer_->Render(list_));
  }
  static void ExpectNear(Rgba got, Rgba want, int tolerance = 12) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_EQ(got.a, 255);
  }

  std::unique_ptr<GlRenderer> renderer_;
  DrawList list_;
  Picture camera_{4, 4};
  std::vector<uint8_t> pixels_;
};

TEST_F(RendererTest, DrawsAnImageSurfaceUprightOverTheCameraPicture) {
  ASSERT_NEAR((Quaternion::AngleAxis(-90, Vector3::Right()) * Vector3::Up()).z, -1, 1e-5f);
  Picture image(8, 8);
  image.Fill(0, 0, 4, 4, kRed);    // top-left
  image.Fill(4, 0, 8, 4, kGreen);  // top-right
  image.Fill(0, 4, 4, 8, kBlue);   // bottom-left
  image.Fill(4, 4, 8, 8, kWhite);  // bottom-right
  SurfaceItem s;
  s.model = FacingSurface();
  s.texture = image.View();
  list_.surfaces.push_back(s);
  Render();
  // The surface spans pixels 16 to 48; quadrant centres at 24 and 40.
  ExpectNear(At(24, 24), kRed);
  ExpectNear(At(40, 24), kGreen);
  ExpectNear(At(24, 40), kBlue);
  ExpectNear(At(40, 40), kWhite);
  ExpectNear(At(4, 4), kNavy);  // the camera picture around it
  ExpectNear(At(60, 60), kNavy);
  ExpectNear(At(12, 32), kNavy);
  ExpectNear(At(18, 40), kBlue, 40);  // just inside the left edge
}

TEST_F(RendererTest, ChromaKeyMakesTheKeyColourTransparent) {
  Picture frame(16, 16);
  frame.Fill(0, 0, 16, 16, kGreen);
  frame.Fill(4, 4, 12, 12, kRed);
  SurfaceItem s;
  s.model = FacingSurface();
  s.texture = frame.View();
  s.material = SurfaceMaterial::ChromaKey;
  s.keyingColor = Color(0, 255, 0, 1);  // as the content server gives it
  s.thresh = 0.4f;
  list_.surfaces.push_back(s);
  Render();
  ExpectNear(At(32, 32), kRed);   // the picture
  ExpectNear(At(19, 19), kNavy);  // green surround: the camera shows through
  ExpectNear(At(44, 32), kNavy);
  ExpectNear(At(32, 45), kNavy);

  // The same frame keyed on 0-1 channels, and a key far from green keeps everything.
  list_.surfaces[0].keyingColor = Color(0, 1, 0, 1);
  Render();
  ExpectNear(At(19, 19), kNavy);
  list_.surfaces[0].keyingColor = Color(0, 0, 255, 1);
  Render();
  ExpectNear(At(19, 19), kGreen);
  ExpectNear(At(32, 32), kRed);
}

TEST_F(RendererTest, AlphaPackedTakesTransparencyFromTheBottomHalf) {
  Picture frame(8, 16);             // shown as 8 x 8
  frame.Fill(0, 0, 8, 8, kRed);     // top half: the picture
  frame.Fill(0, 8, 4, 16, kWhite);  // bottom half, left: opaque
  frame.Fill(4, 8, 8, 16, kBlack);  // bottom half, right: transparent
  SurfaceItem s;
  s.model = FacingSurface();
  s.texture = frame.View();
  s.material = SurfaceMaterial::AlphaPacked;
  list_.surfaces.push_back(s);
  Render();
  ExpectNear(At(24, 24), kRed);
  ExpectNear(At(24, 40), kRed);  // the bottom half is not shown as picture
  ExpectNear(At(40, 24), kNavy);
  ExpectNear(At(40, 40), kNavy);
}

TEST_F(RendererTest, MeshesFollowTheEngineConventions) {
  // A unit square facing the camera (-z), corners clockwise as the camera sees them.
  std::vector<Vector3> pos = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
  std::vector<Vector3> nor(4, Vector3(0, 0, -1));
  std::vector<Vector2> uv = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  std::vector<uint32_t> front = {0, 1, 2, 0, 2, 3};
  std::vector<uint32_t> back = {0, 2, 1, 0, 3, 2};
  Picture tex(2, 2);
  tex.Fill(0, 0, 2, 2, kYellow);
  MeshItem m;
  m.mesh.id = NewRenderResourceId();
  m.mesh.version = 1;
  m.mesh.positions = pos;
  m.mesh.normals = nor;
  m.mesh.uvs = uv;
  m.mesh.indices = front;
  m.texture = tex.View();
  m.unlit = true;
  // +x is to the right: a square at x = +1.5 lands in the right half.
  m.model = Matrix4x4::TRS({1.5f, 0, 5}, Quaternion::Identity(), {1, 1, 1});
  list_.meshes.push_back(m);
  // One behind the camera is not drawn.
  MeshItem behind = m;
  behind.model = Matrix4x4::TRS({0, 0, -5}, Quaternion::Identity(), {20, 20, 1});
  list_.meshes.push_back(behind);
  Render();
  ExpectNear(At(32 + 17, 32), kYellow);
  ExpectNear(At(32 - 17, 32), kNavy);
  ExpectNear(At(32, 32), kNavy);

  // Seen from its back (anticlockwise on screen) a one-sided mesh is culled; a
  // double-sided one is drawn.
  list_.meshes.resize(1);
  list_.meshes[0].mesh.id = NewRenderResourceId();
  list_.meshes[0].mesh.indices = back;
  Render();
  ExpectNear(At(32 + 17, 32), kNavy);
  list_.meshes[0].doubleSided = true;
  Render();
  ExpectNear(At(32 + 17, 32), kYellow);

  // Lit: a face turned to the light is brighter than one turned away.
  list_.meshes[0].unlit = false;
  list_.meshes[0].mesh.indices = front;
  list_.meshes[0].mesh.id = NewRenderResourceId();
  list_.lightDirection = {0, 0, 1};  // shining along +z, onto the face
  Render();
  Rgba lit = At(32 + 17, 32);
  list_.lightDirection = {0, 0, -1};
  Render();
  Rgba unlitSide = At(32 + 17, 32);
  EXPECT_GT(lit.r, unlitSide.r + 60);
}

TEST_F(RendererTest, NearerItemsHideFartherOnesAndPanelsGoOnTop) {
  Picture red(2, 2), green(2, 2);
  red.Fill(0, 0, 2, 2, kRed);
  green.Fill(0, 0, 2, 2, kGreen);
  SurfaceItem far;
  far.model = FacingSurface(0, 8, 8);
  far.texture = red.View();
  SurfaceItem nearer;
  nearer.model = FacingSurface(0, 4, 1);
  nearer.texture = green.View();
  list_.surfaces = {nearer, far};  // order given does not matter
  PanelItem panel;
  panel.rect = {0, 0, 16, 8};
  panel.color = Color(1, 1, 0, 1);
  list_.panels.push_back(panel);
  Render();
  ExpectNear(At(32, 32), kGreen);
  ExpectNear(At(12, 32), kRed);
  ExpectNear(At(4, 3), kYellow);  // the panel, top-left
  ExpectNear(At(4, 12), kRed);
}

TEST_F(RendererTest, TexturesUploadAgainOnlyWhenTheirVersionChanges) {
  Picture image(4, 4);
  image.Fill(0, 0, 4, 4, kRed);
  SurfaceItem s;
  s.model = FacingSurface();
  s.texture = image.View();
  list_.surfaces.push_back(s);
  Render();
  ExpectNear(At(32, 32), kRed);
  image.Fill(0, 0, 4, 4, kBlue);  // same version: the GPU copy stands
  Render();
  ExpectNear(At(32, 32), kRed);
  list_.surfaces[0].texture.version = 2;
  Render();
  ExpectNear(At(32, 32), kBlue);
  renderer_->ReleaseTexture(image.view.id);
  image.Fill(0, 0, 4, 4, kGreen);
  Render();
  ExpectNear(At(32, 32), kGreen);
}

TEST_F(RendererTest, BackgroundFillsKeepingItsProportionsAndReadbackIsTopDown) {
  Picture wide(8, 4);  // left quarter red, rest white, top row yellow
  wide.Fill(0, 0, 2, 4, kRed);
  wide.Fill(0, 0, 8, 1, kYellow);
  list_.background = wide.View();
  Render();
  // Cropped to a square: the middle 4 of 8 columns; red (first 2 columns) is cut off.
  ExpectNear(At(8, 32), kWhite);
  ExpectNear(At(32, 2), kYellow);  // the first row read back is the top
  list_.stretchBackground = true;
  Render();
  ExpectNear(At(2, 32), kRed);

  ASSERT_TRUE(renderer_->Resize(32, 16));
  ASSERT_TRUE(renderer_->Render(list_));
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(renderer_->ReadPixels(rgba));
  EXPECT_EQ(rgba.size(), 32u * 16 * 4);
  EXPECT_FALSE(renderer_->Describe().empty());
}

TEST_F(RendererTest, MalformedMeshesAreSkipped) {
  std::vector<Vector3> pos = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}};
  std::vector<uint32_t> bad = {0, 1, 7};
  MeshItem m;
  m.mesh.id = NewRenderResourceId();
  m.mesh.positions = pos;
  m.mesh.indices = bad;
  list_.meshes.push_back(m);
  Render();
  ExpectNear(At(32, 32), kNavy);
}

}  // namespace
