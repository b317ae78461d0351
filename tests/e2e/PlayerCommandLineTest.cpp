// The arstage program as a user runs it: what it answers for a camera it cannot open, a
// settings file it cannot read or parse, a script that fails, and the flags every program
// has. Each failure is one clear first line on stderr and a non-zero status, never an abort.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "refserver/TestServer.h"

namespace fs = std::filesystem;

namespace {

// Runs the player as a child process and checks its exit status and the text it leaves on stdout
// and stderr. The fixture fills a temporary folder with faulty input files. A test may add a
// script of its own, then calls Run, which makes that folder the working directory and returns an
// Outcome. Runs within one test share the folder, so the player's data directory carries over from
// one to the next, while the two output files are overwritten each time.
struct Outcome {
  int status = -1;  // exit status; 128 + signal when killed
  std::string firstErrorLine;
  std::string out, err;
};

// A file that cannot be opened gives an empty string rather than an error, so a lost output file
// shows up as a failed text check in the test.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PlayerCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = arstage::testing::TempDir("player-cli");
    // Cut off after the colon, so parsing itself fails. The next file is valid JSON and gets past
    // that stage, failing only on the absent address.
    std::ofstream(dir_ / "broken.json") << "{\"production\": ";
    std::ofstream(dir_ / "incomplete.json") << "{\"production\": {}}";
    std::ofstream(dir_ / "fail.json") << R"([{"expect_scene": "99.no.such.screen", "timeout": 0.3}])";
    std::ofstream(dir_ / "not-a-video.mp4") << "plain text";
    fs::create_directories(dir_ / "empty-folder");
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a leftover file cannot fail a test that
    // has already finished.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the player through the shell (so a signal shows as 128 + signal), with sound
  // sent to SDL's dummy output so no device noise reaches stderr.
  Outcome Run(const std::string& env, const std::string& args) {
    // The shell opens both redirections after its cd, so these paths hold only if dir_ is
    // absolute.
    const fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
    // Bounded: a bad value once meant a run without an end (status 124 from timeout).
    const std::string cmd = "cd '" + dir_.string() + "' && timeout -k 5 120 env SDL_AUDIODRIVER=dummy " + env + " '" +
                            ARSTAGE_PLAYER +
                            "' --virtual-clock --data-dir data " + args + " >'" + out.string() + "' 2>'" +
                            err.string() + "' </dev/null";
    const int raw = std::system(cmd.c_str());
    Outcome o;
    // The shell reports a killed child as an ordinary exit with 128 + signal, so the first branch
    // covers that too; the second is for the shell itself being killed. An abort (signal 6) gives
    // 134, which cannot pass for the 1 or 2 the failure cases expect.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.out = Slurp(out);
    o.err = Slurp(err);
    // Without a newline, find gives npos and substr takes the whole text; empty stderr gives an
    // empty line.
    o.firstErrorLine = o.err.substr(0, o.err.find('\n'));
    return o;
  }

  fs::path dir_;
};

// One row of the failure table: env goes before the program as a variable assignment, and
// firstLineHas need only occur somewhere in the first stderr line.
struct Case {
  const char* what;
  std::string env, args;
  int status;
  const char* firstLineHas;
};

TEST_F(PlayerCommandLine, FailuresEndWithTheirStatusAndOneClearLine) {
  const std::string builtIn = "ARSTAGE_SETTINGS=" + std::string(ARSTAGE_SOURCE_DIR) + "/config/build-settings.json";
  // Status 1 goes with a camera, settings file or script that fails, status 2 with a rejected flag
  // value. The bad capture periods also pass --capture-dir, because the message about a missing
  // folder names --capture-every too and would match.
  const Case cases[] = {
      {"a camera file that does not exist", builtIn, "--camera /nonexistent/clip.mp4", 1,
       "camera source /nonexistent/clip.mp4 cannot be opened"},
      {"a camera file that is not a video", builtIn, "--camera not-a-video.mp4", 1,
       "camera source not-a-video.mp4 cannot be opened"},
      {"a folder without pictures", builtIn, "--camera empty-folder", 1, "camera source empty-folder cannot be opened"},
      {"a synthetic spec that does not parse", builtIn, "--camera synthetic:mode=dance", 1,
       "camera source synthetic:mode=dance is not valid"},
      {"a settings file that is missing", "ARSTAGE_SETTINGS=missing.json", "--quiet", 1,
       "build settings missing.json: cannot be read"},
      {"a settings file that does not parse", "ARSTAGE_SETTINGS=broken.json", "--quiet", 1,
       "build settings broken.json: not a JSON object"},
      {"a settings file without addresses", "ARSTAGE_SETTINGS=incomplete.json", "--quiet", 1,
       "build settings incomplete.json: production.api_base is missing"},
      {"a script step that fails", builtIn, "--quiet --script fail.json", 1, "script failed: step 0"},
      {"a script that is missing", builtIn, "--quiet --script no-such-script.json", 1,
       "script failed: cannot read script no-such-script.json"},
      {"a view size that is not WxH", builtIn, "--view 640by480", 2, "--view 640by480 is not WxH"},
      {"periodic captures without a folder", builtIn, "--capture-every 5", 2, "--capture-every needs --capture-dir"},
      {"a log level that does not exist", builtIn, "--log-level chatty", 2, "--log-level"},
      // Numbers that would leave the run without an end, or are no numbers at all.
      {"a negative run time", builtIn, "--max-seconds -1", 2, "--max-seconds: -1 is not a number of seconds above 0"},
      {"a run time of nan", builtIn, "--max-seconds nan", 2, "--max-seconds: nan is not a number of seconds"},
      {"an infinite run time", builtIn, "--max-seconds inf", 2, "--max-seconds: inf is not a number of seconds"},
      {"a run time past a double", builtIn, "--max-seconds 1e400", 2, "--max-seconds: 1e400 is not a number"},
      {"a run time of zero", builtIn, "--max-seconds 0", 2, "--max-seconds: 0 is not a number of seconds"},
      {"a run time that is a word", builtIn, "--max-seconds soon", 2, "--max-seconds: soon is not a number"},
      {"a negative capture period", builtIn, "--capture-dir c --capture-every -1", 2, "--capture-every"},
      {"a capture period of nan", builtIn, "--capture-dir c --capture-every nan", 2, "--capture-every"},
      {"a capture period past an int", builtIn, "--capture-dir c --capture-every 1e400", 2, "--capture-every"},
      {"a capture period of 2.5", builtIn, "--capture-dir c --capture-every 2.5", 2, "--capture-every"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.env, c.args);
    EXPECT_EQ(o.status, c.status) << c.what << "\nstderr: " << o.err;
    EXPECT_NE(o.firstErrorLine.find(c.firstLineHas), std::string::npos)
        << c.what << ": first stderr line was \"" << o.firstErrorLine << "\"";
    // Searches all of stderr, since a success message after the error line would contradict the
    // failure.
    EXPECT_EQ(o.err.find("script passed"), std::string::npos) << c.what;
  }
}

TEST_F(PlayerCommandLine, APassingScriptSaysSoAndExitsWithZero) {
  std::ofstream(dir_ / "pass.json") << R"([{"frames": 3}])";
  Outcome o = Run("ARSTAGE_SETTINGS=" + std::string(ARSTAGE_SOURCE_DIR) + "/config/build-settings.json",
                  "--quiet --headless --script pass.json");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.firstErrorLine, "script passed");
}

TEST_F(PlayerCommandLine, VersionAndHelpAnswerWithZero) {
  Outcome v = Run("", "--version");
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 matches only at the start, making this a prefix test.
  EXPECT_EQ(v.out.rfind("arstage 1.", 0), 0u) << v.out;
  // The first newline must be the last character. For empty output both sides wrap to npos and
  // agree, so it is the prefix check above that catches it.
  EXPECT_EQ(v.out.find('\n'), v.out.size() - 1) << "one line: " << v.out;
  Outcome h = Run("", "--help");
  EXPECT_EQ(h.status, 0);
  for (const char* flag :
       {"--camera", "--capture-dir", "--capture-every", "--record", "--view", "--headless", "--log-level", "--version"})
    EXPECT_NE(h.out.find(flag), std::string::npos) << flag;
}

TEST_F(PlayerCommandLine, TheLogLevelSetsWhatTheDeveloperLogPrints) {
  const std::string settings = "ARSTAGE_SETTINGS=" + std::string(ARSTAGE_SOURCE_DIR) + "/config/build-settings.json";
  std::ofstream(dir_ / "lines.json") << R"([{"note": "a plain line"}])";
  // The run at the default level shows that the note does reach stdout, without which its absence
  // below would prove nothing.
  Outcome info = Run(settings, "--headless --script lines.json");
  EXPECT_NE(info.out.find("a plain line"), std::string::npos);
  Outcome errors = Run(settings, "--headless --log-level error --script lines.json");
  // Status 0 shows the script ran through, so the line is missing because of the level and not
  // because the run broke off.
  EXPECT_EQ(errors.status, 0) << errors.err;
  EXPECT_EQ(errors.out.find("a plain line"), std::string::npos);
}

}  // namespace
