#pragma once
// The scanning bar that sweeps up and down over the camera view while the screen waits
// for a marker or QR code, with a glow that grows along its direction of travel.
#include <functional>

#include "engine/GameObject.h"
#include "engine/UI.h"

namespace arstage {

class ScanAnimation : public Component {
 public:
  // A curve over 0 to 1, evaluated with its argument held to 0..1.
  using Curve = std::function<float(float)>;

  float m_Speed = 1;            // seconds per sweep
  Curve m_AnimCurve;            // the bar's position within a sweep
  Curve m_EffCurve;             // the glow's growth within a sweep
  Image* m_ImageBar = nullptr;  // first child: the glow going down; second: going up
  Image* m_TopPosition = nullptr;
  Image* m_BottomPosition = nullptr;

  void StartScan();
  void StopScanAnim();

  bool IsAnimationLoop() const { return IsAnimationLoop_; }
  bool IsAnimationRunningDown() const { return IsAnimationRunningDown_; }
  int RunningLoops() const { return runningLoops_; }

 protected:
  void OnEnable() override { StartScan(); }
  void OnDisable() override { StopScanAnim(); }
  bool WantsUpdate() const override { return false; }

 private:
  Routine SweepLoop(Vector3 start, Vector3 end, float duration);
  Transform* Glow(int index) const;
  static float Evaluate(const Curve& curve, float t);

  bool IsAnimationLoop_ = true;
  bool IsAnimationRunningDown_ = true;
  Vector3 EffShow_{1, 1, 1};
  Vector3 EffHide_{1, 0, 1};
  RoutineHandle sweep_ = 0;
  int runningLoops_ = 0;
};

}  // namespace arstage
