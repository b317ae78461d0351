#pragma once
// Draws the engine's scene offscreen through the GL renderer and reads the frame back: the
// "render to texture" that capture uses. The camera picture comes from the tracker service
// (or a fixed picture), the content from under the content root, drawn with the camera's
// projection (the tracker camera's, when it supplies its own).
//
// GL is made on first use, on the main thread. Where there is no GL (no EGL display), every
// render fails with the reason and nothing else changes.
#include <memory>
#include <string>
#include <vector>

#include "drivers/render/SceneDrawList.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/services/RenderToTexture.h"

namespace arstage {

class Camera;
class GlRenderer;
struct Texture2D;

// Through the current engine's service.
bool RenderSceneToTexture(Texture2D& out, std::string* error = nullptr);

class SceneRenderer : public Component {
 public:
  SceneRenderer();
  ~SceneRenderer() override;

  Camera* m_Camera = nullptr;          // null: the main camera
  Transform* m_ContentRoot = nullptr;  // null: every loaded scene
  int m_Width = 0, m_Height = 0;       // 0: the screen's size
  // A fixed camera picture; null: the tracker service's current camera picture.
  std::shared_ptr<Texture2D> m_Background;
  // Draw in the engine's render step of every frame (a window or a recording); off, the
  // scene is drawn only when asked.
  bool m_RenderEveryFrame = false;

  // Draws one frame.
  bool RenderFrame(std::string* error = nullptr);
  // Draws one frame and reads it back.
  bool RenderToTexture(Texture2D& out, std::string* error = nullptr);
  // The last frame's pixels, rows top to bottom (after RenderFrame, on demand).
  bool ReadPixels(std::vector<uint8_t>& rgba);
  const DrawList& LastDrawList() const { return list_; }
  std::string Describe() const;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  bool EnsureTarget(int width, int height, std::string* error);
  bool TakeBackground(SceneDrawList::Background& bg);

  SceneDrawList builder_;
  DrawList list_;
  std::unique_ptr<GlRenderer> target_;
  std::string targetError_;
  std::vector<uint8_t> backgroundRows_;
  uint64_t backgroundFrame_ = 0;
  Subscription renderSub_;
  std::shared_ptr<IRenderToTexture> service_;
};

}  // namespace arstage
