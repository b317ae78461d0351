/*
 * Plays one clip through a voice shared with the audio output. The source keeps its own state and
 * clock, and copies them into the voice under its lock; the mixer moves the voice's cursor by
 * itself. Update must be called with the elapsed time, because time_ and the end of playback are
 * worked out from it and not from the cursor.
 */
#include "engine/services/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"

namespace arstage {

AudioSource::AudioSource(std::shared_ptr<AudioOutput> output)
    : output_(output ? std::move(output) : AudioOutput::CreateSilent()), voice_(std::make_shared<AudioVoice>()) {
  output_->AddVoice(voice_);
}

AudioSource::~AudioSource() { output_->RemoveVoice(voice_); }

void AudioSource::SyncVoice(bool resetCursor) {
  std::lock_guard lock(voice_->mutex);
  voice_->clip = clip_;
  voice_->playing = playing_;
  voice_->loop = loop_;
  voice_->volume = volume_;
  if (resetCursor) voice_->cursor = static_cast<uint64_t>(std::llround(time_ * AudioClip::kSampleRate));
}

void AudioSource::SetClip(std::shared_ptr<const AudioClip> clip) {
  clip_ = std::move(clip);
  playing_ = paused_ = false;
  time_ = 0;
  SyncVoice(true);
}

void AudioSource::SetVolume(float volume) {
  volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
  std::lock_guard lock(voice_->mutex);
  voice_->volume = volume_;
}

void AudioSource::SetLoop(bool loop) {
  loop_ = loop;
  std::lock_guard lock(voice_->mutex);
  voice_->loop = loop_;
}

void AudioSource::Play() {
  if (!clip_ || clip_->Frames() == 0) {
    Debug::LogWarning("AudioSource: Play without a clip");
    return;
  }
  // Only a paused source resumes at time_; otherwise Play starts over, even when already playing.
  if (!paused_) time_ = 0;
  playing_ = true;
  paused_ = false;
  SyncVoice(true);
}

void AudioSource::Pause() {
  if (!playing_) return;
  playing_ = false;
  paused_ = true;
  SyncVoice(false);
}

void AudioSource::Stop() {
  playing_ = paused_ = false;
  time_ = 0;
  SyncVoice(true);
}

void AudioSource::SetTime(double seconds) {
  double length = clip_ ? clip_->Length() : 0;
  time_ = std::isfinite(seconds) ? std::clamp(seconds, 0.0, length) : 0;
  SyncVoice(true);
}

void AudioSource::Update(double dt) {
  if (!playing_ || !clip_ || !(dt > 0)) return;
  const double length = clip_->Length();
  time_ += dt;
  if (time_ < length) return;
  if (loop_ && length > 0) {
    // Keeps the overshoot: at length 2.0, 1.9 plus 0.2 gives 0.1. The voice is not synced because
    // the mixer wraps its own cursor.
    time_ = std::fmod(time_, length);
    return;
  }
  playing_ = false;
  time_ = 0;
  SyncVoice(true);
}

}  // namespace arstage
