/*
 * Checks decoding, load errors, the playback clock and mixing with sounds that ffmpeg makes once
 * for the whole suite. Files of several formats become clips of interleaved stereo floats at 48
 * kHz, a source plays a clip, and an output mixes its sources. A source joins its output when it
 * is constructed, needs a clip before Play has an effect, and leaves the output when it is
 * destroyed. The fixture's tests are skipped if the sounds could not be made; the default output
 * test needs none.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "MediaFiles.h"
#include "engine/Debug.h"
#include "engine/services/AudioClip.h"
#include "engine/services/AudioOutput.h"
#include "engine/services/AudioSource.h"

using namespace arstage;
using arstage::testing::MediaFolder;

namespace {

// The folder and its sounds are shared by the tests. Those that add files use names of their own,
// such as noise.mp3 or device.raw, so the generated sounds stay as made.
class AudioTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves folder_ null and made_ false; SetUp then skips each test before its body can use the
    // folder.
    if (!arstage::testing::HaveFfmpeg()) return;
    folder_ = new MediaFolder("audio");
    // One second of 440 Hz at ffmpeg's default amplitude of 1/8, mono 44.1 kHz.
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1";
    // The chain stops at the first failure, so one encoder absent from ffmpeg, say libvorbis,
    // skips all tests of this fixture.
    made_ = folder_->Make("tone.wav", tone) && folder_->Make("tone.mp3", tone + " -c:a libmp3lame -b:a 128k") &&
            folder_->Make("tone.m4a", tone + " -c:a aac -b:a 128k") &&
            folder_->Make("tone.ogg", tone + " -c:a libvorbis") &&
            folder_->Make("stereo48k.wav",
                          "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=0.5 "
                          "-ac 2") &&
            folder_->Make("video-only.mp4", "-f lavfi -i color=c=red:s=32x32:r=10:d=0.5 -c:v libx264 -pix_fmt yuv420p");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (!made_) GTEST_SKIP() << "ffmpeg is not installed or could not make the test sounds";
  }
  static MediaFolder* folder_;
  static bool made_;
};
MediaFolder* AudioTest::folder_ = nullptr;
bool AudioTest::made_ = false;

// Sign changes of the left channel per second, over the middle of the clip.
double ZeroCrossingsPerSecond(const AudioClip& clip) {
  // The middle half keeps encoder padding and edge effects at both ends out of the measurement.
  // For 48000 frames it runs from 12000 to 36000.
  size_t from = clip.Frames() / 4, to = clip.Frames() * 3 / 4;
  int changes = 0;
  for (size_t i = from + 1; i < to; ++i)
    if ((clip.samples[i * 2] >= 0) != (clip.samples[(i - 1) * 2] >= 0)) ++changes;
  // A sine changes sign twice per cycle: 440 Hz gives about 440 changes in the half second
  // measured, so 880 per second.
  return changes / (static_cast<double>(to - from) / AudioClip::kSampleRate);
}

// Left channel only, over the same middle half. A sine of amplitude 1/8 should give 0.125 /
// sqrt(2), about 0.088.
double Rms(const AudioClip& clip) {
  size_t from = clip.Frames() / 4, to = clip.Frames() * 3 / 4;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += clip.samples[i * 2] * clip.samples[i * 2];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST_F(AudioTest, DecodesEveryFormatWithItsRealDuration) {
  for (const char* name : {"tone.wav", "tone.mp3", "tone.m4a", "tone.ogg"}) {
    SCOPED_TRACE(name);
    // A file URL here, plain paths further down: the loader takes both.
    AudioClipLoadResult r = LoadAudioClip("file://" + folder_->File(name));
    ASSERT_TRUE(r.ok) << r.error;
    const AudioClip& clip = *r.clip;
    // The source fields keep the file's own format, although the samples are already converted to
    // 48 kHz stereo.
    EXPECT_EQ(clip.sourceSampleRate, 44100);
    EXPECT_EQ(clip.sourceChannels, 1);
    // Encoder padding is trimmed by the decoders; allow a frame of slack.
    EXPECT_NEAR(clip.Length(), 1.0, 0.03);
    EXPECT_NEAR(ZeroCrossingsPerSecond(clip), 880, 15);
    EXPECT_NEAR(Rms(clip), 0.125 / std::sqrt(2.0), 0.02);
    // Mono is spread to both channels.
    size_t mid = clip.Frames() / 2;
    EXPECT_FLOAT_EQ(clip.samples[mid * 2], clip.samples[mid * 2 + 1]);
  }
  AudioClipLoadResult wav = LoadAudioClip(folder_->File("tone.wav"));
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.clip->Frames(), 48000u) << "exactly one second after resampling to 48 kHz";
  EXPECT_EQ(wav.clip->codec, "pcm_s16le");

  AudioClipLoadResult stereo = LoadAudioClip(folder_->File("stereo48k.wav"));
  ASSERT_TRUE(stereo.ok) << stereo.error;
  EXPECT_EQ(stereo.clip->Frames(), 24000u);
  EXPECT_EQ(stereo.clip->sourceChannels, 2);
}

TEST_F(AudioTest, UnreadableSoundsAreErrors) {
  folder_->Write("noise.mp3", std::string(4000, '\x5A'));
  folder_->Write("empty.ogg", std::string());
  auto m4a = folder_->Read("tone.m4a");
  // ffmpeg by default writes an m4a's index after the audio data, so the first third of the file
  // lacks it.
  m4a.resize(m4a.size() / 3);
  folder_->Write("cut.m4a", m4a);
  struct Case {
    std::string file;
    const char* why;
  };
  for (const Case& c : {Case{"missing.wav", "no such file"}, Case{"noise.mp3", ""}, Case{"empty.ogg", ""},
                        Case{"video-only.mp4", "no audio stream"}, Case{"cut.m4a", ""}}) {
    SCOPED_TRACE(c.file);
    // Cleared per row, so that an error logged for an earlier file cannot satisfy the check below.
    Debug::Clear();
    AudioClipLoadResult r = LoadAudioClip(folder_->File(c.file));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.clip);
    EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
    EXPECT_TRUE(Debug::Contains("Audio clip load failed", LogLevel::Error));
  }
  AudioClipLoadOptions shortOnly;
  // The tone lasts one second and loads without this limit, so the limit alone causes the refusal.
  shortOnly.maxSeconds = 0.5;
  AudioClipLoadResult r = LoadAudioClip(folder_->File("tone.ogg"), shortOnly);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("longer than"), std::string::npos) << r.error;
}

TEST_F(AudioTest, SourceStateFollowsTheClipOnTheFrameClock) {
  auto clip = LoadAudioClip(folder_->File("tone.mp3")).clip;
  ASSERT_TRUE(clip);
  auto output = AudioOutput::CreateSilent();
  AudioSource source(output);
  EXPECT_EQ(output->VoiceCount(), 1u);
  source.Play();  // no clip yet: nothing
  EXPECT_FALSE(source.IsPlaying());

  source.SetClip(clip);
  source.Play();
  EXPECT_TRUE(source.IsPlaying());
  for (int i = 0; i < 30; ++i) source.Update(1.0 / 60);  // half a second
  EXPECT_TRUE(source.IsPlaying());
  EXPECT_NEAR(source.Time(), 0.5, 1e-6);
  source.Pause();
  source.Update(5.0);  // paused: the clock does not move
  EXPECT_FALSE(source.IsPlaying());
  EXPECT_NEAR(source.Time(), 0.5, 1e-6);
  source.Play();  // resumes
  EXPECT_NEAR(source.Time(), 0.5, 1e-6);
  // 40 steps add 0.67 seconds to the 0.5 already played, enough to pass the end of a clip of about
  // one second. The bound keeps the loop finite even if the source never stops.
  for (int i = 0; i < 40 && source.IsPlaying(); ++i) source.Update(1.0 / 60);
  EXPECT_FALSE(source.IsPlaying()) << "stops when the real duration has passed";
  EXPECT_EQ(source.Time(), 0);

  source.SetLoop(true);
  source.Play();
  // One large step passes the end more than once, so the position has to wrap by the whole
  // remainder: with a length of exactly 1.0 it would be 0.5.
  source.Update(2.5);
  EXPECT_TRUE(source.IsPlaying());
  EXPECT_NEAR(source.Time(), std::fmod(2.5, clip->Length()), 1e-6);
  source.Stop();
  EXPECT_FALSE(source.IsPlaying());
  EXPECT_EQ(source.Time(), 0);

  source.SetVolume(3);
  EXPECT_EQ(source.Volume(), 1);
  source.SetVolume(-1);
  EXPECT_EQ(source.Volume(), 0);
  // NaN needs its own handling, since std::clamp would hand it back unchanged.
  source.SetVolume(NAN);
  EXPECT_EQ(source.Volume(), 0);
}

TEST_F(AudioTest, MixerPlaysTheSamplesAtTheSourceVolume) {
  auto clip = LoadAudioClip(folder_->File("tone.wav")).clip;
  ASSERT_TRUE(clip);
  auto output = AudioOutput::CreateSilent();
  {
    // The inner scope destroys the source before the voice count is checked at the end.
    AudioSource source(output);
    source.SetClip(clip);
    source.SetVolume(0.5f);
    source.Play();
    std::vector<float> buffer(1000 * 2, 0.0f);
    // Mix counts frames, not floats: 1000 frames fill the 2000 floats of the buffer.
    output->Mix(buffer.data(), 1000);
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_FLOAT_EQ(buffer[i], clip->samples[i] * 0.5f);

    // Past the end, a non-looping voice goes quiet and stops.
    std::vector<float> rest(50000 * 2, 0.0f);
    output->Mix(rest.data(), 50000);
    // The first Mix used up 1000 frames, so frame 46500 here is clip frame 47500, still inside the
    // 48000. Frame 49000 would be clip frame 50000, past the end.
    EXPECT_EQ(rest[(47000 - 1000 + 500) * 2], clip->samples[(47500) * 2] * 0.5f);
    EXPECT_EQ(rest[49000 * 2], 0.0f);

    source.Stop();
    std::vector<float> silent(100 * 2, 0.0f);
    output->Mix(silent.data(), 100);
    for (float v : silent) ASSERT_EQ(v, 0.0f);
  }
  EXPECT_EQ(output->VoiceCount(), 0u) << "a destroyed source leaves the mixer";
}

// SDL's "disk" driver is a real SDL device that writes what it plays to a file.
TEST_F(AudioTest, SdlDevicePlaysTheMixedSound) {
  std::string raw = folder_->File("device.raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "5", 1);
  std::string error;
  // SDL reads the variables while opening the device, so they are set before this call and removed
  // right after it, which keeps them from later tests in the process.
  auto output = AudioOutput::CreateSdl(&error);
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  ::unsetenv("SDL_DISKAUDIODELAY");
  if (!output) GTEST_SKIP() << "SDL has no disk audio driver here: " << error;
  EXPECT_FALSE(output->IsSilent());
  EXPECT_EQ(output->Name(), "sdl:disk");
  {
    AudioSource source(output);
    source.SetClip(LoadAudioClip(folder_->File("tone.wav")).clip);
    // The file may not exist yet; the error_code overload reports that without throwing, and it
    // counts as size 0.
    auto written = [&] {
      std::error_code ec;
      const auto n = std::filesystem::file_size(raw, ec);
      return ec ? std::uintmax_t(0) : n;
    };
    // Taken before Play, so that whatever the device wrote earlier does not count as sound. The
    // 65536 bytes awaited are 8192 stereo float frames, about 0.17 seconds at 48 kHz.
    const auto before = written();
    source.Play();
    // The device thread writes a block every 5 ms: wait for a good many written after the
    // sound started, bounded in real time with room for a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && written() < before + 65536)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  output.reset();  // closes the device and the file
  auto bytes = folder_->Read("device.raw");
  ASSERT_GT(bytes.size(), 4096u);
  const float* samples = reinterpret_cast<const float*>(bytes.data());
  float peak = 0;
  for (size_t i = 0; i < bytes.size() / sizeof(float); ++i) peak = std::max(peak, std::fabs(samples[i]));
  // No volume was set on the source, so the tone's own amplitude of 1/8 must arrive unscaled.
  EXPECT_NEAR(peak, 0.125f, 0.01f);
}

TEST(AudioOutputDefault, FallsBackToTheSilentSink) {
  // With no sound server in a test machine this is the silent sink; on a desktop it
  // is a device. Either way it mixes sources without failing.
  auto output = AudioOutput::CreateDefault();
  ASSERT_TRUE(output);
  AudioSource source(output);
  source.Update(1.0);
  EXPECT_FALSE(source.IsPlaying());
}

}  // namespace
