#pragma once
// Records rendered frames into a video file (H.264 in MP4 through FFmpeg; MPEG-4 part 2
// where no H.264 encoder is built in). Frames are RGBA, first row at the top, all of the
// size given to Open, one per call, shown at the given frame rate.
#include <cstdint>
#include <memory>
#include <string>

namespace arstage {

class VideoRecorder {
 public:
  VideoRecorder();
  ~VideoRecorder();  // closes the file properly
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // False with *error when the file or the encoder cannot be set up. Odd sizes are
  // rounded down to even ones (the encoder's chroma needs them); the frame's right and
  // bottom pixel are then left out.
  bool Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error);
  bool AddFrame(const uint8_t* rgba, std::string* error);
  // Flushes the encoder and finishes the file; false with *error when that fails.
  bool Close(std::string* error);
  bool IsOpen() const;
  int64_t Frames() const;
  const std::string& Path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace arstage
