#include "platform/vision/VideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>

namespace arstage::vision {

namespace {

std::string ErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace

bool VideoReader::Open(const std::string& path, bool device, std::string* error) {
  Close();
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot open " + path + ": " + why;
    Close();
    return false;
  };
  // FFmpeg's own messages about a source (a guessed format, a missing index, a damaged
  // packet) are not the user's: the source opens or it does not, and the caller says so in
  // one line. (OpenCV's capture kept them off stderr the same way.)
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  const AVInputFormat* input = nullptr;
  if (device) {
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    input = av_find_input_format("video4linux2");
    if (!input) return fail("FFmpeg has no V4L2 input");
  }
  int rc = avformat_open_input(&format_, path.c_str(), input, nullptr);
  if (rc < 0) {
    format_ = nullptr;
    return fail(ErrorText(rc));
  }
  if ((rc = avformat_find_stream_info(format_, nullptr)) < 0) return fail(ErrorText(rc));
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || !decoder) return fail("no video stream");
  AVStream* s = format_->streams[stream_];
  codec_ = avcodec_alloc_context3(decoder);
  if (!codec_) return fail("out of memory");
  if ((rc = avcodec_parameters_to_context(codec_, s->codecpar)) < 0) return fail(ErrorText(rc));
  if ((rc = avcodec_open2(codec_, decoder, nullptr)) < 0) return fail(ErrorText(rc));
  frame_ = av_frame_alloc();
  converted_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !converted_ || !packet_) return fail("out of memory");
  timeBase_ = av_q2d(s->time_base);
  start_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
  const AVRational rate = s->r_frame_rate.num > 0 ? s->r_frame_rate : s->avg_frame_rate;
  fps_ = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
  return true;
}

void VideoReader::Close() {
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_packet_free(&packet_);
  av_frame_free(&converted_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  if (format_) avformat_close_input(&format_);
  stream_ = -1;
  flushed_ = false;
  seconds_ = -1;
  fps_ = timeBase_ = 0;
  start_ = frames_ = 0;
}

bool VideoReader::Read(cv::Mat& bgr) {
  if (!format_) return false;
  for (;;) {
    const int got = avcodec_receive_frame(codec_, frame_);
    if (got == 0) return Receive(bgr);
    if (got != AVERROR(EAGAIN)) return false;  // the end, or a broken stream
    const int rc = av_read_frame(format_, packet_);
    if (rc < 0) {
      // The decoder holds pictures back until it is told the stream has ended.
      if (flushed_) return false;
      flushed_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
  }
}

bool VideoReader::Receive(cv::Mat& bgr) {
  const int w = frame_->width, h = frame_->height;
  if (w <= 0 || h <= 0) return false;
  sws_ = sws_getCachedContext(sws_, w, h, static_cast<AVPixelFormat>(frame_->format), w, h, AV_PIX_FMT_BGR24,
                              SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  // The conversion's target rows 32-byte aligned, as OpenCV's were: swscale takes other
  // (and not bit-identical) paths for unaligned rows.
  if (converted_->width != w || converted_->height != h) {
    av_frame_unref(converted_);
    converted_->format = AV_PIX_FMT_BGR24;
    converted_->width = w;
    converted_->height = h;
    if (av_frame_get_buffer(converted_, 32) < 0) return false;
  }
  sws_scale(sws_, frame_->data, frame_->linesize, 0, h, converted_->data, converted_->linesize);
  bgr.create(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    std::memcpy(bgr.ptr<uint8_t>(y), converted_->data[0] + ptrdiff_t(y) * converted_->linesize[0], size_t(w) * 3);
  const int64_t pts = frame_->best_effort_timestamp;
  seconds_ = pts != AV_NOPTS_VALUE ? double(pts - start_) * timeBase_ : -1;
  ++frames_;
  av_frame_unref(frame_);
  return true;
}

}  // namespace arstage::vision
