#include "drivers/AudioSourceComponent.h"

#include "engine/Engine.h"
#include "engine/Services.h"
#include "engine/Time.h"

namespace arstage {

void AudioSourceComponent::Awake() {
  if (outputChosen_) return;
  outputChosen_ = true;
  Engine* engine = Engine::Current();
  auto output = engine ? engine->services().Get<AudioOutput>() : nullptr;
  if (!output) return;
  // Keep what was set before the object first woke.
  auto replacement = std::make_unique<AudioSource>(output);
  replacement->SetClip(source_->Clip());
  replacement->SetVolume(source_->Volume());
  replacement->SetLoop(source_->Loop());
  source_ = std::move(replacement);
}

void AudioSourceComponent::Update() {
  // Sounds follow real playing time, not the game's time scale.
  source_->Update(Time::unscaledDeltaTime());
}

}  // namespace arstage
