/*
 * Runs tweens as routines on this component. The Lerp overloads wrap what they change in a
 * function that takes an eased fraction, writes the blended value and returns whether to go on.
 * Begin starts Run with that function; Run waits the delay, feeds it one fraction per frame,
 * finishes with exactly 1 and then calls the callback. A false return ends the routine early,
 * without the callback.
 */
#include "ui/EZLerp.h"

#include <memory>

#include "engine/Debug.h"
#include "engine/Time.h"

namespace arstage {

namespace {
// start + (end - start) * f, and the end value itself at f = 1 so a tween lands on it
// exactly whatever the rounding of the blend.
float Blend(float a, float b, float f) { return f == 1 ? b : a + (b - a) * f; }
Vector3 Blend(Vector3 a, Vector3 b, float f) { return {Blend(a.x, b.x, f), Blend(a.y, b.y, f), Blend(a.z, b.z, f)}; }
Color Blend(Color a, Color b, float f) {
  return {Blend(a.r, b.r, f), Blend(a.g, b.g, f), Blend(a.b, b.b, f), Blend(a.a, b.a, f)};
}

void Write(TransformType type, Transform* t, Vector3 v, bool isLocal) {
  switch (type) {
    case TransformType::Position:
      if (isLocal)
        t->localPosition = v;
      else
        t->set_position(v);
      break;
    case TransformType::Rotation:
      if (isLocal)
        t->set_localEulerAngles(v);
      else
        t->set_eulerAngles(v);
      break;
    case TransformType::Scale:
      t->localScale = v;
      break;
    case TransformType::None:
      break;
  }
}

Vector3 Read(TransformType type, Transform* t, bool isLocal) {
  switch (type) {
    case TransformType::Position:
      return isLocal ? t->localPosition : t->position();
    case TransformType::Rotation:
      return isLocal ? t->localEulerAngles() : t->eulerAngles();
    case TransformType::Scale:
      return t->localScale;
    case TransformType::None:
      break;
  }
  return {};
}

// Builds the step function for a transform tween. The raw Transform pointer may outlive its object
// between frames, so a weak reference to the object is checked on each call before the pointer is
// used.
std::function<bool(float)> TransformApply(TransformType type, Transform* t, bool isLocal,
                                          std::function<Vector3(float)> value) {
  std::weak_ptr<GameObject> target = t ? t->gameObject()->weak() : std::weak_ptr<GameObject>();
  return [type, t, isLocal, value = std::move(value), target](float f) {
    auto g = target.lock();
    if (!g || g->destroyed()) {
      Debug::LogWarning("EZLerp: the tweened object is gone; the tween stops");
      return false;
    }
    // The value is computed only after the check above, because the two-component tween reads the
    // transform while computing it.
    Write(type, t, value(f), isLocal);
    return true;
  };
}
}  // namespace

EZLerp::~EZLerp() {
  // A newer instance may have taken over Instance; destroying an older one must not clear that.
  if (Instance == this) Instance = nullptr;
}

RoutineHandle EZLerp::Lerp(TransformType transformType, Easing::Type easingType, Transform* myTransform,
                           Vector3 startPos, Vector3 endPos, float duration, bool isLocal, float delay,
                           std::function<void()> callback) {
  if (!myTransform) {
    Debug::LogError("EZLerp: no object to tween");
    // No routine is started, so the callback is not called either.
    return 0;
  }
  auto apply = TransformApply(transformType, myTransform, isLocal,
                              [startPos, endPos](float f) { return Blend(startPos, endPos, f); });
  return Begin(easingType, duration, delay, std::move(apply), std::move(callback));
}

RoutineHandle EZLerp::Lerp(TransformType transformType, Easing::Type easingType, Transform* myTransform,
                           Vector2 startPos, Vector2 endPos, float duration, bool isLocal, float delay,
                           std::function<void()> callback) {
  if (!myTransform) {
    Debug::LogError("EZLerp: no object to tween");
    return 0;
  }
  auto apply = TransformApply(transformType, myTransform, isLocal, [=](float f) {
    // Read afresh on each step, so a z that other code changes during the tween is kept rather
    // than reset to its starting value.
    Vector3 now = Read(transformType, myTransform, isLocal);
    return Vector3{Blend(startPos.x, endPos.x, f), Blend(startPos.y, endPos.y, f), now.z};
  });
  return Begin(easingType, duration, delay, std::move(apply), std::move(callback));
}

RoutineHandle EZLerp::Lerp(Easing::Type easingType, std::function<void(float)> target, float start, float end,
                           float duration, float delay, std::function<void()> callback) {
  auto apply = [target = std::move(target), start, end](float f) {
    // An empty target is skipped, yet the tween still runs its full time and calls its callback.
    if (target) target(Blend(start, end, f));
    return true;
  };
  return Begin(easingType, duration, delay, std::move(apply), std::move(callback));
}

RoutineHandle EZLerp::Lerp(Easing::Type easingType, std::function<void(Color)> target, Color start, Color end,
                           float duration, float delay, std::function<void()> callback) {
  auto apply = [target = std::move(target), start, end](float f) {
    if (target) target(Blend(start, end, f));
    return true;
  };
  return Begin(easingType, duration, delay, std::move(apply), std::move(callback));
}

RoutineHandle EZLerp::Begin(Easing::Type type, float duration, float delay, std::function<bool(float)> apply,
                            std::function<void()> callback) {
  return StartRoutine(Run(type, duration, delay, std::move(apply), std::move(callback)));
}

// The functions are taken by value so that they live in the coroutine's frame across its
// suspensions.
Routine EZLerp::Run(Easing::Type type, float duration, float delay, std::function<bool(float)> apply,
                    std::function<void()> callback) {
  co_await WaitForSeconds(delay);
  float elapsed = 0;
  while (true) {
    elapsed += Time::deltaTime();
    // With a duration of 0.1 and frames of 0.04, the steps are at 0.4 and 0.8 of the time; the
    // third frame reaches 0.12 and leaves the loop for the final write.
    if (!(elapsed <= duration)) break;
    if (!apply(Easing::GetEasingFunction(type, elapsed / duration))) co_return;
    co_await NextFrame();
  }
  // Bypasses the easing curve, so rounding in the curve cannot shift the end value.
  if (!apply(1)) co_return;
  if (callback) callback();
}

}  // namespace arstage
