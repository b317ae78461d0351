#pragma once
// The player's command line, shared by the desktop program and the browser's page (which
// gets its arguments from the page, see docs/web.md): the same options, checks and
// messages on both.
#include <string>
#include <vector>

namespace arstage {

struct PlayerOptions {
  std::string script, dataDir, cacheDir, assetsDir, picturesDir, captureDir, record, view;
  std::string logLevel = "info";
  double maxSeconds = 0;
  int captureEvery = 0;
  double cameraFps = 0;
  bool virtualClock = false, quiet = false, openUrls = false, headless = false;
  std::vector<std::string> cameras;
  std::string openLink;
  // --view read as numbers; 0 when not given.
  int viewWidth = 0, viewHeight = 0;
};

// Exit statuses of the player.
constexpr int kPlayerScriptFailed = 1;
constexpr int kPlayerBadInput = 1;
constexpr int kPlayerBadCommandLine = 2;
constexpr int kPlayerNoView = 3;

struct PlayerOptionsResult {
  bool run = false;     // false: the program ends now with `status`
  int status = 0;       // for --help and --version 0, for a bad command line 2
  std::string message;  // what to print: the help or version text (stdout), or why (stderr)
  bool toStderr = false;
};

// Reads the command line (argv[0] is the program's name) into `out`.
PlayerOptionsResult ParsePlayerOptions(int argc, const char* const* argv, PlayerOptions& out);

// The developer log's threshold for a --log-level value.
int LogThreshold(const std::string& level);

}  // namespace arstage
