#pragma once
// The video texture player of a scene object: plays a local video file into a texture that
// the renderer's material shows. The native player runs on the engine's frame time and
// raises its events from this component's frame step, on the main thread.
#include <memory>

#include "engine/GameObject.h"
#include "engine/Mesh.h"
#include "engine/services/VideoTexturePlayer.h"

namespace arstage {

struct Texture2D;

class VideoPlayer : public Component {
 public:
  VideoPlayer();
  ~VideoPlayer() override;

  // The renderer whose material receives the pictures; the one on this object by default.
  Renderer* m_TargetRenderer = nullptr;

  VideoTexturePlayer& native() { return *player_; }
  const VideoTexturePlayer& native() const { return *player_; }
  VideoState state() const { return player_->State(); }
  bool isPlaying() const { return player_->IsPlaying(); }
  void Play() { player_->Play(); }
  void Pause() { player_->Pause(); }
  void Stop() { player_->Stop(); }

  // The picture shown now; null before the first.
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }

 protected:
  void Update() override;

 private:
  void TakeFrame();
  std::unique_ptr<VideoTexturePlayer> player_;
  std::shared_ptr<Texture2D> texture_;
  uint64_t shownVersion_ = 0;
};

}  // namespace arstage
