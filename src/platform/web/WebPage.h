#pragma once
// The page the player runs in: its frame loop (requestAnimationFrame), the canvas's size,
// its touch and mouse events as the engine's input, the folders kept in IndexedDB, and the
// hook a test runner puts in the page (globalThis.arstageRun: the command line, files and
// environment before the start; captures, taps and the outcome during the run). Nothing
// here names an Emscripten type, so the app's web main stays plain C++.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace arstage {

class InputState;

namespace webpage {

// ---- the runner's hook ----
struct RunHook {
  bool present = false;
  std::vector<std::string> args;               // after the program's name
  std::map<std::string, std::string> files;    // absolute path -> text
  std::map<std::string, std::string> env;      // environment variables
  bool touch = false;                          // arstageRun.touch is there
};
RunHook ReadRunHook();
// Hands a capture file and a captures.jsonl line to the hook (no-ops without one).
void HookWriteFile(const std::string& relativeName, const uint8_t* data, size_t size);
void HookAppendText(const std::string& relativeName, const std::string& text);
// A touch at a point of the page, in CSS pixels, performed by the runner as a real touch.
void HookTouch(double cssX, double cssY);
// The run's outcome, after the persisted folders are written back.
void HookExit(int status, const std::string& line);

// ---- the canvas ----
struct CanvasBox {
  double left = 0, top = 0, width = 0, height = 0;  // CSS pixels, in the page
  double pixelRatio = 1;                            // the display's pixels per CSS pixel
};
CanvasBox Canvas();
// The canvas's drawing buffer size (what WebGL draws into).
void SetCanvasPixels(int width, int height);

// ---- input ----
// The canvas's touches and the mouse's left button become the engine's touches (the
// point in the screen's pixels, y up); the Escape key is the device's back key.
// screenSize gives the screen's size at the time of each event.
void AttachInput(InputState& input, std::function<void(int&, int&)> screenSize);
// How many touches (a finger or the mouse button) have ended on the canvas so far.
uint64_t TouchesEnded();

// ---- the frame loop ----
// Runs frame() on every animation frame of the page, from now on. Returns at once.
void RunFrameLoop(std::function<void()> frame);
void StopFrameLoop();

// ---- the folders kept in IndexedDB ----
// The folder the page mounts on IndexedDB before the player starts (its data and cache
// folders are under it).
const char* PersistentRoot();
// Writes the folder back to IndexedDB every `seconds`, when the page is hidden or left,
// and when asked (SyncPersistentSoon).
void StartPersistence(double seconds);
void SyncPersistentSoon();

}  // namespace webpage
}  // namespace arstage
