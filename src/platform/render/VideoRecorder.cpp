/*
 * Turns RGBA pictures into a video file: a converter changes each picture to planar YUV, the
 * encoder compresses it, and the muxer writes the resulting packets. Open builds this chain and
 * writes the file header, AddFrame pushes one picture through it, and Close drains the encoder and
 * writes the trailer. The written header marks the recorder as open, and AddFrame refuses to work
 * without it. Frame numbers serve as timestamps, so playback speed depends on the rate given to
 * Open and not on when frames arrive.
 */
#include "platform/render/VideoRecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace arstage {

namespace {
std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}
}  // namespace

struct VideoRecorder::Impl {
  std::string path;
  int width = 0, height = 0;  // the frames given
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t frames = 0;
  bool headerWritten = false;

  // Sends one frame (null: flush) and writes every packet the encoder has ready.
  bool Encode(AVFrame* f, std::string* error) {
    // One frame in doesn't mean one packet out: the encoder may hold frames back and release
    // several packets later, hence the loop below.
    int r = avcodec_send_frame(codec, f);
    if (r < 0 && r != AVERROR_EOF) {
      if (error) *error = "encoding " + path + ": " + AvError(r);
      return false;
    }
    while ((r = avcodec_receive_packet(codec, packet)) >= 0) {
      // Packets are timed in encoder ticks of one frame, but the muxer may have picked a finer
      // tick when the header was written. At 30 frames per second and a stream tick of 1/15360,
      // frame 30 becomes 15360, which is still one second.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (r < 0) {
        if (error) *error = "writing " + path + ": " + AvError(r);
        return false;
      }
    }
    // EAGAIN means the encoder wants more input and EOF that a flush has drained it; both are
    // normal ends of the loop.
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
  }

  // Works on a half-built chain and may be called repeatedly, as handles are tested and left null.
  // The stream belongs to the format context and goes with it. The path and frame count stay, so
  // Path and Frames still answer after Close.
  void Free() {
    if (scale) sws_freeContext(scale);
    if (frame) av_frame_free(&frame);
    if (packet) av_packet_free(&packet);
    if (codec) avcodec_free_context(&codec);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    scale = nullptr;
    format = nullptr;
    stream = nullptr;
    headerWritten = false;
  }
};

VideoRecorder::VideoRecorder() : impl_(std::make_unique<Impl>()) {}

VideoRecorder::~VideoRecorder() {
  if (IsOpen()) Close(nullptr);
  impl_->Free();
}

bool VideoRecorder::IsOpen() const { return impl_->headerWritten; }
int64_t VideoRecorder::Frames() const { return impl_->frames; }
const std::string& VideoRecorder::Path() const { return impl_->path; }

bool VideoRecorder::Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error) {
  Impl& m = *impl_;
  if (IsOpen()) Close(nullptr);
  m.Free();
  m.path = path;
  m.frames = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot record " + path + ": " + why;
    m.Free();
    return false;
  };
  // The encoder's own report lines are noise on the player's output.
  av_log_set_level(AV_LOG_ERROR);
  // Clearing the lowest bit rounds down to even: 1081 becomes 1080, and 1 becomes 0, which the
  // next check rejects.
  const int w = width & ~1, h = height & ~1;
  if (w < 2 || h < 2 || framesPerSecond <= 0) return fail("bad frame size or rate");
  m.width = width;
  m.height = height;
  int r = avformat_alloc_output_context2(&m.format, nullptr, nullptr, path.c_str());
  // The container is first guessed from the file name; a name with no known extension gets MP4.
  if (r < 0 || !m.format) r = avformat_alloc_output_context2(&m.format, nullptr, "mp4", path.c_str());
  if (r < 0 || !m.format) return fail("no container for this file name");
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!encoder) return fail("no video encoder");
  m.stream = avformat_new_stream(m.format, nullptr);
  m.codec = avcodec_alloc_context3(encoder);
  if (!m.stream || !m.codec) return fail("out of memory");
  m.codec->width = w;
  m.codec->height = h;
  m.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one frame, which lets AddFrame use the plain frame count as the timestamp.
  m.codec->time_base = AVRational{1, framesPerSecond};
  m.codec->framerate = AVRational{framesPerSecond, 1};
  m.codec->gop_size = framesPerSecond * 2;
  // Must be set before the encoder opens: containers such as MP4 keep the codec headers once in
  // the file header instead of in the stream.
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (encoder->id == AV_CODEC_ID_H264) {
    // The recording runs beside the view: the fastest preset, at good quality.
    av_opt_set(m.codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(m.codec->priv_data, "crf", "20", 0);
  } else {
    m.codec->bit_rate = 4000000;
  }
  if ((r = avcodec_open2(m.codec, encoder, nullptr)) < 0) return fail("the encoder refused: " + AvError(r));
  // Comes after avcodec_open2, because opening fills in the codec headers that are copied here.
  if ((r = avcodec_parameters_from_context(m.stream->codecpar, m.codec)) < 0) return fail(AvError(r));
  m.stream->time_base = m.codec->time_base;
  if (!(m.format->oformat->flags & AVFMT_NOFILE) && (r = avio_open(&m.format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
    return fail(AvError(r));
  if ((r = avformat_write_header(m.format, nullptr)) < 0) return fail(AvError(r));
  m.headerWritten = true;
  m.frame = av_frame_alloc();
  m.packet = av_packet_alloc();
  if (!m.frame || !m.packet) return fail("out of memory");
  m.frame->format = AV_PIX_FMT_YUV420P;
  m.frame->width = w;
  m.frame->height = h;
  if ((r = av_frame_get_buffer(m.frame, 0)) < 0) return fail(AvError(r));
  // Both sides have the same size, so this converts colour without resizing.
  m.scale = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m.scale) return fail("no colour converter");
  return true;
}

bool VideoRecorder::AddFrame(const uint8_t* rgba, std::string* error) {
  Impl& m = *impl_;
  if (!IsOpen() || !rgba) {
    if (error) *error = "no recording is open";
    return false;
  }
  // The encoder may still hold a reference to the previous picture; this gives the frame its own
  // buffer before it is overwritten.
  int r = av_frame_make_writable(m.frame);
  if (r < 0) {
    if (error) *error = "recording " + m.path + ": " + AvError(r);
    return false;
  }
  const uint8_t* src[1] = {rgba};
  // The row step uses the full given width even when it is odd: at 1081 pixels a row takes 4324
  // bytes, of which 1080 pixels are read.
  const int stride[1] = {m.width * 4};
  sws_scale(m.scale, src, stride, 0, m.codec->height, m.frame->data, m.frame->linesize);
  m.frame->pts = m.frames++;
  return m.Encode(m.frame, error);
}

bool VideoRecorder::Close(std::string* error) {
  Impl& m = *impl_;
  if (!IsOpen()) return true;
  // A failed flush doesn't skip the trailer, and its message is kept over a later trailer error.
  bool ok = m.Encode(nullptr, error);
  int r = av_write_trailer(m.format);
  if (r < 0 && ok) {
    if (error) *error = "finishing " + m.path + ": " + AvError(r);
    ok = false;
  }
  m.Free();
  return ok;
}

}  // namespace arstage
