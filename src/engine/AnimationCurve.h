#pragma once
// A curve of keyframes (time, value, in and out tangents) evaluated as cubic Hermite
// segments, as scenes supply them for eased motion: the scan bar's sweep, a menu sliding
// in, a page turning. Outside the keys the curve holds its end values.
#include <cstddef>
#include <vector>

namespace arstage {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys);

  float Evaluate(float time) const;
  void AddKey(float time, float value);  // tangents that keep the curve smooth through it
  void AddKey(Keyframe key);
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }

  static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
  // Flat tangents at both ends: starts and ends gently.
  static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);
  // Leaves quickly and settles gently (a panel sliding into place).
  static AnimationCurve EaseOut(float timeStart, float valueStart, float timeEnd, float valueEnd);
  static AnimationCurve Constant(float timeStart, float timeEnd, float value);

 private:
  void SmoothTangents(size_t i);
  std::vector<Keyframe> keys_;  // sorted by time
};

}  // namespace arstage
