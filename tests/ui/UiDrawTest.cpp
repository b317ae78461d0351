// The UI renderer on offscreen frames, checked by pixels: shapes, pictures, text,
// canvas order, canvas-group alpha, clipping.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/UIBuilder.h"
#include "platform/text/FontLibrary.h"
#include "ui/UiFrame.h"

namespace arstage::test {
namespace {

constexpr int kW = 540, kH = 960;

class UiDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    Screen::SetResolution(kW, kH);
    std::string error;
    if (!frames.Init(kW, kH, &error)) GTEST_SKIP() << "no offscreen GL here: " << error;
    hasFont = InstallFontService();
    canvas = ui::MakeCanvas("Canvas", 0);
    // Half of the reference: one canvas unit is half a pixel.
    ui::MakeImage(canvas->transform(), "Background", ui::Fill(), Color::White());
  }
  Frame Draw() {
    Frame f;
    EXPECT_TRUE(frames.Render(f));
    return f;
  }
  // The bounding box of pixels in r darker than the threshold.
  static Rect InkBox(const Frame& f, Rect r, int threshold, int* count = nullptr) {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x)
        if (f.At(x, y).Luma() < threshold) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
          ++n;
        }
    if (count) *count = n;
    if (x1 < 0) return {};
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0 + 1), static_cast<float>(y1 - y0 + 1)};
  }
  Engine engine;
  UiFrameRenderer frames;
  GameObject* canvas = nullptr;
  bool hasFont = false;
};

TEST_F(UiDrawTest, AButtonsLabelIsInsideItsRectangle) {
  if (!hasFont) GTEST_SKIP() << "no font";
  Button* b = ui::MakeButton(canvas->transform(), "OK", ui::Centered({600, 132}, {0, -200}), "Continue");
  b->GetComponent<Image>()->color = Color::FromBytes(47, 111, 235);
  b->GetComponent<Image>()->cornerRadius = 28;
  Text* t = b->GetComponentInChildren<Text>();
  t->color = Color::White();
  Frame f = Draw();
  f.WritePng(ShotPath("button"));
  Rect r = b->GetComponent<Graphic>()->ScreenRect();
  EXPECT_NEAR(r.width, 300, 0.01f);
  // The label: light pixels inside the blue rect, away from its rounded corners.
  const float radius = 14;
  Rect inner{r.x + radius, r.y + 2, r.width - 2 * radius, r.height - 4};
  int ink = 0;
  float lx0 = 1e9f, lx1 = -1, ly0 = 1e9f, ly1 = -1;
  for (int y = static_cast<int>(inner.y); y < static_cast<int>(inner.y + inner.height); ++y)
    for (int x = static_cast<int>(inner.x); x < static_cast<int>(inner.x + inner.width); ++x) {
      Rgba c = f.At(x, y);
      if (c.r > 200 && c.g > 200 && c.b > 200) {
        ++ink;
        lx0 = std::min(lx0, float(x)), lx1 = std::max(lx1, float(x)), ly0 = std::min(ly0, float(y)), ly1 = std::max(ly1, float(y));
      }
    }
  EXPECT_GT(ink, 300);  // the glyphs have ink
  // The ink sits in the middle of the button, with room on every side.
  float cx = (lx0 + lx1) / 2, cy = (ly0 + ly1) / 2;
  EXPECT_NEAR(cx, r.x + r.width / 2, 4);
  EXPECT_NEAR(cy, r.y + r.height / 2, 4);
  EXPECT_GT(lx0, r.x + 24);
  EXPECT_LT(lx1, r.x + r.width - 24);
  EXPECT_GT(ly0, r.y + 12);
  EXPECT_LT(ly1, r.y + r.height - 12);
  // Outside the button no label ink: the text stays in its rect.
  Rect below{r.x, r.y - 40, r.width, 40}, above{r.x, r.y + r.height, r.width, 40};
  EXPECT_EQ(f.CountDiffering(below, {255, 255, 255, 255}, 4), 0);
  EXPECT_EQ(f.CountDiffering(above, {255, 255, 255, 255}, 4), 0);
  // Rounded: the very corner shows the white background, the middle of an edge the blue.
  Rgba corner = f.At(static_cast<int>(r.x) + 1, static_cast<int>(r.y) + 1);
  Rgba edge = f.At(static_cast<int>(r.x) + 1, static_cast<int>(r.y + r.height / 2));
  EXPECT_GT(corner.r, 230);
  EXPECT_LT(edge.r, 80);
  EXPECT_GT(edge.b, 200);
}

TEST_F(UiDrawTest, JapaneseTextDrawsItsGlyphsNotBoxes) {
  if (!hasFont) GTEST_SKIP() << "no font";
  auto ink = [&](const std::string& s, int* count) {
    Text* t = ui::MakeText(canvas->transform(), "T", s, ui::Centered({300, 300}), 200, TextAnchor::MiddleCenter);
    t->color = Color::Black();
    Frame f = Draw();
    Destroy(t->gameObject());
    engine.Tick();
    std::vector<bool> mask(static_cast<size_t>(kW) * kH);
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (f.At(x, y).Luma() < 128) mask[static_cast<size_t>(y) * kW + x] = true, ++n;
    *count = n;
    f.WritePng(ShotPath("glyph-" + std::to_string(s.size()) + "-" + std::to_string(n)));
    return mask;
  };
  auto differ = [](const std::vector<bool>& a, const std::vector<bool>& b) {
    int d = 0;
    for (size_t i = 0; i < a.size(); ++i) d += a[i] != b[i];
    return d;
  };
  int nSun = 0, nBook = 0, nBox1 = 0, nBox2 = 0;
  auto sun = ink("日", &nSun);
  auto book = ink("本", &nBook);
  // Two characters the font lacks: both drawn as the same missing-glyph box.
  auto box1 = ink("\xEE\x80\x80", &nBox1);
  auto box2 = ink("\xEE\x80\x81", &nBox2);
  EXPECT_GT(nSun, 500);
  EXPECT_GT(nBook, 500);
  EXPECT_EQ(differ(box1, box2), 0);
  // The real glyphs differ from each other and from the box.
  EXPECT_GT(differ(sun, book), std::min(nSun, nBook) / 2);
  EXPECT_GT(differ(sun, box1), nSun / 2);
  EXPECT_GT(differ(book, box1), nBook / 2);
}

TEST_F(UiDrawTest, LaterCanvasesAndHigherOrdersDrawOnTop) {
  GameObject* top = ui::MakeCanvas("Top", 10);
  ui::MakeImage(top->transform(), "Red", ui::Centered({400, 400}), Color(1, 0, 0, 1));
  ui::MakeImage(canvas->transform(), "Green", ui::Centered({800, 800}), Color(0, 1, 0, 1));
  Frame f = Draw();
  Rgba mid = f.At(kW / 2, kH / 2), ring = f.At(kW / 2 + 150, kH / 2);
  EXPECT_GT(mid.r, 250);
  EXPECT_LT(mid.g, 5);
  EXPECT_GT(ring.g, 250);
  EXPECT_LT(ring.r, 5);
}

TEST_F(UiDrawTest, CanvasGroupAlphaFadesEverythingUnderIt) {
  GameObject* panel = ui::MakeRect(canvas->transform(), "Panel", ui::Fill());
  auto* group = panel->AddComponent<CanvasGroup>();
  ui::MakeImage(panel->transform(), "Black", ui::Centered({400, 400}), Color::Black());
  for (float a : {1.0f, 0.5f, 0.0f}) {
    group->alpha = a;
    Frame f = Draw();
    EXPECT_NEAR(f.At(kW / 2, kH / 2).r, 255 * (1 - a), 2) << a;
  }
}

TEST_F(UiDrawTest, AMaskClipsWhatLiesOutsideIt) {
  GameObject* view = ui::MakeRect(canvas->transform(), "View", ui::Centered({400, 400}));
  view->AddComponent<RectMask2D>();
  ui::MakeImage(view->transform(), "Wide", ui::Centered({1000, 100}), Color::Black());
  Frame f = Draw();
  EXPECT_LT(f.At(kW / 2, kH / 2).r, 5);
  EXPECT_LT(f.At(kW / 2 + 95, kH / 2).r, 5);    // just inside (the view is 200 px wide)
  EXPECT_GT(f.At(kW / 2 + 110, kH / 2).r, 250);  // outside: cut
}

TEST_F(UiDrawTest, PicturesAndNineSlices) {
  // A 16x16 picture: red frame of 4 pixels around blue.
  auto tex = std::make_shared<Texture2D>();
  tex->width = tex->height = 16;
  tex->pixels.resize(16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool frame = x < 4 || y < 4 || x >= 12 || y >= 12;
      uint8_t* p = &tex->pixels[(static_cast<size_t>(y) * 16 + x) * 4];
      p[0] = frame ? 255 : 0, p[1] = 0, p[2] = frame ? 0 : 255, p[3] = 255;
    }
  Image* img = ui::MakeImage(canvas->transform(), "Sliced", ui::Centered({800, 400}), Color::White());
  img->texture = tex;
  img->type = Image::Type::Sliced;
  img->border = {4, 4, 4, 4};
  img->borderScale = 10;  // 40 canvas units, 20 pixels
  Frame f = Draw();
  Rect r = img->ScreenRect();
  // The frame keeps its width (20 px) on every side; the middle stretches.
  Rgba inFrame = f.At(static_cast<int>(r.x) + 10, static_cast<int>(r.y + r.height / 2));
  Rgba inMiddle = f.At(static_cast<int>(r.x) + 30, static_cast<int>(r.y + r.height / 2));
  EXPECT_GT(inFrame.r, 240);
  EXPECT_LT(inFrame.b, 15);
  EXPECT_GT(inMiddle.b, 240);
  EXPECT_LT(inMiddle.r, 15);
  // Simple: the picture stretched, its bottom row at the bottom.
  img->type = Image::Type::Simple;
  f = Draw();
  EXPECT_GT(f.At(static_cast<int>(r.x) + 30, static_cast<int>(r.y + r.height / 2)).r, 240);  // now frame
  // Filled half from the left: the right half shows the background.
  img->type = Image::Type::Filled;
  img->fillAmount = 0.5f;
  f = Draw();
  EXPECT_LT(f.At(static_cast<int>(r.x + r.width * 0.25f), static_cast<int>(r.y + r.height / 2)).g, 15);
  EXPECT_GT(f.At(static_cast<int>(r.x + r.width * 0.75f), static_cast<int>(r.y + r.height / 2)).g, 240);
}

TEST_F(UiDrawTest, PicturesShowTheirTopRowAtTheTop) {
  // Rows top to bottom, as decoders give them: the first half red, the second blue.
  auto tex = std::make_shared<Texture2D>();
  tex->width = 4;
  tex->height = 8;
  tex->pixels.resize(4 * 8 * 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = &tex->pixels[(static_cast<size_t>(y) * 4 + x) * 4];
      p[0] = y < 4 ? 255 : 0, p[1] = 0, p[2] = y < 4 ? 0 : 255, p[3] = 255;
    }
  Image* img = ui::MakeImage(canvas->transform(), "Picture", ui::Centered({400, 800}), Color::White());
  img->texture = tex;
  RawImage* raw = ui::MakeRect(canvas->transform(), "Raw", ui::Centered({200, 400}, {500, 0}))->AddComponent<RawImage>();
  raw->texture = tex;
  Frame f = Draw();
  for (Graphic* g : {static_cast<Graphic*>(img), static_cast<Graphic*>(raw)}) {
    Rect r = g->ScreenRect();
    Rgba top = f.At(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height * 0.9f));
    Rgba bottom = f.At(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height * 0.1f));
    EXPECT_GT(top.r, 240);
    EXPECT_LT(top.b, 15);
    EXPECT_GT(bottom.b, 240);
    EXPECT_LT(bottom.r, 15);
  }
}

TEST_F(UiDrawTest, TheLoadingRotatorTurnsInSteps) {
  Image* spinner = ui::MakeImage(canvas->transform(), "Spinner", ui::Centered({300, 300}), Color::Black());
  spinner->sprite = "Spinner";
  Rect area = spinner->ScreenRect();
  int before = 0;
  Frame a = Draw();
  InkBox(a, area, 128, &before);
  spinner->transform()->localRotation = Quaternion::Euler(0, 0, -45);
  Frame b = Draw();
  EXPECT_GT(before, 200);
  // Same dots, one step on: the darkest dot moved.
  int changed = 0;
  for (int y = static_cast<int>(area.y); y < static_cast<int>(area.y + area.height); ++y)
    for (int x = static_cast<int>(area.x); x < static_cast<int>(area.x + area.width); ++x)
      changed += std::abs(a.At(x, y).r - b.At(x, y).r) > 60;
  EXPECT_GT(changed, 100);
}

}  // namespace
}  // namespace arstage::test
