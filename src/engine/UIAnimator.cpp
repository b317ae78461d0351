/*
 * Plays keyframed clips on a transform hierarchy, one named state at a time. Play picks the
 * state's clip, sets the clock and poses the objects at once; Update then advances the clock,
 * scaled by speed, and poses again until the last key. Both go through Apply, which looks up each
 * track's path from the animator's own transform on every call. Setting a bool can start a state
 * through the rules, while triggers start none here.
 */
#include "engine/UI.h"

#include <algorithm>
#include <cmath>

#include "engine/Time.h"

namespace arstage {

float AnimationClip::Length() const {
  float len = 0;
  for (auto& t : tracks)
    if (!t.curve.keys().empty()) len = std::max(len, t.curve.keys().back().time);
  return len;
}

void Animator::SetStateClip(const std::string& state, AnimationClip clip) { clips_[state] = std::move(clip); }

void Animator::Play(const std::string& state) { Play(state, 0); }

void Animator::Play(const std::string& state, float normalizedTime) {
  state_ = state;
  auto it = clips_.find(state);
  if (it != clips_.end()) {
    float len = it->second.Length();
    // A fraction of the clip: 0.5 of a 2 second clip starts at 1 second. At 1, or with an empty
    // clip, the pose is applied once and nothing plays on.
    time_ = std::clamp(normalizedTime, 0.0f, 1.0f) * len;
    Apply(it->second, time_);
    playing_ = time_ < len;
  } else {
    playing_ = false;
  }
  // Raised for a state without a clip too, and after the first pose is applied.
  onStateEntered.Raise(state);
}

void Animator::Update() {
  if (!playing_) return;
  auto it = clips_.find(state_);
  if (it == clips_.end()) {
    playing_ = false;
    return;
  }
  time_ += Time::deltaTime() * speed;
  float len = it->second.Length();
  if (time_ >= len) {
    time_ = len;
    playing_ = false;
  }
  Apply(it->second, time_);
}

void Animator::Apply(const AnimationClip& clip, float time) {
  for (const AnimationTrack& track : clip.tracks) {
    Transform* t = track.path.empty() ? transform() : transform()->Find(track.path);
    if (!t) continue;
    float v = track.curve.Evaluate(time);
    GameObject* g = t->gameObject();
    using P = AnimationTrack::Property;
    switch (track.property) {
      case P::PositionX:
      case P::PositionY: {
        if (auto* rt = g->GetComponent<RectTransform>()) {
          Vector2 p = rt->anchoredPosition;
          (track.property == P::PositionX ? p.x : p.y) = v;
          // Shift localPosition and syncedLocal_ by the same step, so their difference is kept:
          // anchored x going from 10 to 25 adds 15 to both.
          Vector2 d = p - rt->anchoredPosition;
          rt->anchoredPosition = p;
          t->localPosition.x += d.x;
          t->localPosition.y += d.y;
          rt->syncedLocal_ = rt->syncedLocal_ + d;
        } else {
          (track.property == P::PositionX ? t->localPosition.x : t->localPosition.y) = v;
        }
        break;
      }
      case P::ScaleX:
        t->localScale.x = v;
        break;
      case P::ScaleY:
        t->localScale.y = v;
        break;
      case P::ScaleXY:
        t->localScale.x = t->localScale.y = v;
        break;
      case P::RotationZ:
        t->localRotation = Quaternion::Euler(0, 0, v);
        break;
      case P::Alpha:
        if (auto* cg = g->GetComponent<CanvasGroup>()) cg->alpha = v;
        break;
      case P::ColorAlpha:
        if (auto* gr = g->GetComponent<Graphic>()) gr->color.a = v;
        break;
    }
  }
}
void Animator::SetBool(const std::string& name, bool v) {
  bools_[name] = v;
  // Rules run on every call, even when the value is unchanged, so a repeated set restarts the
  // clip. With several matches, the last added wins.
  for (auto& r : rules_)
    if (r.param == name && r.value == v) Play(r.state);
}
bool Animator::GetBool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}
void Animator::SetTrigger(const std::string& name) { triggers_[name]++; }
bool Animator::ConsumeTrigger(const std::string& name) {
  auto it = triggers_.find(name);
  if (it == triggers_.end() || it->second == 0) return false;
  // Clears the whole count: three sets before a consume yield one true.
  it->second = 0;
  return true;
}
float Animator::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}
void Animator::AddBoolTransition(const std::string& param, bool value, const std::string& state) {
  rules_.push_back({param, value, state});
}

}  // namespace arstage
