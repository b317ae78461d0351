#pragma once
// Draws the UI (a UiDrawList) with OpenGL ES 3 into whatever framebuffer is bound, over
// what is already there (the camera picture and the content): rounded and outlined
// rectangles from a distance field, pictures, and glyphs from a glyph atlas filled by the
// font service. The screen of the list (Screen::width x height) is stretched onto the
// framebuffer, so the UI of a 1080 x 1920 screen fills a 540 x 960 view.
//
// The GL context must be current on the calling thread for Draw and for the destructor
// (or call ReleaseGl before the context goes). GL state left behind: blending on,
// depth test, culling and scissor off, no program or vertex array bound.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/UIDraw.h"
#include "engine/UIText.h"

namespace arstage {

class UiRenderer {
 public:
  UiRenderer();
  ~UiRenderer();
  UiRenderer(const UiRenderer&) = delete;
  UiRenderer& operator=(const UiRenderer&) = delete;

  // Draws the list into the bound framebuffer of width x height pixels.
  bool Draw(const UiDrawList& list, int width, int height, IFontService& fonts);
  // Builds the current engine's UI and draws it (the call a frame compositor makes).
  bool DrawCurrentUi(int width, int height);
  // Frees the GL objects now (the context must be current).
  void ReleaseGl();
  const std::string& error() const { return error_; }

  struct Stats {
    int drawCalls = 0;
    int quads = 0;
    int glyphs = 0;
    int glyphUploads = 0;
  };
  const Stats& lastStats() const { return stats_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  UiDrawList list_;
  Stats stats_;
  std::string error_;
};

}  // namespace arstage
