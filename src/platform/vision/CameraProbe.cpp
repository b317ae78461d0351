#include "platform/vision/CameraProbe.h"

#include <cstdlib>
#include <filesystem>
#include <opencv2/core/utils/logger.hpp>

#include "platform/vision/CameraSource.h"

namespace arstage {

namespace {
// OpenCV (and FFmpeg under it) write their own warnings to stderr when a file is not a
// video; the probe's answer is the one line that counts, so they are held back. FFmpeg's
// level is read once, when OpenCV first uses it, and stays for the run: its messages
// would only repeat what the tracker reports in the developer log.
class QuietOpenCv {
 public:
  QuietOpenCv() : before_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {
    ::setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
  }
  ~QuietOpenCv() { cv::utils::logging::setLogLevel(before_); }

 private:
  cv::utils::logging::LogLevel before_;
};
}  // namespace

bool ProbeCameraSource(const std::string& spec, CameraProbe& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "camera source " + spec + " " + why;
    return false;
  };
  out = {};
  if (spec.rfind("synthetic", 0) == 0) {
    vision::SyntheticSpec s;
    std::string why;
    if (!vision::ParseSyntheticSpec(spec, s, &why)) return fail("is not valid: " + why);
    out.width = s.width;
    out.height = s.height;
    return true;
  }
  std::error_code ec;
  if (spec.rfind("/dev/video", 0) != 0 && !std::filesystem::exists(spec, ec))
    return fail("cannot be opened: no such file");
  QuietOpenCv quiet;
  auto source = vision::MakeCameraSource(spec);
  std::string why;
  if (!source || !source->Open(&why)) return fail("cannot be opened" + (why.empty() ? "" : ": " + why));
  cv::Mat first;
  const bool got = source->Read(first);
  source->Close();
  if (!got || first.empty()) return fail("cannot be opened: it gives no picture");
  out.width = first.cols;
  out.height = first.rows;
  return true;
}

}  // namespace arstage
