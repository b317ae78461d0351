/*
 * Fits a homography to point pairs by a normalised direct linear transform, and judges whether a
 * homography maps a picture to a believable quadrilateral in the frame. The two functions share no
 * state and neither calls the other: the fit rejects only bad input and numerical failure, so its
 * result can still be geometrically implausible.
 */
#include "platform/vision/Homography.h"

#include <cmath>

#include "platform/vision/Synthetic.h"

namespace arstage::vision {

bool PlausibleHomography(const cv::Matx33d& h, int w, int hgt, cv::Size frame) {
  auto c = ProjectCorners(h, w, hgt);
  for (auto& p : c)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 20 * frame.width ||
        std::abs(p.y) > 20 * frame.height)
      return false;
  // Every corner must be in front of the camera (positive w of the projection).
  const double xs[4] = {0, double(w), double(w), 0}, ys[4] = {0, 0, double(hgt), double(hgt)};
  for (int i = 0; i < 4; ++i)
    if ((h * cv::Vec3d(xs[i], ys[i], 1))[2] <= 0) return false;
  double minEdge = 1e18, maxEdge = 0, area = 0;
  for (int i = 0; i < 4; ++i) {
    cv::Point2d a = c[i], b = c[(i + 1) % 4], d = c[(i + 2) % 4];
    cv::Point2d e1 = b - a, e2 = d - b;
    // With y pointing down, an unmirrored picture gives e1 = (w, 0), e2 = (0, h) and a cross
    // product of w * h > 0; every corner must turn that way.
    if (e1.x * e2.y - e1.y * e2.x <= 0) return false;  // concave or mirrored
    double len = std::hypot(e1.x, e1.y);
    minEdge = std::min(minEdge, len);
    maxEdge = std::max(maxEdge, len);
    area += a.x * b.y - b.x * a.y;
  }
  area = std::abs(area) / 2;
  // In a 640 x 480 frame this accepts 400 to 4915200 square pixels.
  if (area < 400 || area > 16.0 * frame.area()) return false;
  if (minEdge < 0.12 * maxEdge) return false;
  return true;
}

bool FitHomographyLeastSquares(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                               cv::Matx33d& h) {
  const size_t n = src.size();
  // Each pair gives two equations, so four pairs cover the eight degrees of freedom; h stays
  // untouched on every failure.
  if (n < 4 || dst.size() != n) return false;
  // Both point sets centred and scaled to a mean distance of sqrt(2), so the
  // normal equations are well conditioned.
  auto normaliser = [n](const std::vector<cv::Point2f>& p) {
    double mx = 0, my = 0;
    for (const auto& q : p) mx += q.x, my += q.y;
    mx /= n, my /= n;
    double d = 0;
    for (const auto& q : p) d += std::hypot(q.x - mx, q.y - my);
    d /= n;
    // Coinciding points have no spread, so the scale stays 1 instead of dividing by zero.
    const double s = d > 1e-12 ? std::sqrt(2.0) / d : 1.0;
    return cv::Matx33d(s, 0, -s * mx, 0, s, -s * my, 0, 0, 1);
  };
  const cv::Matx33d ta = normaliser(src), tb = normaliser(dst);
  cv::Matx<double, 9, 9> m = cv::Matx<double, 9, 9>::zeros();
  for (size_t i = 0; i < n; ++i) {
    const double x = ta(0, 0) * src[i].x + ta(0, 2), y = ta(1, 1) * src[i].y + ta(1, 2);
    const double u = tb(0, 0) * dst[i].x + tb(0, 2), v = tb(1, 1) * dst[i].y + tb(1, 2);
    // u = (h0 x + h1 y + h2) / (h6 x + h7 y + h8), multiplied out to be linear in h.
    const double r1[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, -u};
    const double r2[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, -v};
    for (int r = 0; r < 9; ++r)
      for (int c = r; c < 9; ++c) m(r, c) += r1[r] * r1[c] + r2[r] * r2[c];
  }
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < r; ++c) m(r, c) = m(c, r);
  cv::Mat values, vectors;
  if (!cv::eigen(cv::Mat(m), values, vectors)) return false;
  const double* e = vectors.ptr<double>(8);  // eigenvalues descend: the last is the smallest
  const cv::Matx33d hn(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
  // Source pixels are normalised, mapped, then returned to destination pixels.
  cv::Matx33d full = tb.inv() * hn * ta;
  if (!std::isfinite(full(2, 2)) || std::abs(full(2, 2)) < 1e-12) return false;
  h = full * (1.0 / full(2, 2));
  return true;
}

}  // namespace arstage::vision
