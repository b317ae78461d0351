#pragma once
// Shared FFmpeg plumbing for the audio and video decoders (private to this folder).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace arstage::ffmpeg {

std::string ErrorText(int code);

// Opens one local file for demuxing. The file is read through our own I/O context
// and every further open that a demuxer asks for (playlists, references to other
// files or URLs) is refused: a downloaded media file must not make the decoder
// read other local files or reach the network. Returns 0 or an AVERROR code.
int OpenLocalInput(const std::string& path, AVFormatContext** out);
void CloseInput(AVFormatContext** ctx);

}  // namespace arstage::ffmpeg
