/*
 * Keeps a shared list of voices and adds their samples into an interleaved float buffer. The list
 * mutex is taken before a voice's own, so code that holds a voice's mutex must not call in here.
 */
#include "engine/services/AudioOutput.h"

#include <algorithm>

namespace arstage {

AudioOutput::~AudioOutput() = default;

void AudioOutput::AddVoice(const std::shared_ptr<AudioVoice>& voice) {
  std::lock_guard lock(mutex_);
  if (std::find(voices_.begin(), voices_.end(), voice) == voices_.end()) voices_.push_back(voice);
}

void AudioOutput::RemoveVoice(const std::shared_ptr<AudioVoice>& voice) {
  std::lock_guard lock(mutex_);
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

size_t AudioOutput::VoiceCount() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

// Adds to out without clearing it, so the caller passes a zeroed buffer, as the SDL callback does.
void AudioOutput::Mix(float* out, size_t frames) {
  std::lock_guard lock(mutex_);
  for (auto& voice : voices_) {
    std::lock_guard vlock(voice->mutex);
    // A looping clip with no frames would spin forever in the loop below.
    if (!voice->playing || !voice->clip || voice->clip->Frames() == 0) continue;
    const AudioClip& clip = *voice->clip;
    const float gain = std::clamp(voice->volume, 0.0f, 1.0f);
    size_t done = 0;
    while (done < frames) {
      // With 1000 frames left and 1024 wanted, a looping voice wraps to fill the last 24; a
      // one-shot stops and leaves them untouched.
      if (voice->cursor >= clip.Frames()) {
        if (!voice->loop) {
          voice->playing = false;
          break;
        }
        voice->cursor = 0;
      }
      size_t n = std::min<size_t>(frames - done, clip.Frames() - voice->cursor);
      const float* src = clip.samples.data() + voice->cursor * AudioClip::kChannels;
      float* dst = out + done * AudioClip::kChannels;
      for (size_t i = 0; i < n * AudioClip::kChannels; ++i) dst[i] += src[i] * gain;
      voice->cursor += n;
      done += n;
    }
  }
}

namespace {

class SilentOutput final : public AudioOutput {
 public:
  bool IsSilent() const override { return true; }
  std::string Name() const override { return "silent"; }
};

}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::CreateSilent() { return std::make_shared<SilentOutput>(); }

}  // namespace arstage
