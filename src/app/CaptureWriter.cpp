/*
 * Stores rendered pictures as numbered PNG files and adds a JSON line for each to an index in the
 * same folder. Open has to succeed before Write does anything. Write makes the PNG, then the line,
 * and only then updates the count and the last frame and calls the callback.
 */
#include "app/CaptureWriter.h"

#include <cinttypes>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/render/PngWriter.h"

namespace arstage {

CaptureWriter::~CaptureWriter() {
  if (index_) std::fclose(index_);
}

bool CaptureWriter::Open(const std::string& dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    if (error) *error = "capture folder " + dir + " cannot be made";
    return false;
  }
  const std::string path = (std::filesystem::path(dir) / "captures.jsonl").string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  // The old index is closed only once the new one is open, so a failed Open leaves the current
  // folder in use.
  if (index_) std::fclose(index_);
  index_ = f;
  dir_ = dir;
  count_ = 0;
  lastFrame_ = -1;
  return true;
}

std::string CaptureWriter::Line(const std::string& file, const CaptureRecord& record) {
  nlohmann::ordered_json j;
  j["file"] = file;
  j["frame"] = record.frame;
  if (record.cameraFrame >= 0)
    j["camera_frame"] = record.cameraFrame;
  else
    j["camera_frame"] = nullptr;
  j["scene"] = record.scene;
  j["reason"] = record.reason;
  j["shown"] = nlohmann::ordered_json::array();
  for (const ShownContent& s : record.shown) {
    nlohmann::ordered_json e;
    if (s.marker)
      e["marker"] = *s.marker;
    else
      e["marker"] = nullptr;
    e["content"] = s.content;
    e["full_screen"] = s.fullScreen;
    j["shown"].push_back(e);
  }
  // Indent -1 keeps the object on one line. The replace handler puts U+FFFD for invalid UTF-8 in a
  // name, where the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool CaptureWriter::Write(const uint8_t* rgba, int width, int height, const CaptureRecord& record, std::string* error) {
  if (!index_) {
    if (error) *error = "no capture folder is open";
    return false;
  }
  // One picture per frame: a second reason in the same frame shares the first's picture.
  if (record.frame == lastFrame_) return true;
  char name[32];
  // Frame 57 becomes 000057.png; 1234567 keeps its seven digits.
  std::snprintf(name, sizeof name, "%06ld.png", record.frame);
  const std::string path = (std::filesystem::path(dir_) / name).string();
  if (!PngWriter::Write(path, rgba, width, height, error)) return false;
  const std::string line = Line(name, record) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), index_) != line.size() || std::fflush(index_) != 0) {
    if (error) *error = "cannot write " + dir_ + "/captures.jsonl";
    return false;
  }
  // Set only after both writes succeed, so a failed frame can be tried again.
  lastFrame_ = record.frame;
  ++count_;
  if (written_) written_(name, path, line);
  return true;
}

}  // namespace arstage
