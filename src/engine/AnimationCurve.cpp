/*
 * Keeps keys ordered by time and interpolates between the two that surround a given moment. The
 * constructor and both ways of adding keys preserve that order, because the binary searches rely
 * on it. The factory functions differ in the tangents they give their two end keys.
 */
#include "engine/AnimationCurve.h"

#include <algorithm>

namespace arstage {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
  // Stable, so keys that share a time keep the order they were given in.
  std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float AnimationCurve::Evaluate(float t) const {
  if (keys_.empty()) return 0;
  if (t <= keys_.front().time) return keys_.front().value;
  if (t >= keys_.back().time) return keys_.back().value;
  // A t strictly between the end keys has a key at or before it (a) and one after it (b), so
  // neither iterator leaves the list.
  auto it = std::upper_bound(keys_.begin(), keys_.end(), t, [](float v, const Keyframe& k) { return v < k.time; });
  const Keyframe& b = *it;
  const Keyframe& a = *(it - 1);
  float dt = b.time - a.time;
  if (dt <= 0) return b.value;
  float s = (t - a.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  // Tangents are slopes per unit of time, so dt scales them to the segment. Linear(0, 0, 2, 10) at
  // t = 1 has s = 0.5 and gives 0.125 * 2 * 5 + 0.5 * 10 - 0.125 * 2 * 5 = 5.
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

// An inner key takes the slope between its neighbours, whatever its own value: between (0, 0) and
// (2, 6) that is 3. An end key uses its one neighbour, and a lone key gets 0.
void AnimationCurve::SmoothTangents(size_t i) {
  Keyframe& k = keys_[i];
  float slope = 0;
  if (i > 0 && i + 1 < keys_.size()) {
    const Keyframe& p = keys_[i - 1];
    const Keyframe& n = keys_[i + 1];
    if (n.time > p.time) slope = (n.value - p.value) / (n.time - p.time);
  } else if (i > 0) {
    const Keyframe& p = keys_[i - 1];
    if (k.time > p.time) slope = (k.value - p.value) / (k.time - p.time);
  } else if (i + 1 < keys_.size()) {
    const Keyframe& n = keys_[i + 1];
    if (n.time > k.time) slope = (n.value - k.value) / (n.time - k.time);
  }
  k.inTangent = k.outTangent = slope;
}

void AnimationCurve::AddKey(float time, float value) {
  AddKey(Keyframe{time, value, 0, 0});
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i].time == time) SmoothTangents(i);
}

void AnimationCurve::AddKey(Keyframe key) {
  auto it = std::upper_bound(keys_.begin(), keys_.end(), key.time, [](float v, const Keyframe& k) { return v < k.time; });
  keys_.insert(it, key);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
  float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
  return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, slope, 0}});
}

AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
  return AnimationCurve({{t0, v0, 0, 0}, {t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::EaseOut(float t0, float v0, float t1, float v1) {
  // Twice the mean slope at the start, flat at the end: a quadratic ease-out.
  float slope = t1 != t0 ? 2 * (v1 - v0) / (t1 - t0) : 0;
  return AnimationCurve({{t0, v0, 0, slope}, {t1, v1, 0, 0}});
}

AnimationCurve AnimationCurve::Constant(float t0, float t1, float v) {
  return AnimationCurve({{t0, v, 0, 0}, {t1, v, 0, 0}});
}

}  // namespace arstage
