// Recording the view as a video is a desktop tool (FFmpeg's encoder); the browser build
// has none, and says so when one is asked for.
#include "platform/render/VideoRecorder.h"

namespace arstage {

struct VideoRecorder::Impl {
  std::string path;
};

VideoRecorder::VideoRecorder() : impl_(std::make_unique<Impl>()) {}
VideoRecorder::~VideoRecorder() = default;

bool VideoRecorder::Open(const std::string& path, int, int, int, std::string* error) {
  impl_->path = path;
  if (error) *error = "video recording is not available in the browser";
  return false;
}

bool VideoRecorder::AddFrame(const uint8_t*, std::string* error) {
  if (error) *error = "no recording open";
  return false;
}

bool VideoRecorder::Close(std::string*) { return true; }
bool VideoRecorder::IsOpen() const { return false; }
int64_t VideoRecorder::Frames() const { return 0; }
const std::string& VideoRecorder::Path() const { return impl_->path; }

}  // namespace arstage
