// Every program as a user runs it: bad options and bad files end with a non-zero status
// and one clear first line on stderr, never an abort; --help answers with status 0.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built programs as child processes and judges each by its exit status, its first stderr
// line and its stdout. The fixture makes a scratch folder with broken input files for each test.
// Run starts a program inside that folder, sends both output streams to files there, waits for the
// end and packs the result into an Outcome for the test to compare. Because the folder is the
// child's working directory, relative names in the argument strings, such as folder or
// bad-set.set, mean what SetUp made, and missing.set means a file that is not there.
struct Outcome {
  int status = -1;  // exit status; 128 + signal when the program was killed
  std::string firstErrorLine;
  std::string out;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, so it is emptied here as well as in TearDown.
    dir_ = fs::temp_directory_path() / ("arstage-cli-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    // Each temporary stream closes at the end of its statement, so the content is on disk before a
    // program starts.
    std::ofstream(dir_ / "manifest.json") << "{}";
    std::ofstream(dir_ / "not-an-image.png") << "plain text";
    std::ofstream(dir_ / "bad-set.set") << "not a marker set";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs through the shell so a program killed by a signal shows as 128 + signal.
  Outcome Run(const std::string& program, const std::string& args) {
    const fs::path err = dir_ / "stderr.txt", out = dir_ / "stdout.txt";
    // The paths are quoted here but args goes in as plain shell text, so a value with spaces must
    // bring its own quotes. Input from /dev/null gives a program that reads stdin an immediate end
    // instead of a wait.
    const std::string cmd = "cd '" + dir_.string() + "' && '" + program + "' " + args + " >'" + out.string() + "' 2>'" +
                            err.string() + "' </dev/null";
    int raw = std::system(cmd.c_str());
    Outcome o;
    // A program that aborts (signal 6) gives 134: normally the shell exits with that number
    // itself, and the sum is made here when the shell's own process ended by the signal.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::string text = ReadAll(err);
    // Without a newline find gives npos, and substr then takes the whole text.
    o.firstErrorLine = text.substr(0, text.find('\n'));
    o.out = ReadAll(out);
    return o;
  }

  fs::path dir_;
};

struct BadCase {
  const char* program;
  std::string args;
  const char* firstLineHas;  // a piece of the first stderr line
};

TEST_F(CommandLine, BadOptionsAndFilesFailWithOneClearLine) {
  // Some rows are wrong in two ways and fix which error comes first: with --fx nan and bad-set.set
  // the first line must name --fx, not the set. 2026-02-31 has the right shape but is no real day,
  // and 1e400 is beyond the range of a double.
  const BadCase cases[] = {
      {ARSTAGE_SERVER_TOOL, ". --http --port 99999", "99999"},
      {ARSTAGE_SERVER_TOOL, ". --http --port -1", "-1"},
      {ARSTAGE_SERVER_TOOL, ". --http --server-time garbage", "yyyy-MM-dd HH:mm:ss"},
      {ARSTAGE_SERVER_TOOL, ". --http --server-time '2026-02-31 10:00:00'", "yyyy-MM-dd HH:mm:ss"},
      {ARSTAGE_SERVER_TOOL, ". --http --no-such-option", "--no-such-option"},
      {ARSTAGE_SERVER_TOOL, "no-such-folder --http", "no-such-folder"},
      {ARSTAGE_SERVER_TOOL, ". --http --fault content/get_content=explode", "explode"},
      {ARSTAGE_TRACK_TOOL, "--set folder --source folder", "folder"},
      {ARSTAGE_TRACK_TOOL, "--set missing.set --source folder", "missing.set"},
      {ARSTAGE_TRACK_TOOL, "--set bad-set.set --source folder", "bad-set"},
      {ARSTAGE_TRACK_TOOL, "--source folder", "--set"},
      {ARSTAGE_TRACK_TOOL, "--set bad-set.set --source folder --fx nan", "--fx"},
      {ARSTAGE_TRACK_TOOL, "--set bad-set.set --source folder --fy 1e400", "--fy"},
      {ARSTAGE_TRACK_TOOL, "--set bad-set.set --source folder --cx -5", "--cx"},
      {ARSTAGE_MARKERSET_TOOL, "--out x.set --width-mm nan not-an-image.png", "width"},
      {ARSTAGE_MARKERSET_TOOL, "--out x.set not-an-image.png", "not-an-image.png"},
      {ARSTAGE_MARKERSET_TOOL, "--out x.set missing.png", "missing.png"},
      {ARSTAGE_MARKERSET_TOOL, "--out x.set --manifest folder", "folder"},
      {ARSTAGE_MARKERSET_TOOL, "--out x.set", "no images"},
  };
  for (const BadCase& c : cases) {
    const std::string name = fs::path(c.program).filename().string() + " " + c.args;
    Outcome o = Run(c.program, c.args);
    EXPECT_NE(o.status, 0) << name;
    // A crash would also pass the non-zero check above, so statuses from 128 up are ruled out
    // separately.
    EXPECT_LT(o.status, 128) << name << ": killed by a signal";
    EXPECT_NE(o.firstErrorLine.find(c.firstLineHas), std::string::npos)
        << name << ": first stderr line was \"" << o.firstErrorLine << "\"";
    EXPECT_EQ(o.out.find("passed"), std::string::npos) << name;
  }
}

TEST_F(CommandLine, ServerRefusesAPortInUse) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads back which one it was.
  addr.sin_port = 0;
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  // The socket stays open until Run returns. Closed earlier, it would free the port and the server
  // could start.
  Outcome o = Run(ARSTAGE_SERVER_TOOL, ". --http --port " + port);
  ::close(sock);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.firstErrorLine.find("port " + port + " is already in use"), std::string::npos) << o.firstErrorLine;
  EXPECT_EQ(o.out.find("listening"), std::string::npos) << o.out;
}

TEST_F(CommandLine, EveryProgramAnswersHelp) {
  for (const char* program : {ARSTAGE_SERVER_TOOL, ARSTAGE_TRACK_TOOL, ARSTAGE_MARKERSET_TOOL, ARSTAGE_PLAYER}) {
    Outcome o = Run(program, "--help");
    EXPECT_EQ(o.status, 0) << program;
    // Looks for an option name on stdout, so help written to stderr would not count.
    EXPECT_NE(o.out.find("--"), std::string::npos) << program << ": " << o.out;
  }
}

TEST_F(CommandLine, AQuietPlayerRunPrintsNothing) {
  // Machines without a sound card included: the sound library's complaints stay out of stderr.
  Outcome o = Run(ARSTAGE_PLAYER, "--quiet --virtual-clock --max-seconds 2 --data-dir data --cache-dir cache");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.firstErrorLine, "");
}

}  // namespace
