#pragma once
// The player's desktop window (SDL2): shows the view drawn offscreen, keeping its
// proportions when the window is resized (bars fill the rest), and turns the desktop's
// input into the touches and keys of a phone:
//   - the left mouse button is one finger (down, drag, up);
//   - with Ctrl held, a second finger mirrors the first about the view's centre, so a
//     drag pinches or turns; the mouse wheel pinches about the pointer;
//   - touch screens give their own fingers;
//   - Escape (and the mouse's back button) is the device's back key;
//   - R turns the simulated device between portrait and landscape.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Math.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace arstage {

struct WindowOptions {
  std::string title = "ARStage Player";
  int viewWidth = 540, viewHeight = 960;
  // The window's height at start; 0: the view's, shrunk to fit the display.
  int windowHeight = 0;
};

// Where the view sits in the window: the largest rect of the view's proportions, centred.
struct Letterbox {
  float x = 0, y = 0, width = 0, height = 0;
  static Letterbox Fit(int windowW, int windowH, int viewW, int viewH);
  // A window point (pixels, origin top-left) as a screen point (origin bottom-left) of a
  // screen of screenW x screenH; false when it lies in the bars.
  bool ToScreen(float wx, float wy, int screenW, int screenH, Vector2& out) const;
  // A screen point as a window point.
  Vector2 ToWindow(Vector2 screen, int screenW, int screenH) const;
};

// Turns desktop input into touches (kept apart from SDL so it can be tested alone).
class TouchEmulator {
 public:
  static constexpr int kMouseFinger = 0;
  static constexpr int kMirrorFinger = 1;
  static constexpr int kWheelFingers = 2;  // 2 and 3
  static constexpr int kFirstTouchFinger = 10;

  explicit TouchEmulator(InputState& input) : input_(input) {}
  void SetScreen(int w, int h) { screenW_ = w, screenH_ = h; }
  // Pointer events, in screen coordinates.
  void MouseDown(Vector2 p, bool mirror);
  void MouseMove(Vector2 p, bool mirror);
  void MouseUp(Vector2 p);
  // One wheel step about p: positive spreads the fingers (zoom in).
  void Wheel(Vector2 p, float steps, double now);
  // Lifts the wheel's fingers once the wheel has been still for a moment.
  void Idle(double now);
  void TouchDown(int64_t id, Vector2 p);
  void TouchMove(int64_t id, Vector2 p);
  void TouchUp(int64_t id, Vector2 p);
  void CancelAll();

 private:
  Vector2 Mirror(Vector2 p) const { return {screenW_ - p.x, screenH_ - p.y}; }
  InputState& input_;
  int screenW_ = 1080, screenH_ = 1920;
  bool mouseDown_ = false, mirrorDown_ = false;
  bool wheelActive_ = false;
  Vector2 wheelCenter_{};
  float wheelSpread_ = 0;
  double wheelLast_ = 0;
  std::map<int64_t, int> touchFingers_;
};

class AppWindow {
 public:
  // Whether a desktop display can be reached (an X or Wayland display is named and SDL's
  // video starts).
  static bool DisplayAvailable(std::string* why = nullptr);
  // Null with *error when no window can be had.
  static std::unique_ptr<AppWindow> Open(const WindowOptions& options, std::string* error);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Shows a frame (rows top to bottom, width x height RGBA).
  void Present(const uint8_t* rgba, int width, int height);
  // Handles waiting window events; input goes to the engine's input as touches in the
  // coordinates of a screen of screenW x screenH.
  void PumpEvents(InputState& input, int screenW, int screenH);
  // A single event (what PumpEvents does with each).
  void HandleEvent(const SDL_Event& e, InputState& input, int screenW, int screenH);

  bool closeRequested() const { return closeRequested_; }
  // The device was turned with R since the last call: the new orientation.
  std::optional<DeviceOrientation> TakeTurn();
  // The view's new size after a turn: the window takes its proportions.
  void SetViewSize(int width, int height);
  Letterbox CurrentLetterbox() const;
  uint32_t WindowId() const;
  std::string Describe() const;

 private:
  AppWindow() = default;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureW_ = 0, textureH_ = 0;
  int viewW_ = 540, viewH_ = 960;
  bool closeRequested_ = false;
  bool portrait_ = true;
  std::optional<DeviceOrientation> turn_;
  std::unique_ptr<TouchEmulator> touch_;
  InputState* touchInput_ = nullptr;
};

}  // namespace arstage
