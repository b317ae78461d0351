#pragma once
// The player's view: composed every frame (camera picture, content, the layers others
// add; see drivers/render/ViewCompositor.h), drawn offscreen through the GL renderer with
// the screens' UI over it (platform/render/UiRenderer.h), and,
// when asked, written as PNG captures with captures.jsonl and recorded as a video.
//
// Captures are taken when the screen changes (once the new screen has settled), when a
// content is first shown, when the user takes a capture (the render-to-texture service
// the capture screen calls goes through this view), and every K-th frame while a camera
// screen is open.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/CaptureWriter.h"
#include "drivers/render/ViewCompositor.h"
#include "platform/render/DrawList.h"
#include "platform/render/UiRenderer.h"

namespace arstage {

class Engine;
class GlRenderer;
class IRenderToTexture;
class VideoRecorder;
struct Texture2D;

struct PlayerViewOptions {
  int width = 0, height = 0;  // the view's size in pixels
  std::string captureDir;     // empty: no captures
  int captureEvery = 0;       // 0: no periodic captures
  std::string recordPath;     // empty: no recording
  int framesPerSecond = 60;   // of the recording
  // Shown as well: drawn to the platform's window (the browser's canvas) every frame.
  bool present = false;
};

class PlayerView {
 public:
  explicit PlayerView(Engine& engine);
  ~PlayerView();
  PlayerView(const PlayerView&) = delete;
  PlayerView& operator=(const PlayerView&) = delete;

  // Sets up GL, the capture folder and the recording, and hooks into the engine's render
  // step. False with *error (one line) when any of them cannot be had.
  bool Start(const PlayerViewOptions& options, std::string* error);
  // Finishes the recording (and says where the outputs are in the log). False with *error
  // when the recording could not be finished.
  bool Finish(std::string* error);

  // A new size for the view (the device turned). False with *error while recording (a
  // video keeps one size) or when the renderer cannot take it.
  bool Resize(int width, int height, std::string* error);
  int Width() const { return options_.width; }
  int Height() const { return options_.height; }

  // Draws the view now; on the render step this runs once per frame.
  bool DrawFrame();
  // Waits until the last view is drawn in full (GL may still be working on it).
  void FinishDrawing();
  // The last view drawn, first row at the top.
  bool ReadPixels(std::vector<uint8_t>& rgba);
  // The user's capture: draws the view now, writes it as a "capture" PNG when captures are
  // on, and hands it back as an engine texture.
  bool UserCapture(Texture2D& out, std::string* error);

  ViewCompositor& Compositor() { return compositor_; }
  const ViewFrame& LastFrame() const { return frame_; }
  const DrawList& LastDrawList() const { return list_; }
  int Captures() const { return captures_.Count(); }
  // See CaptureWriter::OnWritten.
  void OnCaptureWritten(CaptureWriter::Written written) { captures_.OnWritten(std::move(written)); }
  const std::string& CaptureDir() const { return options_.captureDir; }
  const std::string& RecordPath() const { return options_.recordPath; }
  int64_t RecordedFrames() const;
  // The first error met while running (a capture or a frame that could not be written).
  const std::string& Error() const { return error_; }

 private:
  void OnRender();
  bool Capture(const std::string& reason);
  std::string CurrentScene() const;
  bool NeedPixels();

  Engine& engine_;
  PlayerViewOptions options_;
  ViewCompositor compositor_;
  std::unique_ptr<GlRenderer> renderer_;
  // The screens' UI, drawn over the composed view (gone before the renderer's context).
  UiRenderer ui_;
  std::unique_ptr<VideoRecorder> recorder_;
  CaptureWriter captures_;
  DrawList list_;
  ViewFrame frame_;
  std::vector<uint8_t> pixels_;
  bool pixelsRead_ = false;
  long pixelsFrame_ = -1;
  std::string lastScene_;
  std::set<std::string> shownBefore_;
  uint64_t renderSub_ = 0;
  std::shared_ptr<IRenderToTexture> captureService_;
  std::string error_;
};

}  // namespace arstage
