// The sound device of the desktop: SDL2's audio output, mixed by AudioOutput::Mix on
// SDL's audio thread.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/Debug.h"
#include "engine/services/AudioOutput.h"

namespace arstage {

namespace {

class SdlOutput final : public AudioOutput {
 public:
  ~SdlOutput() override {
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
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  bool IsSilent() const override { return false; }
  std::string Name() const override { return name_; }

 private:
  static void Callback(void* user, Uint8* stream, int len) {
    std::memset(stream, 0, static_cast<size_t>(len));
    auto* self = static_cast<SdlOutput*>(user);
    self->Mix(reinterpret_cast<float*>(stream), static_cast<size_t>(len) / (sizeof(float) * AudioClip::kChannels));
  }

  SDL_AudioDeviceID device_ = 0;
  std::string name_;
};

}  // namespace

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
