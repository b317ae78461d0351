// Widgets driven by touches as a user gives them: one finger moving a little each frame.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/SceneManager.h"
#include "engine/Time.h"
#include "engine/UIBuilder.h"

using namespace arstage;

namespace {

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    Screen::SetResolution(1080, 1920);
    canvas = ui::MakeCanvas("Canvas", 0);
  }
  // A finger goes down at from, moves in steps (one per frame) to to, and lifts unless told.
  void Drag(Vector2 from, Vector2 to, int steps, bool lift = true) {
    auto& in = engine.input();
    in.TouchDown(0, from);
    engine.Tick();
    for (int i = 1; i <= steps; ++i) {
      float t = static_cast<float>(i) / steps;
      in.TouchMove(0, from + (to - from) * t);
      engine.Tick();
    }
    if (lift) {
      in.TouchUp(0, to);
      engine.Tick();
    }
  }
  // A list of rows in a scroll view covering the middle of the screen.
  ScrollRect* MakeList(int rows, float rowHeight, std::vector<Button*>* buttons = nullptr) {
    ScrollRect* s = ui::MakeScrollView(canvas->transform(), "List", ui::Centered({1080, 800}));
    for (int i = 0; i < rows; ++i) {
      Button* b = ui::MakeButton(s->content->transform(), "Row" + std::to_string(i), ui::TopBand(rowHeight), "");
      b->gameObject()->AddComponent<LayoutElement>()->preferredHeight = rowHeight;
      if (buttons) buttons->push_back(b);
    }
    engine.Tick();
    return s;
  }
  float ContentY(ScrollRect* s) { return s->content->GetComponent<RectTransform>()->anchoredPosition.y; }

  Engine engine;
  GameObject* canvas = nullptr;
};

TEST_F(WidgetTest, ADragScrollsWithTheFingerAndDoesNotClick) {
  std::vector<Button*> rows;
  ScrollRect* list = MakeList(20, 200, &rows);
  int clicks = 0;
  for (Button* b : rows) b->onClick.Add([&] { ++clicks; });
  EXPECT_FLOAT_EQ(list->verticalNormalizedPosition(), 1);  // at the top
  // Slowly, so nothing is left to fling: the content follows the finger exactly.
  Drag({540, 900}, {540, 1200}, 30, false);
  EXPECT_NEAR(ContentY(list), 300, 0.5f);
  // Held still for half a second, then lifted: it stays where the finger left it.
  engine.RunFrames(30);
  engine.input().TouchUp(0, {540, 1200});
  engine.RunFor(2);
  EXPECT_EQ(clicks, 0);
  EXPECT_NEAR(ContentY(list), 300, 5);
  // 20 rows of 200 in a view of 800: 3200 hidden.
  EXPECT_NEAR(list->verticalNormalizedPosition(), 1 - ContentY(list) / 3200, 0.01f);
}

TEST_F(WidgetTest, ATapOnARowClicksIt) {
  std::vector<Button*> rows;
  MakeList(20, 200, &rows);
  int clicked = -1;
  for (size_t i = 0; i < rows.size(); ++i) rows[i]->onClick.Add([&, i] { clicked = static_cast<int>(i); });
  // The view's top is at 960 + 400; row 1 spans 1160..960.
  engine.input().Tap({540, 1060});
  engine.Tick();
  EXPECT_EQ(clicked, 1);
  // A finger that wobbles less than the drag threshold still taps.
  clicked = -1;
  Drag({540, 1060}, {543, 1062}, 2);
  EXPECT_EQ(clicked, 1);
}

TEST_F(WidgetTest, AFlingKeepsGoingSlowsDownAndSettles) {
  ScrollRect* list = MakeList(40, 200);
  Drag({540, 700}, {540, 1100}, 5);  // 400 px in 5 frames: fast
  float atRelease = ContentY(list);
  EXPECT_GT(list->velocity.y, 1000);
  engine.RunFrames(10);
  float later = ContentY(list);
  EXPECT_GT(later, atRelease + 100);  // inertia carried it on
  float v1 = list->velocity.y;
  engine.RunFrames(10);
  EXPECT_LT(list->velocity.y, v1);  // and it slows
  engine.RunFor(6);
  EXPECT_FLOAT_EQ(list->velocity.y, 0);
  float settled = ContentY(list);
  engine.RunFrames(30);
  EXPECT_FLOAT_EQ(ContentY(list), settled);
  EXPECT_LE(settled, 40 * 200 - 800 + 0.5f);
}

TEST_F(WidgetTest, PulledPastTheTopItStretchesLessAndSpringsBack) {
  ScrollRect* list = MakeList(20, 200);
  // Pulling down at the top: the content follows less than the finger.
  Drag({540, 1200}, {540, 800}, 40, false);
  engine.RunFrames(5);
  float pulled = ContentY(list);
  EXPECT_LT(pulled, -50);
  EXPECT_GT(pulled, -400);
  engine.input().TouchUp(0, {540, 800});
  engine.RunFor(1.5);
  EXPECT_NEAR(ContentY(list), 0, 1);
  // Flung hard past the bottom end it comes back to the end too.
  Drag({540, 600}, {540, 1350}, 3);
  engine.RunFor(4);
  EXPECT_NEAR(ContentY(list), 20 * 200 - 800, 1);
}

TEST_F(WidgetTest, SnappingPickerLandsOnARowAndReportsIt) {
  ScrollRect* view = ui::MakeScrollView(canvas->transform(), "Picker", ui::Centered({600, 600}));
  // Rows placed as a picker places them: one row height apart from the top.
  view->content->GetComponent<VerticalLayoutGroup>()->set_enabled(false);
  view->content->GetComponent<ContentSizeFitter>()->set_enabled(false);
  auto* content = view->content->GetComponent<RectTransform>();
  content->sizeDelta = {0, 100};
  for (int i = 0; i < 50; ++i)
    ui::MakeRect(view->content->transform(), "Row" + std::to_string(i), ui::TopBand(100, 100.0f * i));
  auto* picker = view->gameObject()->AddComponent<UIVerticalScroller>();
  picker->m_ScrollRect = view;
  picker->StartingIndex = 10;
  std::vector<int> snapped, changed;
  picker->onSnapped.Add([&](int i) { snapped.push_back(i); });
  picker->onIndexChanged.Add([&](int i) { changed.push_back(i); });
  engine.RunFrames(3);
  EXPECT_EQ(picker->CurrentIndex(), 10);
  // The mapping goes both ways.
  for (int row : {0, 10, 49}) EXPECT_EQ(picker->RowAtPosition(picker->PositionOfRow(row)), row);
  EXPECT_NEAR(picker->PositionOfRow(11) - picker->PositionOfRow(10), 100, 0.01f);
  // Dragging up by 2.4 rows, slowly, then letting go: it settles on row 12, centred.
  snapped.clear();
  Drag({540, 900}, {540, 1140}, 40, false);
  engine.RunFrames(30);
  engine.input().TouchUp(0, {540, 1140});
  engine.RunFor(2);
  EXPECT_EQ(picker->CurrentIndex(), 12);
  ASSERT_FALSE(snapped.empty());
  EXPECT_EQ(snapped.back(), 12);
  EXPECT_NEAR(content->anchoredPosition.y, picker->PositionOfRow(12), 0.01f);
  EXPECT_EQ(changed.back(), 12);
  // A fling goes further and still lands on a whole row.
  Drag({540, 700}, {540, 1200}, 4);
  engine.RunFor(4);
  int landed = picker->CurrentIndex();
  EXPECT_GT(landed, 15);
  EXPECT_NEAR(content->anchoredPosition.y, picker->PositionOfRow(landed), 0.01f);
  EXPECT_EQ(snapped.back(), landed);
  // Past the end it comes back to the last row.
  for (int i = 0; i < 6; ++i) Drag({540, 700}, {540, 1250}, 2);
  engine.RunFor(5);
  EXPECT_EQ(picker->CurrentIndex(), 49);
  picker->SnapToElement(3);
  EXPECT_EQ(picker->CurrentIndex(), 3);
}

TEST_F(WidgetTest, APageSwipeTurnsOnePageAndNoMore) {
  GameObject* viewObj = ui::MakeRect(canvas->transform(), "Pages", ui::Fill());
  viewObj->AddComponent<Image>()->color = Color::Clear();
  auto* pages = viewObj->AddComponent<PageView>();
  GameObject* row = ui::MakeRect(viewObj->transform(), "Row", ui::Fill());
  row->GetComponent<RectTransform>()->anchorMax = {4, 1};
  auto* h = row->AddComponent<HorizontalLayoutGroup>();
  h->childForceExpandWidth = h->childForceExpandHeight = true;
  for (int i = 0; i < 4; ++i) ui::MakeRect(row->transform(), "Page" + std::to_string(i), ui::Fill());
  pages->content = row->GetComponent<RectTransform>();
  int lefts = 0, rights = 0;
  std::vector<int> turned;
  pages->onSwipeLeft.Add([&] { ++lefts; });
  pages->onSwipeRight.Add([&] { ++rights; });
  pages->onPageChanged.Add([&](int p) { turned.push_back(p); });
  engine.RunFrames(2);
  auto x = [&] { return pages->content->anchoredPosition.x; };
  // A long swipe to the left, a page and a half: one page.
  Drag({1000, 900}, {-620, 900}, 30);
  engine.RunFor(1);
  EXPECT_EQ(pages->currentPage(), 1);
  EXPECT_NEAR(x(), -1080, 0.01f);
  EXPECT_EQ(lefts, 1);
  // A short slow one springs back.
  Drag({700, 900}, {600, 900}, 30);
  engine.RunFor(1);
  EXPECT_EQ(pages->currentPage(), 1);
  EXPECT_NEAR(x(), -1080, 0.01f);
  // A short quick flick turns.
  Drag({700, 900}, {540, 900}, 2);
  engine.RunFor(1);
  EXPECT_EQ(pages->currentPage(), 2);
  // Back to the right, then past the first page: it stays on the first.
  Drag({100, 900}, {900, 900}, 10);
  Drag({100, 900}, {900, 900}, 10);
  engine.RunFor(1);
  EXPECT_EQ(pages->currentPage(), 0);
  Drag({100, 900}, {900, 900}, 10);
  engine.RunFor(1);
  EXPECT_EQ(pages->currentPage(), 0);
  EXPECT_NEAR(x(), 0, 0.01f);
  EXPECT_EQ(rights, 3);
  EXPECT_EQ(turned, (std::vector<int>{1, 2, 1, 0}));
}

TEST_F(WidgetTest, SliderFollowsTheFingerAndProgressDoesNot) {
  GameObject* track = ui::MakeRect(canvas->transform(), "Slider", ui::Centered({800, 60}));
  track->AddComponent<Image>();
  auto* slider = track->AddComponent<Slider>();
  GameObject* fill = ui::MakeRect(track->transform(), "Fill", ui::Fill());
  slider->fillRect = fill->GetComponent<RectTransform>();
  slider->minValue = 0;
  slider->maxValue = 10;
  float last = -1;
  slider->onValueChanged.Add([&](float v) { last = v; });
  engine.Tick();
  // The track runs from x 140 to 940.
  Drag({340, 960}, {740, 960}, 10);
  EXPECT_NEAR(slider->value(), 7.5f, 0.01f);
  EXPECT_NEAR(last, 7.5f, 0.01f);
  EXPECT_NEAR(slider->fillRect->anchorMax.x, 0.75f, 0.001f);
  slider->interactable = false;
  Drag({340, 960}, {200, 960}, 5);
  EXPECT_NEAR(slider->value(), 7.5f, 0.01f);
}

TEST_F(WidgetTest, ToggleGroupKeepsOneOn) {
  auto* group = canvas->AddComponent<ToggleGroup>();
  std::vector<Toggle*> ts;
  for (int i = 0; i < 3; ++i) {
    Image* img = ui::MakeImage(canvas->transform(), "T" + std::to_string(i),
                               ui::At({0.5f, 0.5f}, {0, i * 200.0f}, {100, 100}), Color::White(), true);
    Toggle* t = img->gameObject()->AddComponent<Toggle>();
    t->group = group;
    group->toggles.push_back(t);
    ts.push_back(t);
  }
  ts[0]->SetIsOnWithoutNotify(true);
  engine.Tick();
  engine.input().Tap({540, 960 + 200});
  engine.Tick();
  EXPECT_FALSE(ts[0]->isOn());
  EXPECT_TRUE(ts[1]->isOn());
  // Tapping the one that is on leaves it on.
  engine.input().Tap({540, 960 + 200});
  engine.Tick();
  EXPECT_TRUE(ts[1]->isOn());
}

TEST_F(WidgetTest, PressedButtonsAreTintedWhileTheFingerIsOnThem) {
  Button* b = ui::MakeButton(canvas->transform(), "B", ui::Centered({400, 200}), "");
  engine.Tick();
  EXPECT_EQ(b->CurrentTint(), b->colors.normalColor);
  engine.input().TouchDown(0, {540, 960});
  engine.Tick();
  EXPECT_EQ(b->CurrentTint(), b->colors.pressedColor);
  engine.input().TouchMove(0, {540, 1500});  // slid off
  engine.Tick();
  EXPECT_EQ(b->CurrentTint(), b->colors.normalColor);
  engine.input().TouchUp(0, {540, 1500});
  engine.Tick();
  b->interactable = false;
  EXPECT_EQ(b->CurrentTint(), b->colors.disabledColor);
}

TEST(AnimationCurveTest, HermiteKeysAndPresets) {
  AnimationCurve lin = AnimationCurve::Linear(0, 0, 1, 10);
  EXPECT_NEAR(lin.Evaluate(0.25f), 2.5f, 1e-4f);
  EXPECT_FLOAT_EQ(lin.Evaluate(-1), 0);
  EXPECT_FLOAT_EQ(lin.Evaluate(2), 10);
  AnimationCurve ease = AnimationCurve::EaseInOut(0, 0, 1, 1);
  EXPECT_NEAR(ease.Evaluate(0.5f), 0.5f, 1e-4f);
  EXPECT_LT(ease.Evaluate(0.1f), 0.1f);  // slow start
  EXPECT_GT(ease.Evaluate(0.9f), 0.9f);  // slow end
  AnimationCurve out = AnimationCurve::EaseOut(0, 0, 1, 1);
  EXPECT_GT(out.Evaluate(0.25f), 0.25f);
  EXPECT_NEAR(out.Evaluate(1), 1, 1e-6f);
  // Keys added out of order; a smooth key in the middle.
  AnimationCurve c;
  c.AddKey(1, 0);
  c.AddKey(0, 0);
  c.AddKey(0.5f, 1);
  EXPECT_EQ(c.length(), 3);
  EXPECT_NEAR(c.Evaluate(0.5f), 1, 1e-6f);
  EXPECT_GT(c.Evaluate(0.25f), 0.4f);
  EXPECT_FLOAT_EQ(c.keys()[1].inTangent, 0);  // the peak is flat
}

TEST_F(WidgetTest, AnimatorStatePlaysItsMotionOverTime) {
  GameObject* menu = ui::MakeRect(canvas->transform(), "Menu", ui::Fill());
  auto* anim = menu->AddComponent<Animator>();
  AnimationClip open;
  open.tracks.push_back({"", AnimationTrack::Property::PositionX, AnimationCurve::EaseOut(0, -1080, 0.3f, 0)});
  anim->SetStateClip("OpenMenu", open);
  AnimationClip close;
  close.tracks.push_back({"", AnimationTrack::Property::PositionX, AnimationCurve::EaseOut(0, 0, 0.3f, -1080)});
  anim->SetStateClip("CloseMenu", close);
  auto* rt = menu->GetComponent<RectTransform>();
  anim->Play("OpenMenu");
  EXPECT_FLOAT_EQ(rt->anchoredPosition.x, -1080);
  engine.RunFrames(9);                      // 0.15 s
  EXPECT_GT(rt->anchoredPosition.x, -540);  // eased out: more than half-way at half-time
  EXPECT_LT(rt->anchoredPosition.x, 0);
  engine.RunFor(0.5);
  EXPECT_FLOAT_EQ(rt->anchoredPosition.x, 0);
  EXPECT_FALSE(anim->IsPlaying());
  // Jumping to the end of a state: no motion to see.
  anim->Play("CloseMenu", 1);
  EXPECT_FLOAT_EQ(rt->anchoredPosition.x, -1080);
  EXPECT_EQ(anim->currentState(), "CloseMenu");
}

// The selected element follows the presses: the interactable selectable pressed (through
// its caption too) stays selected after its click until a press lands
// elsewhere; a plain picture, an empty spot or a button that cannot be used selects
// nothing; the dispatcher switched off and a destroyed element leave nothing selected.
TEST_F(WidgetTest, APressedSelectableStaysSelectedUntilAPressLandsElsewhere) {
  Button* a = ui::MakeButton(canvas->transform(), "A", Rect{100, 100, 300, 200}, "A");
  Button* off = ui::MakeButton(canvas->transform(), "Off", Rect{100, 400, 300, 200}, "Off");
  off->interactable = false;
  Toggle* toggle = ui::MakeToggle(canvas->transform(), "T", Rect{100, 700, 300, 200}, false);
  ui::MakeImage(canvas->transform(), "Picture", Rect{100, 1000, 300, 200}, true);
  engine.Tick();
  struct Step {
    const char* press;
    Vector2 at;
    GameObject* selected;
  } steps[] = {
      {"button A", {250, 200}, a->gameObject()},        {"an empty spot", {800, 1600}, nullptr},
      {"button A again", {250, 200}, a->gameObject()},  {"a picture", {250, 1100}, nullptr},
      {"the toggle", {250, 800}, toggle->gameObject()}, {"a button that cannot be used", {250, 500}, nullptr},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.press);
    engine.input().TouchDown(0, s.at);
    engine.Tick();
    EXPECT_EQ(EventSystem::currentSelectedGameObject(), s.selected);
    engine.input().TouchUp(0, s.at);
    engine.Tick();
    EXPECT_EQ(EventSystem::currentSelectedGameObject(), s.selected) << "after the release";
  }
  // The dispatcher switched off (as during a fade) drops the selection.
  engine.input().Tap({250, 200});
  engine.Tick();
  ASSERT_EQ(EventSystem::currentSelectedGameObject(), a->gameObject());
  EventSystem::current()->set_enabled(false);
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), nullptr);
  EventSystem::current()->set_enabled(true);
  // A selected element that is destroyed is no longer selected.
  engine.input().Tap({250, 800});
  engine.Tick();
  ASSERT_EQ(EventSystem::currentSelectedGameObject(), toggle->gameObject());
  Destroy(toggle->gameObject());
  engine.Tick();
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), nullptr);
}

}  // namespace
