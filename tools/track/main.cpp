// arstage-track: runs the vision tracker on a camera source and prints one JSON
// object per processed frame.
//   arstage-track --set SET_FILE [--set SET_FILE...] --source SOURCE [--sync] [--out FILE]
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/Version.h"
#include "engine/Debug.h"
#include "platform/vision/CameraSource.h"
#include "platform/vision/VisionTracker.h"

namespace fs = std::filesystem;
using namespace arstage;

namespace {

// JSON has no nan or infinity, so such values become null and the line still parses. Num(1.234, 2)
// gives 1.23.
std::string Num(double v, int decimals) {
  if (!std::isfinite(v)) return "null";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

}  // namespace

// Checks the options, loads the marker sets and opens the outputs before the tracker starts, so a
// bad path fails before any frame is processed. Returns 0 only when at least one frame was
// processed and the output stream is still good at the end.
static int Run(int argc, char** argv) {
  CLI::App app{"Run the AR tracker on a camera source"};
  app.set_version_flag("--version", arstage::VersionLine("arstage-track"), "print the version and exit");
  std::vector<std::string> sets;
  std::string source, out, truthOut;
  bool sync = false;
  // These values stand for options not given. The principal point uses -1 because 0 is a valid
  // coordinate, and the check below refuses negatives, so a user cannot enter -1.
  double fx = 0, fy = 0, cx = -1, cy = -1;
  int maxTargets = 4;
  app.add_option("--set", sets, "marker-set file (repeatable)")->required();
  app.add_option("--source", source, "folder of images, video file, /dev/videoN or synthetic:...")->required();
  app.add_flag("--sync", sync, "process every frame to completion before the next one");
  app.add_option("--out", out, "write the JSON lines to this file instead of stdout");
  // Pixel figures are finite and not negative (nan or 1e400 would reach the pose maths).
  const CLI::Validator pixels(
      [](std::string& text) -> std::string {
        const char* begin = text.c_str();
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old ERANGE
        // would otherwise refuse a good number.
        errno = 0;
        const double v = std::strtod(begin, &end);
        // The end pointer must reach the end of the text, which refuses 12px. The isfinite test is
        // needed beside the range tests, because nan compares false with both limits and would
        // pass them.
        if (text.empty() || end != begin + text.size() || errno == ERANGE || !std::isfinite(v) || v < 0 || v > 1e6)
          return text + " is not a number of pixels from 0 to 1000000";
        return std::string();
      },
      "PIXELS");
  app.add_option("--fx", fx, "focal length x in pixels (default: 60 degree horizontal field of view)")->check(pixels);
  app.add_option("--fy", fy, "focal length y in pixels (default: fx)")->check(pixels);
  app.add_option("--cx", cx, "principal point x in pixels (default: frame centre)")->check(pixels);
  app.add_option("--cy", cy, "principal point y in pixels (default: frame centre)")->check(pixels);
  app.add_option("--max-targets", maxTargets, "targets tracked at once (default 4)");
  bool raw = false;
  app.add_flag("--no-smoothing", raw, "report the unsmoothed outline and pose");
  app.add_option("--truth", truthOut, "synthetic sources: write the true corners of every frame here (JSON lines)");
  CLI11_PARSE(app, argc, argv);
  Debug::SetEcho(true);

  VisionTrackerConfig config;
  config.cameras = {source};
  config.sync = sync;
  config.fx = fx;
  // With --fx 800 alone both focal lengths are 800; with --fy alone, fx stays 0.
  config.fy = fy > 0 ? fy : fx;
  config.cx = cx;
  config.cy = cy;
  // Zero or a negative number of targets becomes 1.
  config.maxTargets = std::max(1, maxTargets);
  config.smoothing = !raw;
  VisionTracker tracker(config);

  std::set<std::string> used;
  for (const std::string& path : sets) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      std::cerr << "arstage-track: marker set " << path << " is not a file\n";
      return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "arstage-track: cannot read " << path << "\n";
      return 1;
    }
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string name = fs::path(path).stem().string();
    // A set is named after its file without folder or extension. For a/room.dat and b/room.dat the
    // first becomes room and the second, whose stem is taken, gets its full path b/room.dat.
    if (!used.insert(name).second) name = path;
    // Records the path when it was used as the name; for a fresh stem this changes nothing.
    used.insert(name);
    if (!tracker.AddTrackableSet(bytes, name)) {
      std::cerr << "arstage-track: marker set " << path << " refused (see the log above)\n";
      return 1;
    }
  }
  // Synthetic sources and camera devices are not looked up here; a folder or video file must
  // exist.
  if (source.rfind("synthetic", 0) != 0) {
    std::error_code ec;
    if (source.rfind("/dev/video", 0) != 0 && !fs::exists(source, ec)) {
      std::cerr << "arstage-track: no such source " << source << "\n";
      return 1;
    }
  }

  std::ofstream file;
  // Points at cout or at file, so file has to live as long as the loop writes through this
  // pointer.
  std::ostream* os = &std::cout;
  if (!out.empty()) {
    file.open(out, std::ios::trunc);
    if (!file) {
      std::cerr << "arstage-track: cannot write " << out << "\n";
      return 1;
    }
    os = &file;
  }
  std::ofstream truth;
  if (!truthOut.empty()) truth.open(truthOut, std::ios::trunc);

  tracker.Start();
  uint64_t seen = 0;
  bool opened = false;
  while (true) {
    // Every picture of the source is processed: wait for the capture thread
    // (the player's own loop never does).
    tracker.WaitForPicture(1000);
    tracker.Poll();
    // No new frame means either the end of the source or a wait that ran out, which is simply
    // tried again. The end is tested only here, so a frame that finishes just as the source ends
    // is still printed before the loop stops.
    if (tracker.ProcessedFrames() == seen) {
      if (tracker.SourceEnded()) break;
      continue;
    }
    opened = true;
    seen = tracker.ProcessedFrames();
    std::ostringstream line;
    // The counter already includes this frame, so a count of 1 prints as frame 0.
    line << "{\"frame\": " << (seen - 1) << ", \"ms\": " << Num(tracker.LastFrameMilliseconds(), 2)
         << ", \"detections\": [";
    bool first = true;
    for (const VisionTarget& t : tracker.Targets()) {
      // dump adds the quotes and escapes the name. It throws on invalid UTF-8, which main turns
      // into an error line.
      line << (first ? "" : ", ") << "{\"name\": " << nlohmann::json(t.name).dump() << ", \"corners\": [";
      for (int k = 0; k < 4; ++k)
        line << (k ? ", " : "") << "[" << Num(t.corners[k].x, 2) << ", " << Num(t.corners[k].y, 2) << "]";
      const Vector3& p = t.pose.position;
      const Quaternion& q = t.pose.orientation;
      // The quaternion is written in the order x, y, z, w, so a reader that expects w first must
      // reorder it.
      line << "], \"position\": [" << Num(p.x, 5) << ", " << Num(p.y, 5) << ", " << Num(p.z, 5)
           << "], \"orientation\": [" << Num(q.x, 5) << ", " << Num(q.y, 5) << ", " << Num(q.z, 5) << ", "
           << Num(q.w, 5) << "]}";
      first = false;
    }
    line << "]}\n";
    *os << line.str();
    if (truth.is_open()) {
      {
        // Uses the same frame number as the detection line, so the two outputs can be matched by
        // it.
        truth << "{\"frame\": " << (seen - 1) << ", \"targets\": [";
        bool f2 = true;
        for (const auto& tr : tracker.FrameTruth()) {
          truth << (f2 ? "" : ", ") << "{\"name\": " << nlohmann::json(tr.name).dump() << ", \"corners\": [";
          for (int k = 0; k < 4; ++k)
            truth << (k ? ", " : "") << "[" << Num(tr.corners[k].x, 3) << ", " << Num(tr.corners[k].y, 3) << "]";
          truth << "]}";
          f2 = false;
        }
        truth << "]}\n";
      }
    }
  }
  // Tells a source without pictures from one without detections: a frame with no targets still
  // prints a line with an empty list and counts as success.
  if (!opened) {
    std::cerr << "arstage-track: the source gave no picture\n";
    return 1;
  }
  // Flushes before the stream is tested, since a failed write, as on a full disk, may show up only
  // when the buffer is written out.
  os->flush();
  return *os ? 0 : 1;
}

// Library failures that slip past the checks above end here as one line, not an abort.
int main(int argc, char** argv) {
  // Catching here also makes sure the stack unwinds, so the tracker and the open files in Run are
  // destroyed before the message is printed.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", "arstage-track", e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", "arstage-track");
  }
  // Reached only from the two handlers, so an exception ends with the same status 1 as a failed
  // check.
  return 1;
}
