/*
 * Turns the command line into PlayerOptions and a result that tells the caller either to run or
 * what to print and which status to end with. CLI11 parses the options and checks them one by one;
 * the size text and the rule that joins two options are checked after that. Values go straight
 * into the caller's struct, so what it holds on entry serves as the defaults, and a failed parse
 * may leave it partly filled. Nothing is printed here.
 */
#include "app/PlayerOptions.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "app/Version.h"
#include "engine/Debug.h"

namespace arstage {

namespace {

// Exactly three conversions must succeed: "1280x720" gives 3, while "1280x" gives 2 and
// "1280x720p" fills extra and gives 4, so both are refused. w and h are written only on success.
bool ParseSize(const std::string& text, int& w, int& h) {
  int a = 0, b = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &a, &x, &b, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  if (a < 16 || b < 16 || a > 8192 || b > 8192) return false;
  w = a;
  h = b;
  return true;
}

// A count of seconds: a finite decimal number above 0 (not -1, nan, inf or 1e400, which
// would leave the run without an end).
const CLI::Validator kSeconds(
    [](std::string& text) -> std::string {
      const char* begin = text.c_str();
      char* end = nullptr;
      // strtod sets errno on a range error but does not clear it, so an old ERANGE would refuse a
      // good number.
      errno = 0;
      const double v = std::strtod(begin, &end);
      // The whole text must be used up: for "10s" strtod stops at the s, so end falls short and
      // the value is refused.
      if (text.empty() || end != begin + text.size() || errno == ERANGE || !std::isfinite(v) || v <= 0)
        return text + " is not a number of seconds above 0";
      // CLI11 takes an empty string as a pass and any other as the error message.
      return std::string();
    },
    "SECONDS");

}  // namespace

// The developer log's threshold: "debug" shows every line, "info" the plain log lines and
// up, then warnings and errors only.
int LogThreshold(const std::string& level) {
  if (level == "debug") return -1000;
  if (level == "warning") return static_cast<int>(LogLevel::Warning);
  if (level == "error") return static_cast<int>(LogLevel::Error);
  // "info" ends here, and so does any name not listed above; only the command line's own check
  // limits the names.
  return static_cast<int>(LogLevel::Log);
}

PlayerOptionsResult ParsePlayerOptions(int argc, const char* const* argv, PlayerOptions& o) {
  CLI::App cli{"ARStage Player"};
  cli.set_version_flag("--version", VersionLine("arstage"), "print the version and exit");
  // A later option overrides an earlier one (scripts pass their defaults first).
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // CLI11 copies the defaults into an option when it is added, so the policy above has to be set
  // before this first one.
  cli.add_option("--script", o.script, "JSON script of steps to play");
  cli.add_option("--data-dir", o.dataDir, "private data directory (kept between runs)");
  cli.add_option("--cache-dir", o.cacheDir, "temporary cache directory");
  cli.add_option("--assets", o.assetsDir, "assets folder (localisation tables, demo content)");
  cli.add_option("--max-seconds", o.maxSeconds, "stop after this many seconds when no script is given")
      ->check(kSeconds);
  cli.add_flag("--virtual-clock", o.virtualClock, "run frames as fast as possible on a virtual clock");
  cli.add_flag("--quiet", o.quiet, "do not print the developer log");
  cli.add_option("--log-level", o.logLevel, "the developer log's threshold: debug, info (default), warning or error")
      ->check(CLI::IsMember({"debug", "info", "warning", "error"}));
  cli.add_flag("--open-urls", o.openUrls, "open addresses and shared pictures with the desktop's opener");
  cli.add_option("--pictures-dir", o.picturesDir, "the photo gallery's folder (default: your pictures directory)");
  // Sources add up instead of overriding: --camera a --camera b gives both, in that order, so one
  // passed as a script's default stays in the list.
  cli.add_option("--camera", o.cameras,
                 "camera source for the vision tracker (video file, image folder, /dev/videoN, synthetic:...); "
                 "repeatable")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cli.add_option("--camera-fps", o.cameraFps,
                 "play a folder of pictures at N pictures a second, as a camera delivers them (default: one "
                 "picture per player frame); a video file plays at its own timestamps")
      ->check(CLI::Range(0.1, 1000.0));
  cli.add_option("--capture-dir", o.captureDir,
                 "write PNG captures of the view and captures.jsonl here (screen changes, contents first shown, "
                 "user captures)");
  cli.add_option("--capture-every", o.captureEvery, "also capture every K-th frame while a camera screen is open")
      ->check(CLI::PositiveNumber);
  cli.add_option("--record", o.record, "record the view as a video (FILE.mp4)");
  cli.add_option("--view", o.view, "the view's size WxH (default: the camera picture's size)");
  cli.add_flag("--headless", o.headless, "no window, even when a display is there");
  cli.add_option("--open-link", o.openLink,
                 "hand a link (a deep link) to the player running on --data-dir, or start one with it");

  PlayerOptionsResult r;
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here too, with status 0.
    std::ostringstream out, err;
    const int code = cli.exit(e, out, err);
    // CLI11 has its own nonzero codes for different errors; they are folded into the one status
    // for a bad command line.
    r.status = code == 0 ? 0 : kPlayerBadCommandLine;
    r.toStderr = code != 0;
    r.message = code == 0 ? out.str() : err.str();
    return r;
  }
  if (!o.view.empty() && !ParseSize(o.view, o.viewWidth, o.viewHeight)) {
    r.status = kPlayerBadCommandLine;
    r.toStderr = true;
    r.message = "arstage: --view " + o.view + " is not WxH (16 to 8192 pixels each way)\n";
    return r;
  }
  // Checked after the parse, so the two options may come in either order. captureEvery is 0 only
  // when the option was not given, as PositiveNumber refuses a typed 0.
  if (o.captureEvery > 0 && o.captureDir.empty()) {
    r.status = kPlayerBadCommandLine;
    r.toStderr = true;
    r.message = "arstage: --capture-every needs --capture-dir\n";
    return r;
  }
  // run starts out false, so the early returns above need only set the status and message.
  r.run = true;
  return r;
}

}  // namespace arstage
