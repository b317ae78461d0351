/*
 * Draws test pictures from seeded random numbers and renders them into frames through homographies
 * that are known exactly. Each picture function seeds its own generator and passes it by reference
 * through the helpers, so nothing carries over between calls, but adding, removing or reordering
 * one draw changes whatever is drawn after it for that seed. MakeRandomView picks view parameters,
 * gets a centred homography from ViewHomography, and returns a target and effects in the form
 * RenderView takes. RenderView then warps the pictures into a copy of the background and applies
 * occlusion, lighting, blur and noise in that order.
 */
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
  // The image must already have its final size and type, since both come from it here. Its whole
  // content is overwritten, so this has to run before anything is drawn on top.
  cv::resize(small, img, img.size(), 0, 0, cv::INTER_CUBIC);
}

std::string RandomText(std::mt19937_64& rng, int len) {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789abcdefghkmnpqrstuvwxyz#&%@";
  // The distribution includes both ends and sizeof counts the terminating zero, hence the 2: for
  // "ABC" sizeof is 4 and the picks are 0 to 2.
  std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
  std::string s;
  for (int i = 0; i < len; ++i) s += kChars[pick(rng)];
  return s;
}

// Draws the shapes first and the lettering over them. What reaches past the border is clipped by
// OpenCV, so positions need no margin.
void Scribble(cv::Mat& img, std::mt19937_64& rng, int shapes, int texts) {
  const int w = img.cols, h = img.rows;
  std::uniform_real_distribution<double> u(0, 1);
  auto px = [&] { return cv::Point(int(u(rng) * w), int(u(rng) * h)); };
  for (int i = 0; i < shapes; ++i) {
    cv::Scalar col = RandomColor(rng);
    // Gives 0 to 5; 5 has no case of its own and falls to the checker patch in the default branch.
    int kind = int(u(rng) * 6);
    // cv::FILLED is a negative thickness, so about half of the closed shapes are solid and the
    // rest are outlines 1 to 4 pixels wide.
    int thick = u(rng) < 0.5 ? cv::FILLED : 1 + int(u(rng) * 4);
    // The size follows the shorter side: for 480 x 360 the radius runs from 4 to 47 pixels.
    int r = 4 + int(u(rng) * std::min(w, h) * 0.12);
    switch (kind) {
      case 0:
        cv::rectangle(img, px(), px(), col, thick);
        break;
      case 1:
        cv::circle(img, px(), r, col, thick, cv::LINE_AA);
        break;
      case 2:
        cv::ellipse(img, px(), cv::Size(r, 1 + r / 2), u(rng) * 180, 0, 360, col, thick, cv::LINE_AA);
        break;
      case 3: {
        std::vector<cv::Point> poly;
        cv::Point c = px();
        int n = 3 + int(u(rng) * 4);
        for (int k = 0; k < n; ++k) {
          // Corners sit at even angles plus up to 0.8 radians of jitter. With at most 6 corners
          // the step is at least 1.047, so the angles stay in order and the outline does not cross
          // itself; more corners or more jitter would break that.
          double a = 2 * CV_PI * k / n + u(rng) * 0.8;
          double rr = r * (0.5 + u(rng));
          poly.emplace_back(c.x + int(rr * std::cos(a)), c.y + int(rr * std::sin(a)));
        }
        cv::fillPoly(img, std::vector<std::vector<cv::Point>>{poly}, col, cv::LINE_AA);
        break;
      }
      case 4:
        cv::line(img, px(), px(), col, 1 + int(u(rng) * 5), cv::LINE_AA);
        break;
      default: {
        // A small checker patch: strong, well-localised corners.
        cv::Point c = px();
        // Cells of 3 to 8 pixels make a patch 12 to 32 pixels across.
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
    // The remainder keeps the index inside the table even if a draw is rounded up to 1.0.
    int font = kFonts[int(u(rng) * 5) % 5];
    double scale = 0.5 + u(rng) * 1.5;
    cv::putText(img, RandomText(rng, 3 + int(u(rng) * 6)), px(), font, scale, RandomColor(rng), 1 + int(u(rng) * 3),
                cv::LINE_AA);
  }
}

// Multi-octave value noise in [0, 1] (CV_32F): detail at every scale, as in
// foliage, rock or clouds.
cv::Mat FractalNoise(cv::Size size, std::mt19937_64& rng, double persistence, int octaves = 7) {
  cv::Mat sum = cv::Mat::zeros(size, CV_32F);
  double amp = 1, total = 0;
  // One draw seeds the noise of all octaves, so changing the octave count does not shift what the
  // caller draws from rng afterwards.
  cv::RNG cvrng(rng());
  for (int o = 0; o < octaves; ++o) {
    const int cells = 3 << o;
    // The row count follows the aspect ratio so that cells stay roughly square: at 480 x 360 the
    // first octave is 3 x 2 cells and the seventh 192 x 144. At least two rows are kept for very
    // wide images, and the inner max avoids a division by zero.
    cv::Mat small(std::max(2, cells * size.height / std::max(size.width, 1)), cells, CV_32F), big;
    cvrng.fill(small, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::resize(small, big, size, 0, 0, cv::INTER_CUBIC);
    sum += big * amp;
    total += amp;
    // A persistence below 1 makes finer octaves weaker: with 0.62 the seventh counts about 0.057
    // times the first.
    amp *= persistence;
  }
  sum /= total;
  // Cubic interpolation can overshoot and averaging narrows the spread, so the field is stretched
  // to run from 0 to 1. Callers depend on this for their colour ramps and thresholds.
  cv::normalize(sum, sum, 0, 1, cv::NORM_MINMAX);
  return sum;
}

// Maps a [0, 1] field through a random three-colour ramp.
cv::Mat Colourise(const cv::Mat& field, std::mt19937_64& rng) {
  cv::Vec3f c[3];
  std::uniform_real_distribution<float> u(20, 235);
  for (auto& v : c) v = cv::Vec3f(u(rng), u(rng), u(rng));
  cv::Mat out(field.size(), CV_8UC3);
  for (int y = 0; y < field.rows; ++y)
    for (int x = 0; x < field.cols; ++x) {
      const float t = field.at<float>(y, x);
      // Each half of the range blends two of the colours: t = 0.25 is midway between the first and
      // second, t = 0.75 midway between the second and third. Both formulas give the second colour
      // at 0.5, so there is no visible seam.
      const cv::Vec3f v = t < 0.5f ? c[0] + (c[1] - c[0]) * (2 * t) : c[1] + (c[2] - c[1]) * (2 * t - 1);
      out.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uint8_t>(v[0]), cv::saturate_cast<uint8_t>(v[1]),
                                          cv::saturate_cast<uint8_t>(v[2]));
    }
  return out;
}

void AddGrain(cv::Mat& img, std::mt19937_64& rng, double sigma) {
  // Signed 16-bit values hold the negative half of the noise, which 8 bits would clip to zero and
  // so brighten the picture. The conversion back saturates, for example 250 + 10 becomes 255.
  cv::Mat noise(img.size(), CV_16SC3);
  cv::RNG cvrng(rng());
  cvrng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(sigma));
  cv::Mat f;
  img.convertTo(f, CV_16SC3);
  f += noise;
  f.convertTo(img, CV_8UC3);
}

cv::Mat FractalPicture(uint64_t seed, int w, int h) {
  // The multiplier is odd and unsigned arithmetic wraps, so different seeds stay different. The
  // added number differs from one kind of picture to the next, which gives the same seed a
  // separate random stream in each.
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 11);
  cv::Mat img = Colourise(FractalNoise({w, h}, rng, 0.62), rng);
  // Veins of a second field: the sharp structure of rock or bark.
  cv::Mat f2 = FractalNoise({w, h}, rng, 0.55), mask;
  // Selects the pixels whose noise lies between about 0.47 and 0.53. That is a narrow strip along
  // the mid-level contour, so it shows as thin winding lines; a larger tolerance thickens them.
  cv::Mat band = cv::abs(f2 - 0.5f) < 0.03f;
  img.setTo(cv::Scalar(20, 25, 30), band);
  AddGrain(img, rng, 4);
  return img;
}

cv::Mat CellsPicture(uint64_t seed, int w, int h) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 12);
  std::uniform_real_distribution<double> u(0, 1);
  // distanceTransform measures to the nearest zero pixel, so the plane starts non-zero and each
  // seed point is set to 0.
  cv::Mat seeds(h, w, CV_8U, cv::Scalar(255));
  const int n = 60 + int(u(rng) * 120);
  for (int i = 0; i < n; ++i) seeds.at<uint8_t>(int(u(rng) * h), int(u(rng) * w)) = 0;
  cv::Mat dist, labels;
  // The labels tell which seed each pixel is nearest to, and they form the cells. Seeds that
  // coincide or touch share one label, so there can be fewer cells than n.
  cv::distanceTransform(seeds, dist, labels, cv::DIST_L2, cv::DIST_MASK_5, cv::DIST_LABEL_CCOMP);
  // Labels start at 1 and do not exceed n, so n + 2 entries cover them; the remainder at the
  // lookup is a further bound.
  std::vector<cv::Vec3b> colours(size_t(n) + 2);
  const cv::Vec3b base(uint8_t(60 + u(rng) * 120), uint8_t(60 + u(rng) * 120), uint8_t(60 + u(rng) * 120));
  for (auto& c : colours)
    for (int k = 0; k < 3; ++k) c[k] = cv::saturate_cast<uint8_t>(base[k] + (u(rng) - 0.5) * 140);
  cv::Mat img(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at<cv::Vec3b>(y, x) = colours[size_t(labels.at<int>(y, x)) % colours.size()];
  // Dark joints where cells meet.
  cv::Mat edges;
  cv::Mat lab8;
  // Canny needs 8-bit input. At most 179 seeds are placed, so the labels fit; with more than 255
  // the higher ones would saturate to one value and lose the joints between them.
  labels.convertTo(lab8, CV_8U);
  // With both thresholds at 1, even neighbouring cells whose labels differ by one produce an edge.
  cv::Canny(lab8, edges, 1, 1);
  cv::dilate(edges, edges, cv::Mat());
  img.setTo(cv::Scalar(35, 35, 35), edges);
  cv::Mat shade = FractalNoise({w, h}, rng, 0.5, 5), shade3;
  // Maps the noise to brightness factors from 0.7 to 1.3 and copies them to three channels,
  // because the element-wise product needs matching types.
  cv::cvtColor(shade * 0.6 + 0.7, shade3, cv::COLOR_GRAY2BGR);
  cv::Mat f;
  img.convertTo(f, CV_32FC3);
  f = f.mul(shade3);
  f.convertTo(img, CV_8UC3);
  AddGrain(img, rng, 5);
  return img;
}

cv::Mat BricksPicture(uint64_t seed, int w, int h) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 13);
  std::uniform_real_distribution<double> u(0, 1);
  cv::Mat img(h, w, CV_8UC3, cv::Scalar(170, 175, 180));
  const int bh = 18 + int(u(rng) * 20), bw = bh * (2 + int(u(rng) * 2));
  const cv::Vec3d base(40 + u(rng) * 60, 60 + u(rng) * 60, 110 + u(rng) * 90);
  for (int row = 0, y = 0; y < h; ++row, y += bh) {
    // Odd rows begin half a brick to the left of the image, which staggers the joints and still
    // covers the left edge.
    const int off = (row % 2) ? bw / 2 : 0;
    for (int x = -off; x < w; x += bw) {
      // One factor scales all three channels, so bricks differ mainly in brightness rather than
      // hue.
      const double v = 0.6 + 0.8 * u(rng);
      cv::Scalar c(base[0] * v, base[1] * v, base[2] * v);
      // The inset of 2 pixels on each side leaves 4-pixel joints in the ground colour. The
      // smallest brick height, 18, still leaves 14 pixels to fill.
      cv::rectangle(img, cv::Rect(x + 2, y + 2, bw - 4, bh - 4), c, cv::FILLED);
    }
  }
  // Stains, chips and a painted sign: what tells one wall from another.
  for (int i = 0; i < 6; ++i)
    cv::circle(img, cv::Point(int(u(rng) * w), int(u(rng) * h)), 4 + int(u(rng) * 20),
               cv::Scalar(u(rng) * 255, u(rng) * 255, u(rng) * 255), cv::FILLED, cv::LINE_AA);
  cv::putText(img, RandomText(rng, 4), cv::Point(int(u(rng) * w * 0.5), int(h * (0.3 + 0.5 * u(rng)))),
              cv::FONT_HERSHEY_DUPLEX, 1.5 + u(rng) * 1.5, cv::Scalar(250, 250, 250), 3, cv::LINE_AA);
  // A zero kernel size lets OpenCV derive it from sigma. The grain is added afterwards so that it
  // stays sharp from pixel to pixel.
  cv::GaussianBlur(img, img, cv::Size(0, 0), 0.7);
  AddGrain(img, rng, 6);
  return img;
}

cv::Mat PosterPicture(uint64_t seed, int w, int h) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 14);
  std::uniform_real_distribution<double> u(0, 1);
  cv::Mat img(h, w, CV_8UC3, RandomColor(rng));
  // A few large flat shapes.
  for (int i = 0; i < 5; ++i) {
    cv::Point c(int(u(rng) * w), int(u(rng) * h));
    const int r = int((0.15 + 0.3 * u(rng)) * std::min(w, h));
    if (u(rng) < 0.5)
      cv::circle(img, c, r, RandomColor(rng), cv::FILLED, cv::LINE_AA);
    else
      cv::rectangle(img, cv::Rect(c.x - r, c.y - r / 2, 2 * r, r), RandomColor(rng), cv::FILLED);
  }
  // A headline and lines of small print.
  cv::putText(img, RandomText(rng, 5 + int(u(rng) * 4)), cv::Point(int(w * 0.05), int(h * (0.15 + 0.2 * u(rng)))),
              cv::FONT_HERSHEY_TRIPLEX, w / 300.0, RandomColor(rng), 3, cv::LINE_AA);
  // The 4 to 8 lines share the band from 0.55 to 0.95 of the height, below the headline: four
  // lines have baselines at 0.55, 0.65, 0.75 and 0.85.
  const int lines = 4 + int(u(rng) * 5);
  for (int i = 0; i < lines; ++i)
    cv::putText(img, RandomText(rng, 14 + int(u(rng) * 10)),
                cv::Point(int(w * 0.05), int(h * (0.55 + 0.4 * i / double(lines)))), cv::FONT_HERSHEY_SIMPLEX,
                0.45 + 0.2 * u(rng), cv::Scalar(20, 20, 20), 1, cv::LINE_AA);
  AddGrain(img, rng, 2);
  return img;
}

cv::Mat ScenePicture(uint64_t seed, int w, int h) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 15);
  std::uniform_real_distribution<double> u(0, 1);
  // Sky, a horizon of hills with natural texture, soft objects in front.
  cv::Mat img(h, w, CV_8UC3);
  const cv::Vec3d top(200 + u(rng) * 50, 150 + u(rng) * 60, 80 + u(rng) * 60), bottom(240, 220, 200);
  for (int y = 0; y < h; ++y) img.row(y).setTo(cv::Scalar(top + (bottom - top) * (y / double(h))));
  cv::Mat ground = Colourise(FractalNoise({w, h}, rng, 0.6), rng);
  std::vector<cv::Point> hill;
  const double base = h * (0.35 + 0.2 * u(rng));
  for (int x = 0; x <= w; x += 8)
    hill.emplace_back(x, int(base + h * 0.08 * std::sin(x * 0.02 + u(rng) * 0.2) + h * 0.05 * std::sin(x * 0.051)));
  // The two bottom corners close the sampled ridge into an area that can be filled.
  hill.emplace_back(w, h);
  hill.emplace_back(0, h);
  cv::Mat mask = cv::Mat::zeros(h, w, CV_8U);
  cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{hill}, cv::Scalar(255), cv::LINE_AA);
  // copyTo takes any non-zero mask value as fully set, so the ridge comes out hard-edged here and
  // is softened by the blur further down.
  ground.copyTo(img, mask);
  for (int i = 0; i < 12; ++i) {
    cv::Point c(int(u(rng) * w), int(base + u(rng) * (h - base)));
    const int r = 6 + int(u(rng) * 30);
    cv::ellipse(img, c, cv::Size(r, int(r * (0.6 + u(rng)))), u(rng) * 180, 0, 360, RandomColor(rng), cv::FILLED,
                cv::LINE_AA);
  }
  cv::GaussianBlur(img, img, cv::Size(0, 0), 1.2);
  AddGrain(img, rng, 3);
  return img;
}

}  // namespace

const char* TextureKindName(TextureKind kind) {
  switch (kind) {
    case TextureKind::Shapes:
      return "shapes";
    case TextureKind::Fractal:
      return "fractal";
    case TextureKind::Cells:
      return "cells";
    case TextureKind::Bricks:
      return "bricks";
    case TextureKind::Poster:
      return "poster";
    case TextureKind::Scene:
      return "scene";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

cv::Mat MakeTexturePicture(TextureKind kind, uint64_t seed, int w, int h) {
  switch (kind) {
    case TextureKind::Shapes:
      return MakeReferencePicture(seed, w, h);
    case TextureKind::Fractal:
      return FractalPicture(seed, w, h);
    case TextureKind::Cells:
      return CellsPicture(seed, w, h);
    case TextureKind::Bricks:
      return BricksPicture(seed, w, h);
    case TextureKind::Poster:
      return PosterPicture(seed, w, h);
    case TextureKind::Scene:
      return ScenePicture(seed, w, h);
  }
  // A value outside the enumeration gives an empty picture.
  return {};
}

cv::Mat MakeReferencePicture(uint64_t seed, int width, int height) {
  std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 1);
  cv::Mat img(height, width, CV_8UC3);
  Mottle(img, rng, 4);
  Scribble(img, rng, 70, 8);
  return img;
}

cv::Mat MakeBackground(uint64_t seed, int width, int height) {
  // A different multiplier and offset from the reference pictures keep a background from repeating
  // the random stream of the reference with the same seed.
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
    // The division by the third coordinate is what gives perspective. It must not be zero, so h
    // has to keep the corners off the camera's own plane.
    out[i] = {p[0] / p[2], p[1] / p[2]};
  }
  return out;
}

double FocalForFov(int frameWidth, double horizontalFovDeg) {
  // Dividing by 360 halves the angle and converts it to radians at once. A 640-pixel frame at 60
  // degrees gives 320 / tan(30°), about 554 pixels; the angle must lie between 0 and 180.
  return (frameWidth * 0.5) / std::tan(horizontalFovDeg * CV_PI / 360.0);
}

// Builds the homography as camera times pose times a scaling to model units, then searches for the
// distance that gives the wanted size. The position is set last by a shift in the image, so it
// does not alter the perspective.
cv::Matx33d ViewHomography(int w, int h, cv::Size frame, double focal, double rollDeg, double tiltDeg,
                           double tiltAxisDeg, double scale, cv::Point2d centre) {
  const double r = rollDeg * CV_PI / 180, t = tiltDeg * CV_PI / 180, a = tiltAxisDeg * CV_PI / 180;
  cv::Matx33d roll(std::cos(r), -std::sin(r), 0, std::sin(r), std::cos(r), 0, 0, 0, 1);
  cv::Vec3d axis(std::cos(a), std::sin(a), 0);
  cv::Matx33d tilt;
  cv::Rodrigues(axis * t, tilt);
  // The roll acts first, within the picture's own plane, and the tilt then turns the rolled
  // picture.
  cv::Matx33d rot = tilt * roll;
  const double s = 1.0 / w;  // model units: the reference is 1 wide
  // Puts the picture's centre at the origin: for 480 x 360 the corner (480, 360) becomes (0.5,
  // 0.375).
  cv::Matx33d toModel(s, 0, -0.5, 0, s, -0.5 * h / double(w), 0, 0, 1);
  cv::Matx33d k(focal, 0, frame.width * 0.5, 0, focal, frame.height * 0.5, 0, 0, 1);
  double dist = 1.0;
  cv::Matx33d hm;
  for (int iter = 0; iter < 4; ++iter) {
    // The model is flat at z = 0, so the rotation's third column drops out and the translation (0,
    // 0, dist) takes its place.
    cv::Matx33d rt(rot(0, 0), rot(0, 1), 0, rot(1, 0), rot(1, 1), 0, rot(2, 0), rot(2, 1), dist);
    hm = k * rt * toModel;
    auto c = ProjectCorners(hm, w, h);
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    double extent = std::max((x1 - x0) / frame.width, (y1 - y0) / frame.height);
    // Size falls as 1 / distance, exactly so without tilt: an extent of 0.866 at distance 1 and a
    // wanted scale of 0.5 give 1.732, which is right at once. Tilt makes the relation approximate,
    // hence the repeated passes. The scale must be above zero.
    dist *= extent / scale;
  }
  cv::Matx33d rt(rot(0, 0), rot(0, 1), 0, rot(1, 0), rot(1, 1), 0, rot(2, 0), rot(2, 1), dist);
  // The last pass changed dist after computing hm, so the matrix is rebuilt before its outline is
  // measured.
  hm = k * rt * toModel;
  auto c = ProjectCorners(hm, w, h);
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  // Centres the bounding box of the projected corners, which under tilt is not where the picture's
  // own centre lands.
  cv::Matx33d shift(1, 0, centre.x - (x0 + x1) / 2, 0, 1, centre.y - (y0 + y1) / 2, 0, 0, 1);
  return shift * hm;
}

cv::Mat RenderView(const cv::Mat& background, const std::vector<cv::Mat>& pictures,
                   const std::vector<PlacedTarget>& targets, const ViewEffects& fx, uint64_t seed) {
  // This generator serves only the occluding patches; the noise has its own, so switching
  // occlusion on or off leaves the noise pattern unchanged.
  std::mt19937_64 rng(seed ^ 0xA5A5A5A5u);
  std::uniform_real_distribution<double> u(0, 1);
  cv::Mat frame = background.clone();
  for (const PlacedTarget& t : targets) {
    // A target that names no picture in the list, such as the default of -1, is skipped.
    if (t.reference < 0 || t.reference >= int(pictures.size())) continue;
    cv::Mat pic = pictures[t.reference];
    // The conversion gives pic a new buffer because the type changes, so the caller's grey picture
    // is untouched.
    if (pic.channels() == 1) cv::cvtColor(pic, pic, cv::COLOR_GRAY2BGR);
    // The transparent border leaves frame pixels outside the warped picture as they were. Targets
    // are drawn in list order, so a later one covers earlier ones and their patches.
    cv::warpPerspective(pic, frame, cv::Mat(t.homography), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    if (fx.occlusion > 0) {
      auto c = ProjectCorners(t.homography, pic.cols, pic.rows);
      cv::Rect2d box = cv::boundingRect(std::vector<cv::Point2f>(c.begin(), c.end()));
      // The patch area is the given fraction of the bounding box and the aspect only reshapes it:
      // a 200 x 100 box at 0.2 gives 4000 square pixels, about 63 x 63 at aspect 1 or 95 x 42 at
      // 1.5.
      double side = std::sqrt(fx.occlusion * box.area());
      double aspect = 0.5 + u(rng);
      double ow = std::min(box.width, side * aspect),
             oh = std::min(box.height, fx.occlusion * box.area() / std::max(ow, 1.0));
      double ox = box.x + u(rng) * std::max(0.0, box.width - ow), oy = box.y + u(rng) * std::max(0.0, box.height - oh);
      // The box may reach outside the frame, so the patch is clipped to it and can end up empty.
      cv::Rect r = cv::Rect(int(ox), int(oy), int(ow), int(oh)) & cv::Rect(0, 0, frame.cols, frame.rows);
      if (r.area() > 0) {
        // A patch of unrelated clutter, like a hand or an object in front.
        cv::Mat patch = MakeBackground(seed + 99991, std::max(r.width, 8), std::max(r.height, 8));
        // The patch is made at least 8 pixels on each side, so it is cut to r. The sizes must
        // match for copyTo to write into the frame instead of allocating a new image.
        patch(cv::Rect(0, 0, r.width, r.height)).copyTo(frame(r));
      }
    }
  }
  if (fx.gain != 1 || fx.offset != 0 || fx.gradient != 0) {
    cv::Mat f;
    // Floating point keeps values beyond 0 to 255 until gain, offset and gradient are all applied;
    // clipping happens once, on the way back to 8 bits.
    frame.convertTo(f, CV_32FC3, fx.gain, fx.offset);
    if (fx.gradient != 0) {
      cv::Mat ramp(1, f.cols, CV_32F);
      // The ramp is about zero in the middle: a gradient of 0.2 on 640 columns runs from -25.5 to
      // about +25.4 grey levels.
      for (int x = 0; x < f.cols; ++x) ramp.at<float>(x) = float(fx.gradient * 255.0 * (x / double(f.cols) - 0.5));
      cv::Mat ramp3;
      cv::merge(std::vector<cv::Mat>{ramp, ramp, ramp}, ramp3);
      for (int y = 0; y < f.rows; ++y) f.row(y) += ramp3;
    }
    f.convertTo(frame, CV_8UC3);
  }
  if (fx.blurSigma > 0.05) cv::GaussianBlur(frame, frame, cv::Size(0, 0), fx.blurSigma);
  // Noise follows the blur, so it remains independent from pixel to pixel.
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
  // The limits keep the outline from 1 to width - 2: one spanning 160 to 480 in a 640-pixel frame
  // may move by -159 to 158. Without room the shift is 0 and the target stays centred.
  double dx = dxMax > dxMin ? dxMin + (dxMax - dxMin) * u(rng) : 0;
  double dy = dyMax > dyMin ? dyMin + (dyMax - dyMin) * u(rng) : 0;
  // The caller must therefore pass this picture first in the list given to RenderView.
  v.target.reference = 0;
  // Multiplying the translation from the left moves the projected outline in frame pixels without
  // changing its shape.
  v.target.homography = cv::Matx33d(1, 0, dx, 0, 1, dy, 0, 0, 1) * h;
  double light = spec.maxLightChange * u(rng);
  // Brightens or darkens with equal chance; a maxLightChange of 0.35 keeps the gain between 0.65
  // and 1.35 and the offset below within 7 grey levels.
  v.effects.gain = 1 + (u(rng) < 0.5 ? -light : light);
  v.effects.offset = (u(rng) - 0.5) * 40 * spec.maxLightChange;
  v.effects.gradient = (u(rng) - 0.5) * spec.maxLightChange;
  v.effects.blurSigma = spec.maxBlur * u(rng);
  v.effects.noiseSigma = spec.maxNoise * u(rng);
  // About half of the views get no occlusion at all.
  v.effects.occlusion = u(rng) < 0.5 ? spec.maxOcclusion * u(rng) : 0;
  return v;
}

}  // namespace arstage::vision
