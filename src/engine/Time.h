#pragma once
namespace arstage {
// Frame times of the current engine (seconds).
struct Time {
  static float deltaTime();  // scaled, this frame
  static float unscaledDeltaTime();
  static float time();  // scaled time at the start of this frame
  static float unscaledTime();
  static double realtimeSinceStartup();  // real time, also between frames
  static float timeScale();
  static void set_timeScale(float s);
  static long frameCount();
  static float maximumDeltaTime();  // frame time is clamped to this (a hang does not jump animations)
};
}  // namespace arstage
