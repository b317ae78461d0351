#pragma once
// The audio source of a scene object: plays one clip on the engine's clock. Switching the
// object off silences it at once, as a sound on a hidden object must not go on.
#include <memory>
#include <string>

#include "engine/GameObject.h"
#include "engine/services/AudioClip.h"
#include "engine/services/AudioSource.h"

namespace arstage {

class AudioSourceComponent : public Component {
 public:
  std::shared_ptr<const AudioClip> clip() const { return source_->Clip(); }
  void set_clip(std::shared_ptr<const AudioClip> c) { source_->SetClip(std::move(c)); }
  float volume() const { return source_->Volume(); }
  void set_volume(float v) { source_->SetVolume(v); }
  bool loop() const { return source_->Loop(); }
  void set_loop(bool l) { source_->SetLoop(l); }

  void Play() { source_->Play(); }
  void Stop() { source_->Stop(); }
  void Pause() { source_->Pause(); }
  // Goes on from where it was paused.
  void UnPause() {
    if (source_->IsPaused()) source_->Play();
  }
  bool isPlaying() const { return source_->IsPlaying(); }
  bool isPaused() const { return source_->IsPaused(); }
  double time() const { return source_->Time(); }

  AudioSource& native() { return *source_; }

 protected:
  void Awake() override;
  void Update() override;
  void OnDisable() override { source_->Stop(); }

 private:
  std::unique_ptr<AudioSource> source_ = std::make_unique<AudioSource>();
  bool outputChosen_ = false;
};

}  // namespace arstage
