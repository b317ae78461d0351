#pragma once
// App-wide tweening: moves, turns or scales an object, or feeds a number or a colour to a
// callback, along an easing curve. Each tween waits its delay, then advances once per frame
// on the frame time, and ends exactly on the end value before calling its callback.
#include <functional>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "ui/Easing.h"

namespace arstage {

// What a transform tween changes.
enum class TransformType { None = -1, Position = 0, Rotation = 1 /* Euler angles */, Scale = 2 /* local */ };

class EZLerp : public Component {
 public:
  static inline EZLerp* Instance = nullptr;
  EZLerp() { Instance = this; }
  ~EZLerp() override;

  // Transform tweens. Position and Rotation write the local or the world value (isLocal);
  // Scale always the local scale; None writes nothing. A two-component tween changes x and
  // y and leaves z as it is. A tween whose object is destroyed stops without its callback.
  RoutineHandle Lerp(TransformType transformType, Easing::Type easingType, Transform* myTransform, Vector3 startPos,
                     Vector3 endPos, float duration, bool isLocal, float delay, std::function<void()> callback);
  RoutineHandle Lerp(TransformType transformType, Easing::Type easingType, Transform* myTransform, Vector2 startPos,
                     Vector2 endPos, float duration, bool isLocal, float delay, std::function<void()> callback);
  // A number handed to target each frame.
  RoutineHandle Lerp(Easing::Type easingType, std::function<void(float)> target, float start, float end, float duration,
                     float delay, std::function<void()> callback);
  // A colour handed to target each frame.
  RoutineHandle Lerp(Easing::Type easingType, std::function<void(Color)> target, Color start, Color end, float duration,
                     float delay, std::function<void()> callback);

 protected:
  bool WantsUpdate() const override { return false; }

 private:
  // apply(f) writes the value at fraction f and returns false when its target is gone.
  RoutineHandle Begin(Easing::Type type, float duration, float delay, std::function<bool(float)> apply,
                      std::function<void()> callback);
  Routine Run(Easing::Type type, float duration, float delay, std::function<bool(float)> apply,
              std::function<void()> callback);
};

}  // namespace arstage
