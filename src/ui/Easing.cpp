/*
 * Maps a time fraction to a progress fraction by a formula chosen by type, keeping no state
 * between calls. The bounce and elastic curves share the helpers below; the rest are computed in
 * the switch. The in-out curves run an ease-in over the first half of the time and an ease-out
 * over the second, each scaled to half the height so that they meet at 0.5.
 */
#include "ui/Easing.h"

#include <cmath>

namespace arstage {

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kBack = 1.70158f;  // about 10% overshoot

// Four parabolas of equal steepness, each shifted to its own centre and raised so that neighbours
// meet. At t = 0.5 the second applies: t becomes about -0.045, and 0.015625 + 0.75 gives 0.765625.
float OutBounce(float t) {
  if (t < 1 / 2.75f) return 7.5625f * t * t;
  if (t < 2 / 2.75f) {
    t -= 1.5f / 2.75f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 2.5f / 2.75f) {
    t -= 2.25f / 2.75f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}
// The out curve with both time and value reversed.
float InBounce(float t) { return 1 - OutBounce(1 - t); }

float InElastic(float t, float period) {
  // The formula leaves a small remainder at the far end of the decay, so both ends are returned
  // exactly.
  if (t == 0 || t == 1) return t;
  // A quarter-period shift puts the sine at its extreme where the curve must reach its full value.
  float s = period / 4;
  t -= 1;
  return -(std::pow(2.0f, 10 * t) * std::sin((t - s) * (2 * kPi) / period));
}
float OutElastic(float t, float period) {
  if (t == 0 || t == 1) return t;
  float s = period / 4;
  return std::pow(2.0f, -10 * t) * std::sin((t - s) * (2 * kPi) / period) + 1;
}
}  // namespace

float Easing::GetEasingFunction(Type type, float t) {
  switch (type) {
    case Type::EaseInQuad:
      return t * t;
    case Type::EaseOutQuad:
      return -t * (t - 2);
    case Type::EaseInOutQuad:
      t *= 2;
      if (t < 1) return 0.5f * t * t;
      // Restarts the second half at 0: t = 0.75 becomes 0.5 here and yields 0.875.
      t -= 1;
      return -0.5f * (t * (t - 2) - 1);
    case Type::EaseInCubic:
      return t * t * t;
    case Type::EaseOutCubic:
      t -= 1;
      return t * t * t + 1;
    case Type::EaseInOutCubic:
      t *= 2;
      if (t < 1) return 0.5f * t * t * t;
      t -= 2;
      return 0.5f * (t * t * t + 2);
    case Type::EaseInQuart:
      return t * t * t * t;
    case Type::EaseOutQuart:
      t -= 1;
      // An even power loses the sign of the negative t, hence the negation that the cubic and
      // quintic forms do not need.
      return -(t * t * t * t - 1);
    case Type::EaseInOutQuart:
      t *= 2;
      if (t < 1) return 0.5f * t * t * t * t;
      t -= 2;
      return -0.5f * (t * t * t * t - 2);
    case Type::EaseInQuint:
      return t * t * t * t * t;
    case Type::EaseOutQuint:
      t -= 1;
      return t * t * t * t * t + 1;
    case Type::EaseInOutQuint:
      t *= 2;
      if (t < 1) return 0.5f * t * t * t * t * t;
      t -= 2;
      return 0.5f * (t * t * t * t * t + 2);
    case Type::EaseInSine:
      return 1 - std::cos(t * (kPi / 2));
    case Type::EaseOutSine:
      return std::sin(t * (kPi / 2));
    case Type::EaseInOutSine:
      return -0.5f * (std::cos(kPi * t) - 1);
    case Type::EaseInExpo:
      // The power alone would give 1/1024 at t = 0, not 0.
      return t == 0 ? 0 : std::pow(2.0f, 10 * (t - 1));
    case Type::EaseOutExpo:
      return t == 1 ? 1 : 1 - std::pow(2.0f, -10 * t);
    case Type::EaseInOutExpo:
      if (t == 0 || t == 1) return t;
      t *= 2;
      if (t < 1) return 0.5f * std::pow(2.0f, 10 * (t - 1));
      t -= 1;
      return 0.5f * (2 - std::pow(2.0f, -10 * t));
    case Type::EaseInCirc:
      // The clamp keeps a t slightly outside the range from producing the square root of a
      // negative number.
      return -(std::sqrt(std::fmax(0.0f, 1 - t * t)) - 1);
    case Type::EaseOutCirc:
      t -= 1;
      return std::sqrt(std::fmax(0.0f, 1 - t * t));
    case Type::EaseInOutCirc:
      t *= 2;
      if (t < 1) return -0.5f * (std::sqrt(std::fmax(0.0f, 1 - t * t)) - 1);
      t -= 2;
      return 0.5f * (std::sqrt(std::fmax(0.0f, 1 - t * t)) + 1);
    case Type::Linear:
      return t;
    case Type::EaseInBounce:
      return InBounce(t);
    case Type::EaseOutBounce:
      return OutBounce(t);
    case Type::EaseInOutBounce:
      if (t < 0.5f) return InBounce(t * 2) * 0.5f;
      return OutBounce(t * 2 - 1) * 0.5f + 0.5f;
    case Type::EaseInBack:
      return t * t * ((kBack + 1) * t - kBack);
    case Type::EaseOutBack:
      t -= 1;
      return t * t * ((kBack + 1) * t + kBack) + 1;
    case Type::EaseInOutBack: {
      // Each half is drawn at half height, so the larger factor keeps the overshoot near 10%.
      float s = kBack * 1.525f;
      t *= 2;
      if (t < 1) return 0.5f * (t * t * ((s + 1) * t - s));
      t -= 2;
      return 0.5f * (t * t * ((s + 1) * t + s) + 2);
    }
    case Type::EaseInElastic:
      return InElastic(t, 0.3f);
    case Type::EaseOutElastic:
      return OutElastic(t, 0.3f);
    case Type::EaseInOutElastic:
      if (t < 0.5f) return 0.5f * InElastic(t * 2, 0.45f);
      return 0.5f * OutElastic(t * 2 - 1, 0.45f) + 0.5f;
  }
  return t;
}

}  // namespace arstage
