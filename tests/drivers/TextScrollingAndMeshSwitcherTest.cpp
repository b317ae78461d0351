// The scrolling caption and the mesh switcher.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/MeshSwitcher.h"
#include "drivers/TextScrollingController.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/UIBuilder.h"

using namespace arstage;

namespace {

// Checks a caption that scrolls only when it is wider than its strip, and a switcher that puts one
// of several meshes on a target filter. The caption tests add the controller through Make, let the
// engine tick, and read the strip's local x as the scroll offset. The switcher test needs no
// ticks: it calls SwitchMesh directly and compares the target's mesh and the index.
class TextScrollingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    GameObject* canvas = ui::MakeCanvas("Canvas", 0);
    strip = ui::MakeImage(canvas->transform(), "Strip", Rect{100, 100, 300, 40}, false);
    caption = ui::MakeText(strip->transform(), "Caption", "", Rect{100, 100, 0, 40});
    caption->fontSize = 20;  // 10 units per Latin character
  }
  // The references are set after AddComponent but before the engine ticks, so the controller's
  // first frame finds both in place.
  TextScrollingController* Make(const std::string& text) {
    caption->text = text;
    auto* c = strip->gameObject()->AddComponent<TextScrollingController>();
    c->m_ParentRect = strip;
    c->m_TextToScroll = caption;
    return c;
  }
  Engine engine;
  Image* strip = nullptr;
  Text* caption = nullptr;
};

TEST_F(TextScrollingTest, ANarrowCaptionStaysStill) {
  auto* c = Make("Short");  // 50 wide in a 300 strip
  engine.RunFor(3);
  EXPECT_FALSE(c->m_IsRunning);
  EXPECT_EQ(c->m_TextClone, nullptr);
  EXPECT_EQ(caption->text, "Short");
  EXPECT_FLOAT_EQ(strip->transform()->localPosition.x, 0);
}

TEST_F(TextScrollingTest, AWideCaptionWaitsTwoSecondsThenScrollsAndWraps) {
  auto* c = Make(std::string(40, 'x'));  // 400 wide
  engine.Tick();
  ASSERT_TRUE(c->m_IsRunning);
  ASSERT_NE(c->m_TextClone, nullptr);
  // The controller adds a trailing space as a gap and sets the clone at the caption's right edge,
  // so the two read as one endless line.
  EXPECT_EQ(caption->text.back(), ' ');
  EXPECT_EQ(c->m_TextClone->text, caption->text);
  EXPECT_FLOAT_EQ(c->m_TextClone->rect.x, caption->rect.x + caption->rect.width);
  engine.RunFor(1.5);
  EXPECT_FLOAT_EQ(strip->transform()->localPosition.x, 0);
  // 3 s in total, past the two-second wait, so the strip has to have moved left.
  engine.RunFor(1.5);
  float x = strip->transform()->localPosition.x;
  EXPECT_LT(x, 0);
  // 10 units per fixed step of 0.02 s per frame; it wraps every width.
  float width = c->Width();
  EXPECT_GT(width, 400);
  for (int i = 0; i < 400; ++i) {
    engine.Tick();
    float now = strip->transform()->localPosition.x;
    EXPECT_LE(now, 0);
    // The offset stays in (-width, 0]: it has to wrap before a full width is reached.
    EXPECT_GT(now, -width);
  }
  // A new text measures again: back to waiting.
  c->ChangeText("Tiny");
  // ChangeText stops the scroll at once; no tick is run before these checks.
  EXPECT_FALSE(c->m_IsRunning);
  // The reset offset is a tiny positive value, not 0, and the tolerance is tight enough to tell
  // them apart.
  EXPECT_NEAR(strip->transform()->localPosition.x, 0.00001f, 1e-7);
  EXPECT_FALSE(c->m_TextClone->gameObject()->activeSelf());
}

TEST(MeshSwitcherTest, StepsWithWrapAroundAndByIndex) {
  Engine engine;
  SceneManager::Register("main", 1, [](Scene&) {});
  SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
  GameObject* g = GameObject::Create("Switcher");
  auto* s = g->AddComponent<MeshSwitcher>();
  // Instance is set by AddComponent itself, without a tick.
  EXPECT_EQ(MeshSwitcher::Instance, s);
  s->SwitchMesh(true);  // nothing set: nothing happens
  auto* target = GameObject::Create("Target")->AddComponent<MeshFilter>();
  std::vector<std::shared_ptr<Mesh>> meshes;
  for (int i = 0; i < 3; ++i) {
    auto* f = GameObject::Create("M" + std::to_string(i))->AddComponent<MeshFilter>();
    f->mesh = MakeBoxMesh({0, 0, 0}, {1, 1, 1}, "m" + std::to_string(i));
    meshes.push_back(f->mesh);
    s->m_Meshes.push_back(f);
  }
  s->m_MeshFiltTarget = target;
  // The index starts at 0 and the earlier call on an empty list did not move it, so the first step
  // forward lands on mesh 1.
  s->SwitchMesh(true);
  EXPECT_EQ(target->mesh, meshes[1]);
  s->SwitchMesh(true);
  // Forward from 1 to 2, then past the last mesh back to 0.
  s->SwitchMesh(true);
  EXPECT_EQ(s->Index(), 0);
  EXPECT_EQ(target->mesh, meshes[0]);
  // Backward from 0 wraps to the last index, 2.
  s->SwitchMesh(false);
  EXPECT_EQ(s->Index(), 2);
  EXPECT_EQ(target->mesh, meshes[2]);
  // An int argument picks a mesh directly and leaves the stepping index at 2.
  s->SwitchMesh(1);
  EXPECT_EQ(target->mesh, meshes[1]);
  EXPECT_EQ(s->Index(), 2);
  // With three meshes the valid indices are 0 to 2, so 3 is the first to throw.
  EXPECT_THROW(s->SwitchMesh(3), std::out_of_range);
}

}  // namespace
