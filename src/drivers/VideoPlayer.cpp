/*
 * Copies the native player's current picture into one engine texture after each player step and
 * puts that texture on the target renderer's material.
 */
#include "drivers/VideoPlayer.h"

#include "drivers/MediaBridge.h"
#include "engine/Time.h"
#include "engine/UI.h"

namespace arstage {

VideoPlayer::VideoPlayer() : player_(std::make_unique<VideoTexturePlayer>()) {}
VideoPlayer::~VideoPlayer() = default;

void VideoPlayer::Update() {
  // Video keeps real time: the game's time scale does not slow it.
  player_->Update(Time::unscaledDeltaTime());
  TakeFrame();
}

void VideoPlayer::TakeFrame() {
  // An empty picture leaves shownVersion_ as it was, so the same version is still taken once its
  // pixels are there.
  if (player_->TextureVersion() == shownVersion_ || player_->Texture().empty()) return;
  shownVersion_ = player_->TextureVersion();
  if (!texture_) {
    texture_ = std::make_shared<Texture2D>();
    texture_->name = "video";
  }
  texture_->width = player_->TextureWidth();
  texture_->height = player_->TextureHeight();
  texture_->pixels.assign(player_->Texture().begin(), player_->Texture().end());
  ++texture_->version;
  Renderer* target = m_TargetRenderer ? m_TargetRenderer : GetComponent<Renderer>();
  // Set again with every new picture, so a replaced material gets the texture too.
  if (target && target->sharedMaterial) target->sharedMaterial->mainTexture = texture_;
}

}  // namespace arstage
