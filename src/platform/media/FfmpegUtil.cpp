#include "platform/media/FfmpegUtil.h"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>

namespace arstage::ffmpeg {

std::string ErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

namespace {

int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

void QuietLogsOnce() {
  // FFmpeg prints decoder chatter to stderr; our own messages go to the developer log.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace

int OpenLocalInput(const std::string& path, AVFormatContext** out) {
  QuietLogsOnce();
  *out = nullptr;
  AVIOContext* pb = nullptr;
  AVDictionary* ioOptions = nullptr;
  av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
  // "file:" keeps a path that looks like a protocol ("concat:...") a path.
  int ret = avio_open2(&pb, ("file:" + path).c_str(), AVIO_FLAG_READ, nullptr, &ioOptions);
  av_dict_free(&ioOptions);
  if (ret < 0) return ret;
  AVFormatContext* ctx = avformat_alloc_context();
  if (!ctx) {
    avio_closep(&pb);
    return AVERROR(ENOMEM);
  }
  ctx->pb = pb;
  ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
  ctx->io_open = RefuseNestedOpen;
  ret = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
  if (ret < 0) {
    // avformat_open_input frees the context on failure but never a custom pb.
    avio_closep(&pb);
    return ret;
  }
  ret = avformat_find_stream_info(ctx, nullptr);
  if (ret < 0) {
    CloseInput(&ctx);
    return ret;
  }
  *out = ctx;
  return 0;
}

void CloseInput(AVFormatContext** ctx) {
  if (!ctx || !*ctx) return;
  AVIOContext* pb = (*ctx)->pb;
  avformat_close_input(ctx);
  avio_closep(&pb);
}

}  // namespace arstage::ffmpeg
