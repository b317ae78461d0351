#include "platform/vision/PhotometricAgreement.h"

#include <algorithm>
#include <functional>
#include <opencv2/imgproc.hpp>

namespace arstage::vision {
namespace {
// The photometric check compares the reference and the frame at this size
// (longest side, pixels), in square blocks of kBlock pixels, band-passed: the
// broad shading of a picture (and of clutter) correlates by chance, its
// shapes do not.
constexpr int kThumbLongSide = 64;
constexpr int kBlock = 16;
constexpr double kThumbHighPass = 3.0;
constexpr int kThumbSamples = 4;  // frame samples per thumbnail pixel and axis

cv::Mat BandPass(const cv::Mat& img32) {
  cv::Mat low;
  cv::GaussianBlur(img32, low, cv::Size(0, 0), kThumbHighPass);
  return img32 - low;
}
}  // namespace

cv::Mat PhotometricThumbnail(const cv::Mat& gray, int width, int height) {
  if (gray.empty()) return cv::Mat();
  const double s = double(kThumbLongSide) / std::max(width, height);
  cv::Mat small;
  cv::resize(gray, small, cv::Size(std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s)))),
             0, 0, cv::INTER_AREA);
  small.convertTo(small, CV_32F);
  return BandPass(small);
}

double PhotometricAgreement(const cv::Mat& frameGray, const Reference& ref, const cv::Matx33d& h, double minShare) {
  const auto thumbnail = ref.Thumbnail();
  const cv::Mat& thumb = *thumbnail;
  if (thumb.empty() || frameGray.empty()) return 0;
  const int tw = thumb.cols, th = thumb.rows;
  const double sx = double(ref.width) / tw, sy = double(ref.height) / th;
  // Thumbnail pixel centre -> reference pixel -> frame pixel.
  const cv::Matx33d toRef(sx, 0, 0.5 * sx - 0.5, 0, sy, 0.5 * sy - 0.5, 0, 0, 1);
  const cv::Matx33d ht = h * toRef;
  // Each thumbnail pixel is the mean of a few samples over its footprint in
  // the frame, as each reference thumbnail pixel is the mean of its area.
  const int k = kThumbSamples;
  const cv::Matx33d fine(1.0 / k, 0, 0.5 / k - 0.5, 0, 1.0 / k, 0.5 / k - 0.5, 0, 0, 1);  // fine px -> thumb px
  cv::Mat sampled, warped;
  cv::warpPerspective(frameGray, sampled, cv::Mat(ht * fine), cv::Size(tw * k, th * k),
                      cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
  cv::resize(sampled, warped, thumb.size(), 0, 0, cv::INTER_AREA);
  warped.convertTo(warped, CV_32F);
  warped = BandPass(warped);
  // Thumbnail pixels whose frame position is inside the picture.
  cv::Mat valid(th, tw, CV_8U);
  for (int v = 0; v < th; ++v)
    for (int u = 0; u < tw; ++u) {
      cv::Vec3d p = ht * cv::Vec3d(u, v, 1);
      valid.at<uint8_t>(v, u) =
          p[2] > 0 && p[0] >= 0 && p[1] >= 0 && p[0] <= frameGray.cols - 1 && p[1] <= frameGray.rows - 1;
    }
  const int bw = std::min(kBlock, tw), bh = std::min(kBlock, th);
  const int nx = tw / bw, ny = th / bh;
  std::vector<double> scores;
  int blocks = 0;
  for (int by = 0; by < ny; ++by)
    for (int bx = 0; bx < nx; ++bx) {
      const int x0 = bx * bw, y0 = by * bh;
      // Blocks of the last row/column take the remainder.
      const int x1 = bx + 1 == nx ? tw : x0 + bw, y1 = by + 1 == ny ? th : y0 + bh;
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      int n = 0;
      for (int y = y0; y < y1; ++y) {
        const float* a = thumb.ptr<float>(y);
        const float* b = warped.ptr<float>(y);
        const uint8_t* m = valid.ptr<uint8_t>(y);
        for (int x = x0; x < x1; ++x) {
          if (!m[x]) continue;
          sa += a[x], sb += b[x], saa += a[x] * a[x], sbb += b[x] * b[x], sab += a[x] * b[x];
          ++n;
        }
      }
      const int whole = (x1 - x0) * (y1 - y0);
      if (n < 0.7 * whole) continue;
      const double va = saa / n - (sa / n) * (sa / n), vb = sbb / n - (sb / n) * (sb / n);
      // A flat block of the reference says nothing about where it is.
      if (va < 4.0) continue;
      ++blocks;
      scores.push_back(vb < 1.0 ? 0.0 : (sab / n - (sa / n) * (sb / n)) / std::sqrt(va * vb));
    }
  // Enough of the reference must be in view (`minShare` of its blocks), and
  // most of it must agree: the weakest quarter of the blocks may be hidden.
  if (blocks < 3 || blocks < minShare * nx * ny) return 0;
  std::sort(scores.begin(), scores.end(), std::greater<>());
  const size_t keep = std::max<size_t>(1, (scores.size() * 3 + 3) / 4);
  double sum = 0;
  for (size_t i = 0; i < keep; ++i) sum += scores[i];
  return std::max(0.0, sum / keep);
}

}  // namespace arstage::vision
