#pragma once
// Where audio sources sound: the desktop sound device through SDL2 when there is
// one, otherwise a silent sink. Sources register a voice; the device's own thread
// mixes every voice into its buffer. The silent sink keeps the same bookkeeping
// and simply never pulls samples, so sources behave the same with either output.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/AudioClip.h"

namespace arstage {

// One playing sound as the mixer sees it. Written by the main thread, read by the
// device thread; the clip pointer is swapped under `mutex`.
struct AudioVoice {
  std::mutex mutex;
  std::shared_ptr<const AudioClip> clip;
  uint64_t cursor = 0;  // next frame to mix
  bool playing = false;
  bool loop = false;
  float volume = 1.0f;
};

class AudioOutput {
 public:
  virtual ~AudioOutput();

  // The SDL2 device, or the silent sink when no device can be opened (the reason
  // goes to the developer log).
  static std::shared_ptr<AudioOutput> CreateDefault();
  // False when neither a sound server nor a PCM device is there to open.
  static bool SoundDeviceLikely();
  static std::shared_ptr<AudioOutput> CreateSilent();
  // nullptr and *error set when SDL has no usable device.
  static std::shared_ptr<AudioOutput> CreateSdl(std::string* error);

  virtual bool IsSilent() const = 0;
  virtual std::string Name() const = 0;

  void AddVoice(const std::shared_ptr<AudioVoice>& voice);
  void RemoveVoice(const std::shared_ptr<AudioVoice>& voice);
  size_t VoiceCount() const;

  // Adds `frames` frames of every playing voice into `out` (interleaved stereo,
  // already zeroed by the caller). Called on the device thread; public for tests
  // and for outputs that render offline.
  void Mix(float* out, size_t frames);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<AudioVoice>> voices_;
};

}  // namespace arstage
