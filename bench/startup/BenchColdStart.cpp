// Cold start to the first screen: the player started as a new process, with a data
// folder it has never seen (no preferences, no cache), until it reports its first screen
// shown ("Screen shown: ..." in its developer log: the screen's scene is active and is
// drawn that frame). Real clock, headless, no content server (the first screen comes
// before any reply is awaited).
//
// Anchor, measured in interleaved rounds of the same run: the same program started to
// answer --version (the process start, the loading of the same libraries and their
// static set-up, nothing of the player's own); `/bin/true` is shown beside it for scale.
// The figure is the median over the rounds.
//
// Beside it, in the same rounds: the player's `--version` against the reference content
// server's (`arstage-server --version`: a small program's start, the floor of this
// machine), with the peak memory of each; and the shared libraries the player links (its
// `ldd` list) against the server's.
//
// Where the web page is built (make web) and the browser is installed, a second figure:
// the web player's time from opening the page to its first screen (arstage-web-run
// --report-first-screen: a new browser profile each round, so nothing is cached; the page
// from the reference server on loopback), as a ratio to the desktop player's cold start
// measured in the same rounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/GoalRow.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr double kGoalMs = 150;            // the first screen within 150 ms of the launch,
constexpr double kGoalOfVersion = 1.5;     // and within 1.5 times the start to --version
constexpr double kVersionGoalRatio = 3.0;  // --version within 3 times the server's
constexpr int kLibraryGoal = 60;           // shared libraries loaded at start
constexpr double kTimeoutS = 20;  // a start that takes this long has failed
constexpr int kWebRounds = 5;      // each starts a browser: fewer rounds
constexpr double kWebGoalMs = 3000;
constexpr double kWebTimeoutS = 120;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Starts argv with its standard output and error on a pseudo-terminal, so that its log
// comes line by line as it would on a console (on a pipe it would come in blocks); the
// pid, or -1. `readEnd` is the terminal's master side.
pid_t Spawn(const std::vector<std::string>& args, int& readEnd) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  const char* name = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  const int slave = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (slave < 0) {
    close(master);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (pid < 0) {
    close(master);
    return -1;
  }
  readEnd = master;
  return pid;
}

// Runs a program to its end; milliseconds from the start, or -1 when it failed. `peakKb`:
// its peak resident memory.
double RunToEnd(const std::vector<std::string>& args, long* peakKb = nullptr) {
  const auto t0 = Clock::now();
  int out = -1;
  const pid_t pid = Spawn(args, out);
  if (pid < 0) return -1;
  char buf[4096];
  while (read(out, buf, sizeof buf) > 0) {
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double ms = Ms(Clock::now() - t0);
  close(out);
  if (peakKb) *peakKb = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The number of shared libraries `ldd` lists for a program (the loader and the kernel's
// vDSO included, as `ldd | wc -l` counts them); -1 when ldd fails.
int LinkedLibraries(const std::string& program) {
  FILE* p = popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  int lines = 0;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, p))
    if (std::strchr(buf, '\n')) ++lines;
  return pclose(p) == 0 ? lines : -1;
}

// Starts the player and waits for its first screen; milliseconds, or -1 with `error`.
double ColdStart(const fs::path& dataDir, std::string& error) {
  std::error_code ec;
  fs::remove_all(dataDir, ec);
  const std::vector<std::string> args = {ARSTAGE_PLAYER,  "--headless",
                                         "--data-dir",    (dataDir / "data").string(),
                                         "--cache-dir",   (dataDir / "cache").string(),
                                         "--max-seconds", "30"};
  const auto t0 = Clock::now();
  int out = -1;
  const pid_t pid = Spawn(args, out);
  if (pid < 0) {
    error = "the player could not be started";
    return -1;
  }
  std::string log;
  double ms = -1;
  char buf[4096];
  while (ms < 0) {
    const double left = kTimeoutS * 1000 - Ms(Clock::now() - t0);
    if (left <= 0) {
      error = "no first screen within " + std::to_string(int(kTimeoutS)) + " s";
      break;
    }
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    const ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) {
      error = "the player ended before its first screen";
      break;
    }
    const size_t from = log.size() > 32 ? log.size() - 32 : 0;
    log.append(buf, size_t(n));
    if (log.find("Screen shown: ", from) != std::string::npos) ms = Ms(Clock::now() - t0);
  }
  // The player ends on SIGTERM; one that has not within five seconds is stopped. Its
  // output is drained meanwhile, so that it never blocks on a full pipe.
  kill(pid, SIGTERM);
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    while (read(out, buf, sizeof buf) > 0) {
    }
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(out);
  std::error_code ec2;
  fs::remove_all(dataDir, ec2);
  return ms;
}

#ifdef ARSTAGE_WEB_RUN
bool WebPageThere() {
  std::error_code ec;
  return fs::exists(fs::path(ARSTAGE_WEB_PAGE) / "index.html", ec) && fs::exists(ARSTAGE_NODE, ec) &&
         fs::exists(ARSTAGE_WEB_RUN, ec) && fs::exists(fs::path(ARSTAGE_DEMO_CONTENT) / "manifest.json", ec);
}

// Opens the web page in a new browser profile; the milliseconds from opening the page to
// its first screen, as the runner measured them, or -1 with `error`.
double WebFirstScreen(std::string& error) {
  const std::vector<std::string> args = {ARSTAGE_NODE, ARSTAGE_WEB_RUN, "--content", ARSTAGE_DEMO_CONTENT,
                                         "--web-root", ARSTAGE_WEB_PAGE, "--server", ARSTAGE_SERVER,
                                         "--report-first-screen", "--seconds", "90"};
  const auto t0 = Clock::now();
  int out = -1;
  const pid_t pid = Spawn(args, out);
  if (pid < 0) {
    error = "arstage-web-run could not be started";
    return -1;
  }
  const std::string mark = "arstage-web-run: first screen ";
  std::string log;
  double ms = -1;
  char buf[4096];
  while (ms < 0) {
    const double left = kWebTimeoutS * 1000 - Ms(Clock::now() - t0);
    if (left <= 0) {
      error = "no first screen of the web page within " + std::to_string(int(kWebTimeoutS)) + " s";
      break;
    }
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    const ssize_t n = read(out, buf, sizeof buf);
    if (n <= 0) {
      error = "arstage-web-run ended before the page's first screen: " + log.substr(log.size() > 400 ? log.size() - 400 : 0);
      break;
    }
    log.append(buf, size_t(n));
    const size_t at = log.find(mark);
    if (at != std::string::npos && log.find(" ms after", at) != std::string::npos)
      ms = std::strtod(log.c_str() + at + mark.size(), nullptr);
  }
  // The runner closes the browser and the server on SIGTERM.
  kill(pid, SIGTERM);
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  bool ended = false;
  for (int i = 0; i < 1500 && !ended; ++i) {
    while (read(out, buf, sizeof buf) > 0) {
    }
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(out);
  return ms;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf(
          "usage: bench_startup [--help] [--version]\n"
          "Cold start of the player to its first screen, against the same program's start to\n"
          "answer --version, and that against the reference server's, in %d interleaved rounds;\n"
          "the libraries the player links; prints three goal rows.\n",
          kRounds);
      return 0;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("bench_startup 1\n");
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const fs::path scratch = fs::path(ARSTAGE_BINARY_DIR) / "bench" / ("cold-start-" + std::to_string(getpid()));
  std::vector<double> start, version, server, trivial;
  std::vector<double> versionKb, serverKb;
  std::string error;
  // A first start that nobody times: the program and its libraries come from disk once,
  // as they do after any install; each round after that starts the process anew.
  ColdStart(scratch, error);
  RunToEnd({ARSTAGE_SERVER, "--version"});
  for (int round = 0; round < kRounds && error.empty(); ++round) {
    const double s = ColdStart(scratch, error);
    long vKb = 0, sKb = 0;
    const double v = RunToEnd({ARSTAGE_PLAYER, "--version"}, &vKb);
    const double r = RunToEnd({ARSTAGE_SERVER, "--version"}, &sKb);
    const double t = RunToEnd({"/bin/true"});
    if (s < 0) break;
    if (v < 0 || r < 0 || t < 0) {
      error = "the anchor programs did not run";
      break;
    }
    start.push_back(s);
    version.push_back(v);
    server.push_back(r);
    trivial.push_back(t);
    versionKb.push_back(double(vKb));
    serverKb.push_back(double(sKb));
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!error.empty()) {
    std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
    return 1;
  }
  // The web page's rounds, each beside a desktop cold start of its own.
  std::vector<double> web, webDesktop;
  std::string webError;
#ifdef ARSTAGE_WEB_RUN
  if (WebPageThere()) {
    for (int round = 0; round < kWebRounds && webError.empty(); ++round) {
      const double w = WebFirstScreen(webError);
      const double d = ColdStart(scratch, error);
      if (w < 0 || d < 0) break;
      web.push_back(w);
      webDesktop.push_back(d);
    }
  } else {
    std::printf("the web page is not built (%s): its first screen is not measured\n", ARSTAGE_WEB_PAGE);
  }
#endif
  fs::remove_all(scratch, ec);
  if (!error.empty()) {
    std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
    return 1;
  }
  const int libs = LinkedLibraries(ARSTAGE_PLAYER), serverLibs = LinkedLibraries(ARSTAGE_SERVER);
  if (libs < 0 || serverLibs < 0) {
    std::fprintf(stderr, "bench_startup: ldd could not list the programs' libraries\n");
    return 1;
  }
  const double s = Median(start), v = Median(version), r = Median(server), t = Median(trivial);
  const double vMb = Median(versionKb) / 1024, rMb = Median(serverKb) / 1024;
  std::printf(
      "medians of %d interleaved rounds: first screen %.1f ms (worst %.1f), the player's --version %.1f ms "
      "(%.1f MB), the server's --version %.1f ms (%.1f MB), /bin/true %.2f ms; libraries: player %d, server %d\n",
      kRounds, s, *std::max_element(start.begin(), start.end()), v, vMb, r, rMb, t, libs, serverLibs);
  const bool libsMet = libs <= kLibraryGoal;
  bench::GoalRow("shared libraries the player loads at start (ldd)", bench::Fmt("%d", libs),
                 bench::Fmt("the reference server's %d", serverLibs), serverLibs > 0 ? double(libs) / serverLibs : 0,
                 bench::Fmt("<= %d", kLibraryGoal), libsMet);
  const bool versionMet = v <= kVersionGoalRatio * r;
  bench::GoalRow("the player's start to answer --version", bench::Fmt("%.1f ms, %.1f MB", v, vMb),
                 bench::Fmt("arstage-server --version %.1f ms, %.1f MB", r, rMb), r > 0 ? v / r : 0,
                 bench::Fmt("<= %.0fx", kVersionGoalRatio), versionMet);
  const bool startMet = s <= kGoalMs && s <= kGoalOfVersion * v;
  bench::GoalRow("cold start to the first screen (new process, new data folder, headless)", bench::Fmt("%.0f ms", s),
                 bench::Fmt("the same program's start to answer --version %.1f ms (/bin/true %.2f ms)", v, t),
                 v > 0 ? s / v : 0, bench::Fmt("<= %.0f ms and <= %.1fx", kGoalMs, kGoalOfVersion), startMet);
  bool webMet = true;
  if (!webError.empty()) {
    std::fprintf(stderr, "bench_startup: the web page: %s\n", webError.c_str());
    webMet = false;
  } else if (!web.empty()) {
    const double w = Median(web), d = Median(webDesktop);
    webMet = w < kWebGoalMs;
    std::printf("medians of %d rounds: the web page's first screen %.1f ms after it was opened (worst %.1f), the desktop "
                "player's cold start beside it %.1f ms\n",
                kWebRounds, w, *std::max_element(web.begin(), web.end()), d);
    bench::GoalRow("web page opened to its first screen (new browser profile, headless Chromium, loopback server)",
                   bench::Fmt("%.0f ms", w), bench::Fmt("the desktop player's cold start to its first screen %.0f ms", d),
                   d > 0 ? w / d : 0, "< 3 s", webMet);
  }
  return libsMet && versionMet && startMet && webMet ? 0 : 1;
}
