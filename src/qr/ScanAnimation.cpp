/*
 * Runs the scanning bar as one coroutine that StartScan launches and StopScanAnim ends. Each pass
 * of SweepLoop moves the bar between the two marks, grows the glow for that direction, then flips
 * IsAnimationRunningDown_ for the next pass. Stopping also resets the direction to down, flattens
 * both glows and parks the bar at y 4000.
 */
#include "qr/ScanAnimation.h"

#include "engine/Math.h"
#include "engine/Time.h"

namespace arstage {

namespace {
// Counts the sweep loops alive, also when the engine ends one by stopping its routine.
struct LoopCount {
  int& n;
  explicit LoopCount(int& c) : n(c) { ++n; }
  ~LoopCount() { --n; }
};
}  // namespace

float ScanAnimation::Evaluate(const Curve& curve, float t) {
  t = Mathf::Clamp01(t);
  return curve ? curve(t) : t;
}

Transform* ScanAnimation::Glow(int index) const {
  if (!m_ImageBar) return nullptr;
  Transform* bar = m_ImageBar->transform();
  return bar->childCount() > static_cast<size_t>(index) ? bar->GetChild(index) : nullptr;
}

void ScanAnimation::StartScan() {
  // Ends a running sweep first, so a second call cannot leave two loops moving the bar. The flag
  // is set afterwards because stopping clears it.
  StopScanAnim();
  IsAnimationLoop_ = true;
  if (!m_TopPosition || !m_BottomPosition || !m_ImageBar) return;
  sweep_ = StartRoutine(
      SweepLoop(m_TopPosition->transform()->localPosition, m_BottomPosition->transform()->localPosition, m_Speed));
}

void ScanAnimation::StopScanAnim() {
  if (sweep_) StopRoutine(sweep_);
  sweep_ = 0;
  IsAnimationLoop_ = false;
  IsAnimationRunningDown_ = true;
  for (int i = 0; i < 2; ++i)
    if (Transform* g = Glow(i)) g->localScale = EffHide_;
  if (m_ImageBar) m_ImageBar->transform()->localPosition = Vector3(0, 4000, 0);
}

Routine ScanAnimation::SweepLoop(Vector3 start, Vector3 end, float duration) {
  LoopCount alive(runningLoops_);
  // A sweep of no time (or less) takes one frame rather than never ending.
  const float rate = duration > 0 ? 1.0f / duration : 1e9f;
  while (IsAnimationLoop_) {
    float t = 0;
    const bool down = IsAnimationRunningDown_;
    Transform* glow = Glow(down ? 0 : 1);
    Transform* bar = m_ImageBar->transform();
    while (t < 1) {
      if (glow) glow->localScale = Vector3::Lerp(EffHide_, EffShow_, Evaluate(m_EffCurve, t));
      // With a duration of 2 seconds and a 0.02 second frame, t grows by 0.01, so a sweep takes
      // about 100 frames.
      t += Time::deltaTime() * rate;
      const float p = Evaluate(m_AnimCurve, t);
      bar->localPosition = down ? Vector3::Lerp(start, end, p) : Vector3::Lerp(end, start, p);
      co_await NextFrame();
    }
    IsAnimationRunningDown_ = !down;
    co_await NextFrame();
  }
}

}  // namespace arstage
