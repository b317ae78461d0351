/*
 * Turns queued pointer and back-key events into the per-frame state that the rest of the engine
 * reads. BeginFrame first resets what belonged to the last frame, then drains the pointer queue
 * until it is empty or a move has been applied, leaving the remainder for later frames. The static
 * Input calls forward to the current engine's InputState, so they need a current engine.
 */
#include "engine/Input.h"

#include <algorithm>

#include "engine/Engine.h"

namespace arstage {

void InputState::BeginFrame() {
  backDown_ = backUp_ = false;
  // One back event per frame: a press and release queued together give backDown_ in one frame and
  // backUp_ in the next, and a repeated press while held raises neither.
  if (!queuedBack_.empty()) {
    bool v = queuedBack_.front();
    queuedBack_.pop_front();
    if (v && !backHeld_) backDown_ = true;
    if (!v && backHeld_) backUp_ = true;
    backHeld_ = v;
  }
  frameEvents_.clear();
  // Touches that ended last frame are gone; the rest are stationary until they move.
  touches_.erase(
      std::remove_if(touches_.begin(), touches_.end(),
                     [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; }),
      touches_.end());
  for (auto& t : touches_) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {};
  }
  while (!queued_.empty()) {
    PointerEvent e = queued_.front();
    queued_.pop_front();
    // This comes before the multi-touch test, so a finger ignored at its press stays ignored until
    // its Up, even if multi-touch is switched on meanwhile.
    auto ignored = std::find(ignored_.begin(), ignored_.end(), e.fingerId);
    if (ignored != ignored_.end()) {
      if (e.kind == PointerEvent::Up) ignored_.erase(ignored);
      continue;
    }
    if (e.kind == PointerEvent::Down && !multiTouch_ &&
        std::any_of(touches_.begin(), touches_.end(), [&](const Touch& t) {
          return t.fingerId != e.fingerId && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
        })) {
      ignored_.push_back(e.fingerId);
      continue;
    }
    frameEvents_.push_back(e);
    auto it = std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.fingerId == e.fingerId; });
    if (e.kind == PointerEvent::Down) {
      if (it == touches_.end()) touches_.push_back({e.fingerId, e.position, {}, TouchPhase::Began});
    } else if (it != touches_.end()) {
      // Deltas add up within the frame: a Down at (10, 10) and an Up at (14, 10) leave (4, 0).
      it->deltaPosition = it->deltaPosition + (e.position - it->position);
      it->position = e.position;
      if (e.kind == PointerEvent::Up)
        it->phase = TouchPhase::Ended;
      else if (it->phase != TouchPhase::Began)
        it->phase = TouchPhase::Moved;
    }
    // One move per finger per frame, so a swipe spreads over frames as a real one does.
    if (e.kind == PointerEvent::Move) break;
  }
}

void InputState::EndFrame() {}

bool Input::GetKey(KeyCode k) { return state().GetKey(k); }
bool Input::GetKeyDown(KeyCode k) { return state().GetKeyDown(k); }
bool Input::GetKeyUp(KeyCode k) { return state().GetKeyUp(k); }
int Input::touchCount() { return static_cast<int>(state().touches().size()); }
// An index out of range, negative ones included, throws std::out_of_range.
Touch Input::GetTouch(int i) { return state().touches().at(static_cast<size_t>(i)); }
DeviceOrientation Input::deviceOrientation() { return state().deviceOrientation(); }
bool Input::multiTouchEnabled() { return state().multiTouchEnabled(); }
void Input::set_multiTouchEnabled(bool on) { state().set_multiTouchEnabled(on); }
InputState& Input::state() { return Engine::Current()->input(); }

}  // namespace arstage
