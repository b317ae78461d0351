// The player in its window on a private Xvfb display, driven like a desktop user drives
// it: xdotool moves the X pointer and presses keys, X gives the events to SDL, the window
// turns them into touches and the back key. A click on the settings screen's "Device
// settings" row opens that screen; Escape goes back. From the camera screen, the menu
// button opens the menu bar, its settings entry the settings, and Escape comes back to
// the camera. The screens the player shows are read from its captures (captures.jsonl
// names the screen of each).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "refserver/TestServer.h"
#include "support/XvfbDisplay.h"

namespace arstage::test {
namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits until the captures name a screen, counting from the n-th line.
bool WaitForScreen(const fs::path& jsonl, const std::string& scene, size_t fromLine, double seconds, size_t* atLine) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::istringstream lines(Slurp(jsonl));
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
      if (n >= fromLine && line.find("\"scene\": \"" + scene + "\"") != std::string::npos) {
        *atLine = n;
        return true;
      }
      if (n >= fromLine && line.find("\"scene\":\"" + scene + "\"") != std::string::npos) {
        *atLine = n;
        return true;
      }
      ++n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A click at a point of the 1080 x 1920 screen (y from the top): the window has the
// view's proportions, so the point is at the same fraction of the window.
void ClickAt(const std::string& window, double x, double y) {
  std::string geometry = Shell("xdotool getwindowgeometry " + window);
  int ww = 0, wh = 0;
  size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &ww, &wh), 2) << geometry;
  int px = static_cast<int>(ww * x / 1080.0), py = static_cast<int>(wh * y / 1920.0);
  Shell("xdotool mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py) +
        " sleep 0.2 mousedown 1 sleep 0.15 mouseup 1");
}

TEST(WindowedPlayerTest, AClickChangesTheScreenAndEscapeGoesBack) {
  XvfbDisplay display;
  if (!display.Ready()) GTEST_SKIP() << "skipped: " << display.why();
  if (XvfbDisplay::Which("xdotool").empty())
    GTEST_SKIP() << "skipped: xdotool is not installed (Debian package xdotool)";

  fs::path work = fs::temp_directory_path() / ("arstage-window-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // The script shows the settings screen once the start-up has settled, then waits for
  // the user (this test) to open the device settings and come back.
  {
    std::ofstream script(work / "script.json");
    script << R"([
      {"wait": 6},
      {"goto": "10.setting", "push": false, "timeout": 60},
      {"expect_scene": "10.setting", "timeout": 60},
      {"expect_scene": "13.device.settings", "timeout": 60},
      {"expect_scene": "10.setting", "timeout": 60},
      {"wait": 1}
    ])";
  }
  fs::path captures = work / "captures";
  std::string player = ARSTAGE_PLAYER;
  std::string command = "cd " + work.string() + " && " + player + " --script script.json --capture-dir " +
                        captures.string() + " --data-dir " + (work / "data").string() +
                        " --quiet > player.out 2> player.err & echo $!";
  std::string pid = Shell(command);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
  ASSERT_FALSE(pid.empty());

  int status = 0;
  std::string window = Shell("xdotool search --sync --limit 1 --name 'ARStage Player' 2>/dev/null", &status);
  while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
  ASSERT_FALSE(window.empty()) << "no player window appeared: " << Slurp(work / "player.err");

  size_t line = 0;
  ASSERT_TRUE(WaitForScreen(captures / "captures.jsonl", "10.setting", 0, 60, &line))
      << "the settings screen was not shown: " << Slurp(work / "player.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the fade in ends

  // The window has the view's proportions: the row's centre is at the same fraction of
  // the window as of the 1080 x 1920 screen (x 540; y 1554 from the bottom: under the
  // top bar, the list's padding and the section header).
  std::string geometry = Shell("xdotool getwindowgeometry " + window);
  int ww = 0, wh = 0;
  size_t at = geometry.find("Geometry: ");
  ASSERT_NE(at, std::string::npos) << geometry;
  ASSERT_EQ(std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &ww, &wh), 2) << geometry;
  int x = ww / 2, y = static_cast<int>(wh * (1920.0 - 1554.0) / 1920.0);
  Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.2 mousedown 1 sleep 0.15 mouseup 1");
  size_t opened = 0;
  ASSERT_TRUE(WaitForScreen(captures / "captures.jsonl", "13.device.settings", line + 1, 30, &opened))
      << "the click did not open the device settings";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  Shell("xdotool windowfocus --sync " + window + " key Escape 2>/dev/null");
  size_t back = 0;
  EXPECT_TRUE(WaitForScreen(captures / "captures.jsonl", "10.setting", opened + 1, 30, &back))
      << "Escape did not go back";

  // The script saw the same screens and the player ends by itself.
  std::string waitCmd =
      "for i in $(seq 1 300); do kill -0 " + pid + " 2>/dev/null || exit 0; sleep 0.1; done; kill " + pid;
  Shell(waitCmd);
  EXPECT_NE(Slurp(work / "player.err").find("script passed"), std::string::npos) << Slurp(work / "player.err");
  fs::remove_all(work);
}

}  // namespace
}  // namespace arstage::test

namespace arstage::test {
namespace {

TEST(WindowedPlayerTest, FromTheCameraScreenTheMenuBarLeadsToSettingsAndEscapeComesBack) {
  XvfbDisplay display;
  if (!display.Ready()) GTEST_SKIP() << "skipped: " << display.why();
  if (XvfbDisplay::Which("xdotool").empty())
    GTEST_SKIP() << "skipped: xdotool is not installed (Debian package xdotool)";
  const fs::path content = ARSTAGE_DEMO_CONTENT;
  ASSERT_TRUE(fs::exists(content / "manifest.json")) << "the build makes the demo content";

  fs::path work = fs::temp_directory_path() / ("arstage-window-menu-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  // The camera screen loads its marker sets from the reference server on the demo content.
  arstage::refserver::ServerOptions options;
  options.ContentDir = content;
  options.Tls = false;
  options.CertDir = work / "certs";
  arstage::refserver::ContentServer server(options);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  {
    const std::string base = server.BaseUrl();
    nlohmann::json env = {{"api_base", base}, {"cms_base", base + "cms/"}, {"site_base", base + "site/"}};
    nlohmann::json settings = {{"production", env},
                               {"development", env},
                               {"api_key", arstage::testing::kApiKey},
                               {"qr_cipher_key", "arstage-dev-key!"},
                               {"qr_cipher_iv", "3141592653589793"},
                               {"plain_http_loopback", true}};
    std::ofstream(work / "settings.json") << settings.dump(2);
  }
  // The script takes the first launch straight to the camera screen, then waits for the
  // user (this test) to go to the settings through the menu bar and come back.
  {
    std::ofstream script(work / "script.json");
    script << R"([
      {"tap": "DevelopmentButton", "optional": true, "timeout": 20},
      {"expect_scene": "04.tutorial", "timeout": 60},
      {"goto": "05.marker.camera", "push": false, "camera": "tracker"},
      {"expect_scene": "05.marker.camera", "timeout": 60},
      {"expect_scene": "10.setting", "timeout": 120},
      {"expect_scene": "05.marker.camera", "timeout": 60},
      {"wait": 1}
    ])";
  }
  fs::path captures = work / "captures";
  std::string command = "cd " + work.string() + " && env SDL_AUDIODRIVER=dummy ARSTAGE_SETTINGS=settings.json " +
                        ARSTAGE_PLAYER + " --script script.json --capture-dir " + captures.string() +
                        " --data-dir " + (work / "data").string() + " > player.out 2> player.err & echo $!";
  std::string pid = Trimmed(Shell(command));
  ASSERT_FALSE(pid.empty());
  std::string window = Trimmed(Shell("xdotool search --sync --limit 1 --name 'ARStage Player' 2>/dev/null"));
  ASSERT_FALSE(window.empty()) << "no player window appeared: " << Slurp(work / "player.err");

  size_t line = 0;
  ASSERT_TRUE(WaitForScreen(captures / "captures.jsonl", "05.marker.camera", 0, 90, &line))
      << "the camera screen was not shown: " << Slurp(work / "player.err");
  // The marker sets' progress sheet covers the screen until they are in the tracker: the
  // clicks are tried again until the settings show (a click on the sheet does nothing).
  // The menu button is at the top left of the camera screen, the menu bar's settings
  // entry the last of five along the bottom.
  size_t opened = 0;
  bool settings = false;
  for (int attempt = 0; attempt < 12 && !settings; ++attempt) {
    ClickAt(window, 48 + 66, 48 + 66);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the bar slides in
    ClickAt(window, 1080 * 0.9, 1920 - 102);
    settings = WaitForScreen(captures / "captures.jsonl", "10.setting", line + 1, 10, &opened);
  }
  ASSERT_TRUE(settings) << "the menu bar did not open the settings";
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  Shell("xdotool windowfocus --sync " + window + " key Escape 2>/dev/null");
  size_t back = 0;
  EXPECT_TRUE(WaitForScreen(captures / "captures.jsonl", "05.marker.camera", opened + 1, 30, &back))
      << "Escape did not go back to the camera";

  Shell("for i in $(seq 1 300); do kill -0 " + pid + " 2>/dev/null || exit 0; sleep 0.1; done; kill " + pid);
  EXPECT_NE(Slurp(work / "player.err").find("script passed"), std::string::npos) << Slurp(work / "player.err");
  server.Stop();
  if (!::testing::Test::HasFailure()) fs::remove_all(work);
}

}  // namespace
}  // namespace arstage::test
