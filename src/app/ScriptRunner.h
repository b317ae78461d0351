#pragma once
// Plays a scripted session on a running engine: the same steps drive the demo run and the
// end-to-end tests. A script is a JSON array of steps (or {"steps": [...]}):
//   {"wait": 1.5}                      run frames for that many seconds
//   {"frames": 10}                     run that many frames
//   {"tap": "Canvas/OKButton"}         tap an object by name or path (waits until it is there,
//                                      no screen change runs, the screen takes input and
//                                      nothing lies over it; with "optional": true, goes on
//                                      when a screen past the first settles without it)
//   {"back": "tap"|"press"|"release"}  the device back key
//   {"answer_popup": 0}                tap button 0 or 1 of the shown message (once it reacts)
//   {"answer_dialog": "OK"}            answer the native dialog with a caption
//   {"goto": "10.setting", "push": true, "camera": "plain"|"tracker"}  (after a change under way)
//   {"expect_scene": "10.setting"}     wait until that screen is active and settled
//   {"expect_log": "text"}             wait until a developer-log line contains the text
//                                      (with "count": N, until N lines do); then logs
//                                      "[script] seen at frame F, camera picture P" (the
//                                      engine frame, and the current camera picture's index
//                                      in its source when there is one)
//   {"expect_shown": "C_VIDEO"}        wait until the view shows that content (its code)
//   {"note": "text"}                   write a line to the developer log
// Every waiting step takes "timeout" (seconds, default 10).
// A script plays a frame at a time: Start, then Resume before each frame until it returns
// false (the browser's page runs one frame per animation frame); Run does both in a loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/Math.h"

namespace arstage {

class Engine;

class ScriptRunner {
 public:
  explicit ScriptRunner(Engine& engine);
  ~ScriptRunner();
  // Runs every step; false at the first step that fails (error() says why).
  bool Run(const nlohmann::json& script);
  bool RunFile(const std::string& path);
  bool RunText(const std::string& text);
  const std::string& error() const { return error_; }
  // Ends the script early, as a success, once stop() holds (checked between frames): the
  // run ended by itself, e.g. the camera source has no more pictures. stopped() tells.
  void StopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }
  bool stopped() const { return stopped_; }

  // A frame at a time. Start* false when the script cannot be read (error() says why).
  bool Start(const nlohmann::json& script);
  bool StartFile(const std::string& path);
  // Plays on up to the next frame the script needs: true when the caller should now run
  // one engine frame and call again, false once the script has ended (passed() says how).
  bool Resume();
  bool passed() const { return passed_; }

  // Taps made by someone else (the page's runner performs them as real touches): tap(p)
  // asks for a tap at p, in the screen's pixels; ended() counts the touches that have
  // ended so far. A tap step waits until the count moves on, then runs one frame.
  struct Tapper {
    std::function<void(Vector2)> tap;
    std::function<uint64_t()> ended;
  };
  void SetTapper(Tapper tapper) { tapper_ = std::move(tapper); }
  // Off: waits do not give other threads real time between virtual-clock frames (the page's
  // frames come at the display's pace anyway, and its main thread must never sleep).
  void SetPacing(bool pace) { pace_ = pace; }

  class Frames;  // the coroutine that plays the script

 private:
  Frames Play(nlohmann::json script);
  Frames Step(const nlohmann::json& step, size_t index);
  Frames Until(std::function<bool()> pred, double timeoutSeconds, bool& result);
  Frames TapAt(Vector2 point, std::string where, double timeoutSeconds);
  bool Fail(const std::string& why);
  bool ShouldStop();
  Engine& engine_;
  std::string error_;
  std::function<bool()> stop_;
  bool stopped_ = false;
  bool stepOk_ = false;
  bool passed_ = false;
  bool pace_ = true;
  Tapper tapper_;
  std::unique_ptr<Frames> play_;
};

}  // namespace arstage
