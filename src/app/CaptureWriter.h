#pragma once
// The view as PNG files in a folder, with DIR/captures.jsonl beside them: one JSON object
// a line, one line per PNG, in the order written:
//   {"file": "000123.png", "frame": 123, "camera_frame": 57, "scene": "05.marker.camera",
//    "reason": "every", "shown": [{"marker": "m_video", "content": "C_VIDEO", "full_screen": false}]}
// A picture is complete on disk before its line is written (each PNG is renamed into
// place), and each line is flushed as it is written, so a reader never sees a line for a
// picture that is not there.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/ShownContent.h"

namespace arstage {

struct CaptureRecord {
  long frame = 0;            // the engine frame
  int64_t cameraFrame = -1;  // -1: no camera picture in this view (null)
  std::string scene;
  std::string reason;  // "every", "scene", "shown" or "capture"
  std::vector<ShownContent> shown;
};

class CaptureWriter {
 public:
  CaptureWriter() = default;
  ~CaptureWriter();
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  // Makes the folder if needed and starts captures.jsonl afresh. False with *error.
  bool Open(const std::string& dir, std::string* error);
  bool IsOpen() const { return index_ != nullptr; }
  // Writes one picture (RGBA, first row at the top) and its line; the file name is the
  // engine frame, six digits or more. False with *error (nothing half-written is left).
  bool Write(const uint8_t* rgba, int width, int height, const CaptureRecord& record, std::string* error);
  int Count() const { return count_; }
  const std::string& Dir() const { return dir_; }

  // Called after each picture and its line are written: the file's name, its path, and
  // the line (with its line feed). The browser's page hands them on to its runner.
  using Written = std::function<void(const std::string& name, const std::string& path, const std::string& line)>;
  void OnWritten(Written written) { written_ = std::move(written); }

  // The JSON line of a record (without the line feed).
  static std::string Line(const std::string& file, const CaptureRecord& record);

 private:
  std::string dir_;
  std::FILE* index_ = nullptr;
  int count_ = 0;
  long lastFrame_ = -1;
  Written written_;
};

}  // namespace arstage
