#include "platform/vision/Synthetic.h"

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

namespace arstage::vision {

namespace {

cv::Scalar RandomColor(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> c(0, 255);
  return cv::Scalar(c(rng), c(rng), c(rng));
}

// Low-frequency mottle: a few random values blown up smoothly.
void Mottle(cv::Mat& img, std::mt19937_64& rng, int cells) {
  cv::Mat small(cells, cells, CV_8UC3);
  // OpenCV's global RNG is shared; a local one seeded from ours keeps pictures deterministic.
  cv::RNG cvrng(rng());
  cvrng.fill(small, cv::RNG::UNIFORM, cv::Scalar::all(40), cv::Scalar::all(220));
  cv::resize(small, img, img.size(), 0, 0, cv::INTER_CUBIC);
}

std::string RandomText(std::mt19937_64& rng, int len) {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789abcdefghkmnpqrstuvwxyz#&%@";
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  std::string s;
  for (int i = 0; i < len; ++i) s += kChars[pick(rng)];
  return s;
}

void Scribble(cv::Mat& img, std::mt19937_64& rng, int shapes, int texts) {
  const int w = img.cols, h = img.rows;
  std::uniform_real_distribution<double> u(0, 1);
  auto px = [&] { return cv::Point(int(u(rng) * w), int(u(rng) * h)); };
  for (int i = 0; i < shapes; ++i) {
    cv::Scalar col = RandomColor(rng);
    int kind = int(u(rng) * 6);
    int thick = u(rng) < 0.5 ? cv::FILLED : 1 + int(u(rng) * 4);
    int r = 4 + int(u(rng) * std::min(w, h) * 0.12);
    switch (kind) {
      case 0: cv::rectangle(img, px(), px() , col, thick); break;
      case 1: cv::circle(img, px(), r, col, thick, cv::LINE_AA); break;
      case 2: cv::ellipse(img, px(), cv::Size(r, 1 + r / 2), u(rng) * 180, 0, 360, col, thick, cv::LINE_AA); break;
      case 3: {
        std::vector<cv::Point> poly;
        cv::Point c = px();
        int n = 3 + int(u(rng) * 4);
        for (int k = 0; k < n; ++k) {
          double a = 2 * CV_PI * k / n + u(rng) * 0.8;
          double rr = r * (0.5 + u(rng));
          poly.emplace_back(c.x + int(rr * std::cos(a)), c.y + int(rr * std::sin(a)));
        }
        cv::fillPoly(img, std::vector<std::vector<cv::Point>>{poly}, col, cv::LINE_AA);
        break;
      }
      case 4: cv::line(img, px(), px(), col, 1 + int(u(rng) * 5), cv::LINE_AA); break;
      default: {
        // A small checker patch: strong, well-localised corners.
        cv::Point c = px();
        int cell = 3 + int(u(rng) * 6);
        cv::Scalar col2 = RandomColor(rng);
        for (int yy = 0; yy < 4; ++yy)
          for (int xx = 0; xx < 4; ++xx)
            cv::rectangle(img, cv::Rect(c.x + xx * cell, c.y + yy * cell, cell, cell), ((xx + yy) & 1) ? col : col2,
                          cv::FILLED);
      }
    }
  }
  static const int kFonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_DUPLEX, cv::FONT_HERSHEY_COMPLEX,
                               cv::FONT_HERSHEY_TRIPLEX, cv::FONT_HERSHEY_SCRIPT_SIMPLEX};
  for (int i = 0; i < texts; ++i) {
    int font = kFonts[int(u(rng) * 5) % 5];
    double scale = 0.5 + u(rng) * 1.5;
    cv::putText(img, RandomText(rng, 3 + int(u(rng) * 6)), px(), font, scale, RandomColor(rng),
                1 + int(u(rng) * 3), cv::LINE_AA);
  }
}

}  // namespace

cv::Mat MakeReferencePicture(uint64_t seed, int width, int height) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
  cv::Mat img(height, width, CV_8UC3);
  Mottle(img, rng, 4);
  Scribble(img, rng, 70, 8);
  return img;
}

cv::Mat MakeBackground(uint64_t seed, int width, int height) {
  std::mt19937_64 rng(seed * 0xD1B54A32D192ED03ull + 7);
  cv::Mat img(height, width, CV_8UC3);
  Mottle(img, rng, 6);
  Scribble(img, rng, 90, 10);
  cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
  return img;
}

std::array<cv::Point2d, 4> ProjectCorners(const cv::Matx33d& h, int width, int height) {
  std::array<cv::Point2d, 4> out;
  const double xs[4] = {0, double(width), double(width), 0}, ys[4] = {0, 0, double(height), double(height)};
  for (int i = 0; i < 4; ++i) {
    cv::Vec3d p = h * cv::Vec3d(xs[i], ys[i], 1);
    out[i] = {p[0] / p[2], p[1] / p[2]};
  }
  return out;
}

double FocalForFov(int frameWidth, double horizontalFovDeg) {
  return (frameWidth * 0.5) / std::tan(horizontalFovDeg * CV_PI / 360.0);
}

cv::Matx33d ViewHomography(int w, int h, cv::Size frame, double focal, double rollDeg, double tiltDeg,
                           double tiltAxisDeg, double scale, cv::Point2d centre) {
  const double r = rollDeg * CV_PI / 180, t = tiltDeg * CV_PI / 180, a = tiltAxisDeg * CV_PI / 180;
  cv::Matx33d roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
  cv::Vec3d axis(std::cos(a), std::sin(a), 0);
  cv::Matx33d tilt;
  cv::Rodrigues(axis * t, tilt);
  cv::Matx33d rot = tilt * roll;
  const double s = 1.0 / w;  // model units: the reference is 1 wide
  cv::Matx33d toModel(s, 0, -0.5, 0, s, -0.5 * h / double(w), 0, 0, 1);
  cv::Matx33d k(focal, 0, frame.width * 0.5, 0, focal, frame.height * 0.5, 0, 0, 1);
  double dist = 1.0;
  cv::Matx33d hm;
  for (int iter = 0; iter < 4; ++iter) {
    cv::Matx33d rt(rot(0, 0), rot(0, 1), 0, rot(1, 0), rot(1, 1), 0, rot(2, 0), rot(2, 1), dist);
    hm = k * rt * toModel;
    auto c = ProjectCorners(hm, w, h);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    double extent = std::max((x1 - x0) / frame.width, (y1 - y0) / frame.height);
    dist *= extent / scale;
  }
  cv::Matx33d rt(rot(0, 0), rot(0, 1), 0, rot(1, 0), rot(1, 1), 0, rot(2, 0), rot(2, 1), dist);
  hm = k * rt * toModel;
  auto c = ProjectCorners(hm, w, h);
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  cv::Matx33d shift(1, 0, centre.x - (x0 + x1) / 2, 0, 1, centre.y - (y0 + y1) / 2, 0, 0, 1);
  return shift * hm;
}

cv::Mat RenderView(const cv::Mat& background, const std::vector<cv::Mat>& pictures,
                   const std::vector<PlacedTarget>& targets, const ViewEffects& fx, uint64_t seed) {
  std::mt19937_64 rng(seed ^ 0xA5A5A5A5u);
  std::uniform_real_distribution<double> u(0, 1);
  cv::Mat frame = background.clone();
  for (const PlacedTarget& t : targets) {
    if (t.reference < 0 || t.reference >= int(pictures.size())) continue;
    cv::Mat pic = pictures[t.reference];
    if (pic.channels() == 1) cv::cvtColor(pic, pic, cv::COLOR_GRAY2BGR);
    cv::warpPerspective(pic, frame, cv::Mat(t.homography), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (fx.occlusion > 0) {
      auto c = ProjectCorners(t.homography, pic.cols, pic.rows);
      cv::Rect2d box = cv::boundingRect(std::vector<cv::Point2f>(c.begin(), c.end()));
      double side = std::sqrt(fx.occlusion * box.area());
      double aspect = 0.5 + u(rng);
      double ow = std::min(box.width, side * aspect), oh = std::min(box.height, fx.occlusion * box.area() / std::max(ow, 1.0));
      double ox = box.x + u(rng) * std::max(0.0, box.width - ow), oy = box.y + u(rng) * std::max(0.0, box.height - oh);
      cv::Rect r = cv::Rect(int(ox), int(oy), int(ow), int(oh)) & cv::Rect(0, 0, frame.cols, frame.rows);
      if (r.area() > 0) {
        // A patch of unrelated clutter, like a hand or an object in front.
        cv::Mat patch = MakeBackground(seed + 99991, std::max(r.width, 8), std::max(r.height, 8));
        patch(cv::Rect(0, 0, r.width, r.height)).copyTo(frame(r));
      }
    }
  }
  if (fx.gain != 1 || fx.offset != 0 || fx.gradient != 0) {
    cv::Mat f;
    frame.convertTo(f, CV_32FC3, fx.gain, fx.offset);
    if (fx.gradient != 0) {
      cv::Mat ramp(1, f.cols, CV_32F);
      for (int x = 0; x < f.cols; ++x) ramp.at<float>(x) = float(fx.gradient * 255.0 * (x / double(f.cols) - 0.5));
      cv::Mat ramp3;
      cv::merge(std::vector<cv::Mat>{ramp, ramp, ramp}, ramp3);
      for (int y = 0; y < f.rows; ++y) f.row(y) += ramp3;
    }
    f.convertTo(frame, CV_8UC3);
  }
  if (fx.blurSigma > 0.05) cv::GaussianBlur(frame, frame, cv::Size(0, 0), fx.blurSigma);
  if (fx.noiseSigma > 0) {
    cv::Mat noise(frame.size(), CV_32FC3);
    cv::RNG cvrng(seed * 31 + 17);
    cvrng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(fx.noiseSigma));
    cv::Mat f;
    frame.convertTo(f, CV_32FC3);
    f += noise;
    f.convertTo(frame, CV_8UC3);
  }
  return frame;
}

RandomView MakeRandomView(int refWidth, int refHeight, cv::Size frame, double focal, const RandomViewSpec& spec,
                          uint64_t seed) {
  std::mt19937_64 rng(seed * 0x2545F4914F6CDD1Dull + 3);
  std::uniform_real_distribution<double> u(0, 1);
  RandomView v;
  double roll = -180 + 360 * u(rng);
  double tilt = spec.maxTiltDeg * u(rng);
  double axis = 180 * u(rng);
  double scale = spec.minScale + (spec.maxScale - spec.minScale) * u(rng);
  cv::Matx33d h = ViewHomography(refWidth, refHeight, frame, focal, roll, tilt, axis, scale,
                                 cv::Point2d(frame.width / 2.0, frame.height / 2.0));
  auto c = ProjectCorners(h, refWidth, refHeight);
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  // Free room on each side, then a random shift inside it.
  double dxMin = -x0 + 1, dxMax = frame.width - 2 - x1, dyMin = -y0 + 1, dyMax = frame.height - 2 - y1;
  double dx = dxMax > dxMin ? dxMin + (dxMax - dxMin) * u(rng) : 0;
  double dy = dyMax > dyMin ? dyMin + (dyMax - dyMin) * u(rng) : 0;
  v.target.reference = 0;
  v.target.homography = cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1) * h;
  double light = spec.maxLightChange * u(rng);
  v.effects.gain = 1 + (u(rng) < 0.5 ? -light : light);
  v.effects.offset = (u(rng) - 0.5) * 40 * spec.maxLightChange;
  v.effects.gradient = (u(rng) - 0.5) * spec.maxLightChange;
  v.effects.blurSigma = spec.maxBlur * u(rng);
  v.effects.noiseSigma = spec.maxNoise * u(rng);
  v.effects.occlusion = u(rng) < 0.5 ? spec.maxOcclusion * u(rng) : 0;
  return v;
}

}  // namespace arstage::vision
