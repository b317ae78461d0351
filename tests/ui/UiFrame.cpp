/*
 * Turns the live UI into a pixel buffer that tests can probe, measure or save. UiFrameRenderer
 * needs a successful Init before Render, which clears, draws the UI over that and reads the pixels
 * back into a Frame. The Frame's queries all go through At, which maps bottom-left coordinates to
 * the stored rows.
 */
#include "ui/UiFrame.h"

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>

#include "platform/render/DrawList.h"

// Mesa's driver keeps a few allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  // The leak sanitizer calls this hook by its fixed name; each line is a pattern matched against
  // the frames of a leak's stack.
  return "leak:libgallium\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libLLVM\nleak:dri\nleak:libglapi\n";
}

namespace arstage::test {

Rgba Frame::At(int x, int y) const {
  // Flips y: in a frame 960 high, y = 0 reads row 959 and y = 959 reads row 0.
  int row = height - 1 - y;
  if (x < 0 || x >= width || row < 0 || row >= height) return {};
  const uint8_t* p = &rgba[(static_cast<size_t>(row) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Rgba Frame::Mean(Rect r) const {
  long sr = 0, sg = 0, sb = 0, sa = 0, n = 0;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
      // Pixels outside the frame come back as zeros and still count, pulling the mean down.
      Rgba c = At(x, y);
      sr += c.r, sg += c.g, sb += c.b, sa += c.a, ++n;
    }
  if (!n) return {};
  return {static_cast<int>(sr / n), static_cast<int>(sg / n), static_cast<int>(sb / n), static_cast<int>(sa / n)};
}

int Frame::CountDiffering(Rect r, Rgba c, int tol) const {
  int n = 0;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x) {
      Rgba p = At(x, y);
      // Alpha is ignored, and a difference of exactly tol still counts as equal.
      if (std::abs(p.r - c.r) > tol || std::abs(p.g - c.g) > tol || std::abs(p.b - c.b) > tol) ++n;
    }
  return n;
}

bool Frame::WritePng(const std::string& path) const {
  // The PNG writer does not create missing folders.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

bool UiFrameRenderer::Init(int width, int height, std::string* error) {
  gl_ = GlRenderer::CreateOffscreen(width, height, error);
  return gl_ != nullptr;
}

UiFrameRenderer::~UiFrameRenderer() {
  // The UI's GL objects go while the context is still there.
  if (gl_) {
    DrawList none;
    gl_->Render(none);
    ui_.ReleaseGl();
  }
}

bool UiFrameRenderer::Render(Frame& out, Color clear) {
  DrawList list;
  list.clearColor = clear;
  if (!gl_->Render(list)) return false;
  if (!ui_.DrawCurrentUi(gl_->Width(), gl_->Height())) return false;
  // The size is set before the pixels are read, so after a false return the frame may be only
  // partly updated.
  out.width = gl_->Width();
  out.height = gl_->Height();
  return gl_->ReadPixels(out.rgba);
}

std::string ShotPath(const std::string& name) { return std::string(ARSTAGE_BINARY_DIR) + "/ui-shots/" + name + ".png"; }

}  // namespace arstage::test
