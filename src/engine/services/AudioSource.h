#pragma once
// A sound player on the engine's clock. Its state (playing, time) follows the
// clip's real duration on the time given by Update(dt), so a test on a virtual
// clock sees a one-second clip stop after one second of frames. The samples go
// to the output's mixer, which runs on the device's real-time clock.
#include <memory>

#include "engine/services/AudioClip.h"
#include "engine/services/AudioOutput.h"

namespace arstage {

class AudioSource {
 public:
  // Without an output the source sounds nowhere (a silent sink of its own).
  explicit AudioSource(std::shared_ptr<AudioOutput> output = nullptr);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // Replacing the clip stops the source.
  void SetClip(std::shared_ptr<const AudioClip> clip);
  const std::shared_ptr<const AudioClip>& Clip() const { return clip_; }

  void SetVolume(float volume);  // clamped to [0, 1]
  float Volume() const { return volume_; }
  void SetLoop(bool loop);
  bool Loop() const { return loop_; }

  // From the start, or from the paused position when paused. Nothing without a clip.
  void Play();
  void Pause();
  // Back to the start; not playing.
  void Stop();
  bool IsPlaying() const { return playing_; }
  bool IsPaused() const { return paused_; }

  double Time() const { return time_; }  // seconds into the clip
  void SetTime(double seconds);

  // Advances the source's clock; a clip that runs out stops (or wraps when looping).
  void Update(double dt);

 private:
  void SyncVoice(bool resetCursor);

  std::shared_ptr<AudioOutput> output_;
  std::shared_ptr<AudioVoice> voice_;
  std::shared_ptr<const AudioClip> clip_;
  float volume_ = 1.0f;
  bool loop_ = false;
  bool playing_ = false;
  bool paused_ = false;
  double time_ = 0;
};

}  // namespace arstage
