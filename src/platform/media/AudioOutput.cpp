/*
 * Mixes the registered voices into one float stream, played by an SDL device or left unused by a
 * silent output that opens no device. SDL's audio thread calls Mix while other threads may change
 * voices, so the voice list and each voice have their own mutex. Mix takes the list lock first and
 * then the voice lock. CreateDefault tries SDL when a sound device seems present and falls back to
 * silence otherwise, so its callers always get an output.
 */
#include "engine/services/AudioOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/Debug.h"

namespace arstage {

AudioOutput::~AudioOutput() = default;

void AudioOutput::AddVoice(const std::shared_ptr<AudioVoice>& voice) {
  std::lock_guard lock(mutex_);
  // Adding a voice twice would play it twice in each mix, so a duplicate is ignored.
  if (std::find(voices_.begin(), voices_.end(), voice) == voices_.end()) voices_.push_back(voice);
}

// Waits for a running Mix, so once this returns the mixer no longer touches the voice.
void AudioOutput::RemoveVoice(const std::shared_ptr<AudioVoice>& voice) {
  std::lock_guard lock(mutex_);
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
}

size_t AudioOutput::VoiceCount() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

void AudioOutput::Mix(float* out, size_t frames) {
  std::lock_guard lock(mutex_);
  for (auto& voice : voices_) {
    std::lock_guard vlock(voice->mutex);
    // An empty clip has to be skipped here: with loop on, the inner loop would copy zero frames
    // and never end.
    if (!voice->playing || !voice->clip || voice->clip->Frames() == 0) continue;
    const AudioClip& clip = *voice->clip;
    const float gain = std::clamp(voice->volume, 0.0f, 1.0f);
    size_t done = 0;
    while (done < frames) {
      if (voice->cursor >= clip.Frames()) {
        if (!voice->loop) {
          voice->playing = false;
          break;
        }
        voice->cursor = 0;
      }
      // Copies up to the end of the request or the clip, whichever is nearer. A looping clip of
      // 100 frames at cursor 90, asked for 64, adds 10 frames, wraps to 0 and adds 54.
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

class SdlOutput final : public AudioOutput {
 public:
  ~SdlOutput() override {
    // Closing the device stops the callback before the voice list in the base class is destroyed.
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      if (error) *error = std::string("SDL audio: ") + SDL_GetError();
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = AudioClip::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = AudioClip::kChannels;
    want.samples = 1024;
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
      if (error) *error = std::string("SDL audio device: ") + SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    name_ = std::string("sdl:") + (driver ? driver : "?");
    // SDL opens devices paused; the callback runs only from here on.
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  bool IsSilent() const override { return false; }
  std::string Name() const override { return name_; }

 private:
  static void Callback(void* user, Uint8* stream, int len) {
    // Mix adds to what is in the buffer, so it must start as silence.
    std::memset(stream, 0, static_cast<size_t>(len));
    auto* self = static_cast<SdlOutput*>(user);
    self->Mix(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / (sizeof(float) * AudioClip::kChannels));
  }

  SDL_AudioDeviceID device_ = 0;
  std::string name_;
};

}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::CreateSilent() { return std::make_shared<SilentOutput>(); }

std::shared_ptr<AudioOutput> AudioOutput::CreateSdl(std::string* error) {
  auto out = std::make_shared<SdlOutput>();
  if (!out->Open(error)) return nullptr;
  return out;
}

// Probing audio on a machine without a sound card makes the sound library print its
// configuration errors straight to stderr; look for a sound server or a PCM device first.
bool AudioOutput::SoundDeviceLikely() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    const fs::path dir(runtime);
    if (fs::exists(dir / "pulse" / "native", ec) || fs::exists(dir / "pipewire-0", ec)) return true;
  }
  // A missing folder sets ec and ends the loop without a throw. The prefix test accepts names such
  // as pcmC0D0p and rejects controlC0.
  for (fs::directory_iterator it("/dev/snd", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("pcmC", 0) == 0) return true;
  return false;
}

std::shared_ptr<AudioOutput> AudioOutput::CreateDefault() {
  if (!SoundDeviceLikely()) {
    Debug::Log("Audio output: silent (no sound device)");
    return CreateSilent();
  }
  std::string error;
  if (auto sdl = CreateSdl(&error)) {
    Debug::Log("Audio output: " + sdl->Name());
    return sdl;
  }
  Debug::Log("Audio output: silent (" + error + ")");
  return CreateSilent();
}

}  // namespace arstage
