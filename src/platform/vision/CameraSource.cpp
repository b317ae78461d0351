/*
 * Supplies pictures one at a time from an image folder, a capture device, a video file or a
 * generated scene. MakeCameraSource picks among the first three by the shape of the spec; a
 * generated scene goes through ParseSyntheticSpec, whose result is handed to a SyntheticSource.
 * Open rewinds a source and has to come before Read, which returns false once there is nothing
 * more to give. Folder and capture sources report the time of the last picture read, or -1 when
 * none is known, while a synthetic source records which targets each picture shows.
 */
#include "platform/vision/CameraSource.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "platform/vision/PictureCodec.h"
#include "platform/vision/Synthetic.h"
#include "platform/vision/VideoReader.h"

namespace arstage::vision {

namespace fs = std::filesystem;

namespace {

// Plays the pictures of one directory in file name order, without descending into subdirectories.
// Only the paths are gathered on Open; each picture is decoded when Read reaches it.
class FolderSource : public CameraSource {
 public:
  FolderSource(std::string dir, double fps) : dir_(std::move(dir)), fps_(fps) {}
  bool Open(std::string* error) override {
    files_.clear();
    next_ = 0;
    time_ = -1;
    std::error_code ec;
    // If the directory cannot be opened, this overload sets ec and yields an empty range, which is
    // why the error is tested after the loop.
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
      if (!e.is_regular_file()) continue;
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".webp")
        files_.push_back(e.path());
    }
    if (ec) {
      if (error) *error = "cannot list " + dir_ + ": " + ec.message();
      return false;
    }
    // Directory iteration has no defined order. The comparison is plain text, so "10.png" comes
    // before "2.png" unless the numbers are zero-padded.
    std::sort(files_.begin(), files_.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return true;
  }
  void Close() override {}
  bool Read(cv::Mat& bgr) override {
    // An unreadable picture ends nothing: it is skipped.
    while (next_ < files_.size()) {
      bgr = ReadPicture(files_[next_++].string(), PictureMode::Color);
      // A skipped picture keeps its place in time, as a camera's dropped picture does.
      if (!bgr.empty()) {
        // next_ has already moved on, so this picture's index is next_ - 1. At 10 fps the third
        // file gets 0.2 s even if the second was unreadable.
        time_ = fps_ > 0 ? double(next_ - 1) / fps_ : -1;
        return true;
      }
    }
    return false;
  }
  double Timestamp() const override { return time_; }
  std::string Describe() const override { return "folder " + dir_; }

 private:
  std::string dir_;
  double fps_ = 0;
  double time_ = -1;
  std::vector<fs::path> files_;
  size_t next_ = 0;
};

class CaptureSource : public CameraSource {
 public:
  CaptureSource(std::string path, bool device) : path_(std::move(path)), device_(device) {}
  bool Open(std::string* error) override {
    // Both times are reset so that a reopened file is measured from its own first picture again.
    time_ = first_ = -1;
    return video_.Open(path_, device_, error);
  }
  void Close() override { video_.Close(); }
  bool Read(cv::Mat& bgr) override {
    if (!video_.Read(bgr) || bgr.empty()) return false;
    if (!device_) {
      // The decoder's presentation time of this picture; a file without usable times plays
      // at its nominal rate, and one without that one picture per player frame.
      const double s = video_.Seconds();
      const double fps = video_.Fps();
      const double frame = double(video_.FrameIndex());
      // Requiring s to exceed the previous time rejects a decoder that repeats itself: if it
      // reports 0 for every picture, the first is accepted and later ones fall back to frame /
      // fps, so index 3 at 30 fps gives 0.1 s.
      if (std::isfinite(s) && s >= 0 && s > time_)
        time_ = s;
      else if (std::isfinite(fps) && fps > 0 && frame >= 0)
        time_ = frame / fps;
      else
        time_ = -1;
      if (first_ < 0 && time_ >= 0) first_ = time_;
    }
    return true;
  }
  // Times count from the first usable one, so a file whose first picture is stamped 1.4 s still
  // starts at 0. A device never sets time_ and therefore reports -1.
  double Timestamp() const override { return time_ >= 0 && first_ >= 0 ? time_ - first_ : -1; }
  bool IsLive() const override { return device_; }
  std::string Describe() const override { return (device_ ? "device " : "video ") + path_; }

 private:
  std::string path_;
  bool device_;
  double time_ = -1, first_ = -1;
  VideoReader video_;
};

// Accepts only a finite number that fills the whole text: "12abc" stops after two characters and
// is refused, as are "inf" and "nan". Empty or out-of-range text makes stod throw, which also ends
// as false.
bool ParseNumber(const std::string& v, double& out) {
  try {
    size_t used = 0;
    out = std::stod(v, &used);
    return used == v.size() && std::isfinite(out);
  } catch (...) {
    return false;
  }
}

}  // namespace

std::unique_ptr<CameraSource> MakeCameraSource(const std::string& spec, double folderFps) {
  if (spec.rfind("/dev/video", 0) == 0) return std::make_unique<CaptureSource>(spec, true);
  std::error_code ec;
  // The error-code form returns false for a missing path instead of throwing, so such a spec
  // becomes a CaptureSource and any failure surfaces at Open. folderFps matters for folders only.
  if (fs::is_directory(spec, ec)) return std::make_unique<FolderSource>(spec, folderFps);
  return std::make_unique<CaptureSource>(spec, false);
}

// Reads "synthetic:KEY=VALUE,..." into out, leaving keys that are not mentioned at the values the
// caller passed in. A repeated key takes the last value, except names, which accumulate. On
// failure out may already hold the items before the bad one.
bool ParseSyntheticSpec(const std::string& text, SyntheticSpec& out, std::string* error) {
  auto fail = [&](const std::string& m) {
    if (error) *error = "synthetic source: " + m;
    return false;
  };
  std::string body = text;
  if (body.rfind("synthetic:", 0) == 0)
    body = body.substr(10);
  else if (body == "synthetic")
    body.clear();
  std::stringstream ss(body);
  std::string item;
  while (std::getline(ss, item, ',')) {
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string::npos) return fail("expected KEY=VALUE, got \"" + item + "\"");
    std::string k = item.substr(0, eq), v = item.substr(eq + 1);
    double d = 0;
    if (k == "mode") {
      if (v != "path" && v != "views" && v != "still" && v != "floor")
        return fail("mode must be path, views, still or floor");
      out.mode = v;
      continue;
    }
    if (k == "names") {
      std::stringstream ns(v);
      std::string n;
      while (std::getline(ns, n, '+'))
        if (!n.empty()) out.names.push_back(n);
      continue;
    }
    if (!ParseNumber(v, d)) return fail("value of " + k + " is not a number");
    // The range is part of each match, so "width=32" fits no branch and ends in the shared error
    // at the bottom. Whole-number settings drop any fraction.
    if (k == "frames" && d >= 1 && d <= 1e6)
      out.frames = int(d);
    else if (k == "width" && d >= 64 && d <= 4096)
      out.width = int(d);
    else if (k == "height" && d >= 64 && d <= 4096)
      out.height = int(d);
    else if (k == "targets" && d >= 0 && d <= 64)
      out.targets = int(d);
    else if (k == "seed" && d >= 0)
      out.seed = uint64_t(d);
    else if (k == "blur" && d >= 0 && d <= 10)
      out.blur = d;
    else if (k == "noise" && d >= 0 && d <= 64)
      out.noise = d;
    else if (k == "light" && d >= 0 && d <= 1)
      out.light = d;
    else if (k == "occlusion" && d >= 0 && d <= 0.9)
      out.occlusion = d;
    else if (k == "tilt" && d >= 0 && d <= 80)
      out.maxTilt = d;
    else if (k == "minscale" && d > 0 && d <= 2)
      out.minScale = d;
    else if (k == "maxscale" && d > 0 && d <= 2)
      out.maxScale = d;
    else if (k == "empty" && d >= 0 && d <= 1)
      out.empty = d;
    else if (k == "fov" && d > 10 && d < 170)
      out.fov = d;
    else if (k == "move" && d >= 0 && d <= 2)
      out.move = d;
    else if (k == "camheight" && d >= 0.2 && d <= 5)
      out.cameraHeight = d;
    else if (k == "pitch" && d >= 10 && d <= 80)
      out.pitch = d;
    else
      return fail("unknown key or value out of range: " + item);
  }
  // Tested after the loop because the two keys may come in either order, or only one may be given
  // and must then agree with the other's existing value.
  if (out.minScale > out.maxScale) return fail("minscale is above maxscale");
  return true;
}

SyntheticSource::SyntheticSource(SyntheticSpec spec, std::vector<cv::Mat> pictures, std::vector<std::string> names)
    : spec_(std::move(spec)), pictures_(std::move(pictures)), names_(std::move(names)) {}

SyntheticSource::SyntheticSource(SyntheticSpec spec, PictureLoader load)
    : spec_(std::move(spec)), load_(std::move(load)) {}

bool SyntheticSource::Open(std::string* error) {
  // The loader runs on the first Open only and is then released; later Opens reuse the loaded
  // pictures.
  if (load_) {
    pictures_.clear();
    names_.clear();
    load_(pictures_, names_);
    load_ = nullptr;
  }
  chosen_.clear();
  frame_ = 0;
  if (!spec_.names.empty()) {
    for (const std::string& n : spec_.names) {
      auto it = std::find(names_.begin(), names_.end(), n);
      if (it == names_.end()) {
        if (error) *error = "synthetic source: no reference named " + n;
        return false;
      }
      // The position in names_ is used as an index into pictures_, so the two lists must run in
      // parallel.
      chosen_.push_back(int(it - names_.begin()));
    }
  } else {
    for (int i = 0; i < std::min<int>(spec_.targets, int(pictures_.size())); ++i) chosen_.push_back(i);
  }
  // An empty choice is accepted when no targets were asked for, in views mode, which can show bare
  // backgrounds, and in floor mode, which places none.
  if (chosen_.empty() && spec_.targets > 0 && spec_.mode != "views" && spec_.mode != "floor") {
    if (error) *error = "synthetic source: no reference picture to show";
    return false;
  }
  background_ = MakeBackground(spec_.seed * 7 + 1, spec_.width, spec_.height);
  if (spec_.mode == "floor") {
    // Clutter tiles, each a picture's worth of detail, over 12.8 m x 9.6 m.
    constexpr int kTiles = 4;
    floor_.create(480 * kTiles, 640 * kTiles, CV_8UC3);
    for (int ty = 0; ty < kTiles; ++ty)
      for (int tx = 0; tx < kTiles; ++tx)
        MakeBackground(spec_.seed * 131 + uint64_t(ty * kTiles + tx), 640, 480)
            .copyTo(floor_(cv::Rect(tx * 640, ty * 480, 640, 480)));
  }
  return true;
}

void FloorCamera(const SyntheticSpec& spec, int frame, cv::Matx33d& rotation, cv::Vec3d& position) {
  const double t = spec.frames > 1 ? double(frame) / (spec.frames - 1) : 0;
  const double m = spec.move;
  const double yaw = 8.0 * m / 0.3 * std::sin(2 * CV_PI * t) * CV_PI / 180;
  const double pitch = (spec.pitch + 3.0 * m / 0.3 * std::sin(CV_PI * t)) * CV_PI / 180;
  position = cv::Vec3d(m * std::sin(2 * CV_PI * t), m * t, spec.cameraHeight + 0.15 * m * std::sin(3 * CV_PI * t));
  const cv::Vec3d forward(std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), -std::sin(pitch));
  const cv::Vec3d right(std::cos(yaw), -std::sin(yaw), 0);
  const cv::Vec3d down = forward.cross(right);
  rotation = cv::Matx33d(right[0], right[1], right[2], down[0], down[1], down[2], forward[0], forward[1], forward[2]);
}

bool SyntheticSource::Read(cv::Mat& bgr) {
  if (frame_ >= spec_.frames) return false;
  const int i = frame_++;
  const cv::Size size(spec_.width, spec_.height);
  const double f = FocalForFov(spec_.width, spec_.fov);
  std::vector<PlacedTarget> placed;
  truth_.clear();
  ViewEffects fx;
  fx.blurSigma = spec_.blur;
  fx.noiseSigma = spec_.noise;
  fx.occlusion = spec_.occlusion;
  cv::Mat bg = background_;
  if (spec_.mode == "floor") {
    // Floor texel (u, v) <-> floor point (x, y): 5 mm texels, x from -6.4 m,
    // y from 9.6 m down to 0 (the near edge under the starting camera).
    constexpr double kTexel = 0.005;
    const cv::Matx33d floorFromTexel(kTexel, 0, -0.5 * floor_.cols * kTexel, 0, -kTexel, floor_.rows * kTexel, 0, 0, 1);
    cv::Matx33d r;
    cv::Vec3d c;
    FloorCamera(spec_, i, r, c);
    const cv::Matx33d k(f, 0, (spec_.width - 1) * 0.5, 0, f, (spec_.height - 1) * 0.5, 0, 0, 1);
    const cv::Vec3d t = -(r * c);
    // Floor points have z = 0, so the third rotation column drops out and the projection shrinks
    // to a 3x3 homography.
    const cv::Matx33d imageFromFloor =
        k * cv::Matx33d(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1), t[2]);
    cv::Mat view;
    cv::warpPerspective(floor_, view, cv::Mat(imageFromFloor * floorFromTexel), size, cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);
    fx.occlusion = 0;
    bgr = RenderView(view, pictures_, {}, fx, spec_.seed * 131 + uint64_t(i));
    return true;
  }
  if (spec_.mode == "views") {
    // Unrelated still views: a fresh background and a random pose every frame.
    uint64_t seed = spec_.seed * 1000003 + uint64_t(i);
    bg = MakeBackground(seed, spec_.width, spec_.height);
    // Hashes the seed to a repeatable value from 0 to 0.999. With empty at 0.2 roughly a fifth of
    // the views show no target; at 1 every view is bare, at 0 none is for this reason.
    double u = double((seed * 2654435761u) % 1000) / 1000.0;
    if (!pictures_.empty() && u >= spec_.empty) {
      int ref = chosen_.empty() ? int(seed % pictures_.size()) : chosen_[i % chosen_.size()];
      RandomViewSpec rs;
      rs.maxTiltDeg = spec_.maxTilt;
      rs.minScale = spec_.minScale;
      rs.maxScale = spec_.maxScale;
      rs.maxBlur = spec_.blur;
      rs.maxNoise = spec_.noise;
      rs.maxLightChange = spec_.light;
      rs.maxOcclusion = spec_.occlusion;
      RandomView v = MakeRandomView(pictures_[ref].cols, pictures_[ref].rows, size, f, rs, seed);
      v.target.reference = ref;
      placed.push_back(v.target);
      // Here the spec's effect values served as upper bounds for the random view, whose own
      // effects replace the fixed ones set above.
      fx = v.effects;
    }
  } else {
    const double t = spec_.frames > 1 ? double(i) / (spec_.frames - 1) : 0;
    for (size_t k = 0; k < chosen_.size(); ++k) {
      const int ref = chosen_[k];
      const cv::Mat& pic = pictures_[ref];
      const int n = int(chosen_.size());
      // Each target has a slot of the frame; in path mode it drifts, turns and
      // tilts smoothly, entering from the left in the first 15% and leaving to
      // the right in the last 15%.
      double cols = std::ceil(std::sqrt(double(n))), rows = std::ceil(n / cols);
      // Three targets give ceil(1.73) = 2 columns and ceil(1.5) = 2 rows, so the third lands in
      // the first column of the second row.
      double cw = size.width / cols, ch = size.height / rows;
      double cx = cw * (0.5 + double(k % int(cols))), cy = ch * (0.5 + double(k / int(cols)));
      double scale = std::min(spec_.maxScale, 0.9 / std::max(cols, rows));
      double roll = 0, tilt = 0, axis = 0;
      if (spec_.mode == "path") {
        // Adding k shifts each target's phase by one radian, so they do not move in step.
        double ph = 2 * CV_PI * t + k;
        roll = 20 * std::sin(ph);
        tilt = std::min(spec_.maxTilt, 25.0) * (0.5 + 0.5 * std::sin(1.7 * ph));
        axis = 90 * std::cos(ph);
        scale *= 0.85 + 0.15 * std::cos(2.3 * ph);
        cx += 0.08 * size.width * std::sin(3.1 * ph) / cols;
        cy += 0.08 * size.height * std::cos(2.7 * ph) / rows;
        // At t = 0 this puts the centre at -cw, one slot width left of the frame, and the shift
        // fades to nothing at 0.15. The next line mirrors it, ending at width + cw.
        if (t < 0.15) cx -= (0.15 - t) / 0.15 * (cx + cw);
        if (t > 0.85) cx += (t - 0.85) / 0.15 * (size.width - cx + cw);
      }
      PlacedTarget p;
      p.reference = ref;
      p.homography = ViewHomography(pic.cols, pic.rows, size, f, roll, tilt, axis, scale, cv::Point2d(cx, cy));
      placed.push_back(p);
    }
    fx.gain = 1 + spec_.light * std::sin(2 * CV_PI * t * 1.3);
  }
  bgr = RenderView(bg, pictures_, placed, fx, spec_.seed * 131 + uint64_t(i));
  for (const PlacedTarget& p : placed) {
    SyntheticTruth tr;
    tr.name = p.reference < int(names_.size()) ? names_[p.reference] : std::to_string(p.reference);
    tr.corners = ProjectCorners(p.homography, pictures_[p.reference].cols, pictures_[p.reference].rows);
    // Only what can be seen counts: a target wholly outside the frame is absent.
    cv::Rect2d box = cv::boundingRect(std::vector<cv::Point2f>(tr.corners.begin(), tr.corners.end()));
    cv::Rect2d vis = box & cv::Rect2d(0, 0, size.width, size.height);
    // Compares bounding boxes, not outlines: a 100 x 100 box with a 4 pixel strip in view (400 of
    // 10000) is left out, with 6 pixels it is kept. Occlusion drawn over a target is not
    // considered.
    if (vis.area() > 0.05 * box.area()) truth_.push_back(tr);
  }
  return true;
}

}  // namespace arstage::vision
