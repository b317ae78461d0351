#include "capture/CameraScreenshotTaker.h"

#include "drivers/render/SceneRenderer.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/services/RenderToTexture.h"

namespace arstage {

void CameraScreenshotTaker::OnEnable() {
  render_ = Subscription(Engine::Current()->onRender(), [this] { OnPostRender(); });
}

void CameraScreenshotTaker::OnDisable() { render_.Reset(); }

bool CameraScreenshotTaker::Render(Texture2D& out, std::string* error) {
  auto& services = Engine::Current()->services();
  auto service = services.Get<IRenderToTexture>();
  // The view of this run draws the picture; only without one does this camera draw it.
  if (service && service != ownService_) return service->RenderToTexture(out, error);
  if (!ownRenderer_) {
    GameObject* g = GameObject::Create("ScreenshotRenderer", transform());
    ownRenderer_ = g->AddComponent<SceneRenderer>();
    ownService_ = services.Get<IRenderToTexture>();  // the renderer offers itself
  }
  Camera* camera = GetComponent<Camera>();
  ownRenderer_->m_Camera = camera && camera->isActiveAndEnabled() ? camera : nullptr;
  ownRenderer_->m_ContentRoot = m_ContentRoot;
  const bool drawn = ownRenderer_->RenderToTexture(out, error);
  // The screen's objects go with the screen: nothing of it is kept for a later render.
  ownRenderer_->m_Camera = nullptr;
  ownRenderer_->m_ContentRoot = nullptr;
  return drawn;
}

void CameraScreenshotTaker::OnPostRender() {
  if (!NeedScreenshot_) return;
  Debug::Log("Taking Screenshot!");
  std::shared_ptr<Texture2D> target = BlitTexture_ ? BlitTexture_ : std::make_shared<Texture2D>();
  std::string error;
  const bool drawn = Render(*target, &error);
  if (!drawn || target->width <= 0 || target->height <= 0) {
    NeedScreenshot_ = false;
    if (error.empty()) error = "the frame is empty";
    Debug::LogError("The screenshot cannot be taken: " + error);
    OnScreenshotFailed.Raise(error);
    return;
  }
  // The picture is opaque: what the user saw, whatever the frame's alpha held.
  auto shot = std::make_shared<Texture2D>();
  shot->width = target->width;
  shot->height = target->height;
  shot->pixels = target->pixels;
  for (size_t i = 3; i < shot->pixels.size(); i += 4) shot->pixels[i] = 255;
  shot->name = "Screenshot";
  ++shot->version;
  if (BlitTexture_) {
    BlitTexture_->pixels.clear();
    BlitTexture_->pixels.shrink_to_fit();
  }
  OnScreenshotTaken.Raise(shot);
  NeedScreenshot_ = false;
}

}  // namespace arstage
