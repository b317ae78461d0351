#pragma once
// Where camera pictures come from. One interface for a video file, a folder of
// images (file-name order), a V4L2 device, and a synthetic camera that
// composes reference pictures into backgrounds along a known path (the truth
// for tests and benchmarks).
//
// Source specs (as arstage-track takes them):
//   /path/to/folder            every PNG/JPEG/BMP/WebP in it, by file name
//   /path/to/video.mp4         any file FFmpeg reads
//   /dev/videoN                a V4L2 device
//   synthetic:KEY=VALUE,...    see SyntheticSpec
#include <array>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace arstage::vision {

class CameraSource {
 public:
  virtual ~CameraSource() = default;
  virtual bool Open(std::string* error) = 0;
  virtual void Close() = 0;
  // Next picture (BGR). False at the end of a file source or on a failure.
  virtual bool Read(cv::Mat& bgr) = 0;
  // Live sources deliver pictures in real time and drop what is not read.
  virtual bool IsLive() const { return false; }
  // When the picture last read is meant to be seen, in seconds from the source's first
  // picture, for a player that shows a recording at the rate it was taken (a video file's
  // own timestamps; a folder given a rate). Negative: no time of its own (one picture per
  // player frame).
  virtual double Timestamp() const { return -1; }
  virtual std::string Describe() const = 0;
};

// Parameters of the synthetic camera (spec "synthetic:frames=90,mode=path,...").
struct SyntheticSpec {
  std::string mode = "path";  // path: targets move in, around and out; views: unrelated
                              // random still views; still: one target, sensor noise only;
                              // floor: no target, a camera moving over a textured floor
                              // (see FloorCamera)
  int frames = 90;
  int width = 640, height = 480;
  int targets = 1;                 // how many references take part (the first ones)
  std::vector<std::string> names;  // or these by name ('+'-separated in the source text)
  uint64_t seed = 1;
  double blur = 0.6, noise = 2.0, light = 0.15, occlusion = 0.0;
  double maxTilt = 45, minScale = 0.25, maxScale = 1.0;
  double empty = 0.0;  // views mode: share of frames without a target
  double fov = 60;
  double move = 0.3;                      // floor mode: how far the camera wanders (metres)
  double cameraHeight = 1.4, pitch = 35;  // floor mode: the camera's start above the floor, pitch down
};

// Floor mode: the camera's pose at `frame`. The floor is the world plane z = 0
// (x right, y ahead of the starting camera, z up), metres; `rotation` takes
// world directions to OpenCV camera axes (x right, y down, z forward) and
// `position` is the camera centre. The camera starts `cameraHeight` above the floor
// pitched down by `pitch`, then drifts sideways and ahead, turns a little and
// bobs, by up to about `move`.
void FloorCamera(const SyntheticSpec& spec, int frame, cv::Matx33d& rotation, cv::Vec3d& position);

bool ParseSyntheticSpec(const std::string& spec, SyntheticSpec& out, std::string* error);

// The truth of one synthetic frame.
struct SyntheticTruth {
  std::string name;
  std::array<cv::Point2d, 4> corners;
};

class SyntheticSource : public CameraSource {
 public:
  // `pictures` and `names`: the reference pictures (BGR) it may show.
  SyntheticSource(SyntheticSpec spec, std::vector<cv::Mat> pictures, std::vector<std::string> names);
  // The pictures come from `load`, called by Open (on the capture thread:
  // decoding every reference picture of a large set takes a while).
  using PictureLoader = std::function<void(std::vector<cv::Mat>& pictures, std::vector<std::string>& names)>;
  SyntheticSource(SyntheticSpec spec, PictureLoader load);
  bool Open(std::string* error) override;
  void Close() override {}
  bool Read(cv::Mat& bgr) override;
  std::string Describe() const override { return "synthetic"; }
  // Truth of the frame last read.
  const std::vector<SyntheticTruth>& Truth() const { return truth_; }
  int FrameIndex() const { return frame_ - 1; }

 private:
  SyntheticSpec spec_;
  PictureLoader load_;
  std::vector<cv::Mat> pictures_;
  std::vector<std::string> names_;
  std::vector<int> chosen_;
  cv::Mat background_;
  cv::Mat floor_;  // floor mode: the floor's texture
  int frame_ = 0;
  std::vector<SyntheticTruth> truth_;
};

// A source for a spec other than synthetic (folder, video file, device). A folder's
// pictures are `folderFps` a second apart when it is above 0, untimed otherwise.
std::unique_ptr<CameraSource> MakeCameraSource(const std::string& spec, double folderFps = 0);

}  // namespace arstage::vision
