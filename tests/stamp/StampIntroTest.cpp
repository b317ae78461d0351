// The stamp intro played as an animated model: placed full screen from the model's bounds,
// shown while its state plays, hidden with the end event when the state ends.
#include <algorithm>
#include <cmath>

#include "drivers/TransformHelper.h"
#include "engine/Camera.h"
#include "engine/Mesh.h"
#include "stamp/StampBehavior.h"
#include "stamp/StampIntroController.h"
#include "support/AppFixture.h"

namespace arstage::test {
namespace {

class StampIntroTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (HasFatalFailure()) return;
    gm->LoadScene(GlobalManager::SCENE_SETTING, false);
    ASSERT_TRUE(ReachScreen(GlobalManager::SCENE_SETTING));
  }
  // A stamp model of the given size with its animator and state hook, under an intro object.
  StampIntroController* MakeIntro(Vector3 size, float stateLength) {
    GameObject* intro = GameObject::Create("StampIntro");
    GameObject* model = GameObject::Create("StampModel", intro->transform());
    model->AddComponent<MeshFilter>()->mesh = MakeBoxMesh({0, 0, 0}, size);
    auto* animator = model->AddComponent<Animator>();
    model->AddComponent<StampBehavior>()->m_StateLength = stateLength;
    model->SetActive(false);
    auto* controller = intro->AddComponent<StampIntroController>();
    controller->m_StampObject = model;
    controller->m_StampAnimation = animator;
    return controller;
  }
};

TEST_F(StampIntroTest, TheIntroStandsFullScreenFittedToItsModel) {
  struct Case {
    Vector3 size;
    Vector3 scale;  // taller than wide: stretched by height over width
  } cases[] = {{{2, 1, 1}, {1, 1, 1}}, {{1, 3, 1}, {3, 1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.y);
    StampIntroController* intro = MakeIntro(c.size, 1);
    engine->Tick();  // its first frame places it
    Camera* cam = Camera::main();
    Matrix4x4 p = cam ? cam->projectionMatrix()
                      : Matrix4x4::Perspective(60, Screen::width() / static_cast<float>(Screen::height()), 0.01f, 1000);
    float a = p[1], b = p[4];
    if (a == 0 && b == 0) a = p[0], b = p[5];
    Bounds bounds;
    const float k = TransformHelper::FitScale3D(intro->m_StampObject, bounds);
    const float width = std::max(bounds.size.x, bounds.size.z);
    Vector3 position;
    Quaternion rotation;
    TransformHelper::SetFullScreenPosition(a, b, 0, FittingType::FitInParent, {180, 0, 90}, c.scale, {0, 0, -90},
                                           k * width * 1.2f, position, rotation);
    EXPECT_LT((intro->transform()->localPosition - position).Magnitude(), 1e-4f);
    EXPECT_GT(std::fabs(Quaternion::Dot(intro->transform()->localRotation, rotation)), 1 - 1e-5f);
    EXPECT_GT(position.z, 0) << "in front of the camera";
    Destroy(intro->gameObject());
    engine->Tick();
  }
}

TEST_F(StampIntroTest, TheModelShowsWhileItsStatePlaysAndTheEndIsRaisedOnce) {
  StampIntroController* intro = MakeIntro({1, 1, 1}, 0.5f);
  int ended = 0;
  intro->OnEndAnimationEvent.Add([&] { ++ended; });
  engine->Tick();
  EXPECT_FALSE(intro->m_StampObject->activeSelf());
  intro->StartAnimation();
  EXPECT_TRUE(intro->m_StampObject->activeSelf());
  EXPECT_EQ(intro->m_StampAnimation->currentState(), StampIntroController::STATE);
  engine->RunFor(0.3);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(intro->m_StampObject->activeSelf());
  engine->RunFor(0.4);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(intro->m_StampObject->activeSelf());
  // Played again: ends again, once.
  intro->StartAnimation();
  engine->RunFor(1);
  EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace arstage::test
