#pragma once
// Fades the volume of the audio source on its own object: in when playback starts, out when
// it is asked to stop (the source is left playing, silent).
#include "drivers/AudioSourceComponent.h"
#include "engine/GameObject.h"
#include "shell/Singleton.h"

namespace arstage {

class AudioPlayer : public Component {
 public:
  float m_FadeInDuration = 0.25f;
  float m_FadeOutDuration = 1.5f;

  // Volume 0, start the source, then up to 1 (0.2 / m_FadeInDuration per second).
  void Play();
  // Down from the current volume to 0 over m_FadeOutDuration.
  void Stop();

  AudioSourceComponent* Source() const { return GetComponent<AudioSourceComponent>(); }

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  Routine FadeIn();
  Routine FadeOut();
  void StopFades();
  RoutineHandle fadeIn_ = 0, fadeOut_ = 0;
};

// Holds the player of the marker sound; the scenes bind its operations to controls. On
// purpose, no screen of this player has a marker sound yet (the audio driver plays a
// content's own sound): it is kept (and tested) for the screens that will.
class AudioManager : public Singleton<AudioManager> {
 public:
  AudioPlayer* m_MarkerAudio = nullptr;
  void Play() {
    if (m_MarkerAudio) m_MarkerAudio->Play();
  }
  void Stop() {
    if (m_MarkerAudio) m_MarkerAudio->Stop();
  }

 protected:
  bool WantsUpdate() const override { return false; }
};

}  // namespace arstage
