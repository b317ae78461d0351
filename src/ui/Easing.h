#pragma once
// Easing curves: a fraction of a tween's time in, the fraction of its way out. The curves
// are Robert Penner's (start 0, change 1, duration 1); every one starts at 0 and ends at 1,
// though the back and elastic ones overshoot in between.
namespace arstage {

struct Easing {
  enum class Type {
    EaseInQuad = 0,
    EaseOutQuad = 1,
    EaseInOutQuad = 2,
    EaseInCubic = 3,
    EaseOutCubic = 4,
    EaseInOutCubic = 5,
    EaseInQuart = 6,
    EaseOutQuart = 7,
    EaseInOutQuart = 8,
    EaseInQuint = 9,
    EaseOutQuint = 10,
    EaseInOutQuint = 11,
    EaseInSine = 12,
    EaseOutSine = 13,
    EaseInOutSine = 14,
    EaseInExpo = 15,
    EaseOutExpo = 16,
    EaseInOutExpo = 17,
    EaseInCirc = 18,
    EaseOutCirc = 19,
    EaseInOutCirc = 20,
    Linear = 21,
    EaseInBounce = 22,
    EaseOutBounce = 23,
    EaseInOutBounce = 24,
    EaseInBack = 25,
    EaseOutBack = 26,
    EaseInOutBack = 27,
    EaseInElastic = 28,
    EaseOutElastic = 29,
    EaseInOutElastic = 30,
  };
  static constexpr int TypeCount = 31;

  // t from 0 to 1; a value outside the enumeration eases linearly.
  static float GetEasingFunction(Type type, float t);
};

}  // namespace arstage
