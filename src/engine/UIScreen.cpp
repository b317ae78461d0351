/*
 * Reads and writes the screen size and safe area in the current engine's app facts, keeping no
 * copy, so an engine must exist before any call.
 */
#include "engine/UI.h"

#include "engine/Engine.h"
#include "engine/Services.h"

namespace arstage {

namespace {
AppFacts& Facts() { return Engine::Current()->services().app; }
}  // namespace

int Screen::width() { return Facts().screenWidth; }
int Screen::height() { return Facts().screenHeight; }
void Screen::SetResolution(int w, int h) {
  Facts().screenWidth = w;
  Facts().screenHeight = h;
}
Rect Screen::safeArea() {
  auto& f = Facts();
  // A safe area without width or height counts as unset and gives the whole screen.
  if (f.safeW <= 0 || f.safeH <= 0)
    return {0, 0, static_cast<float>(f.screenWidth), static_cast<float>(f.screenHeight)};
  return {f.safeX, f.safeY, f.safeW, f.safeH};
}
void Screen::SetSafeArea(Rect r) {
  auto& f = Facts();
  f.safeX = r.x;
  f.safeY = r.y;
  f.safeW = r.width;
  f.safeH = r.height;
}

}  // namespace arstage
