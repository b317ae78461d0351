#pragma once
// Offscreen frames of the UI for drawing tests: the GL renderer clears a frame, the UI
// renderer draws the loaded scenes' canvases over it, and the pixels come back (first row
// at the top, as a PNG shows them). Without GL here a test skips.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/UI.h"
#include "platform/render/GlRenderer.h"
#include "platform/render/UiRenderer.h"

namespace arstage::test {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
  int Luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top to bottom
  // Pixel at screen coordinates (origin bottom-left, as the engine's).
  Rgba At(int x, int y) const;
  // Mean colour of a screen rect (origin bottom-left).
  Rgba Mean(Rect r) const;
  // Pixels in a screen rect whose colour differs from c by more than tolerance.
  int CountDiffering(Rect r, Rgba c, int tolerance) const;
  bool WritePng(const std::string& path) const;
};

class UiFrameRenderer {
 public:
  // False (with the reason) when there is no offscreen GL.
  bool Init(int width, int height, std::string* error);
  // Lays out and draws the current engine's UI over a cleared frame.
  bool Render(Frame& out, Color clear = Color::Black());
  UiRenderer& ui() { return ui_; }
  GlRenderer& gl() { return *gl_; }
  ~UiFrameRenderer();

 private:
  std::unique_ptr<GlRenderer> gl_;
  UiRenderer ui_;
};

// Where drawing tests leave their pictures (inside the build folder).
std::string ShotPath(const std::string& name);

}  // namespace arstage::test
