// Sound and video in the browser: not there yet. The desktop decodes both with FFmpeg and
// plays sound through SDL; neither is part of the web build. Until the browser's own
// decoders take their place, sound goes to the silent sink and a video fails to load with
// a clear reason, which the screens already handle as they do a damaged file.
#include <string>

#include "engine/Debug.h"
#include "engine/services/AudioClip.h"
#include "engine/services/AudioOutput.h"
#include "engine/services/VideoTexturePlayer.h"

namespace arstage {

namespace {
constexpr const char* kNoSound = "sound is not played in the browser yet";
constexpr const char* kNoVideo = "videos are not decoded in the browser yet";
}  // namespace

std::shared_ptr<AudioOutput> AudioOutput::CreateDefault() {
  Debug::Log(std::string("Audio output: silent (") + kNoSound + ")");
  return CreateSilent();
}

bool AudioOutput::SoundDeviceLikely() { return false; }

std::shared_ptr<AudioOutput> AudioOutput::CreateSdl(std::string* error) {
  if (error) *error = kNoSound;
  return nullptr;
}

AudioClipLoadResult LoadAudioClip(const std::string& pathOrUrl, const AudioClipLoadOptions&) {
  AudioClipLoadResult r;
  r.error = pathOrUrl + ": " + kNoSound;
  return r;
}

const char* ToString(VideoState state) {
  switch (state) {
    case VideoState::NotReady: return "NotReady";
    case VideoState::Ready: return "Ready";
    case VideoState::End: return "End";
    case VideoState::Playing: return "Playing";
    case VideoState::Paused: return "Paused";
    case VideoState::Stopped: return "Stopped";
    case VideoState::Error: return "Error";
  }
  return "?";
}

const char* ToString(VideoError error) {
  switch (error) {
    case VideoError::None: return "None";
    case VideoError::LoadFailed: return "LoadFailed";
    case VideoError::DecodeFailed: return "DecodeFailed";
    case VideoError::FileNotFound: return "FileNotFound";
    case VideoError::InvalidData: return "InvalidData";
    case VideoError::NoVideoStream: return "NoVideoStream";
    case VideoError::UnsupportedCodec: return "UnsupportedCodec";
    case VideoError::TooLarge: return "TooLarge";
    case VideoError::OutOfMemory: return "OutOfMemory";
    case VideoError::Unknown: return "Unknown";
  }
  return "?";
}

struct VideoTexturePlayer::Worker {};

VideoTexturePlayer::VideoTexturePlayer() = default;
VideoTexturePlayer::~VideoTexturePlayer() = default;

// The failure is reported at the next Poll, on the main thread, as a decoder's would be.
void VideoTexturePlayer::Load(const std::string& url) {
  url_ = url;
  ++loadId_;
  state_ = VideoState::Error;
  readySeen_ = false;
  frameShownThisSeek_ = false;  // here: the failure is not reported yet
}

void VideoTexturePlayer::Unload() {
  url_.clear();
  state_ = VideoState::NotReady;
  frameShownThisSeek_ = true;
}

bool VideoTexturePlayer::IsPrepared() const { return false; }
void VideoTexturePlayer::Play() { playWhenReady_ = true; }
void VideoTexturePlayer::Pause() { playWhenReady_ = false; }
void VideoTexturePlayer::Stop() { playWhenReady_ = false; }
void VideoTexturePlayer::Seek(int64_t frame) { pendingSeekFrame_ = frame; }
void VideoTexturePlayer::SeekTime(double seconds) { pendingSeekTime_ = seconds; }
int64_t VideoTexturePlayer::FrameCount() const { return 0; }
void VideoTexturePlayer::Update(double) { Poll(); }

void VideoTexturePlayer::Poll() {
  if (state_ != VideoState::Error || frameShownThisSeek_) return;
  frameShownThisSeek_ = true;
  Debug::LogWarning("Video: " + url_ + ": " + kNoVideo);
  OnError.Raise(VideoError::LoadFailed, VideoError::UnsupportedCodec);
}

}  // namespace arstage
