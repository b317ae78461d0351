/*
 * One endless routine, started on enable, alternates waiting and pulsing by writing the image's
 * alpha and the object's scale. Rest puts both back between pulses and before the first wait, so a
 * hint disabled in mid-pulse comes back at rest.
 */
#include "ar/TouchContentCanvas.h"

#include <cmath>

#include "engine/Time.h"
#include "engine/UI.h"

namespace arstage {

namespace {
float PingPong(float t, float length) {
  if (length <= 0) return 0;
  float r = std::fmod(t, length * 2);
  if (r < 0) r += length * 2;
  return length - std::fabs(r - length);
}
}  // namespace

Image* TouchContentCanvas::Picture() const { return GetComponent<Image>(); }

void TouchContentCanvas::Rest() {
  if (Image* image = Picture()) image->color = Color(1, 1, 1, RestingAlpha());
  transform()->localScale = {REST_SCALE, REST_SCALE, REST_SCALE};
  pulsing_ = false;
}

void TouchContentCanvas::OnEnable() {
  Rest();
  StartRoutine(Animate());
}

void TouchContentCanvas::OnDisable() { pulsing_ = false; }

Routine TouchContentCanvas::Animate() {
  co_await WaitForSeconds(START_);
  while (true) {
    pulsing_ = true;
    float elapsed = 0, p = 0;
    while (elapsed < INTERVAL_PING_PONG_) {
      // p runs from 0 to 1, so only the rising half of PingPong is used: at p = 0.6, v is 0.3 and
      // the scale 1.2. Past 1, p drops to 0 and the rise begins again.
      const float v = PingPong(p * 0.5f, ALPHA_);
      if (Image* image = Picture()) image->color = Color(1, 1, 1, v);
      transform()->localScale = Vector3{1, 1, 1} * (REST_SCALE - v);
      co_await NextFrame();
      const float dt = Time::deltaTime();
      elapsed += dt;
      p += dt;
      if (p > 1) p = 0;
    }
    Rest();
    co_await WaitForSeconds(HOLD_TIME_);
  }
}

}  // namespace arstage
