/*
 * Decodes a whole local sound file into memory as interleaved stereo float samples at the clip's
 * fixed rate. Packets of the chosen audio stream go to the decoder, its frames go through the
 * resampler, and the result is appended to the clip; at the end the decoder is flushed before the
 * resampler. Damaged packets are counted and skipped, while a conversion error, or a sound found
 * too long while reading, ends the load with an error result.
 */
#include "engine/services/AudioClip.h"

#include <filesystem>

#include "engine/Debug.h"
#include "engine/services/LocalFile.h"
#include "platform/media/FfmpegUtil.h"

namespace arstage {

namespace {

AudioClipLoadResult Fail(const std::string& path, const std::string& error) {
  AudioClipLoadResult r;
  r.error = path + ": " + error;
  Debug::LogError("Audio clip load failed: " + r.error);
  return r;
}

// Owns the FFmpeg objects of one load, so an early return frees whatever was created by then.
// Members still null are fine, since the free functions accept them.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Decoder() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    ffmpeg::CloseInput(&format);
  }
};

}  // namespace

AudioClipLoadResult LoadAudioClip(const std::string& pathOrUrl, const AudioClipLoadOptions& options) {
  const std::string path = LocalPathFromUrl(pathOrUrl);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail(path, "no such file");

  Decoder d;
  int ret = ffmpeg::OpenLocalInput(path, &d.format);
  if (ret < 0) return Fail(path, "not a readable sound file (" + ffmpeg::ErrorText(ret) + ")");
  const AVCodec* codec = nullptr;
  int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return Fail(path, "no audio stream");
  AVStream* st = d.format->streams[stream];
  d.codec = avcodec_alloc_context3(codec);
  if (!d.codec) return Fail(path, "out of memory");
  if ((ret = avcodec_parameters_to_context(d.codec, st->codecpar)) < 0 ||
      (ret = avcodec_open2(d.codec, codec, nullptr)) < 0)
    return Fail(path, "cannot open the " + std::string(codec->name) + " decoder (" + ffmpeg::ErrorText(ret) + ")");
  if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0)
    return Fail(path, "sound has no sample rate or channels");

  // Some files give only a channel count, with no speaker order. The default layout for that count
  // stands in, because the resampler needs a known layout to mix down to stereo.
  AVChannelLayout inLayout;
  if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&inLayout, d.codec->ch_layout.nb_channels);
  else
    av_channel_layout_copy(&inLayout, &d.codec->ch_layout);
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  ret = swr_alloc_set_opts2(&d.swr, &outLayout, AV_SAMPLE_FMT_FLT, AudioClip::kSampleRate, &inLayout,
                            d.codec->sample_fmt, d.codec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  // Mono plays at full level on both sides, not 3 dB down as a centre speaker would.
  if (ret >= 0 && d.codec->ch_layout.nb_channels == 1) {
    // Has to be set between allocating and initialising the resampler, since swr_init builds its
    // mixing from it.
    static const double kMonoToStereo[2] = {1.0, 1.0};  // [out][in], one input channel
    swr_set_matrix(d.swr, kMonoToStereo, 1);
  }
  if (ret < 0 || swr_init(d.swr) < 0) return Fail(path, "cannot convert this sample format");

  auto clip = std::make_shared<AudioClip>();
  clip->sourceSampleRate = d.codec->sample_rate;
  clip->sourceChannels = d.codec->ch_layout.nb_channels;
  clip->codec = codec->name;
  clip->name = std::filesystem::path(path).filename().string();
  const uint64_t maxFrames = static_cast<uint64_t>(options.maxSeconds * AudioClip::kSampleRate);

  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.packet || !d.frame) return Fail(path, "out of memory");

  bool tooLong = false;
  int decodeErrors = 0;
  // Converts one decoded frame (or, with nullptr, what the resampler still holds).
  auto convert = [&](const AVFrame* f) -> bool {
    int inSamples = f ? f->nb_samples : 0;
    // An upper bound that counts samples still buffered in the resampler. The clip grows by that
    // much, then shrinks to what was really written: with room for 1100 frames and 1024 written,
    // the last 76 are cut off.
    int outMax = swr_get_out_samples(d.swr, inSamples);
    if (outMax <= 0) return true;
    size_t at = clip->samples.size();
    clip->samples.resize(at + static_cast<size_t>(outMax) * AudioClip::kChannels);
    uint8_t* outPtr = reinterpret_cast<uint8_t*>(clip->samples.data() + at);
    int got =
        swr_convert(d.swr, &outPtr, outMax, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
    if (got < 0) {
      clip->samples.resize(at);
      return false;
    }
    clip->samples.resize(at + static_cast<size_t>(got) * AudioClip::kChannels);
    // Checked after each converted frame, so a long file stops soon after passing the limit rather
    // than being held in memory whole.
    if (clip->Frames() > maxFrames) tooLong = true;
    return true;
  };
  auto drain = [&]() -> bool {
    for (;;) {
      // EAGAIN means the decoder wants another packet and EOF that it is flushed; both are normal
      // ends. Other errors are counted and also return true, so one bad packet doesn't end the
      // load; false is kept for conversion failures.
      int r = avcodec_receive_frame(d.codec, d.frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        ++decodeErrors;
        return true;
      }
      bool ok = convert(d.frame);
      av_frame_unref(d.frame);
      if (!ok) return false;
      if (tooLong) return true;
    }
  };

  while (!tooLong) {
    ret = av_read_frame(d.format, d.packet);
    if (ret == AVERROR_EOF) break;
    if (ret < 0) {
      // A damaged tail: keep what decoded so far.
      Debug::LogWarning("Audio clip " + path + ": read stopped early (" + ffmpeg::ErrorText(ret) + ")");
      break;
    }
    if (d.packet->stream_index == stream) {
      int s = avcodec_send_packet(d.codec, d.packet);
      if (s < 0 && s != AVERROR(EAGAIN)) ++decodeErrors;
      if (!drain()) {
        av_packet_unref(d.packet);
        return Fail(path, "cannot convert the decoded sound");
      }
    }
    // av_read_frame hands over a new reference each time, so packets of other streams have to be
    // released too.
    av_packet_unref(d.packet);
  }
  if (tooLong)
    return Fail(
        path, "sound is longer than the allowed " + std::to_string(static_cast<int>(options.maxSeconds)) + " seconds");
  // Flush the decoder, then the resampler.
  avcodec_send_packet(d.codec, nullptr);
  // convert(nullptr) must come last, as the drained frames can leave samples in the resampler.
  if (!drain() || !convert(nullptr)) return Fail(path, "cannot convert the decoded sound");
  if (clip->Frames() == 0) return Fail(path, decodeErrors ? "no sound could be decoded" : "sound holds no samples");
  if (decodeErrors) Debug::LogWarning("Audio clip " + path + ": " + std::to_string(decodeErrors) + " damaged packets");
  clip->samples.shrink_to_fit();

  AudioClipLoadResult r;
  r.ok = true;
  r.clip = std::move(clip);
  return r;
}

}  // namespace arstage
