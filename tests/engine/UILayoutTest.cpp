// Layout: rect transforms under a canvas scaled from the 1080 x 1920 reference, on
// phones of different sizes held either way; the safe area; fitters and layout groups.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/UIBuilder.h"

using namespace arstage;

namespace {

// Gives each test an engine, an active scene whose loader adds nothing, and at most one canvas.
// GoogleTest builds a new fixture for each test, so canvas_ starts out null every time.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
  }
  // Made on the first call and reused after that, so all elements of a test share one canvas and a
  // test can set the resolution before it exists.
  GameObject* Canvas() { return canvas_ ? canvas_ : (canvas_ = ui::MakeCanvas("Canvas", 0)); }
  Rect Of(GameObject* g) {
    // The layout pass comes first so that the rect reflects whatever the test has just changed.
    // Lookup of a name before :: skips functions, so this still means the class and not the
    // fixture's method of the same name.
    Canvas::ForceUpdateCanvases();
    return g->GetComponent<RectTransform>()->ScreenRect();
  }
  Engine engine;
  GameObject* canvas_ = nullptr;
};

// Allows a hundredth of a pixel for float rounding; the label tells which view and element failed
// when the call sits in a loop.
void ExpectRect(Rect got, Rect want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 0.01f) << what;
  EXPECT_NEAR(got.y, want.y, 0.01f) << what;
  EXPECT_NEAR(got.width, want.width, 0.01f) << what;
  EXPECT_NEAR(got.height, want.height, 0.01f) << what;
}

struct ViewCase {
  int w, h;
};
// Three phones, each held upright and turned.
const ViewCase kViews[] = {{1080, 1920}, {540, 960}, {750, 1334}, {1920, 1080}, {960, 540}, {1334, 750}};

TEST_F(LayoutTest, AnchorsAndPivotsFollowTheViewSizeAndOrientation) {
  Transform* c = Canvas()->transform();
  GameObject* topLeft = ui::MakeRect(c, "TopLeft", ui::At({0, 1}, {40, -40}, {200, 100}));
  GameObject* bottomRight = ui::MakeRect(c, "BottomRight", ui::At({1, 0}, {-40, 40}, {200, 100}));
  // The band's arguments are height, distance from the top, then left and right margins. Fill
  // below takes left, bottom, right and top, as the expected rects show.
  GameObject* band = ui::MakeRect(c, "Band", ui::TopBand(168, 0, 48, 48));
  GameObject* centred = ui::MakeRect(c, "Centred", ui::Centered({300, 120}, {0, 100}));
  GameObject* inset = ui::MakeRect(c, "Inset", ui::Fill(10, 20, 30, 40));
  // A child anchored to its parent's right half, pivot at its own top-right.
  GameObject* child = ui::MakeRect(centred->transform(), "Child", ui::Place{{0.5f, 0}, {1, 1}, {1, 1}, {0, 0}, {0, 0}});
  // The objects are made once and laid out again for every view, so anything left over from the
  // previous size would show up as a wrong rect.
  for (auto [w, h] : kViews) {
    Screen::SetResolution(w, h);
    std::string what = std::to_string(w) + "x" + std::to_string(h);
    // The whole reference area always fits: the scale is the smaller of the two ratios.
    float k = std::min(w / 1080.0f, h / 1920.0f);
    // For 1920 x 1080 the ratios are 1.78 and 0.5625, so k = 0.5625 and the canvas has spare width
    // beyond the reference.
    float W = static_cast<float>(w), H = static_cast<float>(h);
    // Screen rects start at the lower-left, so a distance from the top is subtracted from H. At
    // 1080 x 1920 the bottom edge is 1920 - 40 - 100 = 1780.
    ExpectRect(Of(topLeft), {40 * k, H - 40 * k - 100 * k, 200 * k, 100 * k}, what + " top-left");
    ExpectRect(Of(bottomRight), {W - 40 * k - 200 * k, 40 * k, 200 * k, 100 * k}, what + " bottom-right");
    ExpectRect(Of(band), {48 * k, H - 168 * k, W - 96 * k, 168 * k}, what + " band");
    // The offset moves the centre up by 100 units, then half the size is taken off. At 1080 x 1920
    // this gives x = 390 and y = 1000.
    Rect cr{W / 2 - 150 * k, H / 2 + 100 * k - 60 * k, 300 * k, 120 * k};
    ExpectRect(Of(centred), cr, what + " centred");
    ExpectRect(Of(child), {cr.x + cr.width / 2, cr.y, cr.width / 2, cr.height}, what + " child");
    ExpectRect(Of(inset), {10 * k, 20 * k, W - 40 * k, H - 60 * k}, what + " inset");
  }
}

TEST_F(LayoutTest, TurningAndScalingAboutThePivot) {
  Screen::SetResolution(1080, 1920);
  GameObject* g = ui::MakeRect(Canvas()->transform(), "Spin", ui::Centered({200, 100}));
  auto* rt = g->GetComponent<RectTransform>();
  rt->pivot = {0, 0};  // turns about its lower-left corner, which sits at the centre
  // Puts the pivot itself on the anchor, the middle of the screen at (540, 960).
  rt->anchoredPosition = {0, 0};
  g->transform()->localRotation = Quaternion::Euler(0, 0, 90);
  Canvas::ForceUpdateCanvases();
  Vector2 corners[4];
  rt->GetWorldCorners(corners);
  // Lower-left stays; the right edge now points up.
  EXPECT_NEAR(corners[0].x, 540, 0.01f);
  EXPECT_NEAR(corners[0].y, 960, 0.01f);
  // Corners run lower-left, upper-left, upper-right, lower-right. The quarter turn is
  // counter-clockwise: the 200 wide bottom edge now rises to 960 + 200 = 1160, and the 100 high
  // left edge points left to 540 - 100 = 440.
  EXPECT_NEAR(corners[3].x, 540, 0.01f);
  EXPECT_NEAR(corners[3].y, 1160, 0.01f);
  EXPECT_NEAR(corners[1].x, 440, 0.01f);
  // The turn is undone first so that the scale is measured alone, about the same pivot: 200 * 2 =
  // 400 and 100 * 0.5 = 50.
  g->transform()->localRotation = Quaternion::Identity();
  g->transform()->localScale = {2, 0.5f, 1};
  ExpectRect(Of(g), {540, 960, 400, 50}, "scaled");
}

TEST_F(LayoutTest, LocalPositionMovesTheRectAndShowsWhereLayoutPutIt) {
  Screen::SetResolution(540, 960);
  GameObject* g = ui::MakeRect(Canvas()->transform(), "Moving", ui::At({0, 1}, {40, -40}, {200, 100}));
  Canvas::ForceUpdateCanvases();
  // The pivot (top-left corner) relative to the canvas' centre, in canvas units.
  Vector3 lp = g->transform()->localPosition;
  // The canvas stays 1080 x 1920 in its own units though the screen is half that, so its top-left
  // corner is (-540, 960) from the centre.
  EXPECT_NEAR(lp.x, -540 + 40, 0.01f);
  EXPECT_NEAR(lp.y, 960 - 40, 0.01f);
  // A tween moving localPosition moves the rect, and the layout keeps the move.
  g->transform()->localPosition.x += 100;
  // At half scale the left edge is (40 + 100) / 2 = 70.
  ExpectRect(Of(g), {70, 960 - 20 - 50, 100, 50}, "moved");
  // The move has been taken into the anchored position, 40 + 100. That is why it survives the next
  // pass, which must not add it a second time.
  EXPECT_NEAR(g->GetComponent<RectTransform>()->anchoredPosition.x, 140, 0.01f);
  ExpectRect(Of(g), {70, 960 - 20 - 50, 100, 50}, "after a second pass");
}

TEST_F(LayoutTest, SafeAreaKeepsContentOutOfTheNotch) {
  Screen::SetResolution(1080, 2340);
  // In pixels: 102 are cut off at the bottom and 132 at the top, leaving 2106.
  Screen::SetSafeArea({0, 102, 1080, 2340 - 102 - 132});
  GameObject* safe = ui::MakeRect(Canvas()->transform(), "Safe", ui::Fill());
  safe->AddComponent<SafeArea>();
  GameObject* bar = ui::MakeRect(safe->transform(), "Bar", ui::TopBand(168));
  GameObject* foot = ui::MakeRect(safe->transform(), "Foot", ui::BottomBand(132));
  ExpectRect(Of(safe), {0, 102, 1080, 2106}, "safe");
  // The canvas is 1080 wide: k = min(1, 2340/1920) = 1.
  ExpectRect(Of(bar), {0, 2340 - 132 - 168, 1080, 168}, "top bar under the notch");
  ExpectRect(Of(foot), {0, 102, 1080, 132}, "foot above the home bar");
  // Turned: the notch is now at the left.
  Screen::SetResolution(2340, 1080);
  Screen::SetSafeArea({132, 0, 2340 - 132 - 102, 1080});
  // The insets are screen pixels, so they hold exactly even though the canvas scale is now 1080 /
  // 1920 = 0.5625.
  EXPECT_NEAR(Of(safe).x, 132, 0.01f);
  EXPECT_NEAR(Of(bar).x, 132, 0.01f);
  EXPECT_NEAR(Of(bar).width, 2106, 0.01f);
}

TEST_F(LayoutTest, VerticalGroupWithContentSizeFitterStacksRowsTopDown) {
  Screen::SetResolution(1080, 1920);
  // The band has no height of its own; the fitter must supply all of it from the rows.
  GameObject* list = ui::MakeRect(Canvas()->transform(), "List", ui::TopBand(0, 100));
  auto* column = list->AddComponent<VerticalLayoutGroup>();
  // Left, right, top, bottom.
  column->padding = {20, 20, 30, 40};
  column->spacing = 10;
  column->childForceExpandWidth = true;
  list->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  std::vector<GameObject*> rows;
  for (float h : {100.0f, 150.0f, 50.0f}) {
    GameObject* r = ui::MakeRect(list->transform(), "Row", ui::Centered({10, 10}));
    r->AddComponent<LayoutElement>()->preferredHeight = h;
    rows.push_back(r);
  }
  // An inactive row and an ignored one take no room.
  ui::MakeRect(list->transform(), "Hidden", ui::Centered({10, 10}))->SetActive(false);
  ui::MakeRect(list->transform(), "Ignored", ui::Centered({10, 10}))->AddComponent<LayoutElement>()->ignoreLayout = true;
  Rect l = Of(list);
  // Comes to 390. The two rows that take no room must not add a spacing of 10 either.
  EXPECT_NEAR(l.height, 30 + 100 + 10 + 150 + 10 + 50 + 40, 0.01f);
  // The band hangs from its top edge, so the list grows downwards from 1820.
  EXPECT_NEAR(l.y + l.height, 1920 - 100, 0.01f);
  float top = 1920 - 100 - 30;
  for (size_t i = 0; i < rows.size(); ++i) {
    Rect r = Of(rows[i]);
    EXPECT_NEAR(r.x, 20, 0.01f);
    EXPECT_NEAR(r.width, 1040, 0.01f);
    EXPECT_NEAR(r.y + r.height, top, 0.01f) << i;
    // The expected tops are 1790, 1680 and 1520, each a row height and one spacing below the last.
    top -= r.height + 10;
  }
}

TEST_F(LayoutTest, HorizontalGroupSharesFreeRoomByFlexibleWeight) {
  Screen::SetResolution(1080, 1920);
  GameObject* row = ui::MakeRect(Canvas()->transform(), "Row", ui::Centered({1000, 200}));
  auto* group = row->AddComponent<HorizontalLayoutGroup>();
  group->spacing = 20;
  group->childAlignment = HorizontalOrVerticalLayoutGroup::Alignment::MiddleCenter;
  // Leaves each child its own height of 80 instead of having the group set it.
  group->childControlHeight = false;
  GameObject* fixed = ui::MakeRect(row->transform(), "Fixed", ui::Centered({10, 80}));
  fixed->AddComponent<LayoutElement>()->preferredWidth = 200;
  GameObject* one = ui::MakeRect(row->transform(), "One", ui::Centered({10, 80}));
  one->AddComponent<LayoutElement>()->flexibleWidth = 1;
  GameObject* two = ui::MakeRect(row->transform(), "Two", ui::Centered({10, 80}));
  two->AddComponent<LayoutElement>()->flexibleWidth = 3;
  Rect rr = Of(row);
  // 1000 - 200 - 2 * 20 = 760 free, shared 1 : 3.
  EXPECT_NEAR(Of(fixed).width, 200, 0.01f);
  EXPECT_NEAR(Of(one).width, 190, 0.01f);
  EXPECT_NEAR(Of(two).width, 570, 0.01f);
  // The fixed child's 200 plus one spacing of 20. Since the weights use up all the free room, the
  // last child ends flush with the row's right edge.
  EXPECT_NEAR(Of(one).x, rr.x + 220, 0.01f);
  EXPECT_NEAR(Of(two).x + Of(two).width, rr.x + rr.width, 0.01f);
  // Heights are the children's own, centred.
  EXPECT_NEAR(Of(one).height, 80, 0.01f);
  // (200 - 80) / 2 = 60 above and below.
  EXPECT_NEAR(Of(one).y, rr.y + 60, 0.01f);
}

TEST_F(LayoutTest, AspectRatioFitterModes) {
  Screen::SetResolution(1080, 1920);
  GameObject* box = ui::MakeRect(Canvas()->transform(), "Box", ui::Centered({800, 400}));
  GameObject* pic = ui::MakeRect(box->transform(), "Picture", ui::Centered({300, 10}));
  auto* fit = pic->AddComponent<AspectRatioFitter>();
  fit->aspectRatio = 1.5f;
  // The aspect is width over height. Width 300 gives 300 / 1.5 = 200. The 800 x 400 parent is
  // wider than 1.5, so fitting is limited by height, 400 * 1.5 = 600, while enveloping fills the
  // width and overflows to 800 / 1.5 = 533.333. The first case relies on the picture's own width,
  // so it runs before those that take their size from the parent.
  struct Case {
    AspectRatioFitter::AspectMode mode;
    float w, h;
  } cases[] = {{AspectRatioFitter::AspectMode::WidthControlsHeight, 300, 200},
               {AspectRatioFitter::AspectMode::FitInParent, 600, 400},
               {AspectRatioFitter::AspectMode::EnvelopeParent, 800, 533.333f}};
  for (auto& c : cases) {
    fit->aspectMode = c.mode;
    Rect r = Of(pic);
    EXPECT_NEAR(r.width, c.w, 0.01f) << static_cast<int>(c.mode);
    EXPECT_NEAR(r.height, c.h, 0.01f) << static_cast<int>(c.mode);
  }
}

TEST_F(LayoutTest, TextFitterTakesTheMeasuredSize) {
  Screen::SetResolution(1080, 1920);
  // Without a font the stand-in measures half an em for a Latin character.
  Text* t = ui::MakeText(Canvas()->transform(), "Caption", "Hello", ui::At({0, 1}, {0, 0}, {10, 10}), 40);
  auto* fitter = t->gameObject()->AddComponent<ContentSizeFitter>();
  fitter->horizontalFit = ContentSizeFitter::FitMode::PreferredSize;
  fitter->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
  Rect r = Of(t->gameObject());
  // Five characters of half the font size, 40 / 2 = 20; a line is 1.45 times the font size high,
  // 58.
  EXPECT_NEAR(r.width, 5 * 20, 0.01f);
  EXPECT_NEAR(r.height, 1.45f * 40, 0.01f);
  t->text = "Hello\nworld wide";
  r = Of(t->gameObject());
  // The width is that of the longest line, "world wide", whose space counts as a character; the
  // height covers both lines.
  EXPECT_NEAR(r.width, 10 * 20, 0.01f);
  EXPECT_NEAR(r.height, 2 * 1.45f * 40, 0.01f);
}

TEST_F(LayoutTest, LegacyScreenRectsStayAbsolute) {
  Screen::SetResolution(540, 960);
  Image* img = ui::MakeImage(Canvas()->transform(), "Old", Rect{10, 20, 30, 40});
  // A plain Rect is in screen pixels: the canvas scale here would be 0.5, yet the numbers come
  // back unchanged. An empty Rect stands for the whole screen.
  EXPECT_EQ(img->ScreenRect(), (Rect{10, 20, 30, 40}));
  Image* full = ui::MakeImage(Canvas()->transform(), "Full", Rect{});
  EXPECT_EQ(full->ScreenRect(), (Rect{0, 0, 540, 960}));
}

TEST_F(LayoutTest, FindByTag) {
  GameObject* a = GameObject::Create("A");
  // Nested under an untagged object, so the search has to look below the root objects.
  GameObject* b = GameObject::Create("B", a->transform());
  GameObject* c = GameObject::Create("C");
  b->tag = "Player";
  c->tag = "Player";
  EXPECT_EQ(GameObject::FindWithTag("Player"), b);
  // The order is compared as well: B comes before C.
  EXPECT_EQ(GameObject::FindGameObjectsWithTag("Player"), (std::vector<GameObject*>{b, c}));
  b->SetActive(false);
  // An inactive object is passed over, so the search moves on to the next match.
  EXPECT_EQ(GameObject::FindWithTag("Player"), c);
  EXPECT_EQ(GameObject::FindWithTag("Nobody"), nullptr);
  EXPECT_TRUE(c->CompareTag("Player"));
}

}  // namespace
