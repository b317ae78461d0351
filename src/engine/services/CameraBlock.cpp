#include "engine/services/CameraBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/services/TrackerService.h"

namespace arstage {

namespace {

constexpr int kMaxSide = 16384;

// Source index pair and weight (0..256 towards the second) for each output coordinate.
struct Tap {
  int i0, i1, w;
};

void MakeTaps(int count, int first, int scaled, int srcSize, std::vector<Tap>& taps) {
  taps.resize(count);
  const double ratio = double(srcSize) / scaled;
  for (int k = 0; k < count; ++k) {
    const int s = std::clamp(first + k, 0, scaled - 1);
    double f = (s + 0.5) * ratio - 0.5;
    f = std::clamp(f, 0.0, double(srcSize - 1));
    const int i0 = static_cast<int>(std::floor(f));
    const int i1 = std::min(i0 + 1, srcSize - 1);
    taps[k] = {i0, i1, static_cast<int>(std::lround((f - i0) * 256))};
  }
}

bool ValidSpec(int srcWidth, int srcHeight, const CameraBlockSpec& spec) {
  return srcWidth > 0 && srcHeight > 0 && srcWidth <= kMaxSide && srcHeight <= kMaxSide && spec.scaledWidth > 0 &&
         spec.scaledHeight > 0 && spec.scaledWidth <= kMaxSide && spec.scaledHeight <= kMaxSide && spec.width > 0 &&
         spec.height > 0 && spec.width <= kMaxSide && spec.height <= kMaxSide;
}

}  // namespace

PixelRect CameraBlockSource(int srcWidth, int srcHeight, const CameraBlockSpec& spec) {
  if (!ValidSpec(srcWidth, srcHeight, spec)) return {};
  std::vector<Tap> xs, ys;
  MakeTaps(spec.width, spec.x, spec.scaledWidth, srcWidth, xs);
  MakeTaps(spec.height, spec.scaledHeight - spec.y - spec.height, spec.scaledHeight, srcHeight, ys);
  // A neighbour with no weight is not read.
  auto last = [](const std::vector<Tap>& taps) {
    int m = 0;
    for (const Tap& t : taps) m = std::max(m, t.w > 0 ? t.i1 : t.i0);
    return m;
  };
  return {xs.front().i0, ys.front().i0, last(xs) - xs.front().i0 + 1, last(ys) - ys.front().i0 + 1};
}

bool SampleCameraBlock(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, PixelLayout layout,
                       const CameraBlockSpec& spec, std::vector<uint8_t>& out, const PixelRect* window) {
  if (!src || !ValidSpec(srcWidth, srcHeight, spec)) return false;
  const int ch = layout == PixelLayout::RGBA ? 4 : 3;
  PixelRect all{0, 0, srcWidth, srcHeight};
  const PixelRect win = window ? *window : all;
  if (srcStride < static_cast<size_t>(win.width) * ch) return false;
  if (window) {
    const PixelRect need = CameraBlockSource(srcWidth, srcHeight, spec);
    if (win.x > need.x || win.y > need.y || win.x + win.width < need.x + need.width ||
        win.y + win.height < need.y + need.height)
      return false;
  }
  // Picture row -> its first byte in the buffer (rows outside the window are never asked for).
  auto rowAt = [&](int row) { return src + static_cast<size_t>(row - win.y) * srcStride; };
  // Locals throughout: the byte stores below then alias nothing the loops read.
  const int w = spec.width, h = spec.height;
  const int r = layout == PixelLayout::RGBA ? 0 : 2, b = layout == PixelLayout::RGBA ? 2 : 0;
  out.resize(static_cast<size_t>(w) * h * 4);
  uint8_t* const base = out.data();
  // Output row k (from the bottom) is stretched row spec.y + k from the bottom, i.e.
  // scaledHeight - 1 - (spec.y + k) from the top.
  const int firstTop = spec.scaledHeight - spec.y - h;  // top-most block row, from the top

  // A same-size stretch of a block inside the picture is a plain crop: rows are copied
  // straight, which keeps the grab far cheaper than the decode it feeds.
  if (srcWidth == spec.scaledWidth && srcHeight == spec.scaledHeight && spec.x >= 0 && firstTop >= 0 &&
      spec.x + w <= srcWidth && firstTop + h <= srcHeight) {
    for (int k = 0; k < h; ++k) {
      const uint8_t* __restrict p = rowAt(firstTop + h - 1 - k) + static_cast<size_t>(spec.x - win.x) * ch;
      uint8_t* __restrict d = base + static_cast<size_t>(k) * w * 4;
      if (layout == PixelLayout::RGBA) {
        for (int j = 0; j < w; ++j) {
          uint32_t v;
          std::memcpy(&v, p + j * 4, 4);
          v |= 0xFF000000u;  // alpha is the fourth byte (little-endian)
          std::memcpy(d + j * 4, &v, 4);
        }
      } else {
        for (int j = 0; j < w; ++j) {
          const uint32_t v =
              uint32_t(p[j * 3 + 2]) | uint32_t(p[j * 3 + 1]) << 8 | uint32_t(p[j * 3]) << 16 | 0xFF000000u;
          std::memcpy(d + j * 4, &v, 4);
        }
      }
    }
    return true;
  }

  thread_local std::vector<Tap> xs, top;
  MakeTaps(w, spec.x, spec.scaledWidth, srcWidth, xs);
  MakeTaps(h, firstTop, spec.scaledHeight, srcHeight, top);
  // A neighbour with no weight is not read (it may lie outside the window).
  for (Tap& t : top)
    if (t.w == 0) t.i1 = t.i0;
  for (Tap& t : xs) {
    if (t.w == 0) t.i1 = t.i0;
    t.i0 -= win.x, t.i1 -= win.x;  // columns of the buffer
  }
  const Tap* __restrict tx = xs.data();
  for (int k = 0; k < h; ++k) {
    const Tap ty = top[h - 1 - k];
    const uint8_t* __restrict row0 = rowAt(ty.i0);
    const uint8_t* __restrict row1 = rowAt(ty.i1);
    uint8_t* __restrict d = base + static_cast<size_t>(k) * w * 4;
    const int wy = ty.w, vy = 256 - wy;
    if (layout == PixelLayout::RGBA) {
      // Two channels at a time in 16-bit lanes of one word: a weight of at most 256 times
      // a byte stays inside its lane.
      auto lerp = [](uint32_t p, uint32_t q, uint32_t wq) {
        const uint32_t wp = 256 - wq;
        const uint32_t even = ((p & 0x00FF00FFu) * wp + (q & 0x00FF00FFu) * wq + 0x00800080u) >> 8 & 0x00FF00FFu;
        const uint32_t odd =
            (((p >> 8) & 0x00FF00FFu) * wp + ((q >> 8) & 0x00FF00FFu) * wq + 0x00800080u) & 0xFF00FF00u;
        return even | odd;
      };
      for (int j = 0; j < w; ++j) {
#if defined(__SSE2__)
        if (tx[j].i1 == tx[j].i0 + 1) {
          // Both neighbours of a row in one load; the same arithmetic as below, four
          // channels in 16-bit lanes.
          const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
          // (256 - w) in the four low lanes, w in the four high ones.
          const __m128i wxs = _mm_add_epi16(
              _mm_set_epi64x(0, 0x0100010001000100LL),
              _mm_mullo_epi16(_mm_set1_epi16(short(tx[j].w)), _mm_set_epi64x(0x0001000100010001LL, -1LL)));
          auto across = [&](const uint8_t* row) {
            const __m128i px =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + tx[j].i0 * 4)), zero);
            const __m128i m = _mm_mullo_epi16(px, wxs);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), half), 8);
          };
          const __m128i upper = _mm_mullo_epi16(across(row0), _mm_set1_epi16(short(vy)));
          const __m128i bottom = _mm_mullo_epi16(across(row1), _mm_set1_epi16(short(wy)));
          const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper, bottom), half), 8);
          const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed))) | 0xFF000000u;
          std::memcpy(d + j * 4, &v, 4);
          continue;
        }
#endif
        uint32_t a, c, e, f;
        std::memcpy(&a, row0 + tx[j].i0 * 4, 4);
        std::memcpy(&c, row0 + tx[j].i1 * 4, 4);
        std::memcpy(&e, row1 + tx[j].i0 * 4, 4);
        std::memcpy(&f, row1 + tx[j].i1 * 4, 4);
        const uint32_t wx = static_cast<uint32_t>(tx[j].w);
        const uint32_t v = lerp(lerp(a, c, wx), lerp(e, f, wx), static_cast<uint32_t>(wy)) | 0xFF000000u;
        std::memcpy(d + j * 4, &v, 4);
      }
      continue;
    }
    for (int j = 0; j < w; ++j) {
      const int o0 = tx[j].i0 * ch, o1 = tx[j].i1 * ch, wx = tx[j].w, vx = 256 - wx;
      uint32_t v = 0xFF000000u;
      for (int c = 0; c < 3; ++c) {
        const int i = c == 0 ? r : (c == 1 ? 1 : b);
        const int t = row0[o0 + i] * vx + row0[o1 + i] * wx, u = row1[o0 + i] * vx + row1[o1 + i] * wx;
        v |= uint32_t((t * vy + u * wy + (1 << 15)) >> 16) << (8 * c);
      }
      std::memcpy(d + j * 4, &v, 4);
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
