/*
 * Cuts a block of RGBA pixels out of a camera frame as if the frame had first been stretched to
 * the spec's scaled size, without building the stretched image. SampleCameraBlock checks the
 * sizes, has MakeTaps work out the source columns and rows once per block, then blends up to four
 * source pixels for an output pixel. Source rows run from the top and output rows from the bottom.
 * The TrackerService method feeds it the current camera texture.
 */
#include "platform/tracker/CameraBlock.h"

#include <algorithm>
#include <cmath>

#include "platform/tracker/TrackerService.h"

namespace arstage {

namespace {

constexpr int kMaxSide = 16384;

// Source index pair and weight (0..256 towards the second) for each output coordinate.
struct Tap {
  int i0, i1, w;
};

// Pixel centres are matched, hence the half-pixel shifts: with 640 source pixels scaled to 320,
// output 0 falls at 0.5 * 2 - 0.5 = 0.5, giving the pair 0, 1 with weight 128.
void MakeTaps(int count, int first, int scaled, int srcSize, std::vector<Tap>& taps) {
  taps.resize(count);
  const double ratio = double(srcSize) / scaled;
  for (int k = 0; k < count; ++k) {
    // A coordinate outside the stretched image repeats its edge pixel.
    const int s = std::clamp(first + k, 0, scaled - 1);
    double f = (s + 0.5) * ratio - 0.5;
    // Enlarging puts the outer centres beyond the source: 2 pixels scaled to 4 give -0.25 and 1.25
    // at the ends, which become 0 and 1.
    f = std::clamp(f, 0.0, double(srcSize - 1));
    const int i0 = static_cast<int>(std::floor(f));
    const int i1 = std::min(i0 + 1, srcSize - 1);
    taps[k] = {i0, i1, static_cast<int>(std::lround((f - i0) * 256))};
  }
}

}  // namespace

bool SampleCameraBlock(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, PixelLayout layout,
                       const CameraBlockSpec& spec, std::vector<uint8_t>& out) {
  if (!src || srcWidth <= 0 || srcHeight <= 0 || srcWidth > kMaxSide || srcHeight > kMaxSide) return false;
  if (spec.scaledWidth <= 0 || spec.scaledHeight <= 0 || spec.scaledWidth > kMaxSide || spec.scaledHeight > kMaxSide ||
      spec.width <= 0 || spec.height <= 0 || spec.width > kMaxSide || spec.height > kMaxSide)
    return false;
  const int ch = layout == PixelLayout::RGBA ? 4 : 3;
  if (srcStride < static_cast<size_t>(srcWidth) * ch) return false;
  const int r = layout == PixelLayout::RGBA ? 0 : 2, b = layout == PixelLayout::RGBA ? 2 : 0;
  out.resize(static_cast<size_t>(spec.width) * spec.height * 4);
  // Output row k (from the bottom) is stretched row spec.y + k from the bottom, i.e.
  // scaledHeight - 1 - (spec.y + k) from the top.
  thread_local std::vector<Tap> xs, ys, top;
  MakeTaps(spec.width, spec.x, spec.scaledWidth, srcWidth, xs);
  const int firstTop = spec.scaledHeight - spec.y - spec.height;  // top-most block row, from the top
  MakeTaps(spec.height, firstTop, spec.scaledHeight, srcHeight, top);
  ys.resize(spec.height);
  // With scaledHeight 100, y 10 and height 20, firstTop is 70, so output row 0 takes top[19],
  // which is row 89 from the top.
  for (int k = 0; k < spec.height; ++k) ys[k] = top[spec.height - 1 - k];
  // At equal sizes the positions are whole numbers and the weights 0, so i0 alone gives the exact
  // pixel.
  const bool sameSize = srcWidth == spec.scaledWidth && srcHeight == spec.scaledHeight;
  for (int k = 0; k < spec.height; ++k) {
    uint8_t* dst = out.data() + static_cast<size_t>(k) * spec.width * 4;
    const Tap ty = ys[k];
    const uint8_t* row0 = src + static_cast<size_t>(ty.i0) * srcStride;
    const uint8_t* row1 = src + static_cast<size_t>(ty.i1) * srcStride;
    if (sameSize) {
      for (int j = 0; j < spec.width; ++j, dst += 4) {
        const uint8_t* p = row0 + static_cast<size_t>(xs[j].i0) * ch;
        dst[0] = p[r];
        dst[1] = p[1];
        dst[2] = p[b];
        dst[3] = 255;
      }
      continue;
    }
    const int wy = ty.w, vy = 256 - wy;
    for (int j = 0; j < spec.width; ++j, dst += 4) {
      const Tap tx = xs[j];
      const int wx = tx.w, vx = 256 - wx;
      const uint8_t* a = row0 + static_cast<size_t>(tx.i0) * ch;
      const uint8_t* c = row0 + static_cast<size_t>(tx.i1) * ch;
      const uint8_t* d = row1 + static_cast<size_t>(tx.i0) * ch;
      const uint8_t* e = row1 + static_cast<size_t>(tx.i1) * ch;
      auto mix = [&](int i) {
        const int top = a[i] * vx + c[i] * wx, bottom = d[i] * vx + e[i] * wx;
        // Both weight pairs sum to 256, so the total is scaled by 65536; adding half of that
        // rounds to nearest.
        return static_cast<uint8_t>((top * vy + bottom * wy + (1 << 15)) >> 16);
      };
      dst[0] = mix(r);
      dst[1] = mix(1);
      dst[2] = mix(b);
      dst[3] = 255;
    }
  }
  return true;
}

bool TrackerService::ReadCameraBlock(const CameraBlockSpec& spec, std::vector<uint8_t>& rgba) const {
  CameraTexture t;
  if (!GetCameraTexture(t) || t.width <= 0 || t.height <= 0 ||
      t.rgba.size() < static_cast<size_t>(t.width) * t.height * 4)
    return false;
  return SampleCameraBlock(t.rgba.data(), t.width, t.height, static_cast<size_t>(t.width) * 4, PixelLayout::RGBA, spec,
                           rgba);
}

}  // namespace arstage
