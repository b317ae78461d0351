#pragma once
// Animates a touch hint while it is shown: at rest for 5 seconds, then a 3-second pulse
// (its alpha rising towards 0.5 while it shrinks, once a second), then at rest for 10
// seconds, pulse again, and so on.
#include "engine/GameObject.h"

namespace arstage {

class Image;

class TouchContentCanvas : public Component {
 public:
  static constexpr float START_ = 5.0f;
  static constexpr float INTERVAL_PING_PONG_ = 3.0f;
  static constexpr float HOLD_TIME_ = 10.0f;
  static constexpr float ALPHA_ = 0.5f;
  static constexpr float REST_SCALE = 1.5f;

  bool m_ShowOnAwake = false;  // resting alpha 1 when set, else 0

  float RestingAlpha() const { return m_ShowOnAwake ? 1.0f : 0.0f; }
  bool IsPulsing() const { return pulsing_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;
  bool WantsUpdate() const override { return false; }

 private:
  Routine Animate();
  void Rest();
  Image* Picture() const;
  bool pulsing_ = false;
};

}  // namespace arstage
