#pragma once
// Reading a block out of a camera picture as if the picture had first been stretched to
// another size: what a copy into a render target of that size followed by a read-back of
// a rectangle gives, without making the stretched copy. Only the block's pixels are
// computed, so the cost is the block's, not the picture's.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace arstage {

struct CameraBlockSpec {
  int scaledWidth = 640, scaledHeight = 480;  // the stretched picture
  int x = 220, y = 140;                       // lower-left corner, from the stretched picture's bottom left
  int width = 200, height = 200;
};

enum class PixelLayout { RGBA, BGR };

// A rectangle of picture pixels, rows from the top.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The pixels of a srcWidth x srcHeight picture that the block reads.
PixelRect CameraBlockSource(int srcWidth, int srcHeight, const CameraBlockSpec& spec);

// The picture is srcWidth x srcHeight; `src` holds the rows from the top, `srcStride`
// bytes apart, of the whole picture, or only of `window` (which must hold
// CameraBlockSource) with `src` at the window's first pixel. Bilinear filtering with
// pixel centres at half-integers (a same-size stretch copies the pixels exactly); block
// pixels outside the stretched picture repeat its edge. Writes width * height * 4 bytes
// (RGBA, alpha 255) into `out`, rows from the bottom. False for sizes out of range.
bool SampleCameraBlock(const uint8_t* src, int srcWidth, int srcHeight, size_t srcStride, PixelLayout layout,
                       const CameraBlockSpec& spec, std::vector<uint8_t>& out, const PixelRect* window = nullptr);

}  // namespace arstage
