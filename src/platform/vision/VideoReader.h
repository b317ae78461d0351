#pragma once
// Pictures of a video file or a V4L2 camera, through FFmpeg (loaded on first use), as
// 8-bit BGR: the conversion OpenCV's video capture does (swscale, bicubic), so a recorded
// source gives the tracker the pictures it was given before.
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace arstage::vision {

class VideoReader {
 public:
  VideoReader() = default;
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;
  ~VideoReader() { Close(); }

  // `device`: a V4L2 device node (/dev/videoN) rather than a file.
  bool Open(const std::string& path, bool device, std::string* error);
  void Close();
  bool IsOpen() const { return format_ != nullptr; }
  // The next picture; false at the end or on a failure.
  bool Read(cv::Mat& bgr);
  // The picture last read: its presentation time in seconds from the stream's start
  // (negative when the stream gives none), and its number from 0.
  double Seconds() const { return seconds_; }
  int64_t FrameIndex() const { return frames_ - 1; }
  // The stream's nominal picture rate, 0 when unknown.
  double Fps() const { return fps_; }

 private:
  bool Receive(cv::Mat& bgr);

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* converted_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  bool flushed_ = false;
  double seconds_ = -1, fps_ = 0, timeBase_ = 0;
  int64_t start_ = 0, frames_ = 0;
};

}  // namespace arstage::vision
