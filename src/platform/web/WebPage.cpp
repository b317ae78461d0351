/*
 * Connects the player to the browser page around it: the page's run hook, the canvas, the input
 * events, the frame loop and the saved files. Calls go out through small scripts that look up
 * globalThis.arstageRun each time, so a page without a hook makes them do nothing. Input comes
 * back through callbacks on the canvas and the document, which share one InputBridge and turn
 * touches, the mouse and Escape into calls on the engine's InputState. They pass events on only
 * once AttachInput has run. Saved files go to IndexedDB through a queue of syncs that
 * StartPersistence sets up, and the exit report waits for that queue.
 */
#include "platform/web/WebPage.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "engine/Input.h"

namespace arstage::webpage {

namespace {

// arstage_canvas_box finds the same element by its id instead of this selector, and
// WebGlContext.cpp has its own copy, so a renamed canvas must change in all three places.
constexpr const char* kCanvas = "#canvas";

// The hook's inputs as one JSON text in memory the caller frees, or null without a hook.
EM_JS(char*, arstage_read_hook, (), {
  var hook = globalThis.arstageRun;
  if (!hook) return 0;
  var s = JSON.stringify({
    args: Array.isArray(hook.args) ? hook.args.map(String) : [],
    files: hook.files || {},
    env: hook.env || {},
    touch: typeof hook.touch == "function"
  });
  var size = lengthBytesUTF8(s) + 1;
  var out = _malloc(size);
  stringToUTF8(s, out, size);
  return out;
});

// The hook's calls return promises the player does not wait for; a failure is logged.
EM_JS(void, arstage_hook_write_file, (const char* name, const uint8_t* data, size_t size), {
  var hook = globalThis.arstageRun;
  if (!hook || typeof hook.writeFile != "function") return;
  var bytes = HEAPU8.slice(data, data + size);  // a copy the page owns (the heap is shared)
  var file = UTF8ToString(name);
  Promise.resolve(hook.writeFile(file, bytes)).catch(function(e) { console.error("arstageRun.writeFile " + file + ": " + e); });
});

// UTF8ToString copies both texts before the call returns, so the caller's buffers may go away
// while the hook's promise is still pending. The text ends at its first zero byte.
EM_JS(void, arstage_hook_append_text, (const char* name, const char* text), {
  var hook = globalThis.arstageRun;
  if (!hook || typeof hook.appendText != "function") return;
  var file = UTF8ToString(name);
  Promise.resolve(hook.appendText(file, UTF8ToString(text))).catch(function(e) { console.error("arstageRun.appendText " + file + ": " + e); });
});

EM_JS(void, arstage_hook_touch, (double x, double y), {
  var hook = globalThis.arstageRun;
  if (!hook || typeof hook.touch != "function") return;
  Promise.resolve(hook.touch(x, y)).catch(function(e) { console.error("arstageRun.touch: " + e); });
});

// Written back first, so that a reload after the run finds what it saved.
EM_JS(void, arstage_hook_exit, (int status, const char* line), {
  var text = UTF8ToString(line);
  var done = function() {
    // Looked up only after the sync, so this is the hook as it stands then. Without
    // StartPersistence there is no arstageSync and the exit is reported at once.
    var hook = globalThis.arstageRun;
    if (hook && typeof hook.exit == "function") hook.exit(status, text);
  };
  if (Module.arstageSync) Module.arstageSync(done); else done();
});

// Fills five doubles: left, top, width, height and the device pixel ratio. HEAPF64 is indexed in
// units of 8 bytes, hence the shift: address 4096 is index 512. A page without the canvas gives a
// box of zeros.
EM_JS(void, arstage_canvas_box, (double* box), {
  var canvas = document.getElementById("canvas");
  var r = canvas ? canvas.getBoundingClientRect() : {left: 0, top: 0, width: 0, height: 0};
  HEAPF64[(box >> 3) + 0] = r.left;
  HEAPF64[(box >> 3) + 1] = r.top;
  HEAPF64[(box >> 3) + 2] = r.width;
  HEAPF64[(box >> 3) + 3] = r.height;
  HEAPF64[(box >> 3) + 4] = window.devicePixelRatio || 1;
});

// One sync at a time; a request during one runs once it ends. Callbacks wait for the
// sync that covers what was written before they were asked.
EM_JS(void, arstage_start_persistence, (double seconds), {
  var state = {running: false, again: false, waiting: []};
  var run = function() {
    if (state.running) { state.again = true; return; }
    state.running = true;
    // The list is taken before the sync starts, so a callback added during it stays in the new
    // list. If A asks and B asks while A's sync runs, A is called at its end and B only after a
    // second sync.
    var callbacks = state.waiting;
    state.waiting = [];
    FS.syncfs(false, function(err) {
      // An error is logged and the callbacks still run, so a failed write does not hold back the
      // exit report.
      if (err) console.error("arstage: the data folder could not be written to IndexedDB: " + err);
      state.running = false;
      callbacks.forEach(function(f) { f(); });
      // However many requests came during the sync, one more run covers them all.
      if (state.again || state.waiting.length) { state.again = false; run(); }
    });
  };
  Module.arstageSync = function(done) { if (done) state.waiting.push(done); run(); };
  setInterval(run, seconds * 1000);
  window.addEventListener("pagehide", function() { run(); });
  document.addEventListener("visibilitychange", function() { if (document.visibilityState == "hidden") run(); });
});

EM_JS(void, arstage_sync_soon, (), {
  if (Module.arstageSync) Module.arstageSync(null);
});

// What the event callbacks share. The input is borrowed, not owned, so it must outlive the
// callbacks.
struct InputBridge {
  InputState* input = nullptr;
  std::function<void(int&, int&)> screenSize;
  // The page's touch identifiers to the engine's fingers (the lowest free one).
  std::map<long, int> fingers;
  bool mouseDown = false;
  // Counts lifted touches and mouse releases together; it only grows, so a caller can compare two
  // readings.
  uint64_t ended = 0;

  // Scales from the canvas's CSS size to the engine's screen size. On a canvas of 400 by 200 CSS
  // pixels and a screen of 800 by 400, the point (100, 50) becomes (200, 300). A canvas with no
  // area gives the default point instead of a division by zero.
  Vector2 ToScreen(double cssX, double cssY) const {
    int w = 0, h = 0;
    screenSize(w, h);
    double cw = 0, ch = 0;
    emscripten_get_element_css_size(kCanvas, &cw, &ch);
    if (cw <= 0 || ch <= 0) return {};
    // The engine's screen has y up; the page's y runs down.
    return {static_cast<float>(cssX / cw * w), static_cast<float>((1.0 - cssY / ch) * h)};
  }
  // A known identifier keeps its finger. With fingers 0 and 1 in use a new touch gets 2; once
  // finger 0 is lifted, the next new touch gets 0 again. The break leaves the loop before ++f,
  // which would otherwise step past the free number.
  int FingerFor(long id) {
    auto it = fingers.find(id);
    if (it != fingers.end()) return it->second;
    int f = 0;
    for (bool taken = true; taken; ++f) {
      taken = false;
      for (auto& [_, used] : fingers) taken = taken || used == f;
      if (!taken) break;
    }
    fingers[id] = f;
    return f;
  }
};

InputBridge& Bridge() {
  static InputBridge bridge;
  return bridge;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void*) {
  InputBridge& b = Bridge();
  if (!b.input) return EM_FALSE;
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    // The event also lists touches that did not change; handling those would repeat a press or
    // lift a finger still down.
    if (!t.isChanged) continue;
    const Vector2 p = b.ToScreen(static_cast<double>(t.targetX), static_cast<double>(t.targetY));
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART) {
      b.input->TouchDown(b.FingerFor(t.identifier), p);
    } else if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
      // The count check comes first because operator[] would add an unknown identifier as finger
      // 0.
      if (b.fingers.count(t.identifier)) b.input->TouchMove(b.fingers[t.identifier], p);
    } else if (b.fingers.count(t.identifier)) {
      // An end and a cancel both lift the finger (a cancelled touch still ends).
      b.input->TouchUp(b.fingers[t.identifier], p);
      b.fingers.erase(t.identifier);
      ++b.ended;
    }
  }
  // Handled here: the browser neither scrolls nor sends the mouse events it would make of
  // the touch.
  return EM_TRUE;
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void*) {
  InputBridge& b = Bridge();
  // A mouse move reports button 0 too, so it passes this test; the other buttons are left to the
  // browser.
  if (!b.input || e->button != 0) return EM_FALSE;
  const Vector2 p = b.ToScreen(static_cast<double>(e->targetX), static_cast<double>(e->targetY));
  constexpr int kMouseFinger = 0;
  if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) {
    // The mouse plays finger 0, which the first touch also gets, so a press is swallowed while any
    // touch is down.
    if (b.mouseDown || !b.fingers.empty()) return EM_TRUE;
    b.mouseDown = true;
    b.input->TouchDown(kMouseFinger, p);
  } else if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    if (b.mouseDown) b.input->TouchMove(kMouseFinger, p);
  } else if (b.mouseDown) {
    b.mouseDown = false;
    b.input->TouchUp(kMouseFinger, p);
    ++b.ended;
  }
  return EM_TRUE;
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  InputBridge& b = Bridge();
  if (!b.input || std::string(e->key) != "Escape") return EM_FALSE;
  if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
    // A held key repeats its keydown; only the first one counts as a press.
    if (!e->repeat) b.input->PressBack();
  } else {
    b.input->ReleaseBack();
  }
  return EM_TRUE;
}

std::function<void()>& Frame() {
  static std::function<void()> frame;
  return frame;
}

void RunFrame(void*) {
  if (Frame()) Frame()();
}

}  // namespace

RunHook ReadRunHook() {
  RunHook hook;
  char* text = arstage_read_hook();
  if (!text) return hook;
  // With exceptions off, a text that does not parse gives a discarded value, which the is_object
  // test below turns into a hook that is not present.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  std::free(text);
  if (!j.is_object()) return hook;
  hook.present = true;
  for (auto& a : j.value("args", nlohmann::json::array()))
    if (a.is_string()) hook.args.push_back(a.get<std::string>());
  // Kept in a named variable because items() only refers to the object; a temporary would be gone
  // before the loop ran.
  const nlohmann::json files = j.value("files", nlohmann::json::object());
  for (auto& [k, v] : files.items())
    if (v.is_string()) hook.files[k] = v.get<std::string>();
  const nlohmann::json env = j.value("env", nlohmann::json::object());
  // A value that is not a string is kept as its JSON text: the number 5 becomes "5" and true
  // becomes "true".
  for (auto& [k, v] : env.items()) hook.env[k] = v.is_string() ? v.get<std::string>() : v.dump();
  hook.touch = j.value("touch", false);
  return hook;
}

void HookWriteFile(const std::string& relativeName, const uint8_t* data, size_t size) {
  arstage_hook_write_file(relativeName.c_str(), data, size);
}

void HookAppendText(const std::string& relativeName, const std::string& text) {
  arstage_hook_append_text(relativeName.c_str(), text.c_str());
}

void HookTouch(double cssX, double cssY) { arstage_hook_touch(cssX, cssY); }

void HookExit(int status, const std::string& line) { arstage_hook_exit(status, line.c_str()); }

CanvasBox Canvas() {
  double v[5] = {0, 0, 0, 0, 1};
  arstage_canvas_box(v);
  return {v[0], v[1], v[2], v[3], v[4]};
}

// Sets the size of the canvas's drawing buffer, not its CSS size, which is the one ToScreen
// divides by.
void SetCanvasPixels(int width, int height) { emscripten_set_canvas_element_size(kCanvas, width, height); }

void AttachInput(InputState& input, std::function<void(int&, int&)> screenSize) {
  InputBridge& b = Bridge();
  b.input = &input;
  b.screenSize = std::move(screenSize);
  emscripten_set_touchstart_callback(kCanvas, nullptr, EM_FALSE, OnTouch);
  emscripten_set_touchmove_callback(kCanvas, nullptr, EM_FALSE, OnTouch);
  emscripten_set_touchend_callback(kCanvas, nullptr, EM_FALSE, OnTouch);
  emscripten_set_touchcancel_callback(kCanvas, nullptr, EM_FALSE, OnTouch);
  emscripten_set_mousedown_callback(kCanvas, nullptr, EM_FALSE, OnMouse);
  emscripten_set_mousemove_callback(kCanvas, nullptr, EM_FALSE, OnMouse);
  emscripten_set_mouseup_callback(kCanvas, nullptr, EM_FALSE, OnMouse);
  // Keys are taken from the document because a canvas gets key events only while it has the focus.
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, OnKey);
}

uint64_t TouchesEnded() { return Bridge().ended; }

void RunFrameLoop(std::function<void()> frame) {
  Frame() = std::move(frame);
  // 0 frames a second: on the page's animation frames. The call returns (no infinite
  // loop is simulated): the page keeps running the program after main returns.
  emscripten_set_main_loop_arg(RunFrame, nullptr, 0, EM_FALSE);
}

void StopFrameLoop() {
  emscripten_cancel_main_loop();
  Frame() = nullptr;
}

const char* PersistentRoot() { return "/arstage"; }

// Call it once: a second call would add another timer and a separate queue, and two syncs could
// then overlap.
void StartPersistence(double seconds) { arstage_start_persistence(seconds); }

// Asks for a sync without waiting for it; before StartPersistence it does nothing.
void SyncPersistentSoon() { arstage_sync_soon(); }

}  // namespace arstage::webpage
