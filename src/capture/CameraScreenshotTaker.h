#pragma once
// On the AR camera: after the frame is drawn, grabs it once when asked, the camera picture
// with the content over it, as the renderer of this run draws it (the player's view, or a
// scene renderer of its own where the run has none).
#include <memory>
#include <string>

#include "engine/Event.h"
#include "engine/UI.h"

namespace arstage {

class IRenderToTexture;
class SceneRenderer;

class CameraScreenshotTaker : public Component {
 public:
  // The render target of the extra render (may be absent: a fresh one is used).
  std::shared_ptr<Texture2D> BlitTexture_;
  bool NeedScreenshot_ = false;
  // What the camera shows besides its picture (the screen's content root; null: every
  // loaded scene). Camera screens set it while they are open; the screen's own buttons are
  // not in the picture.
  Transform* m_ContentRoot = nullptr;
  Event<const std::shared_ptr<Texture2D>&> OnScreenshotTaken;
  // When nothing could be drawn: the reason. No black picture is handed on instead.
  Event<const std::string&> OnScreenshotFailed;

  void TakeScreenshot() { NeedScreenshot_ = true; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  void OnPostRender();
  bool Render(Texture2D& out, std::string* error);
  Subscription render_;
  SceneRenderer* ownRenderer_ = nullptr;
  std::shared_ptr<IRenderToTexture> ownService_;
};

}  // namespace arstage
