#pragma once
// Touch and key input. Real input and injected input (tests, scripted sessions) take the
// same road: events are queued and applied at the start of the next frame, then the UI
// dispatcher delivers them to what is under the pointer.
#include <deque>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace arstage {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
};

enum class KeyCode { Escape, Space, Return };

// The device's physical orientation as its sensors report it (the engine's values).
enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6
};

struct PointerEvent {
  enum Kind { Down, Move, Up } kind;
  int fingerId;
  Vector2 position;
};

class InputState {
 public:
  // Injection (applied at the start of the next frame, in order).
  void PressBack() { queuedBack_.push_back(true); }
  void ReleaseBack() { queuedBack_.push_back(false); }
  void TouchDown(int finger, Vector2 pos) { queued_.push_back({PointerEvent::Down, finger, pos}); }
  void TouchMove(int finger, Vector2 pos) { queued_.push_back({PointerEvent::Move, finger, pos}); }
  void TouchUp(int finger, Vector2 pos) { queued_.push_back({PointerEvent::Up, finger, pos}); }
  // Down and up in the same frame: a click on whatever is under pos.
  void Tap(Vector2 pos, int finger = 0) {
    TouchDown(finger, pos);
    TouchUp(finger, pos);
  }

  // With multi-touch off, only the first finger down counts: others are ignored until
  // they are lifted (takes effect at the next press).
  bool multiTouchEnabled() const { return multiTouch_; }
  void set_multiTouchEnabled(bool on) { multiTouch_ = on; }

  // Turning the device (takes effect at once).
  void SetDeviceOrientation(DeviceOrientation o) { orientation_ = o; }
  DeviceOrientation deviceOrientation() const { return orientation_; }

  // Frame view.
  bool GetKey(KeyCode k) const { return k == KeyCode::Escape && backHeld_; }
  bool GetKeyDown(KeyCode k) const { return k == KeyCode::Escape && backDown_; }
  bool GetKeyUp(KeyCode k) const { return k == KeyCode::Escape && backUp_; }
  const std::vector<Touch>& touches() const { return touches_; }
  const std::vector<PointerEvent>& frameEvents() const { return frameEvents_; }

  void BeginFrame();
  void EndFrame();

 private:
  std::deque<PointerEvent> queued_;
  std::deque<bool> queuedBack_;
  std::vector<PointerEvent> frameEvents_;
  std::vector<Touch> touches_;
  bool backHeld_ = false, backDown_ = false, backUp_ = false;
  bool multiTouch_ = true;
  std::vector<int> ignored_;  // fingers pressed while another was down, multi-touch off
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

// Static view of the current engine's input.
struct Input {
  static bool GetKey(KeyCode k);
  static bool GetKeyDown(KeyCode k);
  static bool GetKeyUp(KeyCode k);
  static int touchCount();
  static Touch GetTouch(int i);
  static DeviceOrientation deviceOrientation();
  static bool multiTouchEnabled();
  static void set_multiTouchEnabled(bool on);
  static InputState& state();
};

}  // namespace arstage
