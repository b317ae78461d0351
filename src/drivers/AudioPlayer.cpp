/*
 * Ramps an audio source's volume frame by frame in two coroutines; Play and Stop each cancel both
 * ramps first, so a rise and a fall never pull on the volume together.
 */
#include "drivers/AudioPlayer.h"

#include "engine/Time.h"

namespace arstage {

void AudioPlayer::StopFades() {
  if (fadeIn_) StopRoutine(fadeIn_);
  if (fadeOut_) StopRoutine(fadeOut_);
  fadeIn_ = fadeOut_ = 0;
}

void AudioPlayer::Play() {
  StopFades();
  fadeIn_ = StartRoutine(FadeIn());
}

void AudioPlayer::Stop() {
  StopFades();
  fadeOut_ = StartRoutine(FadeOut());
}

Routine AudioPlayer::FadeIn() {
  AudioSourceComponent* source = Source();
  if (!source) co_return;
  source->set_volume(0);
  source->Play();
  while (source->volume() < 1) {
    // With the default 0.25 this adds 0.8 per second, so the rise takes about 1.25 s.
    source->set_volume(source->volume() + 0.2f * Time::deltaTime() / m_FadeInDuration);
    co_await NextFrame();
  }
  source->set_volume(1);
}

Routine AudioPlayer::FadeOut() {
  AudioSourceComponent* source = Source();
  if (!source) co_return;
  const float from = source->volume();
  while (source->volume() > 0) {
    source->set_volume(source->volume() - from * Time::deltaTime() / m_FadeOutDuration);
    co_await NextFrame();
  }
}

}  // namespace arstage
