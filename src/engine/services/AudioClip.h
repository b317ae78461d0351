#pragma once
// Sound files decoded whole to PCM (WAV, MP3, AAC/M4A, OGG Vorbis/Opus, FLAC and
// whatever else FFmpeg reads). Every clip is converted to one mixing format,
// 32-bit float stereo at 48 kHz, so sources mix without resampling at play time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace arstage {

struct AudioClip {
  static constexpr int kSampleRate = 48000;
  static constexpr int kChannels = 2;

  std::vector<float> samples;  // interleaved L R L R ..., in [-1, 1]
  int sourceSampleRate = 0;
  int sourceChannels = 0;
  std::string codec;  // FFmpeg's codec name, e.g. "mp3"
  std::string name;   // file name without folder

  size_t Frames() const { return samples.size() / kChannels; }
  // Real duration in seconds of the decoded sound.
  double Length() const { return static_cast<double>(Frames()) / kSampleRate; }
};

struct AudioClipLoadOptions {
  // Longer sounds are refused rather than filling memory (30 min is ~690 MB of PCM).
  double maxSeconds = 30 * 60;
};

struct AudioClipLoadResult {
  bool ok = false;
  std::string error;
  std::shared_ptr<const AudioClip> clip;
  explicit operator bool() const { return ok; }
};

// Accepts a plain path or "file://" + path.
AudioClipLoadResult LoadAudioClip(const std::string& pathOrUrl, const AudioClipLoadOptions& options = {});

}  // namespace arstage
