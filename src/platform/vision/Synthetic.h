#pragma once
// Procedural pictures and synthetic camera views: how tests and benchmarks know
// the truth. Reference images are random shapes, strokes and text on a mottled
// ground; backgrounds are clutter of the same kind (never a reference); a view
// composes reference images into a background along a known homography, then
// applies blur, noise, lighting change and partial occlusion.
#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace arstage::vision {

// A textured reference picture, BGR, deterministic in `seed`.
cv::Mat MakeReferencePicture(uint64_t seed, int width = 480, int height = 360);
// Pictures of other structures than MakeReferencePicture's, the way printed
// posters and photographs differ: natural multi-scale texture, stone-like
// cells, repeated bricks, a poster of large flat areas and lettering, and a
// soft photograph-like scene. BGR, deterministic in `seed`.
enum class TextureKind { Shapes, Fractal, Cells, Bricks, Poster, Scene };
inline constexpr TextureKind kTextureKinds[] = {TextureKind::Shapes, TextureKind::Fractal, TextureKind::Cells,
                                                TextureKind::Bricks, TextureKind::Poster,  TextureKind::Scene};
const char* TextureKindName(TextureKind kind);
cv::Mat MakeTexturePicture(TextureKind kind, uint64_t seed, int width = 480, int height = 360);
// A cluttered background frame, BGR, deterministic in `seed`.
cv::Mat MakeBackground(uint64_t seed, int width = 640, int height = 480);

struct ViewEffects {
  double blurSigma = 0;   // Gaussian blur of the whole frame (pixels)
  double noiseSigma = 0;  // additive Gaussian sensor noise (grey levels)
  double gain = 1;        // lighting: value * gain + offset, plus a gradient
  double offset = 0;
  double gradient = 0;   // brightness change across the frame (fraction)
  double occlusion = 0;  // fraction of the target's box hidden by a patch
};

struct PlacedTarget {
  int reference = -1;      // index into the pictures handed to RenderView
  cv::Matx33d homography;  // reference pixel -> frame pixel
};

// Draws the targets into a copy of `background` and applies the effects.
cv::Mat RenderView(const cv::Mat& background, const std::vector<cv::Mat>& pictures,
                   const std::vector<PlacedTarget>& targets, const ViewEffects& effects, uint64_t seed);

// The four projected corners H.(0,0), H.(w,0), H.(w,h), H.(0,h).
std::array<cv::Point2d, 4> ProjectCorners(const cv::Matx33d& h, int width, int height);

// A homography for a reference of size w x h seen by a camera with focal
// length f (principal point at the frame centre): rotated in-plane by `rollDeg`,
// tilted by `tiltDeg` about an in-plane axis at `tiltAxisDeg`, scaled so its
// projection spans `scale` of the frame (largest of width and height ratios),
// and centred at `centre`.
cv::Matx33d ViewHomography(int w, int h, cv::Size frame, double focal, double rollDeg, double tiltDeg,
                           double tiltAxisDeg, double scale, cv::Point2d centre);

// Camera focal length for a horizontal field of view.
double FocalForFov(int frameWidth, double horizontalFovDeg);

// A random view of the kind the recall benchmark uses: perspective up to
// `maxTiltDeg`, scale in [minScale, maxScale], fully inside the frame.
struct RandomViewSpec {
  double maxTiltDeg = 45;
  double minScale = 0.25, maxScale = 1.0;
  double maxBlur = 1.2, maxNoise = 6, maxLightChange = 0.35, maxOcclusion = 0.2;
};
struct RandomView {
  PlacedTarget target;
  ViewEffects effects;
};
RandomView MakeRandomView(int refWidth, int refHeight, cv::Size frame, double focal, const RandomViewSpec& spec,
                          uint64_t seed);

}  // namespace arstage::vision
