/*
 * Draws the scene into an offscreen GL target and offers the result as the engine's
 * render-to-texture service. RenderFrame makes or resizes the target, fetches the background, has
 * the builder fill list_, frees dead GPU copies and draws; RenderToTexture adds the read-back.
 * OnEnable registers the service and the render step, and OnDisable takes both back. Failures are
 * returned as false, with the reason in error when the caller passes one.
 */
#include "drivers/render/SceneRenderer.h"

#include "drivers/MediaBridge.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/UI.h"
#include "engine/services/TrackerService.h"
#include "platform/render/GlRenderer.h"

namespace arstage {

namespace {
// Others may hold the service longer than the component lives, so the back pointer is nulled on
// disable and destruction; later calls then fail with an error instead of reaching a dead object.
class Service : public IRenderToTexture {
 public:
  explicit Service(SceneRenderer* r) : renderer(r) {}
  bool RenderToTexture(Texture2D& out, std::string* error) override {
    if (!renderer) {
      if (error) *error = "No scene renderer";
      return false;
    }
    return renderer->RenderToTexture(out, error);
  }
  SceneRenderer* renderer;
};
}  // namespace

bool RenderSceneToTexture(Texture2D& out, std::string* error) {
  Engine* engine = Engine::Current();
  auto service = engine ? engine->services().Get<IRenderToTexture>() : nullptr;
  if (!service) {
    if (error) *error = "No scene renderer in this run";
    return false;
  }
  return service->RenderToTexture(out, error);
}

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
  if (service_) static_cast<Service*>(service_.get())->renderer = nullptr;
}

void SceneRenderer::OnEnable() {
  service_ = std::make_shared<Service>(this);
  if (Engine* engine = Engine::Current()) {
    engine->services().Set<IRenderToTexture>(service_);
    renderSub_ = Subscription(engine->onRender(), [this] {
      if (!m_RenderEveryFrame) return;
      std::string error;
      // A failed frame switches drawing in every frame off until someone sets the flag again.
      if (!RenderFrame(&error)) m_RenderEveryFrame = false;  // said once in the log
    });
  }
}

void SceneRenderer::OnDisable() {
  if (Engine* engine = Engine::Current()) {
    auto& services = engine->services();
    // Another renderer may have registered since, and its service must stay.
    if (services.Get<IRenderToTexture>() == service_) services.Reset<IRenderToTexture>();
  }
  renderSub_.Reset();
  if (service_) static_cast<Service*>(service_.get())->renderer = nullptr;
  service_.reset();
}

bool SceneRenderer::EnsureTarget(int width, int height, std::string* error) {
  if (!target_) {
    // A failed creation is remembered: later calls get the same reason without another try or log
    // entry.
    if (!targetError_.empty()) {
      if (error) *error = targetError_;
      return false;
    }
    std::string why;
    target_ = GlRenderer::CreateOffscreen(width, height, &why);
    if (!target_) {
      targetError_ = "No offscreen rendering here: " + why;
      Debug::LogError(targetError_);
      if (error) *error = targetError_;
      return false;
    }
  }
  if ((target_->Width() != width || target_->Height() != height) && !target_->Resize(width, height)) {
    if (error) *error = "Cannot resize the render target to " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  return true;
}

bool SceneRenderer::TakeBackground(SceneDrawList::Background& bg) {
  if (m_Background) {
    const Texture2D& t = *m_Background;
    // Returning early leaves bg empty, and the frame is then drawn without a camera picture.
    if (t.width <= 0 || t.height <= 0 || t.pixels.size() < static_cast<size_t>(t.width) * t.height * 4) return false;
    bg = {t.pixels.data(), t.width, t.height, t.version + 1};
    return true;
  }
  Engine* engine = Engine::Current();
  auto tracker = engine ? engine->services().Get<TrackerService>() : nullptr;
  CameraTexture picture;
  if (!tracker || !tracker->GetCameraTexture(picture) || picture.width <= 0 || picture.height <= 0) return false;
  // Kept in a member because bg only points at the rows, which must outlive this call until Render
  // is done.
  backgroundRows_ = std::move(picture.rgba);
  backgroundFrame_ = picture.frame;
  bg = {backgroundRows_.data(), picture.width, picture.height, backgroundFrame_};
  return true;
}

bool SceneRenderer::RenderFrame(std::string* error) {
  int w = m_Width > 0 ? m_Width : Screen::width();
  int h = m_Height > 0 ? m_Height : Screen::height();
  if (w <= 0 || h <= 0) {
    if (error) *error = "Nothing to render into";
    return false;
  }
  if (!EnsureTarget(w, h, error)) return false;
  SceneDrawList::Background bg;
  TakeBackground(bg);
  const Camera* camera = m_Camera ? m_Camera : Camera::main();
  builder_.Build(camera, m_ContentRoot, w, h, bg, list_);
  // The ids come from the build just made, so they are taken after Build and freed before the new
  // list is drawn.
  for (uint64_t id : builder_.TakeReleasedTextures()) target_->ReleaseTexture(id);
  for (uint64_t id : builder_.TakeReleasedMeshes()) target_->ReleaseMesh(id);
  if (!target_->Render(list_)) {
    if (error) *error = "The frame could not be drawn";
    return false;
  }
  return true;
}

bool SceneRenderer::ReadPixels(std::vector<uint8_t>& rgba) { return target_ && target_->ReadPixels(rgba); }

bool SceneRenderer::RenderToTexture(Texture2D& out, std::string* error) {
  if (!RenderFrame(error)) return false;
  // The size and version of out change only after a successful read, so a failure does not
  // announce a new picture.
  if (!target_->ReadPixels(out.pixels)) {
    if (error) *error = "The frame could not be read back";
    return false;
  }
  out.width = target_->Width();
  out.height = target_->Height();
  ++out.version;
  return true;
}

// Before the first render both are unset and the text is empty; after a failed creation it is the
// reason.
std::string SceneRenderer::Describe() const { return target_ ? target_->Describe() : targetError_; }

}  // namespace arstage
