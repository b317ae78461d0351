#pragma once
// QR pictures made at test time (ZXing's writer) and camera pictures that show them.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/QRDecoder.h"
#include "engine/services/TrackerService.h"
#include "platform/qr/QRImageWriter.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/Synthetic.h"

namespace arstage::qrtest {

// A QR picture of the text, grey turned to BGR.
inline cv::Mat CodePicture(const std::string& text, int modulePixels = 4) {
  QRImageOptions o;
  o.modulePixels = modulePixels;
  std::string error;
  auto img = MakeQRImage(text, o, &error);
  EXPECT_TRUE(img.has_value()) << error;
  if (!img) return cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(255));
  cv::Mat gray(img->height, img->width, CV_8UC1, img->gray.data());
  cv::Mat bgr;
  cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
  return bgr;
}

// A camera picture (640 x 480 by default) of clutter with the code in the middle,
// `side` pixels wide, as the controllable tracker's camera texture.
inline CameraTexture CameraWithCode(const std::string& text, int side = 170, int width = 640, int height = 480,
                                    uint64_t seed = 3) {
  cv::Mat frame = vision::MakeBackground(seed, width, height);
  if (!text.empty()) {
    cv::Mat code = CodePicture(text);
    cv::Mat scaled;
    cv::resize(code, scaled, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    scaled.copyTo(frame(cv::Rect((width - side) / 2, (height - side) / 2, side, side)));
  }
  cv::Mat rgba;
  cv::cvtColor(frame, rgba, cv::COLOR_BGR2RGBA);
  CameraTexture t;
  t.width = width;
  t.height = height;
  t.rgba.assign(rgba.datastart, rgba.dataend);
  return t;
}

// The synthetic camera of the vision tracker showing one picture in the middle of its
// view, a little noise and blur, for `frames` frames.
inline vision::SyntheticSpec StillSpec(int frames = 100000, double scale = 0.36) {
  vision::SyntheticSpec spec;
  spec.mode = "still";
  spec.frames = frames;
  spec.maxScale = scale;
  spec.blur = 0.4;
  spec.noise = 1.5;
  spec.light = 0.05;
  return spec;
}

// A camera whose picture the test chooses: each "view" is a synthetic source, and the
// camera reads from the one selected now (the others stand still).
class ChoosableCamera : public vision::CameraSource {
 public:
  explicit ChoosableCamera(std::vector<std::unique_ptr<vision::SyntheticSource>> views,
                           std::shared_ptr<std::atomic<int>> choice)
      : views_(std::move(views)), choice_(std::move(choice)) {}
  bool Open(std::string* error) override {
    for (auto& v : views_)
      if (!v->Open(error)) return false;
    return true;
  }
  void Close() override {}
  bool Read(cv::Mat& bgr) override {
    const int i = choice_->load();
    if (i < 0 || i >= static_cast<int>(views_.size())) return false;
    return views_[i]->Read(bgr);
  }
  std::string Describe() const override { return "choosable synthetic"; }

 private:
  std::vector<std::unique_ptr<vision::SyntheticSource>> views_;
  std::shared_ptr<std::atomic<int>> choice_;
};

inline std::vector<Color32> ToPixels(const cv::Mat& bgrOrGray) {
  cv::Mat rgba;
  cv::cvtColor(bgrOrGray, rgba, bgrOrGray.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_BGR2RGBA);
  std::vector<Color32> px(static_cast<size_t>(rgba.cols) * rgba.rows);
  std::memcpy(px.data(), rgba.data, px.size() * 4);
  return px;
}

}  // namespace arstage::qrtest
