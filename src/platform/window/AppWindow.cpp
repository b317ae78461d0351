/*
 * Shows finished RGBA pictures in a desktop window and turns mouse, wheel, touch and key events
 * into finger touches and back presses on an InputState. PumpEvents drains the SDL queue through
 * HandleEvent, which maps window positions to screen positions with a Letterbox and passes them to
 * a TouchEmulator. The emulator remembers which fingers are down, so that moves and releases
 * without a matching press are dropped. Present fits the picture with the same letterbox
 * arithmetic, so what is seen and what is touched line up. A turn asked for by key is held until
 * TakeTurn collects it; the view changes shape only through SetViewSize.
 */
#include "platform/window/AppWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/Debug.h"

namespace arstage {

// --- Letterbox ---

Letterbox Letterbox::Fit(int windowW, int windowH, int viewW, int viewH) {
  Letterbox b;
  if (windowW <= 0 || windowH <= 0 || viewW <= 0 || viewH <= 0) return b;
  // The smaller ratio wins, so the whole view fits and the spare room becomes equal bars. A
  // 500x1000 view in a 1000x1000 window gives min(2, 1) = 1, hence a 500x1000 box at x = 250, y =
  // 0.
  float s = std::min(static_cast<float>(windowW) / viewW, static_cast<float>(windowH) / viewH);
  b.width = viewW * s;
  b.height = viewH * s;
  b.x = (windowW - b.width) / 2;
  b.y = (windowH - b.height) / 2;
  return b;
}

bool Letterbox::ToScreen(float wx, float wy, int screenW, int screenH, Vector2& out) const {
  // An empty box leaves out untouched; in the other cases out is written, even when the result is
  // false.
  if (width <= 0 || height <= 0) return false;
  float u = (wx - x) / width, v = (wy - y) / height;
  // Window y grows downwards and screen y upwards, hence 1 - v: the top edge of the box maps to
  // screenH and the bottom edge to 0.
  out = {u * screenW, (1 - v) * screenH};
  return u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

// The inverse of ToScreen, with the same y flip; points outside the screen land outside the box.
Vector2 Letterbox::ToWindow(Vector2 p, int screenW, int screenH) const {
  if (screenW <= 0 || screenH <= 0) return {};
  return {x + p.x / screenW * width, y + (1 - p.y / screenH) * height};
}

// --- Touches ---

void TouchEmulator::MouseDown(Vector2 p, bool mirror) {
  if (mouseDown_) return;
  mouseDown_ = true;
  input_.TouchDown(kMouseFinger, p);
  if (mirror) {
    mirrorDown_ = true;
    input_.TouchDown(kMirrorFinger, Mirror(p));
  }
}

void TouchEmulator::MouseMove(Vector2 p, bool mirror) {
  if (!mouseDown_) return;
  input_.TouchMove(kMouseFinger, p);
  // Ctrl may be pressed in the middle of a drag. The second finger then has to go down before it
  // can move, so this first event is a TouchDown and later ones are moves.
  if (mirror && !mirrorDown_) {
    mirrorDown_ = true;
    input_.TouchDown(kMirrorFinger, Mirror(p));
  } else if (mirror) {
    input_.TouchMove(kMirrorFinger, Mirror(p));
  } else if (mirrorDown_) {
    // Ctrl let go: the second finger lifts.
    mirrorDown_ = false;
    input_.TouchUp(kMirrorFinger, Mirror(p));
  }
}

void TouchEmulator::MouseUp(Vector2 p) {
  if (!mouseDown_) return;
  mouseDown_ = false;
  // The second finger lifts whether or not Ctrl is still held, because mirrorDown_ and not the key
  // decides.
  if (mirrorDown_) {
    mirrorDown_ = false;
    input_.TouchUp(kMirrorFinger, Mirror(p));
  }
  input_.TouchUp(kMouseFinger, p);
}

void TouchEmulator::Wheel(Vector2 p, float steps, double now) {
  // Half the starting distance between the two wheel fingers. On a 1000x2000 screen it is 100, so
  // one step up moves each finger from 100 to 110 away from the centre; the lower limit is 20.
  const float base = std::min(screenW_, screenH_) * 0.1f;
  if (!wheelActive_) {
    wheelActive_ = true;
    // The centre stays fixed until Idle ends the pinch; pointer moves between steps do not drag it
    // along.
    wheelCenter_ = p;
    wheelSpread_ = base;
    input_.TouchDown(kWheelFingers, {p.x - wheelSpread_, p.y});
    input_.TouchDown(kWheelFingers + 1, {p.x + wheelSpread_, p.y});
  }
  // Each step spreads (or closes) the fingers by a tenth.
  wheelSpread_ = std::max(base * 0.2f, wheelSpread_ * std::pow(1.1f, steps));
  input_.TouchMove(kWheelFingers, {wheelCenter_.x - wheelSpread_, wheelCenter_.y});
  input_.TouchMove(kWheelFingers + 1, {wheelCenter_.x + wheelSpread_, wheelCenter_.y});
  wheelLast_ = now;
}

void TouchEmulator::Idle(double now) {
  // The wheel has no release event, so a quarter of a second without a step counts as letting go.
  // The next step then starts a new pinch at the base spread.
  if (!wheelActive_ || now - wheelLast_ < 0.25) return;
  wheelActive_ = false;
  input_.TouchUp(kWheelFingers, {wheelCenter_.x - wheelSpread_, wheelCenter_.y});
  input_.TouchUp(kWheelFingers + 1, {wheelCenter_.x + wheelSpread_, wheelCenter_.y});
}

void TouchEmulator::TouchDown(int64_t id, Vector2 p) {
  if (touchFingers_.count(id)) return;
  int finger = kFirstTouchFinger;
  // Finds the lowest free finger number: with the first and third in use, the second is chosen.
  // The break skips the increment, so finger is still the free one afterwards.
  for (bool taken = true; taken; ++finger) {
    taken = false;
    for (auto& [k, f] : touchFingers_)
      if (f == finger) taken = true;
    if (!taken) break;
  }
  touchFingers_[id] = finger;
  input_.TouchDown(finger, p);
}

void TouchEmulator::TouchMove(int64_t id, Vector2 p) {
  auto it = touchFingers_.find(id);
  if (it != touchFingers_.end()) input_.TouchMove(it->second, p);
}

void TouchEmulator::TouchUp(int64_t id, Vector2 p) {
  auto it = touchFingers_.find(id);
  if (it == touchFingers_.end()) return;
  input_.TouchUp(it->second, p);
  touchFingers_.erase(it);
}

void TouchEmulator::CancelAll() {
  if (mouseDown_) MouseUp({-1, -1});
  // The entries stay in the map during the loop and are cleared afterwards, since erasing inside
  // it, as TouchUp does, would invalidate the iterator.
  for (auto& [id, f] : touchFingers_) input_.TouchUp(f, {-1, -1});
  touchFingers_.clear();
  // A time this far ahead passes the idle check, so a running wheel pinch ends at once.
  Idle(1e300);
}

// --- Window ---

bool AppWindow::DisplayAvailable(std::string* why) {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as missing.
  if ((!x || !*x) && (!wl || !*wl)) {
    if (why) *why = "no DISPLAY or WAYLAND_DISPLAY";
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = std::string("SDL video: ") + SDL_GetError();
    return false;
  }
  // SDL counts subsystem starts, so this undoes only the trial start above; Open makes its own.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

std::unique_ptr<AppWindow> AppWindow::Open(const WindowOptions& o, std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  if (!DisplayAvailable(&err)) return nullptr;
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // mouse is mouse, touch is touch
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    err = std::string("SDL video: ") + SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AppWindow> w(new AppWindow());
  // The lower bound also keeps the divisor in the width calculation below from being zero.
  w->viewW_ = std::max(16, o.viewWidth);
  w->viewH_ = std::max(16, o.viewHeight);
  w->portrait_ = w->viewH_ >= w->viewW_;
  int height = o.windowHeight > 0 ? o.windowHeight : w->viewH_;
  SDL_Rect usable;
  // Only a height the caller did not ask for is limited to 90% of the usable desktop. A 1080x1920
  // view on 1000 usable rows gets height 900 and width 506.
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && o.windowHeight <= 0)
    height = std::min(height, static_cast<int>(usable.h * 0.9));
  int width = static_cast<int>(std::lround(static_cast<double>(height) * w->viewW_ / w->viewH_));
  w->window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!w->window_) {
    err = std::string("SDL window: ") + SDL_GetError();
    // The destructor quits the subsystem only when there is a window, so this path has to do it
    // itself.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window_, 160, 160);
  // The view is drawn offscreen already; the window only shows the picture, so the
  // software renderer does (and keeps a second GL stack out of the process).
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!w->renderer_) {
    err = std::string("SDL renderer: ") + SDL_GetError();
    SDL_DestroyWindow(w->window_);
    // Cleared because w is destroyed on return, and its destructor would otherwise destroy the
    // window and quit the subsystem a second time.
    w->window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // SDL reads this hint when a texture is created, so it must be set before the first Present.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  return w;
}

AppWindow::~AppWindow() {
  // Textures belong to the renderer and the renderer to the window, so they go in this order.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

Letterbox AppWindow::CurrentLetterbox() const {
  // Window units, not pixels, because mouse events use them; on a high-density display the two
  // differ, which is why Present asks for the renderer's output size.
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  return Letterbox::Fit(ww, wh, viewW_, viewH_);
}

uint32_t AppWindow::WindowId() const { return SDL_GetWindowID(window_); }

std::string AppWindow::Describe() const {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  return std::string("window ") + std::to_string(ww) + "x" + std::to_string(wh) + " on " +
         (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?");
}

void AppWindow::Present(const uint8_t* rgba, int width, int height) {
  if (!renderer_ || !rgba || width <= 0 || height <= 0) return;
  if (!texture_ || textureW_ != width || textureH_ != height) {
    if (texture_) SDL_DestroyTexture(texture_);
    // The name describes a packed 32-bit value; on a little-endian machine its bytes lie in memory
    // as R, G, B, A.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    textureW_ = width;
    textureH_ = height;
    if (!texture_) {
      Debug::LogError(std::string("Window: cannot make a texture: ") + SDL_GetError());
      return;
    }
  }
  SDL_UpdateTexture(texture_, nullptr, rgba, width * 4);
  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  // The box follows the view's proportions, not the picture's, so a picture of another shape is
  // stretched to fill it.
  Letterbox b = Letterbox::Fit(ww, wh, viewW_, viewH_);
  SDL_SetRenderDrawColor(renderer_, 18, 20, 24, 255);
  SDL_RenderClear(renderer_);
  SDL_Rect dst{static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)),
               static_cast<int>(std::lround(b.width)), static_cast<int>(std::lround(b.height))};
  SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
  SDL_RenderPresent(renderer_);
}

void AppWindow::SetViewSize(int width, int height) {
  if (width <= 0 || height <= 0 || (width == viewW_ && height == viewH_)) return;
  // The window's sides are exchanged only when the view changes between wide and not wide; a
  // square counts as not wide. A 506x900 window becomes 900x506.
  bool swapped = (width > height) != (viewW_ > viewH_);
  viewW_ = width;
  viewH_ = height;
  if (swapped && window_) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_SetWindowSize(window_, wh, ww);
  }
}

// Hands out a turn once and clears it; of several turns since the last call only the newest
// remains.
std::optional<DeviceOrientation> AppWindow::TakeTurn() { return std::exchange(turn_, std::nullopt); }

void AppWindow::HandleEvent(const SDL_Event& e, InputState& input, int screenW, int screenH) {
  // The emulator is tied to one InputState, so another one needs a new emulator.
  if (!touch_ || touchInput_ != &input) {
    touch_ = std::make_unique<TouchEmulator>(input);
    touchInput_ = &input;
  }
  touch_->SetScreen(screenW, screenH);
  Letterbox box = CurrentLetterbox();
  auto toScreen = [&](float wx, float wy) {
    Vector2 p;
    // The result is ignored on purpose: a drag or release beyond the view must still reach the
    // finger that went down inside it.
    box.ToScreen(wx, wy, screenW, screenH, p);
    return p;
  };
  const double now = SDL_GetTicks() / 1000.0;
  switch (e.type) {
    case SDL_QUIT:
      closeRequested_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
      // Releases may go to another window once focus is lost, which would leave fingers held down.
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) touch_->CancelAll();
      break;
    case SDL_MOUSEBUTTONDOWN:
      // SDL marks mouse events it made from touches with this id; the finger events below already
      // cover them.
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      if (e.button.button == SDL_BUTTON_LEFT) {
        Vector2 p;
        // A press in the bars beside the view is no touch.
        if (box.ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y), screenW, screenH, p))
          touch_->MouseDown(p, (SDL_GetModState() & KMOD_CTRL) != 0);
      } else if (e.button.button == SDL_BUTTON_X1) {
        input.PressBack();
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      if (e.button.button == SDL_BUTTON_LEFT)
        touch_->MouseUp(toScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
      else if (e.button.button == SDL_BUTTON_X1)
        input.ReleaseBack();
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;
      touch_->MouseMove(toScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)),
                        (SDL_GetModState() & KMOD_CTRL) != 0);
      break;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      float steps = static_cast<float>(e.wheel.y) * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
      if (steps != 0) touch_->Wheel(toScreen(static_cast<float>(mx), static_cast<float>(my)), steps, now);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int ww = 0, wh = 0;
      SDL_GetWindowSize(window_, &ww, &wh);
      // Finger positions come as fractions of the window, so they are scaled to window units
      // first.
      Vector2 p = toScreen(e.tfinger.x * ww, e.tfinger.y * wh);
      int64_t id = static_cast<int64_t>(e.tfinger.fingerId);
      if (e.type == SDL_FINGERDOWN) touch_->TouchDown(id, p);
      else if (e.type == SDL_FINGERMOTION) touch_->TouchMove(id, p);
      else touch_->TouchUp(id, p);
      break;
    }
    case SDL_KEYDOWN:
      // A held key sends repeated presses; without this, holding R would keep turning the view.
      if (e.key.repeat) break;
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) input.PressBack();
      if (e.key.keysym.sym == SDLK_r) {
        portrait_ = !portrait_;
        turn_ = portrait_ ? DeviceOrientation::Portrait : DeviceOrientation::LandscapeLeft;
      }
      break;
    case SDL_KEYUP:
      if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) input.ReleaseBack();
      break;
    default:
      break;
  }
}

void AppWindow::PumpEvents(InputState& input, int screenW, int screenH) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) HandleEvent(e, input, screenW, screenH);
  // Runs even when no event came, since the end of a wheel pinch is noticed only by time passing.
  if (touch_) touch_->Idle(SDL_GetTicks() / 1000.0);
}

}  // namespace arstage
