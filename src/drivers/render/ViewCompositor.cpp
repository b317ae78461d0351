#include "drivers/render/ViewCompositor.h"

#include <algorithm>
#include <cmath>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/GameObject.h"
#include "engine/Services.h"
#include "engine/UI.h"

namespace arstage {

namespace {
ViewCompositor* g_current = nullptr;
constexpr float kPi = 3.14159265358979f;

// The tracker camera while a camera screen has it on; null on other screens.
Camera* OpenTrackerCamera() {
  auto* tracker = FindObjectOfType<TrackerCameraBehaviour>(false);
  if (!tracker || !tracker->isActiveAndEnabled()) return nullptr;
  auto* camera = tracker->gameObject()->GetComponent<Camera>();
  return camera ? camera : Camera::main();
}
}  // namespace

ViewCompositor::ViewCompositor() : previous_(g_current) { g_current = this; }

ViewCompositor::~ViewCompositor() {
  if (g_current == this) g_current = previous_;
}

ViewCompositor* ViewCompositor::Current() { return g_current; }

uint64_t ViewCompositor::AddLayer(int order, Layer layer) {
  const uint64_t id = nextId_++;
  Entry e{id, std::max(order, kContentLayer + 1), std::move(layer)};
  auto at =
      std::upper_bound(layers_.begin(), layers_.end(), e.order, [](int o, const Entry& x) { return o < x.order; });
  layers_.insert(at, std::move(e));
  return id;
}

void ViewCompositor::RemoveLayer(uint64_t id) {
  layers_.erase(std::remove_if(layers_.begin(), layers_.end(), [&](const Entry& e) { return e.id == id; }),
                layers_.end());
}

Matrix4x4 ViewCompositor::PictureProjection(int pictureW, int pictureH, int viewW, int viewH, float horizontalFovDeg,
                                            float zNear, float zFar) {
  // Square pixels: tan of the half angles over the whole picture.
  const float tanX = std::tan(horizontalFovDeg * kPi / 360.0f);
  const float tanY = tanX * static_cast<float>(pictureH) / static_cast<float>(pictureW);
  // The view shows the middle of the picture that has the view's proportions.
  const float pictureAspect = static_cast<float>(pictureW) / static_cast<float>(pictureH);
  const float viewAspect = static_cast<float>(viewW) / static_cast<float>(viewH);
  float keepX = 1, keepY = 1;
  if (pictureAspect > viewAspect)
    keepX = viewAspect / pictureAspect;
  else
    keepY = pictureAspect / viewAspect;
  const float fovY = 2.0f * std::atan(tanY * keepY) * 180.0f / kPi;
  return Matrix4x4::Perspective(fovY, (tanX * keepX) / (tanY * keepY), zNear, zFar);
}

void ViewCompositor::Compose(int width, int height, DrawList& list, ViewFrame& frame) {
  frame = ViewFrame{};
  frame.width = width;
  frame.height = height;
  frame.screenToViewX = Screen::width() > 0 ? static_cast<float>(width) / Screen::width() : 1;
  frame.screenToViewY = Screen::height() > 0 ? static_cast<float>(height) / Screen::height() : 1;

  // 1. The camera picture, while a camera screen is open.
  Camera* trackerCamera = OpenTrackerCamera();
  SceneDrawList::Background background;
  frame.cameraScreen = trackerCamera != nullptr;
  if (trackerCamera) {
    Engine* engine = Engine::Current();
    auto tracker = engine ? engine->services().Get<TrackerService>() : nullptr;
    if (tracker && tracker->GetCameraTexture(picture_) && picture_.width > 0 && picture_.height > 0 &&
        picture_.rgba.size() >= static_cast<size_t>(picture_.width) * picture_.height * 4) {
      background = {picture_.rgba.data(), picture_.width, picture_.height, picture_.frame};
      frame.cameraPicture = true;
      frame.cameraFrame = picture_.sourceFrame;
      frame.pictureWidth = picture_.width;
      frame.pictureHeight = picture_.height;
    }
  }

  // 2. The content, seen from the tracker camera on camera screens.
  builder_.SetPanelsOnlyInContent(true);
  const Camera* camera = trackerCamera ? trackerCamera : Camera::main();
  builder_.Build(camera, nullptr, width, height, background, list);
  if (frame.cameraPicture) {
    // Prints seen from farther than the camera's far plane still show their content.
    const float zNear = camera ? camera->nearClipPlane : 0.01f;
    const float zFar = std::max(camera ? camera->farClipPlane : 1000.0f, 10000.0f);
    list.projection =
        PictureProjection(picture_.width, picture_.height, width, height, kTrackerHorizontalFov, zNear, zFar);
  }

  // 3. The layers others add.
  for (const Entry& e : layers_) e.layer(frame, list);
}

}  // namespace arstage
