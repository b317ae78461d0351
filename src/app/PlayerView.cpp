/*
 * Draws the view on each engine render step and turns the drawn frames into captures and video.
 * Start creates the renderer, opens the outputs and then subscribes OnRender, which draws, picks
 * at most one capture reason and feeds the recorder. Captures, recording and ReadPixels share
 * pixels_, with pixelsRead_ telling whether it holds the last drawn view. The first error met
 * while running is kept in error_, and Finish closes the recording.
 */
#include "app/PlayerView.h"

#include "engine/Debug.h"
#include "engine/Engine.h"
#include "engine/SceneManager.h"
#include "engine/Services.h"
#include "engine/ShownContent.h"
#include "engine/Time.h"
#include "engine/UI.h"
#include "engine/services/RenderToTexture.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/VideoRecorder.h"
#include "shell/GlobalManager.h"

namespace arstage {

namespace {
// The capture screen's "render to texture" goes through the view, so a user's capture is
// the view as shown and is written with the other captures.
class ViewCaptureService : public IRenderToTexture {
 public:
  explicit ViewCaptureService(PlayerView* shown) : view(shown) {}
  bool RenderToTexture(Texture2D& out, std::string* error) override {
    if (!view) {
      if (error) *error = "No view";
      return false;
    }
    return view->UserCapture(out, error);
  }
  // Not owned. The view's destructor sets it to null, since someone may still hold the service
  // after the view is gone.
  PlayerView* view;
};
}  // namespace

PlayerView::PlayerView(Engine& engine) : engine_(engine) {}

PlayerView::~PlayerView() {
  // The callback holds this, so it must be gone before the members are; the id is still 0 if Start
  // did not get as far as subscribing.
  if (renderSub_) engine_.onRender().Remove(renderSub_);
  if (captureService_) {
    static_cast<ViewCaptureService*>(captureService_.get())->view = nullptr;
    auto& services = engine_.services();
    // A service that someone else has registered in the meantime is left in place.
    if (services.Get<IRenderToTexture>() == captureService_) services.Reset<IRenderToTexture>();
  }
}

bool PlayerView::Start(const PlayerViewOptions& options, std::string* error) {
  options_ = options;
  std::string why;
  renderer_ = options.present ? GlRenderer::CreateWindowed("ARStage Player", options.width, options.height, &why)
                              : GlRenderer::CreateOffscreen(options.width, options.height, &why);
  if (!renderer_) {
    if (error) *error = (options.present ? "no view to draw in here: " : "no offscreen rendering here: ") + why;
    return false;
  }
  if (!options.captureDir.empty() && !captures_.Open(options.captureDir, error)) return false;
  if (!options.recordPath.empty()) {
    recorder_ = std::make_unique<VideoRecorder>();
    if (!recorder_->Open(options.recordPath, options.width, options.height, options.framesPerSecond, error))
      return false;
  }
  Debug::Log("View: " + std::to_string(options.width) + "x" + std::to_string(options.height) + " on " +
             renderer_->Describe());
  // The hooks come last, so a Start that fails above leaves nothing registered with the engine.
  renderSub_ = engine_.onRender().Add([this] { OnRender(); });
  captureService_ = std::make_shared<ViewCaptureService>(this);
  engine_.services().Set<IRenderToTexture>(captureService_);
  return true;
}

// With no open recording this returns true; a frame that failed earlier is reported by Error()
// instead.
bool PlayerView::Finish(std::string* error) {
  bool ok = true;
  if (recorder_ && recorder_->IsOpen()) {
    ok = recorder_->Close(error);
    if (ok)
      Debug::Log("View: recording of " + std::to_string(recorder_->Frames()) + " frames in " + options_.recordPath);
  }
  if (captures_.IsOpen()) Debug::Log("View: " + std::to_string(captures_.Count()) + " captures in " + captures_.Dir());
  return ok;
}

bool PlayerView::Resize(int width, int height, std::string* error) {
  if (!renderer_) {
    if (error) *error = "no view";
    return false;
  }
  if (recorder_ && recorder_->IsOpen()) {
    if (error) *error = "the recording keeps its size";
    return false;
  }
  if (!renderer_->Resize(width, height)) {
    if (error) *error = "the renderer cannot take " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  // Changed only after the renderer has accepted the size, so the two stay equal on failure. The
  // cached pixels still have the old size and must not be used with the new one.
  options_.width = width;
  options_.height = height;
  pixelsRead_ = false;
  return true;
}

int64_t PlayerView::RecordedFrames() const { return recorder_ ? recorder_->Frames() : 0; }

std::string PlayerView::CurrentScene() const {
  if (auto* gm = GlobalManager::Instance) return gm->GetCurrentScene();
  Scene* s = SceneManager::GetActiveScene();
  return s ? s->name() : std::string();
}

bool PlayerView::DrawFrame() {
  if (!renderer_) return false;
  compositor_.Compose(options_.width, options_.height, list_, frame_);
  for (uint64_t id : compositor_.TakeReleasedTextures()) renderer_->ReleaseTexture(id);
  for (uint64_t id : compositor_.TakeReleasedMeshes()) renderer_->ReleaseMesh(id);
  // Cleared before drawing, so that after a failed draw the previous picture does not pass for the
  // current one.
  pixelsRead_ = false;
  if (!renderer_->Render(list_)) return false;
  // The UI over the camera picture and the content, into the same frame.
  return ui_.DrawCurrentUi(options_.width, options_.height);
}

void PlayerView::FinishDrawing() {
  if (renderer_) renderer_->Finish();
}

// Reads back from GL at most once per drawn view; later callers in the same frame reuse pixels_.
bool PlayerView::NeedPixels() {
  if (pixelsRead_) return true;
  if (!renderer_ || !renderer_->ReadPixels(pixels_)) return false;
  pixelsRead_ = true;
  return true;
}

bool PlayerView::ReadPixels(std::vector<uint8_t>& rgba) {
  if (!NeedPixels()) return false;
  rgba = pixels_;
  return true;
}

bool PlayerView::Capture(const std::string& reason) {
  // With captures off there is nothing to do, which counts as success.
  if (!captures_.IsOpen()) return true;
  if (!NeedPixels()) return false;
  CaptureRecord r;
  r.frame = Time::frameCount();
  r.cameraFrame = frame_.cameraPicture ? frame_.cameraFrame : -1;
  r.scene = CurrentScene();
  r.reason = reason;
  r.shown = ShownContents::All();
  std::string why;
  if (!captures_.Write(pixels_.data(), options_.width, options_.height, r, &why)) {
    if (error_.empty()) error_ = why;
    Debug::LogError("View: " + why);
    return false;
  }
  return true;
}

void PlayerView::OnRender() {
  if (!DrawFrame()) {
    if (error_.empty()) error_ = "the view could not be drawn";
    return;
  }
  if (options_.present) renderer_->Present();
  // The reasons of this frame, the first one naming the picture.
  std::set<std::string> shownNow;
  bool firstShown = false;
  for (const ShownContent& s : ShownContents::All()) {
    shownNow.insert(s.content);
    if (!shownBefore_.count(s.content)) firstShown = true;
  }
  // Replaced, not merged: a content that goes away and comes back counts as first shown again.
  shownBefore_ = std::move(shownNow);
  bool sceneChanged = false;
  auto* gm = GlobalManager::Instance;
  // lastScene_ is left alone during loading, so the change is noticed on the first frame after it.
  if (!(gm && gm->IsLoading())) {
    std::string scene = CurrentScene();
    if (!scene.empty() && scene != lastScene_) {
      lastScene_ = scene;
      sceneChanged = true;
    }
  }
  const long frame = Time::frameCount();
  // With captureEvery 30, frames 30, 60 and 90 qualify. The test for above 0 comes first and also
  // guards the modulo.
  const bool every = options_.captureEvery > 0 && frame_.cameraScreen && frame % options_.captureEvery == 0;
  // When "shown" wins, a scene change in the same frame is already noted in lastScene_, so no
  // "scene" picture follows later.
  if (firstShown)
    Capture("shown");
  else if (sceneChanged)
    Capture("scene");
  else if (every)
    Capture("every");

  if (recorder_ && recorder_->IsOpen() && NeedPixels()) {
    std::string why;
    if (!recorder_->AddFrame(pixels_.data(), &why)) {
      if (error_.empty()) error_ = why;
      Debug::LogError("View: " + why);
      // Closed so that later frames are not tried; the cause is already in error_, so none is
      // asked for here.
      recorder_->Close(nullptr);
    }
  }
}

bool PlayerView::UserCapture(Texture2D& out, std::string* error) {
  if (!DrawFrame() || !NeedPixels()) {
    if (error) *error = "The view could not be drawn";
    return false;
  }
  // The result is ignored on purpose: if the PNG cannot be written, the user still gets the
  // picture, and the failure is logged. If this frame already has a capture, no second file is
  // made.
  Capture("capture");
  out.width = options_.width;
  out.height = options_.height;
  out.pixels = pixels_;
  ++out.version;
  return true;
}

}  // namespace arstage
