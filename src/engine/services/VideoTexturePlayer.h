#pragma once
// The native video texture player: decodes a local video file with FFmpeg into an
// RGBA frame buffer (the "texture") that follows the player's clock.
//
// Threads: every call and every event is on the main thread. Opening and decoding
// run on a worker thread per loaded file that converts frames to RGBA ahead of
// time into a short queue; the main thread only swaps buffers, so it never waits
// for the decoder. The clock advances only in Update(dt) (the engine's frame time),
// and Poll() (called by Update) shows the newest decoded frame due at the clock
// and raises the events.
//
// Events, in the order they come for one file:
//   OnReady          the file is open and its first frame is decoded (size known);
//   OnFirstFrameReady the texture holds its first picture (raised right after OnReady);
//   OnEnd            the clock passed the last frame; with the loop flag set it is
//                    raised at every loop point and playback goes on from the start;
//   OnError(code, detail) the file cannot be opened or decoded: the first value says
//                    which step failed, the second why.
//
// Positions are frame indexes (time times the frame rate, rounded), so a value from
// Position() given back to Seek() returns to the same picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Event.h"

namespace arstage {

enum class VideoState { NotReady, Ready, End, Playing, Paused, Stopped, Error };

enum class VideoError {
  None,
  LoadFailed,    // opening or preparing the file failed
  DecodeFailed,  // the file opened but no picture could be decoded
  FileNotFound,
  InvalidData,  // not a video file, or damaged
  NoVideoStream,
  UnsupportedCodec,
  TooLarge,  // picture larger than VideoTexturePlayer::kMaxSide
  OutOfMemory,
  Unknown,
};

const char* ToString(VideoState state);
const char* ToString(VideoError error);

class VideoTexturePlayer {
 public:
  // Videos wider or taller than this are refused (four 8K RGBA frames are ~1 GB).
  static constexpr int kMaxSide = 8192;

  VideoTexturePlayer();
  ~VideoTexturePlayer();
  VideoTexturePlayer(const VideoTexturePlayer&) = delete;
  VideoTexturePlayer& operator=(const VideoTexturePlayer&) = delete;

  // Starts preparing "file://" + path (or a plain path). Replaces any earlier file;
  // its pending events are dropped. Returns at once; OnReady or OnError follows.
  void Load(const std::string& url);
  // Drops the file: state NotReady, no texture.
  void Unload();
  const std::string& Url() const { return url_; }

  void SetLoop(bool loop) { loop_ = loop; }
  bool Loop() const { return loop_; }

  VideoState State() const { return state_; }
  bool IsPlaying() const { return state_ == VideoState::Playing; }
  bool IsPrepared() const;

  // Plays from the current position; from the start after Stop or at the end.
  // Before the file is ready, playback starts as soon as it is.
  void Play();
  void Pause();
  // Back to the start, not playing.
  void Stop();
  // Jumps to a frame index (clamped to the video). Before the file is ready the
  // jump is applied when it is.
  void Seek(int64_t frame);
  void SeekTime(double seconds);
  int64_t Position() const { return position_; }
  double Time() const { return clock_; }

  // Known from OnReady on; 0 before.
  int Width() const { return width_; }
  int Height() const { return height_; }
  double FrameRate() const { return frameRate_; }
  double Duration() const { return duration_; }
  int64_t FrameCount() const;

  // The texture: Width() x Height() RGBA pixels, rows top to bottom. Empty until
  // the first frame. TextureVersion() grows by one each time a new frame is shown,
  // so a renderer uploads only when it changed.
  const std::vector<uint8_t>& Texture() const { return texture_; }
  int TextureWidth() const { return textureWidth_; }
  int TextureHeight() const { return textureHeight_; }
  uint64_t TextureVersion() const { return textureVersion_; }

  // One frame: advances the clock by dt seconds while playing, then Poll().
  void Update(double dt);
  // Takes the worker's results: shows the frame due now, raises due events.
  void Poll();

  Event<> OnReady;
  Event<> OnFirstFrameReady;
  Event<> OnEnd;
  Event<VideoError, VideoError> OnError;

  struct Worker;  // the decoding thread and what it shares with the main thread

 private:
  void RequestSeek(double seconds);
  void RetireWorker();

  std::shared_ptr<Worker> worker_;
  std::vector<std::shared_ptr<Worker>> retired_;  // stopping workers, joined once finished
  std::string url_;
  uint64_t loadId_ = 0;
  VideoState state_ = VideoState::NotReady;
  bool loop_ = false;
  bool playWhenReady_ = false;
  bool readySeen_ = false;
  bool firstFrameShown_ = false;
  bool frameShownThisSeek_ = false;
  int64_t pendingSeekFrame_ = -1;  // a jump asked for before OnReady
  double pendingSeekTime_ = -1;
  uint64_t generation_ = 0;  // bumps on every seek: older queued frames are stale
  double clock_ = 0;
  int64_t position_ = 0;
  int width_ = 0, height_ = 0;
  double frameRate_ = 0, duration_ = 0;
  std::vector<uint8_t> texture_;
  int textureWidth_ = 0, textureHeight_ = 0;
  uint64_t textureVersion_ = 0;
};

}  // namespace arstage
