/*
 * Plays the video of a local file into an RGBA picture held in memory. Load starts a Worker thread
 * that opens, decodes and converts into a short queue; the owner calls Update, which advances a
 * clock and lets Poll take the frames that are due, change the state and raise the events. The two
 * sides meet in the Worker fields guarded by its mutex. Each seek raises a generation number, and
 * queued frames tagged with another number are thrown away. A replaced worker is told to quit and
 * joined later, so Load does not wait for it.
 */
#include "engine/services/VideoTexturePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>

#include "engine/Debug.h"
#include "engine/OutsideWork.h"
#include "engine/services/LocalFile.h"
#include "platform/media/FfmpegUtil.h"

namespace arstage {

const char* ToString(VideoState state) {
  switch (state) {
    case VideoState::NotReady:
      return "NotReady";
    case VideoState::Ready:
      return "Ready";
    case VideoState::End:
      return "End";
    case VideoState::Playing:
      return "Playing";
    case VideoState::Paused:
      return "Paused";
    case VideoState::Stopped:
      return "Stopped";
    case VideoState::Error:
      return "Error";
  }
  return "?";
}

const char* ToString(VideoError error) {
  switch (error) {
    case VideoError::None:
      return "None";
    case VideoError::LoadFailed:
      return "LoadFailed";
    case VideoError::DecodeFailed:
      return "DecodeFailed";
    case VideoError::FileNotFound:
      return "FileNotFound";
    case VideoError::InvalidData:
      return "InvalidData";
    case VideoError::NoVideoStream:
      return "NoVideoStream";
    case VideoError::UnsupportedCodec:
      return "UnsupportedCodec";
    case VideoError::TooLarge:
      return "TooLarge";
    case VideoError::OutOfMemory:
      return "OutOfMemory";
    case VideoError::Unknown:
      return "Unknown";
  }
  return "?";
}

namespace {

// AVERROR(EPERM) is what OpenLocalInput's refusal of nested opens returns, so a file that asks for
// other files can end up here as invalid data.
VideoError FromAvError(int code) {
  if (code == AVERROR(ENOENT)) return VideoError::FileNotFound;
  if (code == AVERROR(ENOMEM)) return VideoError::OutOfMemory;
  if (code == AVERROR_INVALIDDATA || code == AVERROR(EPERM) || code == AVERROR_EOF) return VideoError::InvalidData;
  if (code == AVERROR_DECODER_NOT_FOUND || code == AVERROR_PATCHWELCOME) return VideoError::UnsupportedCodec;
  return VideoError::Unknown;
}

// Limit per generation, counting the end marker. A waiting frame costs width * height * 4 bytes,
// about 8.3 MB at 1920x1080.
constexpr size_t kQueueFrames = 3;
constexpr double kClockSlack = 1e-4;  // frame-time sums are not exact in floating point

}  // namespace

// Held by shared_ptr from both the player and the thread, so it outlives whichever lets go first.
// path is set before the thread starts; the plain fields in the two groups below need the mutex.
struct VideoTexturePlayer::Worker {
  // pts is in seconds from the start of the stream, and index is that time in whole frames. An eos
  // entry carries no picture and marks the end of its generation.
  struct Frame {
    uint64_t generation = 0;
    double pts = 0;
    int64_t index = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool eos = false;
  };

  std::string path;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> finished{false};
  // From the load until the first picture is queued or the worker ends: the main thread
  // waits on it (worker thread only once started).
  OutsideWork::Token opening;

  // main -> worker
  bool quit = false;
  // A newer request overwrites one not yet taken, so several quick seeks cost the worker one jump,
  // to the last target.
  bool seekPending = false;
  double seekTarget = 0;
  uint64_t seekGeneration = 0;

  // worker -> main
  bool infoReady = false;
  int width = 0, height = 0;
  double frameRate = 0, duration = 0;
  bool failed = false;
  VideoError errorCode = VideoError::None, errorDetail = VideoError::None;
  std::string errorMessage;
  std::deque<Frame> queue;
  // Pixel buffers already shown or dropped, kept so that steady playback need not allocate one per
  // frame.
  std::vector<std::vector<uint8_t>> pool;

  void Fail(VideoError code, VideoError detail, const std::string& message) {
    std::lock_guard lock(mutex);
    failed = true;
    errorCode = code;
    errorDetail = detail;
    errorMessage = message;
  }

  // Drops queued frames of older generations (caller holds the lock).
  void DropStaleLocked(uint64_t current) {
    while (!queue.empty() && queue.front().generation != current) {
      pool.push_back(std::move(queue.front().rgba));
      queue.pop_front();
    }
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->generation != current) {
        pool.push_back(std::move(it->rgba));
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
  }

  void Run();
};

void VideoTexturePlayer::Worker::Run() {
  struct Resources {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Resources() {
      av_frame_free(&frame);
      av_packet_free(&packet);
      sws_freeContext(sws);
      avcodec_free_context(&codec);
      ffmpeg::CloseInput(&format);
    }
  } r;
  // Declared after r, so it is destroyed first: the flag goes up while FFmpeg objects are still
  // being freed, and the join in Poll covers the rest.
  struct Finish {
    std::atomic<bool>& flag;
    OutsideWork::Token& opening;
    ~Finish() {
      opening.Release();
      flag = true;
    }
  } finish{finished, opening};

  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    Fail(VideoError::LoadFailed, VideoError::FileNotFound, "no such file: " + path);
    return;
  }
  int ret = ffmpeg::OpenLocalInput(path, &r.format);
  if (ret < 0) {
    Fail(VideoError::LoadFailed, FromAvError(ret), "cannot open " + path + ": " + ffmpeg::ErrorText(ret));
    return;
  }
  const AVCodec* codec = nullptr;
  int streamIndex = av_find_best_stream(r.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (streamIndex == AVERROR_DECODER_NOT_FOUND) {
    Fail(VideoError::LoadFailed, VideoError::UnsupportedCodec, "no decoder for the video of " + path);
    return;
  }
  if (streamIndex < 0 || !codec) {
    Fail(VideoError::LoadFailed, VideoError::NoVideoStream, "no video stream in " + path);
    return;
  }
  AVStream* stream = r.format->streams[streamIndex];
  r.codec = avcodec_alloc_context3(codec);
  if (!r.codec) {
    Fail(VideoError::LoadFailed, VideoError::OutOfMemory, "out of memory");
    return;
  }
  avcodec_parameters_to_context(r.codec, stream->codecpar);
  // hardware_concurrency may return 0 when it cannot tell, hence the lower bound.
  r.codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  r.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if ((ret = avcodec_open2(r.codec, codec, nullptr)) < 0) {
    Fail(VideoError::LoadFailed, VideoError::UnsupportedCodec,
         "cannot open the " + std::string(codec->name) + " decoder: " + ffmpeg::ErrorText(ret));
    return;
  }
  // This tests the size announced by the file; convertAndPush tests each decoded picture again,
  // since the size can change midway.
  if (r.codec->width <= 0 || r.codec->height <= 0 || r.codec->width > kMaxSide || r.codec->height > kMaxSide) {
    Fail(VideoError::LoadFailed,
         r.codec->width > kMaxSide || r.codec->height > kMaxSide ? VideoError::TooLarge : VideoError::InvalidData,
         "unusable picture size " + std::to_string(r.codec->width) + "x" + std::to_string(r.codec->height));
    return;
  }
  const double timeBase = av_q2d(stream->time_base);
  AVRational guessed = av_guess_frame_rate(r.format, stream, nullptr);
  double fps = guessed.num > 0 && guessed.den > 0 ? av_q2d(guessed) : 0;
  // A missing or absurd rate falls back to 25, so frameRate_ is above zero once the file is ready
  // and can be divided by.
  if (!(fps > 0 && fps < 1000)) fps = 25;
  // The stream's duration counts in its own time base, the container's in AV_TIME_BASE units. 0
  // means unknown and leaves seeks without an upper limit.
  double length = 0;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    length = stream->duration * timeBase;
  else if (r.format->duration != AV_NOPTS_VALUE && r.format->duration > 0)
    length = static_cast<double>(r.format->duration) / AV_TIME_BASE;
  // Streams may begin at a timestamp other than zero. With startTs 9000 and a time base of
  // 1/90000, timestamp 12600 becomes 0.04 s.
  const int64_t startTs = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;

  r.packet = av_packet_alloc();
  r.frame = av_frame_alloc();
  if (!r.packet || !r.frame) {
    Fail(VideoError::LoadFailed, VideoError::OutOfMemory, "out of memory");
    return;
  }

  uint64_t generation = 0;
  double discardBefore = -std::numeric_limits<double>::infinity();
  bool eosSent = false;
  bool anyFrame = false;
  // One frame before zero, so a first picture without a timestamp lands at 0: at 25 fps, -0.04 +
  // 0.04.
  double lastPts = -1.0 / fps;
  int swsW = 0, swsH = 0, swsFmt = -1, swsSpace = -1, swsRange = -1;

  // Queues one frame for the main thread; false when a seek or quit overtook it.
  auto push = [&](Frame&& f) -> bool {
    std::unique_lock lock(mutex);
    // Blocks while the queue is full, which holds the decoder to the pace of display. Quit and
    // seek must end the wait too, or a worker blocked behind a paused player could not be moved or
    // stopped.
    wake.wait(lock, [&] {
      if (quit || seekPending) return true;
      size_t n = 0;
      for (auto& q : queue)
        if (q.generation == generation) ++n;
      return n < kQueueFrames;
    });
    // Checked under the lock that RequestSeek takes, so no frame of the old generation is queued
    // after a seek was asked for.
    if (quit || seekPending) {
      pool.push_back(std::move(f.rgba));
      return false;
    }
    // Size and rate are published with the first picture, not when the file opens, so OnReady
    // means that a picture was really decoded.
    if (!infoReady && !f.eos) {
      width = f.width;
      height = f.height;
      frameRate = fps;
      this->duration = length > 0 ? length : 0;
      infoReady = true;
    }
    queue.push_back(std::move(f));
    opening.Release();
    return true;
  };

  auto convertAndPush = [&](AVFrame* src) -> bool {
    double pts = src->best_effort_timestamp != AV_NOPTS_VALUE ? (src->best_effort_timestamp - startTs) * timeBase
                                                              : lastPts + 1.0 / fps;
    lastPts = pts;
    if (pts < discardBefore) return true;  // decoding up to a seek target
    if (src->width <= 0 || src->height <= 0 || src->width > kMaxSide || src->height > kMaxSide) return true;
    // A scaler fits one combination of size, pixel format and colour tags, so it is rebuilt when
    // the stream changes any of them.
    if (!r.sws || swsW != src->width || swsH != src->height || swsFmt != src->format || swsSpace != src->colorspace ||
        swsRange != src->color_range) {
      sws_freeContext(r.sws);
      r.sws = sws_getContext(src->width, src->height, static_cast<AVPixelFormat>(src->format), src->width, src->height,
                             AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!r.sws) return true;
      int space = src->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
      // Untagged pictures of 720 lines or more are taken as BT.709, smaller ones use the default
      // table; the wrong table would shift the colours.
      if (src->colorspace == AVCOL_SPC_UNSPECIFIED && src->height >= 720) space = SWS_CS_ITU709;
      const int* coefficients = sws_getCoefficients(space);
      int srcFull = src->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
      sws_setColorspaceDetails(r.sws, coefficients, srcFull, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                               1 << 16);
      swsW = src->width, swsH = src->height, swsFmt = src->format, swsSpace = src->colorspace,
      swsRange = src->color_range;
    }
    Frame f;
    f.generation = generation;
    f.pts = pts;
    // Rounding absorbs inexact times: 0.48 s at 25 fps gives 12 even if the product comes out as
    // 11.9999.
    f.index = static_cast<int64_t>(std::llround(pts * fps));
    f.width = src->width;
    f.height = src->height;
    {
      std::lock_guard lock(mutex);
      if (!pool.empty()) {
        f.rgba = std::move(pool.back());
        pool.pop_back();
      }
    }
    f.rgba.resize(static_cast<size_t>(f.width) * f.height * 4);
    uint8_t* dst[4] = {f.rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {f.width * 4, 0, 0, 0};
    sws_scale(r.sws, src->data, src->linesize, 0, src->height, dst, dstStride);
    anyFrame = true;
    return push(std::move(f));
  };

  auto drain = [&]() -> bool {
    for (;;) {
      int got = avcodec_receive_frame(r.codec, r.frame);
      // EAGAIN means the decoder wants another packet, EOF that it is fully flushed; both end this
      // round normally.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return true;  // a damaged picture: keep going with the next packet
      bool keep = convertAndPush(r.frame);
      av_frame_unref(r.frame);
      if (!keep) return false;
    }
  };

  for (;;) {
    {
      std::unique_lock lock(mutex);
      // After the end marker the thread sleeps instead of leaving, because a loop or a seek may
      // still need the open file.
      if (eosSent) wake.wait(lock, [&] { return quit || seekPending; });
      if (quit) return;
      if (seekPending) {
        seekPending = false;
        generation = seekGeneration;
        double target = seekTarget;
        DropStaleLocked(generation);
        lock.unlock();
        int64_t ts = startTs + static_cast<int64_t>(target / timeBase);
        // The backward flag asks for a keyframe at or before the target, since later pictures
        // depend on it. If that fails, decoding restarts at the beginning and runs up to the
        // target.
        if (av_seek_frame(r.format, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
          av_seek_frame(r.format, streamIndex, startTs, AVSEEK_FLAG_BACKWARD);
        // Drops pictures from the old position, and lets a decoder that was drained at the end of
        // the file accept packets again.
        avcodec_flush_buffers(r.codec);
        // Half a frame of tolerance: for 2.0 s at 25 fps the limit is 1.98, so the frame at 1.96
        // is dropped and the one at 2.0 kept.
        discardBefore = target - 0.5 / fps;
        lastPts = -1.0 / fps;
        eosSent = false;
        continue;
      }
    }
    ret = av_read_frame(r.format, r.packet);
    if (ret < 0) {
      if (ret != AVERROR_EOF)
        Debug::LogWarning("Video " + path + ": reading stopped early (" + ffmpeg::ErrorText(ret) + ")");
      // A null packet makes the decoder hand out the pictures it still holds back; without it the
      // last ones would be lost.
      avcodec_send_packet(r.codec, nullptr);
      if (!drain()) continue;  // a seek came in while flushing
      // A seek does not reset anyFrame, so this fails only a file that has not given a single
      // picture since it was opened.
      if (!anyFrame) {
        Fail(VideoError::DecodeFailed, VideoError::InvalidData, "no picture could be decoded from " + path);
        return;
      }
      Frame end;
      end.generation = generation;
      end.eos = true;
      if (push(std::move(end))) eosSent = true;
      continue;
    }
    bool keep = true;
    if (r.packet->stream_index == streamIndex) {
      avcodec_send_packet(r.codec, r.packet);  // damaged packets are skipped by the decoder
      keep = drain();
    }
    av_packet_unref(r.packet);
    (void)keep;  // a seek that interrupted the drain is taken at the top of the loop
  }
}

VideoTexturePlayer::VideoTexturePlayer() = default;

// Can block until the running open or decode step ends, because the worker looks at quit only
// between steps.
VideoTexturePlayer::~VideoTexturePlayer() {
  RetireWorker();
  for (auto& w : retired_)
    if (w->thread.joinable()) w->thread.join();
}

// Signals the worker without joining it, which would stall the caller. quit is set under the mutex
// so that a worker about to wait cannot miss the wake-up.
void VideoTexturePlayer::RetireWorker() {
  if (!worker_) return;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->quit = true;
  }
  worker_->wake.notify_all();
  retired_.push_back(std::move(worker_));
  worker_.reset();
}

// Load calls this first, and event handlers may call either. The new loadId_ tells a Poll that is
// still raising events to drop the rest.
void VideoTexturePlayer::Unload() {
  RetireWorker();
  ++loadId_;
  state_ = VideoState::NotReady;
  playWhenReady_ = readySeen_ = firstFrameShown_ = frameShownThisSeek_ = false;
  pendingSeekFrame_ = -1;
  pendingSeekTime_ = -1;
  clock_ = 0;
  position_ = 0;
  width_ = height_ = 0;
  frameRate_ = duration_ = 0;
  texture_.clear();
  textureWidth_ = textureHeight_ = 0;
  ++textureVersion_;
}

// Returns without waiting for the file to open; a failure shows up later, as OnError from Poll.
void VideoTexturePlayer::Load(const std::string& url) {
  Unload();
  url_ = url;
  auto worker = std::make_shared<Worker>();
  worker->path = LocalPathFromUrl(url);
  worker_ = worker;
  worker->opening = OutsideWork::Begin();
  try {
    worker->thread = std::thread([worker] { worker->Run(); });
  } catch (const std::exception& e) {
    // With no thread to run Run, its failure steps are done by hand, so Poll reports the error as
    // usual and can later discard the worker.
    worker->Fail(VideoError::LoadFailed, VideoError::Unknown, std::string("cannot start the decoder: ") + e.what());
    worker->opening.Release();
    worker->finished = true;
  }
}

bool VideoTexturePlayer::IsPrepared() const {
  return readySeen_ && state_ != VideoState::Error && state_ != VideoState::NotReady;
}

int64_t VideoTexturePlayer::FrameCount() const {
  // Rounded because durations are seldom exact: 10 s at 29.97 fps is 299.7, which counts as 300.
  return frameRate_ > 0 ? static_cast<int64_t>(std::llround(duration_ * frameRate_)) : 0;
}

// Takes the worker's mutex, so the caller must not hold it. Clearing frameShownThisSeek_ lets Poll
// show the first new picture whatever the clock says, which is how a paused player shows its
// target.
void VideoTexturePlayer::RequestSeek(double seconds) {
  if (!worker_) return;
  ++generation_;
  frameShownThisSeek_ = false;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->seekPending = true;
    worker_->seekTarget = seconds;
    worker_->seekGeneration = generation_;
    worker_->DropStaleLocked(generation_);
  }
  worker_->wake.notify_all();
}

void VideoTexturePlayer::Play() {
  switch (state_) {
    case VideoState::NotReady:
      // The wish is kept until Poll finds the file ready; Pause or Stop withdraws it.
      if (worker_)
        playWhenReady_ = true;
      else
        Debug::LogWarning("VideoTexturePlayer: Play with nothing loaded");
      return;
    case VideoState::Ready:
    case VideoState::Paused:
    case VideoState::Stopped:
      state_ = VideoState::Playing;
      return;
    case VideoState::End:
      RequestSeek(0);
      clock_ = 0;
      position_ = 0;
      state_ = VideoState::Playing;
      return;
    case VideoState::Playing:
    case VideoState::Error:
      return;
  }
}

void VideoTexturePlayer::Pause() {
  if (state_ == VideoState::Playing)
    state_ = VideoState::Paused;
  else if (state_ == VideoState::NotReady)
    playWhenReady_ = false;
}

// Unlike Pause this rewinds, and a later Poll shows the opening picture while the state stays
// Stopped.
void VideoTexturePlayer::Stop() {
  if (state_ == VideoState::NotReady) {
    playWhenReady_ = false;
    return;
  }
  if (state_ == VideoState::Error) return;
  RequestSeek(0);
  clock_ = 0;
  position_ = 0;
  state_ = VideoState::Stopped;
}

void VideoTexturePlayer::Seek(int64_t frame) {
  if (!worker_ || state_ == VideoState::Error) return;
  if (frame < 0) frame = 0;
  if (!readySeen_) {
    // The frame rate is not known yet: the jump waits for OnReady.
    pendingSeekFrame_ = frame;
    // Only one target waits at a time: the later of Seek and SeekTime wins.
    pendingSeekTime_ = -1;
    position_ = frame;
    return;
  }
  SeekTime(static_cast<double>(frame) / frameRate_);
}

void VideoTexturePlayer::SeekTime(double seconds) {
  if (!worker_ || state_ == VideoState::Error) return;
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  if (!readySeen_) {
    pendingSeekTime_ = seconds;
    pendingSeekFrame_ = -1;
    return;
  }
  // The last frame begins one frame before the duration: 10 s at 25 fps limits the target to 9.96.
  double last = duration_ > 0 ? std::max(0.0, duration_ - 1.0 / frameRate_) : std::numeric_limits<double>::max();
  double t = std::min(seconds, last);
  RequestSeek(t);
  clock_ = t;
  position_ = static_cast<int64_t>(std::llround(t * frameRate_));
  // Seeking away from the end does not resume playback; Play then goes on from the new position
  // instead of rewinding.
  if (state_ == VideoState::End) state_ = VideoState::Paused;
}

// Time moves only while playing, and before Poll compares frames with it. A negative or NaN dt is
// ignored.
void VideoTexturePlayer::Update(double dt) {
  if (state_ == VideoState::Playing && dt > 0 && std::isfinite(dt)) clock_ += dt;
  Poll();
}

void VideoTexturePlayer::Poll() {
  // Join the workers of earlier files once they have wound down.
  for (auto it = retired_.begin(); it != retired_.end();) {
    if ((*it)->finished) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = retired_.erase(it);
    } else {
      ++it;
    }
  }
  if (!worker_) return;

  enum class Ev { Ready, FirstFrame, End, Error };
  // Collected under the lock but raised after its release, because handlers may call Seek or Stop,
  // which take the same mutex.
  std::vector<Ev> events;
  VideoError code = VideoError::None, detail = VideoError::None;
  bool loopAgain = false;
  bool applyPendingSeek = false;
  Worker& w = *worker_;
  {
    std::lock_guard lock(w.mutex);
    if (w.failed && state_ != VideoState::Error) {
      state_ = VideoState::Error;
      code = w.errorCode;
      detail = w.errorDetail;
      Debug::LogError("Video error (" + std::string(ToString(code)) + ", " + ToString(detail) + "): " + w.errorMessage);
      events.push_back(Ev::Error);
    }
    if (state_ != VideoState::Error && w.infoReady && !readySeen_) {
      readySeen_ = true;
      width_ = w.width;
      height_ = w.height;
      frameRate_ = w.frameRate;
      duration_ = w.duration;
      state_ = playWhenReady_ ? VideoState::Playing : VideoState::Ready;
      playWhenReady_ = false;
      // With a jump waiting, pictures from the start are held back, so the first one shown belongs
      // to the target.
      applyPendingSeek = pendingSeekFrame_ >= 0 || pendingSeekTime_ >= 0;
      events.push_back(Ev::Ready);
    }
    if (readySeen_ && state_ != VideoState::Error && !applyPendingSeek) {
      w.DropStaleLocked(generation_);
      while (!w.queue.empty() && !w.queue.front().eos) {
        Worker::Frame& f = w.queue.front();
        // Takes each due frame in turn and keeps the last: at clock 0.13 with 0.08, 0.12 and 0.16
        // queued, 0.12 stays on screen and 0.16 waits. Late playback catches up this way.
        if (frameShownThisSeek_ && f.pts > clock_ + kClockSlack) break;
        // The swap puts the previous picture's buffer into the frame, from where it returns to the
        // pool without copying pixels.
        texture_.swap(f.rgba);
        textureWidth_ = f.width;
        textureHeight_ = f.height;
        ++textureVersion_;
        position_ = f.index;
        frameShownThisSeek_ = true;
        w.pool.push_back(std::move(f.rgba));
        w.queue.pop_front();
        if (!firstFrameShown_) {
          firstFrameShown_ = true;
          events.push_back(Ev::FirstFrame);
        }
        if (state_ != VideoState::Playing) break;  // one picture is enough while not playing
      }
      if (!w.queue.empty() && w.queue.front().eos && state_ == VideoState::Playing) {
        double shownPts = frameRate_ > 0 ? position_ / frameRate_ : 0;
        // The last picture keeps its full time on screen: frame 249 at 25 fps starts at 9.96, so
        // the end comes at 10.0.
        if (clock_ + kClockSlack >= shownPts + 1.0 / frameRate_) {
          events.push_back(Ev::End);
          // A looping video raises OnEnd on each pass too. Its end marker stays queued until
          // RequestSeek drops it below.
          if (loop_) {
            loopAgain = true;
          } else {
            state_ = VideoState::End;
            w.queue.pop_front();  // the marker is spent; Play() seeks back to the start
          }
        }
      }
    }
  }
  // Frames taken above made room, so a worker blocked in push can go on.
  w.wake.notify_all();

  // Runs only now because SeekTime ends in RequestSeek, which would deadlock on the mutex held
  // above.
  if (applyPendingSeek) {
    int64_t frame = pendingSeekFrame_;
    double time = pendingSeekTime_;
    pendingSeekFrame_ = -1;
    pendingSeekTime_ = -1;
    SeekTime(frame >= 0 ? static_cast<double>(frame) / frameRate_ : time);
  }
  if (loopAgain) {
    RequestSeek(0);
    clock_ = 0;
  }

  const uint64_t id = loadId_;
  for (Ev e : events) {
    if (loadId_ != id) return;  // a handler loaded another file
    switch (e) {
      case Ev::Ready:
        OnReady.Raise();
        break;
      case Ev::FirstFrame:
        OnFirstFrameReady.Raise();
        break;
      case Ev::End:
        OnEnd.Raise();
        break;
      case Ev::Error:
        OnError.Raise(code, detail);
        break;
    }
  }
}

}  // namespace arstage
