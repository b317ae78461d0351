// Physics rays, colliders' pointer events, and pointer enter/exit on UI objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Mesh.h"
#include "engine/Physics.h"
#include "engine/SceneManager.h"
#include "engine/UI.h"
#include "engine/UIBuilder.h"
#include "support/Lookup.h"

using namespace arstage;
using arstage::test::Found;

namespace {

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::Clear();
    SceneManager::Register("main", 1, [](Scene&) {});
    SceneManager::SetActiveScene(SceneManager::LoadSceneImmediate("main"));
    Screen::SetResolution(1080, 1920);
  }
  BoxCollider* Box(const std::string& name, Vector3 at, Vector3 scale = {1, 1, 1}) {
    auto* g = GameObject::Create(name);
    g->transform()->localPosition = at;
    g->transform()->localScale = scale;
    return g->AddComponent<BoxCollider>();
  }
  Engine engine;
};

class PointerLog : public Component, public IColliderPointerHandler {
 public:
  std::vector<std::string>* log = nullptr;
  void OnMouseDown() override { log->push_back(name() + ".Down"); }
  void OnMouseUp() override { log->push_back(name() + ".Up"); }
  void OnMouseUpAsButton() override { log->push_back(name() + ".Tap"); }
};

class HoverLog : public Component, public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler {
 public:
  std::vector<std::string>* log = nullptr;
  void OnPointerEnter(const PointerEventData&) override { log->push_back(name() + ".Enter"); }
  void OnPointerExit(const PointerEventData&) override { log->push_back(name() + ".Exit"); }
  void OnPointerDown(const PointerEventData&) override { log->push_back(name() + ".Down"); }
};

}  // namespace

TEST_F(PhysicsTest, RaycastFindsTheNearestActiveColliderInTheMask) {
  Box("Far", {0, 0, 10});
  Box("Near", {0, 0, 5});
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 2}, hit));  // direction need not be unit length
  EXPECT_EQ(hit.collider->gameObject()->name, "Near");
  EXPECT_FLOAT_EQ(hit.distance, 4.5f);
  EXPECT_EQ(hit.point, (Vector3{0, 0, 4.5f}));
  EXPECT_EQ(hit.transform(), hit.collider->transform());

  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 4.0f));  // too short
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, -1}, hit));       // behind
  EXPECT_FALSE(Physics::Raycast({0, 0, 5}, {1, 0, 0}, hit));        // from inside Near, nothing beside it
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 0}, hit));        // no direction

  Found("Near").layer = 8;
  ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, ~(1 << 8)));
  EXPECT_EQ(hit.collider->gameObject()->name, "Far");
  Found("Far").SetActive(false);
  EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, ~(1 << 8)));
}

TEST_F(PhysicsTest, BoxFollowsItsObjectsPoseAndAZeroScaleHidesIt) {
  // A wide, thin board turned by 90 degrees about y, under a scaled and moved parent.
  auto* parent = GameObject::Create("Parent");
  parent->transform()->localPosition = {10, 0, 0};
  parent->transform()->localScale = {2, 2, 2};
  auto* board = GameObject::Create("Board", parent->transform());
  board->transform()->localRotation = Quaternion::Euler(0, 90, 0);
  auto* box = board->AddComponent<BoxCollider>();
  box->size = {4, 1, 0.1f};  // 8 wide in the world, along the world z axis after the turn
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({0, 0, 3}, {1, 0, 0}, hit));
  EXPECT_NEAR(hit.distance, 9.9f, 1e-4f);  // the board's face at x = 10 - 0.05 * 2
  EXPECT_NEAR(hit.point.z, 3, 1e-4f);
  EXPECT_FALSE(Physics::Raycast({0, 0, 4.5f}, {1, 0, 0}, hit));  // beyond its half width of 4
  board->transform()->localScale = {0, 0, 0};                    // content still loading
  EXPECT_FALSE(Physics::Raycast({0, 0, 3}, {1, 0, 0}, hit));
}

TEST_F(PhysicsTest, ABoxAddedToAMeshTakesTheMeshBounds) {
  auto* g = GameObject::Create("Quad");
  g->AddComponent<MeshFilter>()->mesh = MakeBoxMesh({0, 0.5f, 0}, {3, 1, 0});
  auto* fitted = g->AddComponent<BoxCollider>();
  EXPECT_EQ(fitted->center, (Vector3{0, 0.5f, 0}));
  EXPECT_EQ(fitted->size, (Vector3{3, 1, 0}));
  // A thin quad still stops a ray through its plane.
  RaycastHit hit;
  ASSERT_TRUE(Physics::Raycast({1, 0.5f, -3}, {0, 0, 1}, hit));
  EXPECT_FLOAT_EQ(hit.distance, 3);
}

TEST_F(PhysicsTest, CollidersHearPressReleaseAndTapsFromTheMainCamera) {
  std::vector<std::string> log;
  auto* cam = GameObject::Create("Camera");
  cam->tag = "MainCamera";
  cam->AddComponent<Camera>();
  Box("Card", {0, 0, 5})->gameObject()->AddComponent<PointerLog>()->log = &log;
  const Vector2 centre{540, 960}, aside{540, 1800};

  engine.input().Tap(centre);
  engine.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"Card.Down", "Card.Up", "Card.Tap"}));
  log.clear();
  engine.input().TouchDown(0, centre);
  engine.input().TouchUp(0, aside);
  engine.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"Card.Down", "Card.Up"}));  // released elsewhere: no tap
  log.clear();
  engine.input().TouchDown(0, aside);
  engine.input().TouchUp(0, centre);
  engine.Tick();
  EXPECT_TRUE(log.empty());  // pressed elsewhere
  // UI does not shield colliders: a button over the card takes its click and the card still hears it.
  GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  int clicks = 0;
  ui::MakeButton(ui::MakeCanvas("Canvas", 0)->transform(), "Over", Rect{440, 860, 200, 200}, "")->onClick.Add([&] {
    ++clicks;
  });
  engine.input().Tap(centre);
  engine.Tick();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"Card.Down", "Card.Up", "Card.Tap"}));
}

TEST_F(PhysicsTest, PointerEntersAndExitsUIObjectsAsTheFingerMoves) {
  std::vector<std::string> log;
  GameObject::Create("EventSystem")->AddComponent<EventSystem>();
  auto* canvas = ui::MakeCanvas("Canvas", 0);
  auto* a = ui::MakeImage(canvas->transform(), "A", Rect{0, 0, 100, 100});
  a->gameObject()->AddComponent<HoverLog>()->log = &log;
  // A's child takes touches too; moving onto it stays inside A.
  ui::MakeImage(a->transform(), "A child", Rect{50, 0, 50, 50});
  auto* b = ui::MakeImage(canvas->transform(), "B", Rect{200, 0, 100, 100});
  b->gameObject()->AddComponent<HoverLog>()->log = &log;

  engine.input().TouchDown(0, {10, 10});
  engine.Tick();
  engine.input().TouchMove(0, {60, 10});
  engine.Tick();
  engine.input().TouchMove(0, {250, 10});
  engine.Tick();
  engine.input().TouchUp(0, {250, 10});  // lifting is not an exit
  engine.Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"A.Enter", "A.Down", "A.Exit", "B.Enter"}));
}
